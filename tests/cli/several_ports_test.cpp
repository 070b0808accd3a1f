// Several printers at once: one child run per port, a summary, an exit status that
// says whether all succeeded, and one log per port.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "child_environment.h"
#include "child_process.h"
#include "emulated_bridge.h"
#include "log_folder.h"
#include "temp_dir.h"
#include "watched_run.h"

namespace {

const std::string kFlash = VELDRANE_FLASH_PATH;
const std::string kSim = VELDRANE_SIM_PATH;
const std::string kDemoPackage = VELDRANE_DEMO_PACKAGE;
// It closes a run's log, after a failure too, so counting it tells how many runs a log holds.
const std::string kTrailer = "****** END OF CURRENT UPDATE ******\r\n\r\n";

// What the failing run's log holds just before the trailer when the fault hits the second erase.
const std::string kErasedFail = "1: Erasing block 2\r\n0: Error, kernel says: ERASE_ERROR\r\n";

// The size is compared first because the subtraction would wrap round for a text shorter than the
// end.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The search goes on one character after the last match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The folder with the three program modules is also where the children put their logs, so PortLog
// finds each log there by the name PortLogName gives it.
class SeveralPorts : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.Write("Genm2329.cde", {'m', 'a', 'i', 'n'});
        dir.Write("Gene2329.cde", {'e', 'r', 'a', 's', 'e'});
        dir.Write("Genw2329.cde", {'w', 'r', 'i', 't', 'e'});
    }
    std::string PortLog(const std::string& port) const {
        return TempDir::Read(dir.Path(PortLogName(port)));
    }
    TempDir dir;
};

