// What a window of another program shows, as a screen reader or a test would read it:
//   window_probe CAPTION [--accessible]
// prints "dpi N", "work L T R B", "frame L T R B", "focus ID CLASS", then one line per
// control: "control ID CLASS STYLE VISIBLE WIDTH HEIGHT TEXT" (style in hex, text in UTF-8),
// after a list box one "item ID INDEX SELECTED TEXT" per item, after a progress bar
// "progress ID POS", after a visible tree one "treeitem ID X Y EXPANDED TEXT" per item on
// screen (X, Y on the screen, at the middle of its text), after a multi-line edit box "lines ID
// FIRST COUNT TOP LINE CLIENT" (the first visible line, the line count, the first visible line's
// top, the line height and the client height in pixels); with --accessible, last for each control,
// what the system's accessibility layer (oleacc) gives a screen reader for it, with the label
// Windows names a control without text by (the static text just before it):
// "accessible<TAB>ID<TAB>ROLE<TAB>NAME<TAB>LABEL".
// Exit status 1 when no window has CAPTION.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <oleacc.h>

#include <cstdio>
#include <string>

#include "probe_tree.h"
#include "probe_window.h"

namespace {

// Messages without pointers, or ones the system carries across processes, only.
void PrintItems(HWND control, int id) {
    auto count = static_cast<int>(SendMessageW(control, LB_GETCOUNT, 0, 0));
    auto selected = static_cast<int>(SendMessageW(control, LB_GETCURSEL, 0, 0));
    for (int i = 0; i < count; ++i) {
        wchar_t text[1024] = {};
        if (SendMessageW(control, LB_GETTEXTLEN, i, 0) >= 1024) continue;
        SendMessageW(control, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
        std::printf("item %d %d %d %s\n", id, i, i == selected ? 1 : 0, Utf8(text).c_str());
    }
}

void PrintLines(HWND control, int id) {
    auto first = static_cast<int>(SendMessageW(control, EM_GETFIRSTVISIBLELINE, 0, 0));
    auto count = static_cast<int>(SendMessageW(control, EM_GETLINECOUNT, 0, 0));
    auto top = [&](int line) {
        LRESULT index = SendMessageW(control, EM_LINEINDEX, line, 0);
        return static_cast<int>(
            static_cast<short>(HIWORD(SendMessageW(control, EM_POSFROMCHAR, index, 0))));
    };
    RECT client{};
    GetClientRect(control, &client);
    // Measured below the first visible line, or above it when that is the last one.
    int line = count > first + 1 ? top(first + 1) - top(first)
               : first > 0       ? top(first) - top(first - 1)
                                 : 0;
    std::printf("lines %d %d %d %d %d %ld\n", id, first, count, top(first), line, client.bottom);
}

std::string ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return Utf8(name);
}

std::string TextOf(HWND window) {
    wchar_t text[1024] = {};
    SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                        2000, nullptr);
    return Utf8(text);
}

// The static text just before the control, visible or not (pictures and frames are none).
std::string LabelBefore(HWND control) {
    HWND before = GetWindow(control, GW_HWNDPREV);
    if (!before || ClassOf(before) != "Static") return {};
    LONG type = GetWindowLongW(before, GWL_STYLE) & SS_TYPEMASK;
    if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT && type != SS_LEFTNOWORDWRAP)
        return {};
    return TextOf(before);
}

// The role and name a screen reader reads, through the same interface it asks.
void PrintAccessible(HWND control) {
    IAccessible* object = nullptr;
    // __uuidof, not the import library's IID_IAccessible, which links as a thunk's bytes.
    HRESULT made =
        AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                   reinterpret_cast<void**>(&object));
    if (made != S_OK || !object) {
        std::printf("accessible\t%d\t-\t(no object: 0x%08lx)\t%s\n", GetDlgCtrlID(control),
                    static_cast<unsigned long>(made), LabelBefore(control).c_str());
        return;
    }
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    VARIANT role;
    VariantInit(&role);
    std::wstring roleText = L"-";
    if (object->get_accRole(self, &role) == S_OK && role.vt == VT_I4) {
        wchar_t text[128] = {};
        GetRoleTextW(static_cast<DWORD>(role.lVal), text, 128);
        roleText = text;
    }
    BSTR name = nullptr;
    std::wstring nameText;
    if (object->get_accName(self, &name) == S_OK && name) nameText = name;
    SysFreeString(name);
    object->Release();
    std::printf("accessible\t%d\t%s\t%s\t%s\n", GetDlgCtrlID(control), Utf8(roleText).c_str(),
                Utf8(nameText).c_str(), LabelBefore(control).c_str());
}

BOOL CALLBACK PrintControl(HWND control, LPARAM accessible) {
    // WM_GETTEXT crosses the process boundary: it is what the accessibility layer reads.
    wchar_t text[1024] = {};
    SendMessageTimeoutW(control, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                        2000, nullptr);
    RECT r{};
    GetWindowRect(control, &r);
    std::printf(
        "control %d %s %08lx %d %ld %ld %s\n", GetDlgCtrlID(control), ClassOf(control).c_str(),
        static_cast<unsigned long>(GetWindowLongW(control, GWL_STYLE)),
        IsWindowVisible(control) ? 1 : 0, r.right - r.left, r.bottom - r.top, Utf8(text).c_str());
    std::string kind = ClassOf(control);
    int id = GetDlgCtrlID(control);
    if (kind == "ListBox") PrintItems(control, id);
    if (kind == "msctls_progress32")
        std::printf("progress %d %d\n", id,
                    static_cast<int>(SendMessageW(control, PBM_GETPOS, 0, 0)));
    if (kind == "Edit" && (GetWindowLongW(control, GWL_STYLE) & ES_MULTILINE))
        PrintLines(control, id);
    if (kind == "SysTreeView32" && IsWindowVisible(control)) PrintTreeItems(control, id);
    if (accessible) PrintAccessible(control);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    bool accessible = argc == 3 && std::string(argv[2]) == "--accessible";
    if (argc != 2 && !accessible) return 64;
    SetProcessDPIAware();
    CoInitialize(nullptr);
    HWND frame = FindFrame(argv[1]);
    if (!frame) return 1;
    HDC screen = GetDC(nullptr);
    std::printf("dpi %d\n", GetDeviceCaps(screen, LOGPIXELSY));
    ReleaseDC(nullptr, screen);
    RECT work{}, r{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(frame, &r);
    std::printf("work %ld %ld %ld %ld\nframe %ld %ld %ld %ld\n", work.left, work.top, work.right,
                work.bottom, r.left, r.top, r.right, r.bottom);
    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(frame, nullptr), &thread) && thread.hwndFocus)
        std::printf("focus %d %s\n", GetDlgCtrlID(thread.hwndFocus),
                    ClassOf(thread.hwndFocus).c_str());
    else
        std::printf("focus none\n");
    EnumChildWindows(frame, PrintControl, accessible);
    return 0;
}
