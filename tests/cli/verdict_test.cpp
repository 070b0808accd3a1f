// What a run that did not succeed left the printer with, at every point a run can fail:
// the lines a person reads after the run and the fields a script reads in its JSON.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

#include "child_process.h"
#include "temp_dir.h"
#include "watched_run.h"

namespace {

const std::string kFlash = VELDRANE_FLASH_PATH;
const std::string kSim = VELDRANE_SIM_PATH;
const std::string kDemoPackage = VELDRANE_DEMO_PACKAGE;

// Rows that fail before the bit-rate switch use this text for both the JSON and stderr. The row
// just after the switch uses it on stderr alone, because ADVICE has by then told the reader about
// the bit rate.
const char* const kKept = "Nothing was erased: the printer's firmware is as it was.";
const char* const kGone =
    "The printer has no working firmware now: switch it off and on, then program it again, "
    "with the same package, before using it.";
// Said by the command line after the advice, which has asked for the power cycle.
const char* const kGoneBesideAdvice =
    "The printer has no working firmware now: program it again, with the same package, before "
    "using it.";
// Erase and write faults share this text; the codes 51 and 53 set in their rows do not show up in
// it.
const char* const kFault =
    "The printer reported a fault while it was being programmed. Try again; if it happens "
    "again, the printer needs service.";
const char* const kLeftAtRate =
    "the printer still listens at 115200 bit/s, where this run left it. Switch the printer off "
    "and on before the next run";

// One row per failure point. Each row is run twice: ending and verdictSaid are checked against the
// plain run, verdict, whatHappened and verdictText against the run with --json.
struct VerdictCase {
    const char* name;
    // Run looks at the first character, so a row without a fault needs "" and not a null pointer.
    const char* fault;  // the simulated printer's; "" for none
    // kMissingPort uses a path in the temporary folder that the test does not create;
    // kMissingModule leaves Genw2329.cde out of the program folder.
    enum Where { kPrinter, kMissingPort, kMissingModule } where;
    bool interrupt;  // SIGINT once writing has begun
    // The value "noFirmware" also decides which flashChanged the JSON must carry.
    const char* verdict;
    // Goes through Expected before the comparison, so it may contain PORT.
    const char* whatHappened;
    const char* verdictText;
    const char* verdictSaid;  // on stderr, where the advice may have said the power cycle
    // What stderr ends with; PORT and LOG stand for the run's port and log.
    const char* ending;
};

// The rows follow the course of a run: two fail with nothing sent, two before the erase, three
// once erasing or writing has begun. ADVICE appears from the fourth row on, since from there the
// printer is left at the switched bit rate.
const VerdictCase kCases[] = {
    {"BeforeThePortOpens", "", VerdictCase::kMissingPort, false, "firmwareKept",
     "The port PORT is not there.", kKept, kKept,
     "Nothing was sent to the printer.\n"
     "No such device: PORT is not there. Is the printer plugged in and on?\n"
     "veldrane-flash: The port PORT is not there.\n"
     "veldrane-flash: no port to use: PORT does not exist\n"},
    {"ModuleFilesMissing", "", VerdictCase::kMissingModule, false, "firmwareKept",
     "The printer maker's kernel module files are not in the program folder: put them there and "
     "try again.",
     kKept, kKept,
     "Nothing was sent to the printer.\n"
     "veldrane-flash: The printer maker's kernel module files are not in the program folder: "
     "put them there and try again.\n"},
    {"BeforeTheBitRateSwitch", "silence@bitrate", VerdictCase::kPrinter, false, "firmwareKept",
     "The printer did not answer: it is switched off, or connected to another port. Switch it "
     "on, check the port and the cable, and try again.",
     kKept, kKept,
     "File transfer error.\n\nProgramming terminated.\n"
     "veldrane-flash: The printer did not answer: it is switched off, or connected to another "
     "port. Switch it on, check the port and the cable, and try again.\n"},
    {"AfterTheBitRateSwitch", "silence@devices", VerdictCase::kPrinter, false, "otherBitRate",
     "The printer stopped answering during the run: the cable or its USB bridge may have been "
     "unplugged. Check the connection and try again.",
     "Nothing was erased, but the printer still listens at another bit rate: switch it off and "
     "on before the next run. Its firmware is as it was.",
     kKept,
     "File transfer error.\n\nProgramming terminated.\n"
     "veldrane-flash: The printer stopped answering during the run: the cable or its USB bridge "
     "may have been unplugged. Check the connection and try again.\n"
     "veldrane-flash: ADVICE\n"},
    {"DuringErase", "error@erase,at=2,code=51", VerdictCase::kPrinter, false, "noFirmware", kFault,
     kGone, kGoneBesideAdvice,
     "File transfer error.\n\nProgramming terminated.\n"
     "veldrane-flash: FAULT\nveldrane-flash: ADVICE\n"},
    {"DuringWrite", "error@write,at=3,code=53", VerdictCase::kPrinter, false, "noFirmware", kFault,
     kGone, kGoneBesideAdvice,
     "File transfer error.\n\nProgramming terminated.\n"
     "veldrane-flash: FAULT\nveldrane-flash: ADVICE\n"},
    {"Interrupted", "delay@write,ms=150", VerdictCase::kPrinter, true, "noFirmware",
     "Programming was stopped before it was complete.", kGone, kGoneBesideAdvice,
     "File transfer error.\n\nProgramming terminated.\n"
     "veldrane-flash: Programming was stopped before it was complete.\n"
     "veldrane-flash: ADVICE\n"},
};

// The search resumes behind the inserted text, so a replacement that itself contains `what` is not
// replaced again. `what` must not be empty: it would match at every position and the loop would
// not end.
void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
        text.replace(at, what.size(), with);
}

