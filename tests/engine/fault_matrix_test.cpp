// Every step of the resident-kernel run against every way the target can fail it: the
// run ends with one error, in time, logged with its trailer; the port is free at once
// and nothing is sent after the error.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "kernel_target.h"
#include "program_run.h"
#include "protocol.h"
#include "pty_server.h"
#include "serial_port.h"
#include "temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace p = protocol;

const std::string kDemoPackage = VELDRANE_DEMO_PACKAGE;
// Scheduling on a busy machine, on top of the 10 % the product may take.
constexpr int kSchedulingMs = 20;
// Long enough for the simulator to have read what the host wrote before.
constexpr auto kSettle = std::chrono::milliseconds(30);

struct Step {
    const char* name;
    Stage stage;
    int limitMs;     // from the last message before the wait to the error
    int replyBytes;  // the longest reply the wait leaves line time for
    bool dataReply;
    bool frameSent;  // a module or write frame: its error reply may come early
};

const Step kSteps[] = {
    {"BitRate", Stage::BitRate, p::kAckBitRateMs, 2, false, false},
    {"DeviceInquiry", Stage::DeviceInquiry, p::kReplyByteMs, 3 + 256, true, false},
    {"SelectDevice", Stage::SelectDevice, p::kAckCommandMs, 2, false, false},
    {"EraseInquiry", Stage::EraseInquiry, p::kReplyByteMs, 4 + 2049, true, false},
    {"MainKernel", Stage::MainKernelFrame, p::kAckModuleMs, 2, false, true},
    {"EraseModule", Stage::EraseModuleFrame, p::kAckModuleMs, 2, false, true},
    {"EraseBlock", Stage::EraseBlock, p::kAckEraseBlockMs, 2, false, false},
    {"EraseEnd", Stage::EraseEnd, p::kAckCommandMs, 2, false, false},
    {"BlankCheck", Stage::BlankCheck, p::kAckCommandMs, 2, false, false},
    {"WriteModule", Stage::WriteModuleFrame, p::kAckModuleMs, 2, false, true},
    {"WriteBlock", Stage::WriteBlock, p::kAckWriteBlockMs, 2, false, true},
    {"WriteEnd", Stage::WriteEnd, p::kAckCommandMs, 2, false, false},
};

enum class Kind { ErrorReply, Silence, Garbage, EarlyError, LineGone };

struct Cell {
    Step step;
    Kind kind;
};

std::string CellName(const Cell& c) {
    static const char* const kKinds[] = {"ErrorReply", "Silence", "Garbage", "EarlyError",
                                         "LineGone"};
    return std::string(c.step.name) + kKinds[static_cast<int>(c.kind)];
}

void PrintTo(const Cell& c, std::ostream* os) {
    *os << CellName(c);
}

std::vector<Cell> AllCells() {
    std::vector<Cell> cells;
    for (const Step& s : kSteps)
        for (Kind k :
             {Kind::ErrorReply, Kind::Silence, Kind::Garbage, Kind::EarlyError, Kind::LineGone})
            if (k != Kind::EarlyError || s.frameSent) cells.push_back({s, k});
    return cells;
}

Fault FaultOf(const Cell& c) {
    Fault f;
    f.stage = c.step.stage;
    f.at = c.step.stage == Stage::EraseBlock || c.step.stage == Stage::WriteBlock ? 0 : -1;
    f.code = p::kErrWrite;
    switch (c.kind) {
        case Kind::ErrorReply:
            f.kind = FaultKind::ErrorReply;
            break;
        case Kind::Silence:
            f.kind = FaultKind::Silence;
            break;
        case Kind::Garbage:
            f.kind = c.step.dataReply ? FaultKind::BadChecksum : FaultKind::Reply;
            f.bytes = {0x15};
            break;
        case Kind::EarlyError:
            f.kind = FaultKind::EarlyError;
            f.position = 5;  // inside the module or the write frame
            break;
        case Kind::LineGone:
            f.kind = FaultKind::HangUp;
            break;
    }
    return f;
}

