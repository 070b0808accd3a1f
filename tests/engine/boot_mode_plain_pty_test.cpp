// Without modem lines (a plain pseudo-terminal) the reset into boot mode cannot assert
// RTS: the run ends there, before anything is sent.
#include <gtest/gtest.h>

#include "engine_harness.h"

namespace {

TEST(BootModeWithoutModemLines, EndsWithTheResetError) {
    EngineRun run;
    TempDir dir;
    std::string microKernel = dir.Write("ukernel.bin", {1, 2, 3});
    run.params.residentKernel = 0;
    run.params.microKernelPath = microKernel.c_str();
    EXPECT_FALSE(run.Program({}));
    EXPECT_EQ(run.messages, (std::vector<Message>{{0, 1, 0, "Loading uKernel " + microKernel},
                                                  {0, 2, 0, "Resetting target in boot mode"},
                                                  {0, 0, 0, "Communication port error [296]"}}));
    EXPECT_TRUE(run.HostBytes().empty());
}

}  // namespace
