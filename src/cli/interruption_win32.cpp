#include <windows.h>

#include <atomic>

#include "engine.h"
#include "interruption.h"

namespace {

std::atomic<DWORD> firstEvent{~DWORD{0}};

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    DWORD none = ~DWORD{0};
    if (firstEvent.compare_exchange_strong(none, event)) RequestRunInterruption();
    return TRUE;  // handled: the run ends itself at its next frame boundary
}

}  // namespace

void PrepareProcess() {
    // A package on an empty card reader must fail as "unavailable", not raise a box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

void TurnStopRequestsIntoInterruptions() {
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

const char* InterruptionName() {
    switch (firstEvent.load()) {
        case CTRL_C_EVENT:
            return "Ctrl-C";
        case CTRL_BREAK_EVENT:
            return "Ctrl-Break";
        default:
            return "";
    }
}