// The temporary folder doubles as the program folder and as the place of Status.log and
// stderr.txt. Both runs of a test share it, while each gets its own simulated printer.
class Verdict : public ::testing::TestWithParam<VerdictCase> {
  protected:
    void SetUp() override {
        dir.Write("Genm2329.cde", {'m'});
        dir.Write("Gene2329.cde", {'e'});
        if (GetParam().where != VerdictCase::kMissingModule) dir.Write("Genw2329.cde", {'w'});
    }

    // The port is kept with the results because the two runs of a test may be given different
    // ones, and the expected text has to name the right one.
    struct Seen {
        int exitStatus;
        std::string err;
        std::vector<Json> lines;
        std::string port;
    };

    // One run of `program`, with --json or without, against a printer of its own.
    Seen Run(bool json) {
        const VerdictCase& c = GetParam();
        std::vector<std::string> simArgs = {kSim};
        if (*c.fault) simArgs.insert(simArgs.end(), {"--fault", c.fault});
        // Declared before the WatchedRun, so the simulator is destroyed after it and is there for
        // the whole run. It is started for the missing-port row too, where its port goes unused.
        ServingProcess sim(simArgs);
        std::string port =
            c.where == VerdictCase::kMissingPort ? dir.Path("ttyUSB9") : sim.FirstLine();
        std::vector<std::string> argv = {
            kFlash, "program", "--port", port, "--program-folder", dir.Folder(), kDemoPackage};
        // Position 2 lies behind the executable and the subcommand, giving "program --json --port
        // ...".
        if (json) argv.insert(argv.begin() + 2, "--json");
        std::remove(dir.Path("Status.log").c_str());  // the last run's says it was writing
        WatchedRun run(argv, dir.Path("stderr.txt"));
        if (c.interrupt) {
            // The row's write delay keeps the writing going long enough to be caught. After 30
            // seconds the signal is sent regardless, so this wait cannot hang.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (TempDir::Read(dir.Path("Status.log")).find("Writing block") ==
                       std::string::npos &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            run.SignalGroup(SIGINT);
        }
        // Taken before stderr.txt and the lines are read, so that both hold the whole run.
        int exitStatus = run.Finish();
        return {exitStatus, TempDir::Read(dir.Path("stderr.txt")), run.lines, port};
    }

    // Matching is case-sensitive: in "The port PORT is not there." the first word "port" stays and
    // the second becomes the path.
    std::string Expected(const std::string& text, const std::string& port) const {
        std::string out = text;
        ReplaceAll(out, "FAULT", kFault);
        ReplaceAll(out, "ADVICE", kLeftAtRate);
        ReplaceAll(out, "PORT", port);
        ReplaceAll(out, "LOG", dir.Path("Status.log"));
        return out;
    }

    TempDir dir;
};

TEST_P(Verdict, SaysWhatTheRunLeftThePrinterWithAndWhereTheLogIs) {
    const VerdictCase& c = GetParam();
    Seen text = Run(false);
    EXPECT_NE(text.exitStatus, 0);
    std::string ending = Expected(std::string(c.ending) + "veldrane-flash: " + c.verdictSaid +
                                      "\nveldrane-flash: The log of this run is LOG: keep it "
                                      "when you ask for help.\n",
                                  text.port);
    std::string err = WithoutLineStamps(text.err);
    // Without this guard the subtraction below would wrap around for a short stderr and substr
    // would throw. Only the tail is compared, so progress lines before it may vary.
    ASSERT_GE(err.size(), ending.size()) << text.err;
    EXPECT_EQ(err.substr(err.size() - ending.size()), ending) << text.err;

    Seen json = Run(true);
    ASSERT_FALSE(json.lines.empty()) << json.err;
    const Json& last = json.lines.back();
    // A missing field reads as the default given here, an empty string, which matches no row's
    // verdict.
    EXPECT_EQ(last.value("verdict", ""), c.verdict) << last.dump();
    EXPECT_EQ(last.value("verdictText", ""), c.verdictText);
    EXPECT_EQ(last.value("whatHappened", ""), Expected(c.whatHappened, json.port));
    EXPECT_EQ(last.value("log", ""), dir.Path("Status.log"));
    // The default is true, so a missing field fails the rows whose firmware is kept.
    EXPECT_EQ(last.value("flashChanged", true), std::string(c.verdict) == "noFirmware");
    // A silent printer still counts as sent to: BeforeTheBitRateSwitch expects false here although
    // its firmware is kept.
    EXPECT_EQ(last.value("nothingSent", false), c.where != VerdictCase::kPrinter);
}

INSTANTIATE_TEST_SUITE_P(FailurePoints, Verdict, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