struct Heard {
    Clock::time_point at;
    int level;
    std::string text;
};

class FaultMatrix : public ::testing::TestWithParam<Cell> {};

TEST_P(FaultMatrix, EndsWithOneErrorInTimeAndSendsNothingMore) {
    const Cell& cell = GetParam();
    KernelTargetConfig config;
    config.blocks = {{0x000, 0x0FF}, {0x100, 0xFFF}};  // the demo image fits
    config.faults = {FaultOf(cell)};
    PtyServer server(std::make_unique<KernelTarget>(config));
    ASSERT_FALSE(server.SlavePath().empty());
    server.Start();
    TempDir dir;
    dir.Write("Genm2329.cde", std::vector<uint8_t>(40, 0xA1));
    dir.Write("Gene2329.cde", std::vector<uint8_t>(20, 0xB1));
    dir.Write("Genw2329.cde", std::vector<uint8_t>(20, 0xC1));
    FixedProgramParams params(dir.Folder());
    params.SetPortName(server.SlavePath());
    StatusLog log;
    ASSERT_TRUE(log.Open(dir.Folder()));

    std::vector<Heard> heard;
    size_t hostBytesAtError = 0;
    RunObserver observe = [&](int, int level, int, const char* text, uint8_t*) {
        heard.push_back({Clock::now(), level, text});
        if (level != 0) return;
        std::this_thread::sleep_for(kSettle);
        hostBytesAtError = server.HostBytes().size();
    };
    EXPECT_EQ(RunProgram(kDemoPackage, {dir.Folder()}, params.Params(), log, observe),
              ProgramOutcome::RunFailed);
    log.Close();

    // One error, the last message.
    int errors = 0;
    for (const Heard& h : heard) errors += h.level == 0;
    ASSERT_EQ(errors, 1);
    ASSERT_GE(heard.size(), 2u);
    const Heard& error = heard.back();
    ASSERT_EQ(error.level, 0);

    // In time: the wait after the last message lasts at most its limit and 10 %.
    double waitedMs =
        std::chrono::duration<double, std::milli>(error.at - heard[heard.size() - 2].at).count();
    std::printf("cell %s: \"%s\" after %.1f ms, limit %d ms (%.3f)\n", CellName(cell).c_str(),
                error.text.c_str(), waitedMs, cell.step.limitMs, waitedMs / cell.step.limitMs);
    // The kernel's limit plus the reply's time on the line at the working rate (8N2).
    double lineMs = cell.step.replyBytes * 11 * 1000.0 / 115200;
    EXPECT_LE(waitedMs, (cell.step.limitMs + lineMs) * 1.1 + kSchedulingMs);
    if (cell.kind == Kind::Silence) {
        EXPECT_GE(waitedMs, cell.step.limitMs * 0.99);
    }

    // Logged, with the trailer after it.
    std::string logText = TempDir::Read(dir.Path("Status.log"));
    EXPECT_NE(logText.find("0: " + error.text + "\r\n" + kRunTrailer + "\r\n"), std::string::npos)
        << logText;

    if (cell.kind == Kind::LineGone) return;  // no line left to look at
    // The port is free for the next run at once.
    CSerialPort next;
    EXPECT_TRUE(next.Open(server.SlavePath().c_str()));
    next.Close();
    // Nothing after the error; and after a whole request the target rejected, not a byte.
    std::this_thread::sleep_for(kSettle);
    size_t hostBytes = server.HostBytes().size();
    EXPECT_EQ(hostBytes, hostBytesAtError);
    int64_t atFault = server.Inspect(
        [](TargetSide& t, auto&) { return static_cast<KernelTarget&>(t).BytesSeenAtFault(); });
    ASSERT_GT(atFault, 0);
    if (cell.kind != Kind::EarlyError) {
        EXPECT_EQ(static_cast<int64_t>(hostBytes), atFault);
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, FaultMatrix, ::testing::ValuesIn(AllCells()),
                         [](const auto& info) { return CellName(info.param); });

}  // namespace
