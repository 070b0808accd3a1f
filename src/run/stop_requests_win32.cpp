#include <windows.h>

#include <atomic>
#include <chrono>

#include "engine.h"
#include "run_under_way.h"
#include "session_end_win32.h"
#include "stop_requests.h"

namespace {

// Not a console event: the session's end as a window hears it.
constexpr DWORD kSessionEndEvent = 0x10000;
// The system ends the process a few seconds after such a request is answered (a console
// closing: 5 s); the run's last lines are waited for within that.
constexpr std::chrono::milliseconds kLastLinesWait{4000};

std::atomic<DWORD> firstEvent{~DWORD{0}};
std::atomic<int> requestCount{0};
std::atomic<bool> interruptsRun{false};
std::atomic<bool> closeStops{false};
HANDLE wake = nullptr;

void Count(DWORD event, bool interruptRun) {
    DWORD none = ~DWORD{0};
    bool first = firstEvent.compare_exchange_strong(none, event);
    if (first && interruptRun) RequestRunInterruption();
    requestCount.fetch_add(1);
    if (wake) SetEvent(wake);
}

bool EndsProcess(DWORD event) {
    return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    // The process goes once this returns: a run under way stops and logs its end first.
    if (EndsProcess(event) && RunIsUnderWay()) {
        Count(event, true);
        WaitUntilNoRunUnderWay(kLastLinesWait);
        return TRUE;
    }
    bool stop = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    // A closed console window is the terminal's hang-up.
    if (!stop && !(event == CTRL_CLOSE_EVENT && closeStops.load())) return FALSE;
    Count(event, interruptsRun.load());
    return TRUE;  // handled: the run ends itself at its next frame boundary
}

}  // namespace

void StopRunForSessionEnd() {
    if (!RunIsUnderWay()) return;
    Count(kSessionEndEvent, true);
    WaitUntilNoRunUnderWay(kLastLinesWait);
}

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
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
        case kSessionEndEvent:
            return "the session's end";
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
