// Signals that reach veldrane-flash in the middle of erasing or writing: output nobody
// reads and a lost terminal never end a run; SIGINT and SIGTERM end it at a frame
// boundary with an error line, the trailer, a last JSON object and exit status 5.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "child_process.h"
#include "log_folder.h"
#include "temp_dir.h"
#include "watched_run.h"

namespace {

const std::string kFlash = VELDRANE_FLASH_PATH;
const std::string kSim = VELDRANE_SIM_PATH;
const std::string kDemoPackage = VELDRANE_DEMO_PACKAGE;
const std::string kTrailer = "****** END OF CURRENT UPDATE ******\r\n\r\n";
const std::string kComplete = "1: Programming complete, please reset target\r\n" + kTrailer;

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

enum class Phase { Erase, Write };
enum class Delivery { ClosedOutput, HangUp, CtrlC, Terminate };

struct InterruptionCase {
    const char* name;
    Delivery delivery;
    Phase phase;
    int ports;
};

const InterruptionCase kCases[] = {
    {"ClosedOutputDuringEraseOnePort", Delivery::ClosedOutput, Phase::Erase, 1},
    {"ClosedOutputDuringWriteOnePort", Delivery::ClosedOutput, Phase::Write, 1},
    {"HangUpDuringEraseOnePort", Delivery::HangUp, Phase::Erase, 1},
    {"HangUpDuringWriteOnePort", Delivery::HangUp, Phase::Write, 1},
    {"CtrlCDuringEraseOnePort", Delivery::CtrlC, Phase::Erase, 1},
    {"CtrlCDuringWriteOnePort", Delivery::CtrlC, Phase::Write, 1},
    {"TerminateDuringEraseOnePort", Delivery::Terminate, Phase::Erase, 1},
    {"TerminateDuringWriteOnePort", Delivery::Terminate, Phase::Write, 1},
    {"ClosedOutputDuringEraseThreePorts", Delivery::ClosedOutput, Phase::Erase, 3},
    {"ClosedOutputDuringWriteThreePorts", Delivery::ClosedOutput, Phase::Write, 3},
    {"HangUpDuringEraseThreePorts", Delivery::HangUp, Phase::Erase, 3},
    {"HangUpDuringWriteThreePorts", Delivery::HangUp, Phase::Write, 3},
    {"CtrlCDuringEraseThreePorts", Delivery::CtrlC, Phase::Erase, 3},
    {"CtrlCDuringWriteThreePorts", Delivery::CtrlC, Phase::Write, 3},
    {"TerminateParentDuringEraseThreePorts", Delivery::Terminate, Phase::Erase, 3},
    {"TerminateParentDuringWriteThreePorts", Delivery::Terminate, Phase::Write, 3},
};

class Interruption : public ::testing::TestWithParam<InterruptionCase> {
  protected:
    void SetUp() override {
        dir.Write("Genm2329.cde", {'m', 'a', 'i', 'n'});
        dir.Write("Gene2329.cde", {'e', 'r', 'a', 's', 'e'});
        dir.Write("Genw2329.cde", {'w', 'r', 'i', 't', 'e'});
    }
    TempDir dir;
};

// The printer holds back answers in the phase, long enough for the signal to land while
// every run waits for one (three runs need a moment to catch up with each other). A write
// acknowledge may come no later than a second, so there every answer is slow.
std::string HeldAnswer(Phase phase, int ports) {
    if (phase == Phase::Write) return "delay@write,ms=150";
    return std::string("delay@erase,at=2,ms=") + (ports == 1 ? "700" : "2500");
}

// The message just before the held answer: erase block 2, or the third write frame.
bool IsHeldMessage(const Json& line, Phase phase, std::map<std::string, int>& writes) {
    if (!line.is_object() || !line.contains("text")) return false;
    std::string text = line.value("text", "");
    if (phase == Phase::Erase) return text == "Erasing block 2";
    return text.rfind("Writing block ", 0) == 0 && ++writes[line.value("port", "")] == 3;
}

const char* StepOf(Phase phase) {
    return phase == Phase::Erase ? "Erasing target EEPROM" : "Writing image to the EEPROM";
}

TEST_P(Interruption, EndsTheRunAtAFrameBoundaryOrNotAtAll) {
    const InterruptionCase& c = GetParam();
    std::vector<std::unique_ptr<ServingProcess>> sims;
    std::vector<std::string> argv = {kFlash, "program", "--json", "--program-folder", dir.Folder()};
    for (int i = 0; i < c.ports; ++i) {
        sims.push_back(std::make_unique<ServingProcess>(
            std::vector<std::string>{kSim, "--fault", HeldAnswer(c.phase, c.ports)}));
        ASSERT_FALSE(sims.back()->FirstLine().empty());
        argv.insert(argv.end(), {"--port", sims.back()->FirstLine()});
    }
    argv.push_back(kDemoPackage);
    WatchedRun run(argv, dir.Path("stderr.txt"));

    // Every run is held at the same place when the signal comes.
    int held = 0;
    std::map<std::string, int> writes;
    ASSERT_TRUE(run.ReadUntil([&](const Json& line) {
        if (IsHeldMessage(line, c.phase, writes)) ++held;
        return held == c.ports;
    })) << TempDir::Read(dir.Path("stderr.txt"));

    switch (c.delivery) {
        case Delivery::ClosedOutput:
            run.CloseOutput();
            break;
        case Delivery::HangUp:
            run.SignalGroup(SIGHUP);
            break;
        case Delivery::CtrlC:
            run.SignalGroup(SIGINT);
            break;
        case Delivery::Terminate:
            run.SignalProcess(SIGTERM);  // a supervisor stops the parent alone
            break;
    }
    int exitStatus = run.Finish();
    std::string err = TempDir::Read(dir.Path("stderr.txt"));

    bool stops = c.delivery == Delivery::CtrlC || c.delivery == Delivery::Terminate;
    EXPECT_EQ(exitStatus, stops ? 5 : 0) << err;
    std::string interruptedLine =
        std::string("0: Programming interrupted during \"") + StepOf(c.phase) + "\"\r\n" + kTrailer;
    for (const auto& sim : sims) {
        std::string port = sim->FirstLine();
        std::string log = TempDir::Read(dir.Path(c.ports == 1 ? "Status.log" : PortLogName(port)));
        EXPECT_TRUE(EndsWith(log, stops ? interruptedLine : kComplete)) << port << "\n" << log;
    }
    if (c.delivery == Delivery::ClosedOutput) return;  // nobody reads the stream

    ASSERT_FALSE(run.lines.empty());
    const Json& last = run.lines.back();
    EXPECT_EQ(last.value("outcome", ""), stops ? "interrupted" : "success") << last.dump();
    EXPECT_EQ(last.value("exitStatus", -1), stops ? 5 : 0);
    if (!stops) return;
    if (c.ports == 1) {
        std::string signal = c.delivery == Delivery::CtrlC ? "SIGINT" : "SIGTERM";
        EXPECT_EQ(last.value("message", "").rfind("interrupted by " + signal + " during", 0), 0u)
            << last.dump();
        EXPECT_NE(last.value("message", "").find("no working firmware"), std::string::npos);
        EXPECT_EQ(last.value("flashChanged", false), true);
        return;
    }
    ASSERT_EQ(last["ports"].size(), 3u) << last.dump();
    for (const Json& port : last["ports"]) {
        EXPECT_EQ(port.value("exitStatus", -1), 5) << port.dump();
        EXPECT_NE(port.value("error", "").find("program it again"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, Interruption, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without --json: what the interruption left behind comes before the failure text.
TEST(InterruptionText, SaysThePrinterMustBeProgrammedAgain) {
    TempDir dir;
    dir.Write("Genm2329.cde", {'m'});
    dir.Write("Gene2329.cde", {'e'});
    dir.Write("Genw2329.cde", {'w'});
    ServingProcess sim({kSim, "--fault", "delay@erase,at=2,ms=700"});
    ASSERT_FALSE(sim.FirstLine().empty());
    WatchedRun run({kFlash, "program", "--port", sim.FirstLine(), "--program-folder", dir.Folder(),
                    kDemoPackage},
                   dir.Path("stderr.txt"));
    // Plain lines go to stderr; the log says when the held block began.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (TempDir::Read(dir.Path("Status.log")).find("1: Erasing block 2\r\n") ==
               std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    run.SignalGroup(SIGINT);
    EXPECT_EQ(run.Finish(), 5);
    std::string err = TempDir::Read(dir.Path("stderr.txt"));
    std::string note =
        "veldrane-flash: interrupted by SIGINT during \"Erasing target EEPROM\": the printer's "
        "flash was being erased or written, so the printer has no working firmware now; "
        "program it again before using it\n";
    size_t at = err.find(note);
    EXPECT_NE(at, std::string::npos) << err;
    EXPECT_LT(at, err.find("File transfer error.")) << err;
}

// A reader that does not read: the run never waits in its writes to the full pipe, so a
// stop is honoured at the next frame (before, the run sat in a write while the printer
// was half erased). Once read, no line is lost and the stream ends with the outcome.
TEST(InterruptionJson, AStopIsHonouredWhileNobodyReadsAndNoLineIsLost) {
    TempDir dir;
    dir.Write("Genm2329.cde", {'m'});
    dir.Write("Gene2329.cde", {'e'});
    dir.Write("Genw2329.cde", {'w'});
    // Sixty small erase blocks: their listing lines fill a page-sized pipe.
    std::string blocks;
    for (int i = 0; i < 60; ++i) {
        char block[32];
        std::snprintf(block, sizeof block, "%s%X-%X", i ? "," : "", i * 0x100, i * 0x100 + 0xFF);
        blocks += block;
    }
    ServingProcess sim({kSim, "--blocks", blocks, "--fault", "delay@erase,at=2,ms=700"});
    ASSERT_FALSE(sim.FirstLine().empty());
    WatchedRun run({kFlash, "program", "--json", "--port", sim.FirstLine(), "--program-folder",
                    dir.Folder(), kDemoPackage},
                   dir.Path("stderr.txt"));
    ASSERT_TRUE(run.ShrinkPipe());
    // Past the listing while nobody reads: the run did not wait for the reader.
    auto logHas = [&](const std::string& part, std::chrono::seconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (TempDir::Read(dir.Path("Status.log")).find(part) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    };
    ASSERT_TRUE(logHas("1: Erasing block ", std::chrono::seconds(20)));
    for (int i = 0; i < 3; ++i) {
        run.SignalGroup(SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Ended at the next frame, still unread.
    EXPECT_TRUE(logHas("Programming interrupted during", std::chrono::seconds(5)));
    EXPECT_EQ(run.Finish(), 5);

    // Every logged message came as a JSON line, in order, and then the outcome object.
    std::vector<std::string> logged;
    std::string log = TempDir::Read(dir.Path("Status.log"));
    for (size_t at = 0, end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2) {
        std::string line = log.substr(at, end - at);
        if (line.size() > 3 && line[1] == ':') logged.push_back(line.substr(3));
    }
    std::vector<std::string> streamed;
    ASSERT_GE(run.lines.size(), 2u);
    for (size_t i = 0; i + 1 < run.lines.size(); ++i)
        streamed.push_back(run.lines[i].value("text", "<no text>"));
    EXPECT_EQ(streamed, logged);
    EXPECT_EQ(run.lines.back().value("outcome", ""), "interrupted") << run.lines.back().dump();
}

// A stop during the bit-rate switch: the kernel took the new rate, the confirmation is
// not sent, and the printer must be switched off and on before the next run.
TEST(InterruptionJson, DuringTheBitRateSwitchNamesItAndGivesThePowerCycleAdvice) {
    TempDir dir;
    dir.Write("Genm2329.cde", {'m'});
    dir.Write("Gene2329.cde", {'e'});
    dir.Write("Genw2329.cde", {'w'});
    ServingProcess sim({kSim, "--fault", "delay@bitrate,ms=150"});
    ASSERT_FALSE(sim.FirstLine().empty());
    WatchedRun run({kFlash, "program", "--json", "--port", sim.FirstLine(), "--program-folder",
                    dir.Folder(), kDemoPackage},
                   dir.Path("stderr.txt"));
    ASSERT_TRUE(run.ReadUntil(
        [](const Json& line) { return line.value("text", "") == "Setting baud rate"; }));
    // The bit-rate frame is out by then; its acknowledge is held 150 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    run.SignalGroup(SIGINT);
    EXPECT_EQ(run.Finish(), 5);
    const Json& last = run.lines.back();
    EXPECT_EQ(last.value("message", ""),
              "interrupted by SIGINT during \"Setting baud rate\": nothing was erased, the "
              "printer keeps its firmware")
        << last.dump();
    EXPECT_EQ(last.value("advice", ""),
              "the printer still listens at 115200 bit/s, where this run left it. Switch the "
              "printer off and on before the next run");
    EXPECT_EQ(last.value("flashChanged", true), false);
    EXPECT_TRUE(EndsWith(TempDir::Read(dir.Path("Status.log")),
                         "1: Setting baud rate\r\n0: Programming interrupted during \"Setting "
                         "baud rate\"\r\n" +
                             kTrailer));
}

}  // namespace
