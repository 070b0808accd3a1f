// The session's end during a run. The run goes on on the wizard's own thread, inside the
// Program button's handler, and the process goes as soon as every window has answered
// WM_ENDSESSION: a window of the wizard's thread cannot wait there for the run it sits on.
// A hidden window on a thread of its own answers only after the run has stopped at its
// next frame and logged how it ended.
#include "face_win32.h"
#include "session_end_win32.h"

namespace controls::win32 {
namespace {

LRESULT CALLBACK SessionWatchProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_ENDSESSION) {
        if (w) StopRunForSessionEnd();
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

DWORD WINAPI WatchSession(void*) {
    WNDCLASSW kind{};
    kind.lpfnWndProc = SessionWatchProcedure;
    kind.hInstance = GetModuleHandleW(nullptr);
    kind.lpszClassName = L"VeldraneSessionWatch";
    if (!RegisterClassW(&kind)) {
        Report(LastErrorText("RegisterClassW"));
        return 0;
    }
    // Top-level, never shown: a message-only window would not hear the session's end.
    HWND window = CreateWindowExW(0, kind.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                  nullptr, kind.hInstance, nullptr);
    if (!window) {
        Report(LastErrorText("CreateWindowExW"));
        return 0;
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
}

}  // namespace

void WatchSessionEnd() {
    HANDLE thread = CreateThread(nullptr, 0, WatchSession, nullptr, 0, nullptr);
    if (!thread) {
        Report(LastErrorText("CreateThread"));
        return;
    }
    CloseHandle(thread);
}

}  // namespace controls::win32