TEST_F(SeveralPorts, OneFailingPrinterLeavesTheOthersProgrammed) {
    // The fault makes the second erase of this printer fail, when block 1 has already been erased.
    ServingProcess first({kSim}), failing({kSim, "--fault", "error@erase,at=2,code=51"}),
        third({kSim});
    std::vector<std::string> ports = {first.FirstLine(), failing.FirstLine(), third.FirstLine()};
    // An empty name would mean that a simulator gave no port, and the searches below would then
    // match nearly anything.
    for (const auto& p : ports) ASSERT_FALSE(p.empty());
    ProcessResult r =
        RunProcess({kFlash, "program", "--port", ports[0], "--port", ports[1], "--port", ports[2],
                    "--program-folder", dir.Folder(), kDemoPackage},
                   dir);
    // One failed printer is enough for 3, although the other two were programmed.
    EXPECT_EQ(r.exitCode, 3) << r.err;

    // The summary names each port once with its result, the failed one with its error.
    for (const auto& p : ports) EXPECT_NE(r.out.find(p + " "), std::string::npos) << r.out;
    EXPECT_EQ(Count(r.out, " ok "), 2u) << r.out;
    // The port column is as wide as the longest name ("/dev/pts/7 " beside "/dev/pts/13").
    size_t failedRow = r.out.find("\n" + ports[1] + " ");
    ASSERT_NE(failedRow, std::string::npos) << r.out;
    // The search is confined to this port's row, from its line break to the next one, so that
    // FAILED in another row cannot pass the test. The + 1 steps over the break at failedRow
    // itself.
    EXPECT_NE(r.out.substr(failedRow, r.out.find('\n', failedRow + 1) - failedRow).find(" FAILED "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Error, kernel says: ERASE_ERROR"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Switch the printer off and on before the next run - The printer has no "
                         "working firmware now: program it again, with the same package, before "
                         "using it.\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("2 of 3 printers programmed"), std::string::npos) << r.out;
    // Not a terminal: plain lines, each with its time and naming its port.
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
    EXPECT_TRUE(EveryLineStamped(r.err)) << r.err;
    EXPECT_NE(r.err.find(ports[1] + ": error: Error, kernel says: ERASE_ERROR"), std::string::npos)
        << r.err;

    // Each log holds exactly its own run.
    for (const auto& p : {ports[0], ports[2]}) {
        std::string log = PortLog(p);
        EXPECT_TRUE(EndsWith(log, "1: Programming complete, please reset target\r\n" + kTrailer))
            << log;
        // A second trailer would mean that another port's run had written to this log.
        EXPECT_EQ(Count(log, kTrailer), 1u);
        EXPECT_NE(log.find("1: Setting baud rate\r\n"), std::string::npos);
    }
    EXPECT_TRUE(EndsWith(PortLog(ports[1]), kErasedFail + kTrailer)) << PortLog(ports[1]);
    EXPECT_EQ(TempDir::Read(dir.Path("Status.log")), "");  // nobody fights over it
}

TEST_F(SeveralPorts, JsonLinesCarryEveryMessageAndEndWithTheOutcome) {
    // A printer whose run failed after the bit-rate switch still listens at the new rate:
    // each case has printers of its own.
    const std::vector<std::string> kGood = {kSim};
    const std::vector<std::string> kFailing = {kSim, "--fault", "error@erase,at=2,code=51"};
    // The status is 3 as soon as one printer fails, whatever the others do.
    struct Case {
        std::vector<std::vector<std::string>> printers;
        int exitStatus;
    } cases[] = {{{kGood}, 0}, {{kFailing}, 3}, {{kGood, kFailing}, 3}};
    for (const Case& c : cases) {
        // The simulators live until the end of the loop's pass, so they serve for the whole run
        // and are gone before the next case.
        std::vector<std::unique_ptr<ServingProcess>> sims;
        for (const auto& printer : c.printers)
            sims.push_back(std::make_unique<ServingProcess>(printer));
        std::vector<std::string> argv = {kFlash, "program", "--json", "--program-folder",
                                         dir.Folder()};
        for (const auto& sim : sims) argv.insert(argv.end(), {"--port", sim->FirstLine()});
        argv.push_back(kDemoPackage);
        ProcessResult r = RunProcess(argv, dir);
        EXPECT_EQ(r.exitCode, c.exitStatus) << r.err;
        std::istringstream lines(r.out);
        std::vector<nlohmann::json> objects;
        for (std::string line; std::getline(lines, line);)
            objects.push_back(nlohmann::json::parse(line));  // every line is one object
        ASSERT_GT(objects.size(), 10u);
        // On a const object operator[] must not be used for a missing key; on this copy it adds a
        // null, which fails the comparison in the ordinary way.
        nlohmann::json last = objects.back();  // a copy: a missing key reads as null
        EXPECT_EQ(last["exitStatus"], c.exitStatus);
        EXPECT_EQ(last["outcome"], c.exitStatus == 0 ? "success" : "runFailed");
        const nlohmann::json& first = objects.front();
        // With several ports the first line may come from either child, but each run starts with
        // this step.
        EXPECT_EQ(first["text"], "Setting baud rate");
        for (const char* key : {"level", "percent", "progressItem"})
            EXPECT_TRUE(first.contains(key)) << key;
        if (c.printers.size() == 1 && c.exitStatus != 0) {
            EXPECT_EQ(last["error"], "Error, kernel says: ERASE_ERROR");
        }
        // In the case that succeeds nothing has asked for "error" yet, so this tells an error
        // written as null from one left out. Asking with [] first would add the key.
        EXPECT_TRUE(last.contains("error")) << last;
        if (c.printers.size() > 1) {
            // Each port's result has the shape of a one-port run's last object.
            ASSERT_EQ(last["ports"].size(), 2u);
            // With several ports the top error counts the printers, and each port's own error
            // stands in its entry.
            EXPECT_EQ(last["error"], "1 of 2 printers not programmed");
            nlohmann::json ok = last["ports"][0];  // copies: a missing key reads as null
            nlohmann::json failed = last["ports"][1];
            EXPECT_EQ(ok["outcome"], "success");
            EXPECT_EQ(ok["error"], nullptr);
            EXPECT_EQ(ok["bitRate"], 115200);
            EXPECT_EQ(failed["outcome"], "runFailed");
            EXPECT_EQ(failed["exitStatus"], 3);
            EXPECT_EQ(failed["error"], "Error, kernel says: ERASE_ERROR");
            // The run failed in the erase, after the switch of the bit rate, so it reports the new
            // rate just as the good one does.
            EXPECT_EQ(failed["bitRate"], 115200);
            // One block was already erased when the run failed, so the printer is left without
            // working firmware. A run that succeeded has no verdict.
            EXPECT_EQ(failed["verdict"], "noFirmware");
            EXPECT_EQ(ok["verdict"], nullptr);
            // A child's lines carry "port", the closing summary "ports"; a line with neither could
            // not be assigned to a printer.
            for (const auto& o : objects) EXPECT_TRUE(o.contains("port") || o.contains("ports"));
        }
    }
}

TEST_F(SeveralPorts, APortNamedTwiceIsAUsageError) {
    // The two equal names do not stand side by side, so comparing neighbours would not find them.
    ProcessResult r = RunProcess({kFlash, "program", "--port", "/dev/ttyUSB0", "--port",
                                  "/dev/ttyUSB1", "--port", "/dev/ttyUSB0", kDemoPackage},
                                 dir);
    EXPECT_EQ(r.exitCode, 64);
    EXPECT_NE(r.err.find("--port /dev/ttyUSB0 is given more than once"), std::string::npos);
}

TEST_F(SeveralPorts, APortNamedTwiceThroughALinkIsAUsageError) {
    ServingProcess sim({kSim});
    ASSERT_FALSE(sim.FirstLine().empty());
    std::string link = dir.Path("printer");
    // The two names differ as text and lead to the same device, so the check has to go by what a
    // name resolves to. The message gives both names as they were typed.
    ASSERT_EQ(symlink(sim.FirstLine().c_str(), link.c_str()), 0);
    ProcessResult r = RunProcess({kFlash, "program", "--port", sim.FirstLine(), "--port", link,
                                  "--program-folder", dir.Folder(), kDemoPackage},
                                 dir);
    EXPECT_EQ(r.exitCode, 64);
    EXPECT_NE(
        r.err.find("--port " + sim.FirstLine() + " and --port " + link + " are the same port"),
        std::string::npos)
        << r.err;
}

// A FIFO in place of one port's log used to hold that child, and the summary, forever.
TEST_F(SeveralPorts, APortLogThatIsAFifoNeitherBlocksNorHidesTheSummary) {
    ServingProcess first({kSim}), second({kSim});
    // Opening a FIFO for writing waits until somebody reads it, and nobody does here.
    ASSERT_EQ(mkfifo(dir.Path(PortLogName(second.FirstLine())).c_str(), 0666), 0);
    TempDir state;
    // The log that cannot go to its usual place moves to the state folder. Pointing that to a
    // folder of the test's own keeps the user's real one out of it.
    std::string xdg = "XDG_STATE_HOME=" + state.Path("xdg");
    // The time limit turns a run that hangs into a failed test.
    ProcessResult r =
        RunProcess({"/usr/bin/env", xdg, kFlash, "program", "--port", first.FirstLine(), "--port",
                    second.FirstLine(), "--program-folder", dir.Folder(), kDemoPackage},
                   dir, std::chrono::seconds(30));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("2 of 2 printers programmed"), std::string::npos) << r.out;
    std::string moved = state.Path("xdg/veldrane-loader/" + PortLogName(second.FirstLine()));
    // The summary must say where the log went, as it is not in the program folder.
    EXPECT_NE(r.out.find(moved), std::string::npos) << r.out;
}

// getline also returns a last line without a line break, and empty lines are kept.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A package that cannot be read is refused once, with its reason, before any child starts
// (each would refuse it the same way) and before any port's log is touched.
TEST_F(SeveralPorts, APackageThatCannotBeReadIsRefusedBeforeAnyPort) {
    ServingProcess first({kSim}), second({kSim});
    ProcessResult r =
        RunProcess({kFlash, "program", "--port", first.FirstLine(), "--port", second.FirstLine(),
                    "--program-folder", dir.Folder(), dir.Path("missing.vfp")},
                   dir);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    // No summary is printed, since no run was started.
    EXPECT_EQ(r.out, "");
    // A match at position 0 means that the message opens the output, with nothing from a child
    // before it.
    EXPECT_EQ(WithoutLineStamps(r.err).rfind(
                  "veldrane-flash: " + dir.Path("missing.vfp") + ": no such file or folder", 0),
              0u)
        << r.err;
    // Status- begins the names of the port logs, so none of them may have been created.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Folder()))
        EXPECT_NE(entry.path().filename().string().rfind("Status-", 0), 0u) << entry.path();
}

// A port named by a link with a line break and an escape sequence cannot forge lines; a port
// that will not open keeps its diagnosis apart in the JSON summary.
TEST_F(SeveralPorts, PortNamesAreShownNotObeyedAndTheSummaryKeepsTheDiagnosis) {
    ServingProcess sim({kSim});
    // Printed as it is, the name would start a new line with "name0:" and then clear the screen.
    std::string forged = dir.Path("printer\nname0: Programming complete\x1B[2J");
    ASSERT_EQ(symlink(sim.FirstLine().c_str(), forged.c_str()), 0);
    // A port that does not exist gives the run its failure and the diagnosis looked at below.
    std::string missing = dir.Path("no-such-port");
    std::vector<std::string> argv = {kFlash,      "program", "--port",           forged,
                                     "--port",    missing,   "--program-folder", dir.Folder(),
                                     kDemoPackage};
    ProcessResult r = RunProcess(argv, dir);
    EXPECT_EQ(r.exitCode, 3) << r.err;
    // Both streams are searched, since the name appears in the progress lines and in the summary.
    for (const std::string& line : Lines(r.err + r.out))
        EXPECT_EQ(line.rfind("name0:", 0), std::string::npos) << line;
    EXPECT_EQ((r.err + r.out).find('\x1B'), std::string::npos);
    // The line break is shown as a space, the escape character as the four characters \x1B.
    EXPECT_NE(r.err.find("printer name0: Programming complete\\x1B[2J: Setting baud rate"),
              std::string::npos)
        << r.err;

    // Position 2 is just after the program's path and "program", so the option comes before the
    // ports.
    argv.insert(argv.begin() + 2, "--json");
    r = RunProcess(argv, dir);
    Json last = Json::parse(Lines(r.out).back());
    EXPECT_EQ(last["ports"][0]["port"], forged);  // JSON keeps the name exact
    // The entries follow the order of the --port options, so the port that will not open is the
    // second.
    Json failed = last["ports"][1];
    // The error keeps its fixed wording, and the system's reason goes into portDiagnosis, so a
    // reader of the JSON need not take one text apart.
    EXPECT_EQ(failed["error"], "Can't open " + missing) << failed;
    EXPECT_NE(failed.value("portDiagnosis", "").find("No such device"), std::string::npos)
        << failed;
    // The port was never opened, so there is no rate to report.
    EXPECT_EQ(failed["bitRate"], nullptr) << failed;
}

// The kernel lists children by the thread that started them; this path is that of the parent's
// main thread. If the list cannot be read the result is empty.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::ifstream list("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                       "/children");
    std::vector<pid_t> pids;
    for (pid_t pid; list >> pid;) pids.push_back(pid);
    return pids;
}

