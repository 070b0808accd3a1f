#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "engine.h"
#include "stop_requests.h"

namespace {

std::atomic<int> firstSignal{0};
std::atomic<int> requestCount{0};
std::atomic<int> reopenCount{0};
std::atomic<bool> interruptsRun{false};
static_assert(std::atomic<int>::is_always_lock_free);
int wakePipe[2] = {-1, -1};

void Wake() {
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(wakePipe[1], &byte, 1);
}

void OnStopSignal(int signal) {
    int saved = errno;
    int none = 0;
    bool first = firstSignal.compare_exchange_strong(none, signal);
    // Only the first one ends the run; the run is already on its way out.
    if (first && interruptsRun.load()) RequestRunInterruption();
    requestCount.fetch_add(1);
    Wake();
    errno = saved;
}

void OnReopenSignal(int) {
    int saved = errno;
    reopenCount.fetch_add(1);
    Wake();
    errno = saved;
}

void Handle(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // SA_RESTART: a write to a slow reader's full pipe goes on after the signal instead of
    // failing and losing its line. poll() and the pauses are never restarted by the
    // system, so the port's waits and the loops over children still wake up for it.
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
    return set;
}

}  // namespace

void PrepareProcess() {
    // A closed pipe makes writes fail with EPIPE instead of ending the process; a hang-up
    // leaves the run to finish with its log. Ignored dispositions pass on to children.
    Handle(SIGPIPE, SIG_IGN);
    Handle(SIGHUP, SIG_IGN);
    // A file grown past the size limit fails its write (EFBIG), which is reported like a
    // full disk, instead of ending the process in the middle of a run.
    Handle(SIGXFSZ, SIG_IGN);
}

void CatchStopRequests(const StopRequestOptions& options) {
    if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = -1;
    interruptsRun = options.interruptRun;
    Handle(SIGINT, OnStopSignal);
    Handle(SIGTERM, OnStopSignal);
    if (options.hangUpStops) Handle(SIGHUP, OnStopSignal);
    // A parent starts its children with these held: one sent meanwhile is taken now.
    sigset_t set = StopSignals();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void CatchReopenRequests() {
    if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = -1;
    Handle(SIGUSR1, OnReopenSignal);
}

int ReopenRequestCount() {
    return reopenCount.load();
}

int StopRequestCount() {
    return requestCount.load();
}

const char* FirstStopName() {
    switch (firstSignal.load()) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "";
    }
}

intptr_t StopWakeHandle() {
    return wakePipe[0];
}

void ClearStopWake() {
    char buffer[64];
    while (wakePipe[0] >= 0 && read(wakePipe[0], buffer, sizeof buffer) > 0) {
    }
}

void HoldStopRequests() {
    sigset_t set = StopSignals();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

void ReleaseStopRequests() {
    sigset_t set = StopSignals();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

bool PassStopRequestOn(intptr_t process) {
    int signal = firstSignal.load();
    // A hang-up is ours: the children ignore it, so they hear it as SIGTERM.
    if (signal == 0 || signal == SIGHUP) signal = SIGTERM;
    return process > 0 && kill(static_cast<pid_t>(process), signal) == 0;
}
