// The simulated target must be strict, or the engine tests prove nothing: frames out
// of order, bad sums and programming over old content are refused like the kernel would.
#include "kernel_target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine.h"
#include "pty_server.h"
#include "sim_options.h"
#include "temp_dir.h"

namespace {

std::vector<uint8_t> Summed(std::vector<uint8_t> bytes) {
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    bytes.push_back(static_cast<uint8_t>(-sum));
    return bytes;
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

const std::vector<uint8_t> kBitRate = {0x3F, 0x07, 0x04, 0x80, 0x08, 0xA4, 0x01, 0x01, 0x00, 0x88};
const std::vector<uint8_t> kConfirm = {0x06};
const std::vector<uint8_t> kMain = Cat({{0x40}, Summed({0, 0, 0, 1, 0xAA})});
const std::vector<uint8_t> kWriteModule = Cat({{0x43}, Summed({0, 0, 0, 1, 0xBB})});
const std::vector<uint8_t> kEraseModule = Cat({{0x48}, Summed({0, 0, 0, 1, 0xCC})});

std::vector<uint8_t> WriteFrame(uint8_t value) {
    std::vector<uint8_t> frame = {0x50, 0, 0, 0, 0};
    frame.resize(5 + 128, value);
    return Summed(frame);
}

// Everything the target answers to `host`, in order.
std::vector<uint8_t> Answers(const std::vector<uint8_t>& host) {
    KernelTargetConfig config;
    config.blocks = {{0x000, 0x0FF}};
    KernelTarget target(config);
    std::vector<TargetOutput> out;
    target.OnHostBytes(host.data(), host.size(), out);
    std::vector<uint8_t> bytes;
    for (auto& o : out) bytes.insert(bytes.end(), o.bytes.begin(), o.bytes.end());
    return bytes;
}

struct StrictCase {
    const char* name;
    std::vector<uint8_t> host;
    std::vector<uint8_t> answers;
};

class StrictTarget : public ::testing::TestWithParam<StrictCase> {};

TEST_P(StrictTarget, AnswersLikeTheKernel) {
    EXPECT_EQ(Answers(GetParam().host), GetParam().answers);
}

const StrictCase kStrictCases[] = {
    {"WholeConversation",
     Cat({kBitRate,
          kConfirm,
          {0x20},
          Summed({0x10, 0x04, '2', '3', '2', '9'}),
          kMain,
          kEraseModule,
          Summed({0x48, 0x01, 0x00}),
          Summed({0x48, 0x01, 0xFF}),
          {0x4D},
          kWriteModule,
          WriteFrame(0x12),
          {0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4}}),
     Cat({{0x06, 0x06},
          Summed({0x30, 21,  1,   19,  '2', '3', '2', '9', 'T', 'a', 'r', 'g',
                  'e',  't', ' ', 'M', 'C', 'U', ' ', '2', '3', '2', '9'}),
          {0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06}})},
    {"BadFrameSum", {0x3F, 0x07, 0x04, 0x80, 0x08, 0xA4, 0x01, 0x01, 0x00, 0x89}, {0xBF, 0x11}},
    // Rates the 22.1184 MHz clock makes within 2 % as clock / (32 (N + 1)), and two it cannot.
    {"RateTheClockMakes", Summed({0x3F, 0x07, 0x09, 0x00, 0x08, 0xA4, 0x01, 0x01, 0x00}), {0x06}},
    {"RateNearOneTheClockMakes", Summed({0x3F, 0x07, 0x00, 0x61, 0x08, 0xA4, 0x01, 0x01, 0x00}),
     {0x06}},
    {"RateTheClockCannotMake", Summed({0x3F, 0x07, 0x12, 0x00, 0x08, 0xA4, 0x01, 0x01, 0x00}),
     {0xBF, 0x24}},
    {"FarAboveTheClock", Summed({0x3F, 0x07, 0x24, 0x00, 0x08, 0xA4, 0x01, 0x01, 0x00}),
     {0xBF, 0x24}},
    {"InquiryBeforeBitRate", {0x20}, {0xA0, 0x80}},
    {"NoConfirmation", Cat({kBitRate, {0x20}}), {0x06, 0xBF, 0x80}},
    {"WriteWithoutWriteModule", Cat({kBitRate, kConfirm, kMain, WriteFrame(0x12)}),
     Cat({{0x06, 0x06, 0x06, 0x06}, {0xD0, 0x80}})},
    {"BlankCheckOfOldContent",
     Cat({kBitRate, kConfirm, kMain, {0x4D}}),
     {0x06, 0x06, 0x06, 0x06, 0xCD, 0x52}},
    {"WriteOverOldContent",
     Cat({kBitRate, kConfirm, kMain, kWriteModule, WriteFrame(0x12)}),
     {0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0xD0, 0x53}},
    {"EraseBlockPastTheMap",
     Cat({kBitRate, kConfirm, kMain, kEraseModule, Summed({0x48, 0x01, 0x01})}),
     {0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0xC8, 0x29}},
    {"ModuleTooLarge",
     Cat({kBitRate, kConfirm, {0x40, 0x00, 0x10, 0x00, 0x00}}),
     {0x06, 0x06, 0x06, 0xC0, 0x12}},
    {"UnselectableDevice",
     Cat({kBitRate, kConfirm, {0x20}, Summed({0x10, 0x04, '9', '9', '9', '9'})}),
     Cat({{0x06, 0x06},
          Summed({0x30, 21,  1,   19,  '2', '3', '2', '9', 'T', 'a', 'r', 'g',
                  'e',  't', ' ', 'M', 'C', 'U', ' ', '2', '3', '2', '9'}),
          {0x90, 0x21}})},
};

INSTANTIATE_TEST_SUITE_P(Sim, StrictTarget, ::testing::ValuesIn(kStrictCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimOptions, FaultTexts) {
    Fault f;
    ASSERT_TRUE(ParseFault("early@write-module-frame,pos=10,code=12", &f));
    EXPECT_EQ(f.kind, FaultKind::EarlyError);
    EXPECT_EQ(f.stage, Stage::WriteModuleFrame);
    EXPECT_EQ(f.position, 10);
    EXPECT_EQ(f.code, 0x12);
    ASSERT_TRUE(ParseFault("reply@write,at=2,bytes=C015", &f));
    EXPECT_EQ(f.bytes, (std::vector<uint8_t>{0xC0, 0x15}));
    std::vector<SimBlock> blocks;
    // A refusal names what is wrong and lists what would do.
    const struct {
        const char* text;
        const char* why;
    } kBad[] = {
        {"error", "not KIND@STAGE; kinds: error reply silence"},
        {"error@nowhere", "unknown stage 'nowhere'; stages: bitrate confirm"},
        {"oops@erase", "unknown kind 'oops'; kinds: error reply silence badsum"},
        {"error@erase,code", "bad field 'code'; fields: at=N"},
        {"reply@write,bytes=C", "bad field 'bytes=C'"},
    };
    for (const auto& bad : kBad) {
        std::string why;
        EXPECT_FALSE(ParseFault(bad.text, &f, &why)) << bad.text;
        EXPECT_EQ(why.rfind(bad.why, 0), 0u) << why;
    }
    // The help's defaults read back as the target's own.
    std::vector<SimDevice> devices;
    ASSERT_TRUE(ParseBlocks(FormatBlocks(KernelTargetConfig::DefaultBlocks()), &blocks));
    EXPECT_EQ(blocks.size(), KernelTargetConfig::DefaultBlocks().size());
    ASSERT_TRUE(ParseDevices(FormatDevices(KernelTargetConfig().devices), &devices));
    EXPECT_EQ(devices[0].name, KernelTargetConfig().devices[0].name);
    ASSERT_TRUE(ParseBlocks("0-FFF,1000-1FFF", &blocks));
    EXPECT_EQ(blocks.size(), 2u);
    EXPECT_FALSE(ParseBlocks("FFF-0", &blocks));
}

// The program page's run on a paced simulator's line, with small modules.
struct PacedRun {
    explicit PacedRun(KernelTargetConfig config, int turnaroundMs = 0)
        : sim(std::make_unique<KernelTarget>(std::move(config)), /*paced=*/true, turnaroundMs) {
        sim.Start();
        m = dir.Write("m", {1});
        e = dir.Write("e", {2});
        w = dir.Write("w", {3});
        port = sim.SlavePath();
        p.residentKernel = 1;
        p.portName = port.c_str();
        p.syncBitRate = 9600;
        p.bitRate = 115200;
        p.clockHz = 22118400;
        p.deviceCode = "2329";
        p.mainKernelPath = m.c_str();
        p.eraseModulePath = e.c_str();
        p.writeModulePath = w.c_str();
    }
    PtyServer sim;
    TempDir dir;
    std::string m, e, w, port;
    ProgramParams p;
};

KernelTargetConfig OneBlock() {
    KernelTargetConfig config;
    config.blocks = {{0x000, 0x0FF}};
    return config;
}

TEST(PacedTarget, TakesAtLeastTheLineTimeAndTheTurnarounds) {
    for (int turnaroundMs : {0, 16}) {
        PacedRun run(OneBlock(), turnaroundMs);
        std::vector<uint8_t> image(256, 0x42);
        auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(ProgramTarget(&run.p, image.data(), 256, nullptr, nullptr));
        double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // 11 bytes at 9600 bit/s, the rest at 115200, plus the 200 ms pause of the protocol.
        double hostBytes = static_cast<double>(run.sim.HostBytes().size());
        double lineSeconds = 11 * 11 / 9600.0 + (hostBytes - 11) * 11 / 115200.0 + 0.2;
        double turnarounds = static_cast<double>(run.sim.Answers()) * turnaroundMs / 1000.0;
        EXPECT_GE(took, lineSeconds + turnarounds) << turnaroundMs;
        EXPECT_GE(run.sim.LineSeconds(), lineSeconds - 0.2 - 0.001);
    }
}

// The host queues a module far faster than the line carries it; the target's early
// error makes the host drop the rest, which then never arrives.
TEST(PacedTarget, QueuedBytesDroppedAfterAnErrorNeverArrive) {
    KernelTargetConfig config = OneBlock();
    Fault early;
    early.kind = FaultKind::EarlyError;
    early.stage = Stage::MainKernelFrame;
    early.position = 10;
    early.code = 0x12;
    config.faults = {early};
    PacedRun run(config);
    run.p.bitRate = 9600;  // about a millisecond a byte: the host is far ahead of the line
    run.m = run.dir.Write("m", std::vector<uint8_t>(3000, 0x5A));
    run.p.mainKernelPath = run.m.c_str();
    std::vector<uint8_t> image(256, 0x42);
    std::string error;
    auto keepLast = [](void* context, int32_t, int32_t, int32_t, const char* text, uint8_t*) {
        *static_cast<std::string*>(context) = text;
        return 0;
    };
    ASSERT_FALSE(ProgramTarget(&run.p, image.data(), 256, keepLast, &error));
    size_t arrivedByTheEnd = run.sim.HostBytes().size();
    EXPECT_EQ(error, "Error, kernel says: PRG_SIZE_ERROR");
    // Had the queue been kept, another 1000 bytes would come in this time. What arrives
    // before the simulator sees the host's flush depends on how busy the machine is, so
    // the margin is wide; a kept queue still fails it by far.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    std::vector<uint8_t> host = run.sim.HostBytes();
    ASSERT_NE(std::find(host.begin(), host.end(), 0x40), host.end());
    EXPECT_LT(host.size() - arrivedByTheEnd, 500u) << "total " << host.size();
}

}  // namespace
