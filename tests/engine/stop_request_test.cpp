// A stop request that comes while the run waits for the target: the frame on its way is
// answered, nothing more is sent, and the error names the step that was running.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine_harness.h"

namespace {

std::vector<uint8_t> SomeImage() {
    std::vector<uint8_t> image(300);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 5 + 1);
    return image;
}

Fault Delay(Stage stage, int ms) {
    Fault f;
    f.kind = FaultKind::Delay;
    f.stage = stage;
    f.delayMs = ms;
    return f;
}

struct StopCase {
    const char* name;
    Fault heldAnswer;     // the target keeps the run waiting here, within the time limit
    const char* trigger;  // the request comes once this message has been heard...
    size_t thenBytes;     // ...and this many more host bytes have reached the target
    const char* step;     // the step the error must name ("{main}": the main kernel's)
    bool switched;        // the kernel had taken the new rate
};

const StopCase kStopCases[] = {
    // After the kernel took the rate, during the settle before the confirmation.
    {"BitRateSettle", Delay(Stage::BitRate, 0), "Setting baud rate", 10, "Setting baud rate", true},
    {"ConfirmationAcknowledge", Delay(Stage::Confirm, 150), "Setting baud rate", 11,
     "Setting baud rate", true},
    {"MainKernelAcknowledge", Delay(Stage::MainKernelFrame, 400), "Waiting for acknowledge", 0,
     "{main}", true},
    // The module command was sent; its frame must not follow.
    {"ModuleCommandAcknowledge", Delay(Stage::EraseModuleCommand, 80), "{erase}", 1, "{erase}",
     true},
};

class StopRequest : public ::testing::TestWithParam<StopCase> {
  protected:
    void TearDown() override { WithdrawRunInterruption(); }
};

TEST_P(StopRequest, EndsBeforeTheNextFrameNamingTheStepThatRan) {
    const StopCase& c = GetParam();
    KernelTargetConfig config = SmallTarget();
    config.faults = {c.heldAnswer};
    EngineRun run(config);
    auto named = [&](std::string text) {
        if (text == "{main}") return "Loading main kernel " + run.mainKernelPath;
        if (text == "{erase}") return "Loading EEPROM erase module " + run.eraseModulePath;
        return text;
    };
    std::thread watcher;
    std::atomic<size_t> stopAfter{0};
    run.onMessage = [&](const Message& m) {
        if (m.text != named(c.trigger) || watcher.joinable()) return;
        // The answer is held longer than this: the target has everything sent so far.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        stopAfter = run.HostBytes().size() + c.thenBytes;
        watcher = std::thread([&] {
            run.HostBytes(stopAfter);
            RequestRunInterruption();
        });
    };
    EXPECT_FALSE(run.Program(SomeImage()));
    if (watcher.joinable()) watcher.join();

    EXPECT_EQ(run.OnlyError(), "Programming interrupted during \"" + named(c.step) + "\"");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(run.HostBytes().size(), stopAfter.load());
    RunEnding ending = LastRunEnding();
    EXPECT_TRUE(ending.interrupted);
    EXPECT_FALSE(ending.flashChanged);
    EXPECT_EQ(ending.switchedBitRate, c.switched ? 115200 : 0);
}

INSTANTIATE_TEST_SUITE_P(Engine, StopRequest, ::testing::ValuesIn(kStopCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
