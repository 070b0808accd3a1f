// What a window of another program shows, as a screen reader or a test would read it:
//   window_probe CAPTION
// prints "dpi N", "work L T R B", "frame L T R B", "focus ID CLASS", then one line per
// control: "control ID CLASS STYLE VISIBLE WIDTH HEIGHT TEXT" (style in hex, text in UTF-8),
// after a list box one "item ID INDEX SELECTED TEXT" per item, after a progress bar
// "progress ID POS", after a multi-line edit box "lines ID FIRST COUNT TOP LINE CLIENT" (the
// first visible line, the line count, the first visible line's top, the line height and
// the client height in pixels).
// Exit status 1 when no window has CAPTION.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.pop_back();
    return out;
}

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
        return static_cast<int>(static_cast<short>(HIWORD(SendMessageW(control, EM_POSFROMCHAR, index, 0))));
    };
    RECT client{};
    GetClientRect(control, &client);
    int line = count > first + 1 ? top(first + 1) - top(first) : 0;
    std::printf("lines %d %d %d %d %d %ld\n", id, first, count, top(first), line, client.bottom);
}

std::string ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return Utf8(name);
}

BOOL CALLBACK PrintControl(HWND control, LPARAM) {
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
        std::printf("progress %d %d\n", id, static_cast<int>(SendMessageW(control, PBM_GETPOS, 0, 0)));
    if (kind == "Edit" && (GetWindowLongW(control, GWL_STYLE) & ES_MULTILINE)) PrintLines(control, id);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 64;
    SetProcessDPIAware();
    HWND frame = FindWindowA(nullptr, argv[1]);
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
    EnumChildWindows(frame, PrintControl, 0);
    return 0;
}
