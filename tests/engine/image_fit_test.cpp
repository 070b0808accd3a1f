// An image that cannot be written into the target's flash is refused before anything
// is erased.
#include <gtest/gtest.h>

#include "engine_harness.h"

namespace {

// Up to and including the erase block inquiry (0x26): the run's last bytes when refused.
constexpr size_t kSetUpBytes = 20;

struct FitCase {
    const char* name;
    std::vector<SimBlock> blocks;
    uint32_t writeAddress;
    size_t imageSize;
    size_t emptyTail;   // last bytes of the image that are 0xFF
    const char* error;  // null: the image fits
};

const FitCase kFitCases[] = {
    {"FillsTheFlash", {{0x000, 0x0FF}, {0x100, 0x4FF}}, 0, 0x500, 0, nullptr},
    {"OneByteTooMany",
     {{0x000, 0x0FF}, {0x100, 0x4FF}},
     0,
     0x501,
     0,
     "Image ends at 0x00000500, beyond the flash, which ends at 0x000004FF"},
    {"EmptyBlocksBeyondTheEndAreNotSent",
     {{0x000, 0x0FF}, {0x100, 0x4FF}},
     0,
     0x600,
     0x100,
     nullptr},
    {"WriteAddressPushesItOut",
     {{0x000, 0x0FF}, {0x100, 0x4FF}},
     0x480,
     0x100,
     0,
     "Image ends at 0x0000057F, beyond the flash, which ends at 0x000004FF"},
    {"BlockInAGapBetweenBlocks",
     {{0x000, 0x0FF}, {0x200, 0x4FF}},
     0,
     0x180,
     0,
     "Image ends at 0x0000017F, beyond the flash, which ends at 0x000004FF"},
    {"NoBlocksReported", {}, 0, 0x80, 0, "Image ends at 0x0000007F, the target reports no flash"},
};

void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.name;
}

class ImageFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(ImageFit, IsCheckedBeforeTheEraseModuleIsLoaded) {
    const FitCase& c = GetParam();
    KernelTargetConfig config = SmallTarget();
    config.blocks = c.blocks;
    EngineRun run(config);
    run.params.writeAddress = c.writeAddress;
    std::vector<uint8_t> image(c.imageSize, 0x5A);
    std::fill(image.end() - static_cast<long>(c.emptyTail), image.end(), 0xFF);
    std::vector<uint8_t> oldFlash = run.Flash();

    bool ok = run.Program(image);
    if (!c.error) {
        EXPECT_TRUE(ok) << run.messages.back();
        return;
    }
    ASSERT_FALSE(ok);
    EXPECT_EQ(run.OnlyError(), c.error);
    std::vector<uint8_t> sent = run.HostBytes(kSetUpBytes);
    EXPECT_EQ(sent.size(), kSetUpBytes);
    EXPECT_EQ(sent.back(), 0x26);  // the erase block inquiry; no kernel, no erase
    EXPECT_EQ(run.Flash(), oldFlash);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageFit, ::testing::ValuesIn(kFitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
