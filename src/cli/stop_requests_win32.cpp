#include <windows.h>

#include <atomic>

#include "engine.h"
#include "stop_requests.h"

namespace {

std::atomic<DWORD> firstEvent{~DWORD{0}};
std::atomic<int> requestCount{0};
std::atomic<bool> interruptsRun{false};
std::atomic<bool> closeStops{false};
HANDLE wake = nullptr;

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    bool stop = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    // A closed console window is the terminal's hang-up.
    if (!stop && !(event == CTRL_CLOSE_EVENT && closeStops.load())) return FALSE;
    DWORD none = ~DWORD{0};
    bool first = firstEvent.compare_exchange_strong(none, event);
    if (first && interruptsRun.load()) RequestRunInterruption();
    requestCount.fetch_add(1);
    if (wake) SetEvent(wake);
    return TRUE;  // handled: the run ends itself at its next frame boundary
}

}  // namespace

void PrepareProcess() {
    // A package on an empty card reader must fail as "unavailable", not raise a box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

void CatchStopRequests(const StopRequestOptions& options) {
    if (!wake) wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    interruptsRun = options.interruptRun;
    closeStops = options.hangUpStops;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

// A line PC rotates no record under a running station: nothing asks for a reopen.
void CatchReopenRequests() {}

int ReopenRequestCount() {
    return 0;
}

int StopRequestCount() {
    return requestCount.load();
}

const char* FirstStopName() {
    switch (firstEvent.load()) {
        case CTRL_C_EVENT:
            return "Ctrl-C";
        case CTRL_BREAK_EVENT:
            return "Ctrl-Break";
        case CTRL_CLOSE_EVENT:
            return "the console's closing";
        default:
            return "";
    }
}

intptr_t StopWakeHandle() {
    return reinterpret_cast<intptr_t>(wake);
}

void ClearStopWake() {
    if (wake) ResetEvent(wake);
}

// A child starts suspended and is resumed only once it is in the children's job; console
// events cannot be held back, so there is nothing to do here.
void HoldStopRequests() {}
void ReleaseStopRequests() {}

bool PassStopRequestOn(intptr_t process) {
    // Each child is a process group of its own and takes Ctrl-Break as its stop request.
    HANDLE handle = reinterpret_cast<HANDLE>(process);
    return handle && GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, GetProcessId(handle)) != 0;
}
