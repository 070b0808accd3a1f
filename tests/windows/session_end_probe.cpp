// Ends the session for a program as Windows does when a person logs off or shuts down:
//   session_end_probe CAPTION [--force]
// asks every top-level window of the process that owns the window captioned CAPTION
// whether the session may end (WM_QUERYENDSESSION) and prints "refused N" (how many said
// no) and "reason TEXT" (the reason the frame gave the system, "reason none" without one).
// With --force it then tells every window that the session ends (WM_ENDSESSION with TRUE),
// as the system does when the person ends it anyway, and prints "ended S" (seconds until the
// last one answered). Exit status 1 when no window has CAPTION.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "probe_window.h"

namespace {

struct Windows {
    DWORD process;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM l) {
    auto* windows = reinterpret_cast<Windows*>(l);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == windows->process) windows->found.push_back(window);
    return TRUE;
}

std::string BlockReason(HWND frame) {
    using Query = BOOL(WINAPI*)(HWND, LPWSTR, DWORD*);
    auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("user32.dll"), "ShutdownBlockReasonQuery")));
    wchar_t text[512] = {};
    DWORD size = 512;
    if (!query || !query(frame, text, &size)) return "none";
    return Utf8(text);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 64;
    bool force = argc > 2 && std::strcmp(argv[2], "--force") == 0;
    HWND frame = FindFrame(argv[1]);
    if (!frame) return 1;
    Windows windows{};
    GetWindowThreadProcessId(frame, &windows.process);
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&windows));
    int refused = 0;
    for (HWND window : windows.found) {
        DWORD_PTR answer = TRUE;
        if (SendMessageTimeoutA(window, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, 5000, &answer) &&
            !answer)
            ++refused;
    }
    std::printf("refused %d\nreason %s\n", refused, BlockReason(frame).c_str());
    std::fflush(stdout);
    if (!force) return 0;
    auto start = std::chrono::steady_clock::now();
    for (HWND window : windows.found)
        SendMessageTimeoutA(window, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, 20000, nullptr);
    std::printf("ended %.2f\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}
