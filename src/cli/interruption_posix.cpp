#include <signal.h>

#include <atomic>

#include "engine.h"
#include "interruption.h"

namespace {

std::atomic<int> firstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnStopSignal(int signal) {
    int none = 0;
    // Only the first one counts; the run is already on its way out.
    if (firstSignal.compare_exchange_strong(none, signal)) RequestRunInterruption();
}

void Handle(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // SA_RESTART: a write to a slow reader's full pipe goes on after the signal instead of
    // failing and losing its line. poll() and the pauses are never restarted by the
    // system, so the port's waits and the several-port loop still wake up for the request.
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

}  // namespace

void PrepareProcess() {
    // A closed pipe makes writes fail with EPIPE instead of ending the process; a hang-up
    // leaves the run to finish with its log. Ignored dispositions pass on to children.
    Handle(SIGPIPE, SIG_IGN);
    Handle(SIGHUP, SIG_IGN);
}

void TurnStopRequestsIntoInterruptions() {
    Handle(SIGINT, OnStopSignal);
    Handle(SIGTERM, OnStopSignal);
}

const char* InterruptionName() {
    switch (firstSignal.load()) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        default:
            return "";
    }
}
