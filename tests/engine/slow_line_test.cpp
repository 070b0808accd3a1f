// Low working rates on a line that takes its real time: every reply wait leaves room for
// the reply's bytes on the line, on top of the kernel's own limit.
#include <gtest/gtest.h>

#include "engine_harness.h"

namespace {

// Twelve blocks: the erase-block reply (101 bytes and its header) needs more than 100 ms
// on the line below 14400 bit/s.
KernelTargetConfig TwelveBlocks() {
    KernelTargetConfig c;
    c.blocks.clear();
    for (uint32_t i = 0; i < 12; ++i) c.blocks.push_back({i * 0x100, i * 0x100 + 0xFF});
    return c;
}

TEST(SlowLine, LowWorkingRatesProgramThePrinter) {
    for (int32_t rate : {9600, 4800}) {
        SCOPED_TRACE(rate);
        EngineRun run(TwelveBlocks(), true);
        run.params.bitRate = rate;
        std::vector<uint8_t> image(300);
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i + 3);
        ASSERT_TRUE(run.Program(image)) << run.messages.back();
        EXPECT_EQ(LastRunEnding().bitRate, rate);
        std::vector<uint8_t> flash = run.Flash();
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    }
}

}  // namespace
