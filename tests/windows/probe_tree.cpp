/*
 * Walks a tree control from its first visible item downward and prints a line for each, until one
 * starts below the client area or its rectangle cannot be had. Queries that need a buffer take
 * three steps: a filled ItemBuffer is copied into the tree's process, the message is sent with its
 * address there, and the result is copied back. One remote buffer serves the whole walk, and each
 * such query overwrites it entirely before sending.
 */
#include "probe_tree.h"

// After windows.h, which it needs.
#include <commctrl.h>

#include <cstdio>
#include <string>

#include "probe_window.h"

namespace {

constexpr int kTextLength = 260;

// What the tree's messages point to: an item and its text, in the tree's own process.
struct ItemBuffer {
    TVITEMW item;
    RECT rect;
    wchar_t text[kTextLength];
};

class RemoteBuffer {
  public:
    explicit RemoteBuffer(HWND window) {
        DWORD id = 0;
        GetWindowThreadProcessId(window, &id);
        m_process =
            OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, id);
        // If either the open or the allocation fails, m_remote stays null, which is what Usable()
        // tests.
        if (m_process)
            m_remote = static_cast<ItemBuffer*>(VirtualAllocEx(
                m_process, nullptr, sizeof(ItemBuffer), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    }
    ~RemoteBuffer() {
        // MEM_RELEASE requires a size of 0, and the memory has to be freed while the process
        // handle is still open.
        if (m_remote) VirtualFreeEx(m_process, m_remote, 0, MEM_RELEASE);
        if (m_process) CloseHandle(m_process);
    }
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;

    bool Usable() const { return m_remote != nullptr; }
    ItemBuffer* Remote() const { return m_remote; }
    bool Write(const ItemBuffer& local) {
        return WriteProcessMemory(m_process, m_remote, &local, sizeof local, nullptr);
    }
    bool Read(ItemBuffer& local) const {
        return ReadProcessMemory(m_process, m_remote, &local, sizeof local, nullptr);
    }

  private:
    HANDLE m_process = nullptr;
    ItemBuffer* m_remote = nullptr;
};

std::string ItemText(HWND tree, RemoteBuffer& buffer, HTREEITEM item) {
    ItemBuffer local{};
    local.item.mask = TVIF_TEXT;
    local.item.hItem = item;
    // The tree writes through this pointer, so it must be the text's address in the tree's
    // process, not that of local.text.
    local.item.pszText = buffer.Remote()->text;
    local.item.cchTextMax = kTextLength;
    if (!buffer.Write(local) ||
        !SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&buffer.Remote()->item)))
        return "?";
    if (!buffer.Read(local)) return "?";
    // Utf8 reads up to a terminator, so one is forced into the last element.
    local.text[kTextLength - 1] = L'\0';
    return Utf8(local.text);
}

// The item's text rectangle in the tree's client area; false when it is not on screen.
bool ItemRect(HWND tree, RemoteBuffer& buffer, HTREEITEM item, RECT& rect) {
    ItemBuffer local{};
    // TVM_GETITEMRECT takes the item in the rectangle it fills.
    *reinterpret_cast<HTREEITEM*>(&local.rect) = item;
    // TRUE asks for the rectangle of the text alone instead of the whole row.
    if (!buffer.Write(local) || !SendMessageW(tree, TVM_GETITEMRECT, TRUE,
                                              reinterpret_cast<LPARAM>(&buffer.Remote()->rect)))
        return false;
    if (!buffer.Read(local)) return false;
    rect = local.rect;
    return true;
}

}  // namespace

void PrintTreeItems(HWND tree, int id) {
    RemoteBuffer buffer(tree);
    if (!buffer.Usable()) {
        std::printf("treeitem %d none (no memory in the tree's process: %lu)\n", id,
                    GetLastError());
        return;
    }
    RECT client{};
    GetClientRect(tree, &client);
    auto item =
        reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0));
    for (; item; item = reinterpret_cast<HTREEITEM>(SendMessageW(
                     tree, TVM_GETNEXTITEM, TVGN_NEXTVISIBLE, reinterpret_cast<LPARAM>(item)))) {
        RECT rect{};
        // TVGN_NEXTVISIBLE also goes on to items scrolled out below, so the position ends the
        // walk: with client.bottom at 100, an item whose top is 100 is not printed.
        if (!ItemRect(tree, buffer, item, rect) || rect.top >= client.bottom) break;
        POINT middle{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
        ClientToScreen(tree, &middle);
        auto state =
            SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_EXPANDED);
        std::printf("treeitem %d %ld %ld %d %s\n", id, middle.x, middle.y,
                    (state & TVIS_EXPANDED) ? 1 : 0, ItemText(tree, buffer, item).c_str());
    }
}
