/*
 * Counts the runs in progress and lets other threads wait, up to a limit, until there are none.
 */
#include "run_under_way.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

std::atomic<int> runsUnderWay{0};
std::mutex endMutex;
std::condition_variable runEnded;

}  // namespace

RunUnderWay::RunUnderWay() {
    std::lock_guard lock(endMutex);
    ++runsUnderWay;
}

RunUnderWay::~RunUnderWay() {
    {
        // Without the mutex a waiter could test the count, miss the notification and sleep out its
        // limit.
        std::lock_guard lock(endMutex);
        --runsUnderWay;
    }
    runEnded.notify_all();
}

bool RunIsUnderWay() {
    return runsUnderWay.load() > 0;
}

bool WaitUntilNoRunUnderWay(std::chrono::milliseconds limit) {
    std::unique_lock lock(endMutex);
    return runEnded.wait_for(lock, limit, [] { return runsUnderWay.load() == 0; });
}