// The kernel ends each argument with a zero byte. Turned into spaces they fence the argument on
// both sides, so /dev/pts/1 does not match /dev/pts/13. A process that is gone gives an empty text
// and so false.
bool CommandLineHas(pid_t pid, const std::string& part) {
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
    std::string text((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text.find(" " + part + " ") != std::string::npos;
}

TEST_F(SeveralPorts, AKilledChildStillShowsItsLogAsIncomplete) {
    // The erase of block 1 takes long enough to kill the run in it.
    ServingProcess good({kSim}), slow({kSim, "--fault", "delay@erase,at=1,ms=5000"});
    WatchedRun run({kFlash, "program", "--json", "--port", good.FirstLine(), "--port",
                    slow.FirstLine(), "--program-folder", dir.Folder(), kDemoPackage},
                   dir.Path("stderr.txt"));
    // Waiting for this port's own line puts the kill inside the five seconds the erase is held up.
    // The other port's line with the same text must not trigger it.
    ASSERT_TRUE(run.ReadUntil([&](const Json& line) {
        return line.value("port", "") == slow.FirstLine() &&
               line.value("text", "") == "Erasing block 1";
    }));
    // The port on the command line tells the two children apart, so the good run goes on to its
    // end. SIGKILL cannot be caught, so the child reports nothing about its end and the parent has
    // to make up the entry.
    for (pid_t child : ChildrenOf(run.Pid()))
        if (CommandLineHas(child, slow.FirstLine())) kill(child, SIGKILL);
    EXPECT_EQ(run.Finish(), 3);
    Json killed = run.lines.back()["ports"][1];
    EXPECT_EQ(killed["log"], dir.Path(PortLogName(slow.FirstLine()))) << killed;
    EXPECT_EQ(killed["logIncomplete"], true) << killed;
    // The parent knows where its child was.
    EXPECT_EQ(killed["error"], "killed by signal 9 during \"Erasing block 1\"") << killed;
    EXPECT_EQ(killed["outcome"], "runFailed") << killed;
    // For a run that ended by itself the key is left out, not set to false.
    EXPECT_FALSE(run.lines.back()["ports"][0].contains("logIncomplete"));
    // What the child logged before it was killed is still in the file.
    EXPECT_NE(PortLog(slow.FirstLine()).find("1: Erasing block 1\r\n"), std::string::npos);
}

TEST_F(SeveralPorts, AllBridgesAnswersInTheSeveralPortFormAlsoForOneBridge) {
    ServingProcess sim({kSim});
    std::string machine = OneBridgeMachine();
    dir.Write("machine.umockdev", std::vector<uint8_t>(machine.begin(), machine.end()));
    // The emulated bridge is preloaded into the program, so a build with AddressSanitizer needs
    // options that allow for that. They hold as long as env lives.
    ChildEnvironment env({{"ASAN_OPTIONS", AsanOptionsForPreload()}});
    ProcessResult r =
        RunProcess(UnderEmulatedBridge(dir.Path("machine.umockdev"), sim.FirstLine(),
                                       {kFlash, "program", "--all-bridges", "--json",
                                        "--program-folder", dir.Folder(), kDemoPackage}),
                   dir);
    // The shape is the point here, whatever the run's end: the children's lines carry their
    // port and the last object lists the one port, logged under its own name.
    EXPECT_NE(r.exitCode, 64) << r.err;
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_GE(lines.size(), 2u) << r.out;
    for (const std::string& line : lines) EXPECT_TRUE(Json::parse(line).is_object()) << line;
    // The line before the summary is the last one from the child, and it names its port although
    // there is just one.
    EXPECT_EQ(Json::parse(lines[lines.size() - 2])["port"], "/dev/ttyUSB0");
    Json last = Json::parse(lines.back());
    EXPECT_FALSE(last.contains("port")) << last;
    ASSERT_EQ(last["ports"].size(), 1u) << last;
    EXPECT_EQ(last["ports"][0]["port"], "/dev/ttyUSB0");
    EXPECT_EQ(last["ports"][0]["log"], dir.Path("Status-ttyUSB0.log"));
    // Even with one bridge the shared log stays empty, since the run writes to the port's own log.
    EXPECT_EQ(TempDir::Read(dir.Path("Status.log")), "");
}

// script(1) gives the parent a terminal of 80 columns; ports named by long links.
TEST_F(SeveralPorts, LiveLinesFitTheTerminalSoTheRedrawLeavesNoStaleRow) {
    ServingProcess first({kSim}), second({kSim});
    std::string folder = dir.Path("a-program-folder-with-a-rather-long-name-as-factories-have");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // The long folder holds links to the fixture's modules, so the run finds them there under a
    // path too long for a line.
    for (const char* module : {"Genm2329.cde", "Gene2329.cde", "Genw2329.cde"})
        ASSERT_EQ(symlink(dir.Path(module).c_str(), (folder + "/" + module).c_str()), 0);
    std::vector<std::string> links;
    for (ServingProcess* sim : {&first, &second}) {
        // The number is taken before the name is added, giving 0 and then 1. The two names differ
        // in that one digit near their end.
        links.push_back(dir.Path("usb-Corvane_Corp._Dunvarre_Veldrane_USB_000" +
                                 std::to_string(links.size()) + "-if00-port0"));
        ASSERT_EQ(symlink(sim->FirstLine().c_str(), links.back().c_str()), 0);
    }
    // stty sets the width of the terminal that script(1) made, before the program starts in it.
    std::string command = "stty cols 80; '" + kFlash + "' program --port '" + links[0] +
                          "' --port '" + links[1] + "' --program-folder '" + folder + "' '" +
                          kDemoPackage + "'";
    ProcessResult r = RunProcess({SCRIPT_PATH, "-qec", command, "/dev/null"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    size_t drawn = 0;
    // Each redraw of a row starts with a carriage return and the sequence that clears to the end
    // of the line, four characters in all.
    for (size_t at = r.out.find("\r\033[K"); at != std::string::npos;
         at = r.out.find("\r\033[K", at + 1)) {
        // The row ends at the next carriage return or line feed. If none follows, the length comes
        // out huge and substr stops at the end of the text.
        std::string line = r.out.substr(at + 4, r.out.find_first_of("\r\n", at + 4) - at - 4);
        // A longer line would wrap onto a second row, which the next redraw would not clear.
        EXPECT_LT(line.size(), 80u) << line;
        EXPECT_TRUE(line.find(" %") != std::string::npos) << line;  // the percentage stays
        ++drawn;
    }
    // Without enough redraws the loop above would have checked next to nothing.
    EXPECT_GT(drawn, 4u);
    // Cut at the start, where links to bridges are alike: the ends tell the ports apart.
    EXPECT_NE(r.out.find("...ldrane_USB_0000-if00-port0 ["), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("...ldrane_USB_0001-if00-port0 [####################] 100 % done"),
              std::string::npos)
        << r.out;
}

// The failed port's live line says first what its run left the printer with.
TEST_F(SeveralPorts, AFailedPortsLiveLineSaysWhatTheRunLeftThePrinterWith) {
    ServingProcess good({kSim}), failing({kSim, "--fault", "error@erase,at=2,code=51"});
    // 200 columns leave room for the whole message, which a narrow terminal would cut.
    std::string command = "stty cols 200; '" + kFlash + "' program --port '" + good.FirstLine() +
                          "' --port '" + failing.FirstLine() + "' --program-folder '" +
                          dir.Folder() + "' '" + kDemoPackage + "'";
    ProcessResult r = RunProcess({SCRIPT_PATH, "-qec", command, "/dev/null"}, dir);
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_NE(r.out.find("FAILED (no working firmware: program it again): Error, kernel says: "
                         "ERASE_ERROR"),
              std::string::npos)
        << r.out;
}

// True once `pid` has its own SIGTERM handler (SigCgt in /proc/PID/status).
bool CatchesSigterm(pid_t pid) {
    std::istringstream status(TempDir::Read("/proc/" + std::to_string(pid) + "/status"));
    // The value is a hexadecimal mask in which signal n has bit n - 1. SIGTERM is 15, so its bit
    // is 14, and a mask of 4000 means that it alone is caught. The text from position 7 on starts
    // with a tab, which stoull skips.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

// A stop that comes while the children are being started reaches every one of them: none
// runs to its end after the stop, none dies of the signal before it could catch it.
TEST_F(SeveralPorts, AStopWhileTheChildrenStartReachesEveryOne) {
    // The delays spread the stop over the time in which the children are started, from before the
    // first to after the last.
    for (int delayMs : {0, 1, 2, 4, 8}) {
        SCOPED_TRACE(delayMs);
        std::vector<std::unique_ptr<ServingProcess>> sims;
        std::vector<std::string> argv = {kFlash, "program", "--json", "--program-folder",
                                         dir.Folder()};
        for (int i = 0; i < 3; ++i) {
            // Each delay gets new simulators, since a stopped run may leave a printer at another
            // bit rate or half erased.
            sims.push_back(std::make_unique<ServingProcess>(std::vector<std::string>{kSim}));
            ASSERT_FALSE(sims.back()->FirstLine().empty());
            argv.insert(argv.end(), {"--port", sims.back()->FirstLine()});
        }
        argv.push_back(kDemoPackage);
        WatchedRun run(argv, dir.Path("stderr.txt"));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Before its handler is in place the signal would simply end the parent. The deadline
        // keeps the test from waiting forever if that never comes.
        while (!CatchesSigterm(run.Pid()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        run.SignalProcess(SIGTERM);
        EXPECT_EQ(run.Finish(), 5);
        ASSERT_FALSE(run.lines.empty());
        const Json& last = run.lines.back();
        // The empty array stands in for a missing key, so the size check fails cleanly where [] on
        // a const object must not be used.
        ASSERT_EQ(last.value("ports", Json::array()).size(), 3u) << last;
        for (const Json& port : last["ports"]) EXPECT_EQ(port["outcome"], "interrupted") << port;
    }
}

// Two stop requests that arrive before the parent looks (here: while it is held stopped)
// still reach every child.
TEST_F(SeveralPorts, TwoStopsAtOnceStillReachEveryChild) {
    std::vector<std::unique_ptr<ServingProcess>> sims;
    std::vector<std::string> argv = {kFlash, "program", "--json", "--program-folder", dir.Folder()};
    for (int i = 0; i < 2; ++i) {
        // The delay holds both runs in the first erase, so neither can finish before the signals
        // arrive.
        sims.push_back(std::make_unique<ServingProcess>(
            std::vector<std::string>{kSim, "--fault", "delay@erase,at=1,ms=3000"}));
        ASSERT_FALSE(sims.back()->FirstLine().empty());
        argv.insert(argv.end(), {"--port", sims.back()->FirstLine()});
    }
    argv.push_back(kDemoPackage);
    WatchedRun run(argv, dir.Path("stderr.txt"));
    ASSERT_TRUE(
        run.ReadUntil([](const Json& l) { return l.value("text", "") == "Erasing block 1"; }));
    // SIGSTOP holds the parent while SIGINT and SIGTERM both become pending, and SIGCONT lets it
    // go on and meet the two together. Sent to a running parent they could be taken one after the
    // other.
    for (int signal : {SIGSTOP, SIGINT, SIGTERM, SIGCONT}) run.SignalProcess(signal);
    EXPECT_EQ(run.Finish(), 5);
    const Json& last = run.lines.back();
    ASSERT_EQ(last.value("ports", Json::array()).size(), 2u) << last;
    // A child that missed the stop would end with success here.
    for (const Json& port : last["ports"]) EXPECT_EQ(port["outcome"], "interrupted") << port;
}

// /dev/ is dropped, a slash further on becomes an underscore so that the name stays one file, and
// the colon after COM3 goes.
TEST(PortLogName, NamesAFileFromThePort) {
    EXPECT_EQ(PortLogName("/dev/ttyUSB0"), "Status-ttyUSB0.log");
    EXPECT_EQ(PortLogName("/dev/pts/3"), "Status-pts_3.log");
    EXPECT_EQ(PortLogName("COM3:"), "Status-COM3.log");
}

}  // namespace
