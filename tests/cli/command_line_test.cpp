// veldrane-flash as people and scripts meet it: usage errors that say what was meant,
// the help, the port list's bridges, and output that suits the terminal it goes to.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "child_environment.h"
#include "child_process.h"
#include "temp_dir.h"

namespace {

const std::string kFlash = VELDRANE_FLASH_PATH;
const std::string kSim = VELDRANE_SIM_PATH;
const std::string kDemoPackage = VELDRANE_DEMO_PACKAGE;

// One wrong command line: args follow the program's name, and said is searched for in stderr, so a
// case may give only the part of the message it is about.
struct TypoCase {
    std::vector<std::string> args;
    const char* said;
};

// Each case runs the real program and must end with status 64, its message on stderr and nothing
// on stdout, so that a script reading stdout never takes an error for a result.
TEST(CommandLine, UsageErrorsSayWhatIsUnknownAndWhatWasMeant) {
    TempDir dir;
    // The bad numbers differ in kind: 115k starts with digits but must be refused whole, not read
    // as 115, while 99 is a proper number just below the lowest rate, 100.
    const TypoCase kCases[] = {
        {{"programm", "x.vfp"}, "unknown command 'programm'; did you mean 'program'?"},
        {{"frobnicate"}, "unknown command 'frobnicate'; the commands are check, ports, program"},
        {{"program", "--prot", "/dev/x", "x.vfp"},
         "unknown option '--prot' for 'program'; did you mean '--port'?"},
        {{"program", "--port", "/dev/x", "--bitrate", "9600", "x.vfp"},
         "did you mean '--bit-rate'?"},
        {{"program", "-vx", "x.vfp"}, "unknown option '-vx'"},
        {{"ports", "--jsno"}, "did you mean '--json'?"},
        {{"program", "--port", "/dev/x", "--bit-rate", "115k", "x.vfp"},
         "--bit-rate: '115k' is not a whole number"},
        {{"program", "--port", "/dev/x", "--bit-rate", "abc", "x.vfp"},
         "--bit-rate: 'abc' is not a whole number"},
        {{"program", "--port", "/dev/x", "--bit-rate", "99", "x.vfp"},
         "--bit-rate: 99 is not in the range 100 to 6553500"},
        {{"program", "-q", "-v", "x.vfp"}, "--verbose cannot go with --quiet"},
        {{"program", "--bit-rate"}, "--bit-rate needs a value: NUMBER 100 to 6553500"},
        {{"program", "--port"}, "--port needs a value: PORT"},
        {{}, "name a command: check, ports, program, station"},
        {{"check", "a.vfp", "b.vfp"}, "'b.vfp' was not expected"},
    };
    for (const TypoCase& c : kCases) {
        std::vector<std::string> argv = {kFlash};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ProcessResult r = RunProcess(argv, dir);
        EXPECT_EQ(r.exitCode, 64) << c.said;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // A script that asked for JSON still gets the last object.
    ProcessResult json = RunProcess({kFlash, "program", "--json", "--prot", "x", "x.vfp"}, dir);
    EXPECT_EQ(json.exitCode, 64);
    // Parsing throws when anything follows the first value, so this also proves that stdout holds
    // a single object and no other text.
    nlohmann::json last = nlohmann::json::parse(json.out);
    EXPECT_EQ(last["outcome"], "usageError");
    EXPECT_EQ(last["exitStatus"], 64);
    EXPECT_EQ(last["error"], "unknown option '--prot' for 'program'; did you mean '--port'?");
}

TEST(CommandLine, HelpGivesTheExitStatusesAndExamples) {
    TempDir dir;
    ProcessResult r = RunProcess({kFlash, "--help"}, dir);
    EXPECT_EQ(r.exitCode, 0);
    // The line breaks inside the parts are matched too: wrapping the help at another word fails
    // the test even if the wording stays.
    for (const char* part : {"Exit status: 0 success;", "4 no port to use; 5 run\ninterrupted",
                             "6 the station's record is incomplete; 7 report:\nthe record or "
                             "database cannot be read; 64 usage error.",
                             "  veldrane-flash check firmware.vfp",
                             "  veldrane-flash program --port /dev/ttyUSB0 firmware.vfp"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
}

// Two USB bridges with the printer's product text, /dev/ttyUSB0 and /dev/ttyUSB1.
std::string TwoBridgeMachine() {
    // A umockdev description: P opens a device, E gives a udev property, A a sysfs attribute, L a
    // link and N the device node; an empty line ends each device.
    std::string machine;
    for (const char* n : {"0", "1"}) {
        std::string usb = std::string("/devices/pci0000:00/0000:00:14.0/usb1/1-") + (n[0] == '0' ? "2" : "3");
        // The interface repeats the last part of the device's path: usb1/1-2 gets the child
        // 1-2:1.0, and usb1/1-3 the child 1-3:1.0.
        std::string iface = usb + "/" + usb.substr(usb.rfind('/') + 1) + ":1.0";
        machine += "P: " + usb + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n"
                   "L: driver=../../../../bus/usb/drivers/usb\nA: idVendor=10c4\nA: idProduct=ea60\n"
                   "A: serial=000" + n + "\nA: product=Corvane Corp. Dunvarre / Veldrane USB\n\n";
        machine += "P: " + iface + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: DRIVER=cp210x\n"
                   "L: driver=../../../../../bus/usb/drivers/cp210x\n\n";
        // The serial port and its tty nest below the interface, so the way up from ttyUSB0 leads
        // to the USB device that carries the ids and the product text.
        machine += "P: " + iface + "/ttyUSB" + n + "\nE: SUBSYSTEM=usb-serial\nE: DRIVER=cp210x\n"
                   "L: driver=../../../../../../bus/usb-serial/drivers/cp210x\n\n";
        machine += "P: " + iface + "/ttyUSB" + n + "/tty/ttyUSB" + n + "\nN: ttyUSB" + n +
                   "\nE: SUBSYSTEM=tty\nE: DEVNAME=/dev/ttyUSB" + n + "\n\n";
    }
    return machine;
}

TEST(CommandLine, PortsNamesEveryBridge) {
    TempDir dir;
    std::string machine = TwoBridgeMachine();
    dir.Write("machine.umockdev", std::vector<uint8_t>(machine.begin(), machine.end()));
    // umockdev-run preloads a library into the program, and AddressSanitizer by default refuses to
    // start when its own runtime is not loaded first; both runs below need the options.
    ChildEnvironment env({{"ASAN_OPTIONS", AsanOptionsForPreload()}});
    ProcessResult json =
        RunProcess({UMOCKDEV_RUN, "-d", dir.Path("machine.umockdev"), "--", kFlash, "ports", "--json"}, dir);
    ASSERT_EQ(json.exitCode, 0) << json.err;
    std::istringstream lines(json.out);
    std::vector<nlohmann::json> objects;
    // The output is one JSON object per line, so it is parsed line by line; parsing it as a whole
    // would fail at the second object.
    for (std::string line; std::getline(lines, line);) objects.push_back(nlohmann::json::parse(line));
    // Two ports and the closing outcome. This must stop the test on failure, because the checks
    // below index all three objects.
    ASSERT_EQ(objects.size(), 3u) << json.out;
    for (size_t i : {0u, 1u}) {
        EXPECT_EQ(objects[i]["port"], "/dev/ttyUSB" + std::to_string(i));
        EXPECT_EQ(objects[i]["bridge"], true) << objects[i];
    }
    EXPECT_EQ(objects[0]["selected"], true);
    // Compares the whole object: an extra key fails, and so does leaving out error instead of
    // giving it as null.
    EXPECT_EQ(objects[2], nlohmann::json({{"outcome", "success"}, {"exitStatus", 0}, {"error", nullptr}}));

    ProcessResult text =
        RunProcess({UMOCKDEV_RUN, "-d", dir.Path("machine.umockdev"), "--", kFlash, "ports"}, dir);
    EXPECT_EQ(text.out,
              "* /dev/ttyUSB0  (printer's USB bridge)\n  /dev/ttyUSB1  (printer's USB bridge)\n");
}

// Runs that need a program folder: each test gets a fresh one with three module files, whose
// single bytes are enough for a successful run against the simulator.
class TerminalOutput : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.Write("Genm2329.cde", {'m'});
        dir.Write("Gene2329.cde", {'e'});
        dir.Write("Genw2329.cde", {'w'});
    }
    // The run on a terminal of `columns` columns (script(1) copies what it draws).
    ProcessResult OnTerminal(const std::string& port, const std::string& before) {
        // The text in before goes into the shell command as it stands, so it must bring its own
        // separator, as in "stty cols 40; ". The paths are in single quotes and so must not
        // contain one.
        std::string command = before + "'" + kFlash + "' program --port '" + port +
                              "' --program-folder '" + dir.Folder() + "' '" + kDemoPackage + "'";
        // With -e script ends with the command's own exit status, which the tests check; -q drops
        // its start and end messages, and /dev/null takes the copy it would otherwise keep in a
        // file.
        return RunProcess({SCRIPT_PATH, "-qec", command, "/dev/null"}, dir);
    }
    TempDir dir;
};

TEST_F(TerminalOutput, TheBarFitsANarrowTerminal) {
    // The first line the simulator prints is the port that the program is told to use.
    ServingProcess sim({kSim});
    ProcessResult r = OnTerminal(sim.FirstLine(), "stty cols 40; ");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    size_t drawn = 0;
    // Each drawing of the bar runs from a carriage return to the erase-to-end sequence. With the
    // return at 10 and the escape at 45, the line is the 34 characters from 11 to 44.
    for (size_t at = r.out.find("\r["); at != std::string::npos; at = r.out.find("\r[", at + 1)) {
        std::string line = r.out.substr(at + 1, r.out.find("\033[K", at) - at - 1);
        // Strictly less than the 40 columns: a line that wrapped could not be redrawn in place,
        // since a carriage return goes back only to the start of the current row.
        EXPECT_LT(line.size(), 40u) << line;
        EXPECT_NE(line.find(" %"), std::string::npos) << line;
        ++drawn;
    }
    // Without this count the test would pass when no bar was drawn at all, as the loop would check
    // nothing.
    EXPECT_GT(drawn, 4u) << r.out;
}

TEST_F(TerminalOutput, ADumbTerminalGetsNoEscapeSequences) {
    ServingProcess sim({kSim});
    ProcessResult r = OnTerminal(sim.FirstLine(), "export TERM=dumb; ");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out.find('\033'), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Writing: "), std::string::npos) << r.out;  // the plain lines
}

TEST_F(TerminalOutput, QuietShowsTheOutcomeOnly) {
    // Two simulators, so that the last run below has one port that succeeds and one that fails
    // while erasing.
    ServingProcess good({kSim}), failing({kSim, "--fault", "error@erase,at=2,code=51"});
    ProcessResult ok = RunProcess({kFlash, "program", "-q", "--port", good.FirstLine(),
                                   "--program-folder", dir.Folder(), kDemoPackage},
                                  dir);
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_EQ(ok.out, "Firmware has been successfully loaded.\n");
    EXPECT_EQ(ok.err, "");
    ProcessResult failed = RunProcess({kFlash, "program", "--quiet", "--port", failing.FirstLine(),
                                       "--program-folder", dir.Folder(), kDemoPackage},
                                      dir);
    EXPECT_EQ(failed.exitCode, 3);
    // Even when quiet, a failure is told in full, but on stderr only.
    EXPECT_EQ(failed.out, "");
    // The advice to switch the printer off and on is part of the outcome: without it the
    // next run would fail at a rate nobody told the technician about.
    EXPECT_EQ(WithoutLineStamps(failed.err),
              "error: Error, kernel says: ERASE_ERROR\nFile transfer error.\n\nProgramming terminated.\n"
              "veldrane-flash: the printer still listens at 115200 bit/s, where this run left it. "
              "Switch the printer off and on before the next run\n"
              "veldrane-flash: The printer has no working firmware now: program it again, with "
              "the same package, before using it.\n"
              "veldrane-flash: The log of this run is " +
                  dir.Folder() + "Status.log: keep it when you ask for help.\n");
    // Several ports: the summary only.
    ProcessResult several = RunProcess({kFlash, "program", "-q", "--port", good.FirstLine(), "--port",
                                        failing.FirstLine(), "--program-folder", dir.Folder(), kDemoPackage},
                                       dir);
    // One failed port decides the status of the whole run, although the other port succeeds.
    EXPECT_EQ(several.exitCode, 3);
    EXPECT_EQ(several.err, "");
    // Searching backwards from position 0 can match only at the very start, so the summary's
    // heading must be the first thing printed.
    EXPECT_EQ(several.out.rfind("PORT", 0), 0u) << several.out;
}

}  // namespace
