// A host port that cannot be set to the rate the kernel has just taken (the preloaded
// shim refuses it, as a driver that cannot make it does).
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine_harness.h"

namespace {

TEST(HostRate, RefusedAfterTheKernelTookItLeavesTheRateUnconfirmed) {
    ::setenv("VELDRANE_REFUSE_RATE", "230400", 1);
    EngineRun run;
    run.params.bitRate = 230400;
    bool ok = run.Program(std::vector<uint8_t>(100, 0x12));
    ::unsetenv("VELDRANE_REFUSE_RATE");
    EXPECT_FALSE(ok);
    EXPECT_EQ(run.OnlyError(), "Baud rate not supported by host");
    RunEnding ending = LastRunEnding();
    EXPECT_EQ(ending.switchedBitRate, 230400);
    EXPECT_EQ(ending.unconfirmedBitRate, 230400);
    EXPECT_TRUE(ending.hostRefusedBitRate);
    EXPECT_EQ(ending.bitRate, 0);
    // The offer and nothing after it: no confirmation at a rate the line is not at.
    EXPECT_EQ(run.HostBytes(), Summed({0x3F, 0x07, 0x09, 0x00, 0x08, 0xA4, 0x01, 0x01, 0x00}));
}

}  // namespace
