// The session's end during a run, as the wizard's session window meets it: the caller
// returns only once the run has stopped and ended, so that the process, which the system
// ends right after, has logged everything.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "engine.h"
#include "run_under_way.h"
#include "session_end_win32.h"
#include "stop_requests.h"

namespace {

TEST(SessionEnd, WaitsForTheRunToEndAndCountsAsAStopRequest) {
    CatchStopRequests({true, true});
    StopRunForSessionEnd();
    EXPECT_EQ(StopRequestCount(), 0) << "no run, nothing to stop";

    std::atomic<bool> started{false}, logged{false};
    std::thread run([&] {
        RunUnderWay underWay;
        started = true;
        // The engine sees the request at its next frame, then writes its last lines.
        while (!RunInterruptionRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        logged = true;
    });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    StopRunForSessionEnd();
    EXPECT_TRUE(logged) << "returned before the run had ended";
    EXPECT_EQ(StopRequestCount(), 1);
    EXPECT_EQ(std::string(FirstStopName()), "the session's end");
    run.join();
    WithdrawRunInterruption();
}

}  // namespace
