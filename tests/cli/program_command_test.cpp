// veldrane-flash program against a running veldrane-target-sim: exit status, output,
// Status.log and the flash the simulated printer ends with.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "child_environment.h"
#include "child_process.h"
#include "emulated_bridge.h"
#include "file_opens.h"
#include "firmware_package.h"
#include "temp_dir.h"

namespace {

// The command and the simulator run as child processes from these paths, so the tests see what a
// user or script sees: arguments, exit status, both output streams and files.
const std::string kFlash = VELDRANE_FLASH_PATH;
const std::string kSim = VELDRANE_SIM_PATH;
const std::string kDemoPackage = VELDRANE_DEMO_PACKAGE;
// It ends in an empty line and is matched with EndsWith, so a log that goes on after it fails the
// check.
const std::string kTrailer = "****** END OF CURRENT UPDATE ******\r\n\r\n";

// GoogleTest builds a new fixture object for each test, so tests share no folder. The same folder
// serves as program folder, as the place of the simulator's flash dump and as the home of extra
// input files.
class ProgramCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        // A few bytes per module are enough for the simulated printer. The names matter: the first
        // test expects the log to call Genm2329.cde the main kernel.
        dir.Write("Genm2329.cde", {'m', 'a', 'i', 'n'});
        dir.Write("Gene2329.cde", {'e', 'r', 'a', 's', 'e'});
        dir.Write("Genw2329.cde", {'w', 'r', 'i', 't', 'e'});
        // Left from an earlier start: the command empties it.
        dir.Write("Status.log", {'o', 'l', 'd', '\r', '\n'});
    }

    // Passing the fixture's folder as program folder is what puts Status.log where Log() reads it.
    // Tests that need further options build their own argument list and have to repeat that
    // option.
    ProcessResult Program(const std::string& port, const std::string& package = kDemoPackage) {
        return RunProcess(
            {kFlash, "program", "--port", port, "--program-folder", dir.Folder(), package}, dir);
    }

    // Reads the file anew at each call, so call it after the command has ended. The text "old\r\n"
    // from SetUp coming back means that the run never emptied the log.
    std::string Log() const { return TempDir::Read(dir.Path("Status.log")); }

    TempDir dir;
};

// The size is compared first because the subtraction is unsigned: for a text of 2 characters and
// an end of 3 it would wrap to a huge position, and compare would throw.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(ProgramCommand, ProgramsThePackageIntoTheSimulatedPrinter) {
    // The simulator's first output line is the port to program through. An empty line means there
    // is no port, so the test stops there instead of running the command without one.
    ServingProcess sim({kSim, "--dump", dir.Path("flash.bin")});
    ASSERT_FALSE(sim.FirstLine().empty());
    ProcessResult r = Program(sim.FirstLine());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Firmware has been successfully loaded.\n");
    // What the log's "please reset target" asks of the person.
    EXPECT_TRUE(EndsWith(WithoutLineStamps(r.err),
                         "veldrane-flash: Switch the printer off and on again: it starts the new "
                         "firmware then.\n"))
        << r.err;
    std::string log = Log();
    // Searching backwards from position 0 can match only at the start, so a result of 0 means
    // "begins with" and anything else gives npos. The same idiom is used further down.
    EXPECT_EQ(log.rfind("1: Setting baud rate\r\n", 0), 0u) << log;
    EXPECT_TRUE(EndsWith(log, "1: Programming complete, please reset target\r\n" + kTrailer))
        << log;
    EXPECT_NE(log.find("1: Loading main kernel " + dir.Folder() + "Genm2329.cde\r\n"),
              std::string::npos);

    // The dump is read only after the simulator has ended with status 0, so a simulator that
    // failed is reported as such and not as a wrong image.
    ASSERT_EQ(sim.Stop(), 0);
    // The expected image comes from loading the same package inside the test process. The
    // assertion stops the test on failure, since there would be nothing to compare the flash with.
    ASSERT_EQ(LoadFirmwarePackage(kDemoPackage.c_str(), false), PackageOk);
    int32_t size = 0;
    // The first call passes no buffer and only obtains the size; the second fills a string of
    // exactly that size.
    CopyFirmwareImage(nullptr, &size);
    std::string image(static_cast<size_t>(size), '\0');
    CopyFirmwareImage(reinterpret_cast<uint8_t*>(image.data()), &size);
    // The image has to sit at the very start of the flash. The dump may be longer, so only its
    // first part is compared; a dump shorter than the image gives a shorter substring and fails.
    EXPECT_EQ(TempDir::Read(dir.Path("flash.bin")).substr(0, image.size()), image);
}

// The package is read once, for its check, and that is what is programmed: nothing reads
// the file again, where another package may be by then. Several printers get a copy of it.
TEST_F(ProgramCommand, ThePackageIsReadOnceForOnePrinterAndForSeveral) {
    // The test watches a private copy, so opens of the demo package by anything else do not count.
    std::string package = dir.Path("firmware.vfp");
    std::filesystem::copy_file(kDemoPackage, package);
    for (int printers : {1, 2}) {
        SCOPED_TRACE(printers);
        // The simulators have to outlive the command, which talks to all of them, so the vector
        // keeps them until the end of the loop pass. Holding them by pointer lets the vector grow
        // without moving a running one.
        std::vector<std::unique_ptr<ServingProcess>> sims;
        std::vector<std::string> argv = {kFlash, "program", "--program-folder", dir.Folder()};
        for (int i = 0; i < printers; ++i) {
            // The vector type is spelled out because make_unique cannot forward a bare braced
            // list.
            sims.push_back(std::make_unique<ServingProcess>(std::vector<std::string>{kSim}));
            argv.insert(argv.end(), {"--port", sims.back()->FirstLine()});
        }
        argv.push_back(package);
        // Watching starts after the copy was made, so the copying itself is not counted. A new
        // watcher in each pass starts the count afresh for the run with two printers.
        FileOpens opens(package);
        // Without a working watch the count below would say nothing about the command.
        ASSERT_TRUE(opens.Watching());
        ProcessResult r = RunProcess(argv, dir);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(opens.Count(), 1);
    }
}

TEST_F(ProgramCommand, VerboseNamesTheLogOfASuccessfulRun) {
    ServingProcess sim({kSim});
    // Spelled out instead of using Program(), which has no place for -v.
    ProcessResult r = RunProcess({kFlash, "program", "-v", "--port", sim.FirstLine(),
                                  "--program-folder", dir.Folder(), kDemoPackage},
                                 dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(
        EndsWith(r.err, "veldrane-flash: The log of this run is " + dir.Path("Status.log") + ".\n"))
        << r.err;
}

TEST_F(ProgramCommand, FailedRunEndsTheLogWithItsErrorAndTheTrailer) {
    // The fault hits the erase of block 2, so the log must show that block being started, then the
    // kernel's error, then the trailer with nothing in between.
    ServingProcess sim({kSim, "--fault", "error@erase,at=2,code=51"});
    ProcessResult r = Program(sim.FirstLine());
    EXPECT_EQ(r.exitCode, 3);
    // The expected text runs across line breaks, so the stamps have to be removed first or they
    // could split it.
    EXPECT_NE(WithoutLineStamps(r.err).find("File transfer error.\n\nProgramming terminated."),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(
        EndsWith(Log(), "1: Erasing block 2\r\n0: Error, kernel says: ERASE_ERROR\r\n" + kTrailer))
        << Log();
}

TEST_F(ProgramCommand, LineGoingAwayIsAFailedRun) {
    ServingProcess sim({kSim, "--fault", "hangup@write,at=3"});
    ProcessResult r = Program(sim.FirstLine());
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(EndsWith(Log(), kTrailer));
    // The leading line break pins the entry to the start of a log line, with level 0 as for the
    // kernel error above. The rest of the message is left open.
    EXPECT_NE(Log().find("\r\n0: Communication"), std::string::npos) << Log();
}

// A package that cannot be programmed is named with its reason, and refused before the
// port or the log is touched: the last run's log is the one a technician keeps.
TEST_F(ProgramCommand, PackageProblemsAreNamedAndLeaveTheLastLogAsItWas) {
    dir.Write("unusable.vfp", {'n', 'o', ' ', 't', 'a', 'g', 's'});
    // The tags are in order up to the code section, which has no content. This gets past the tag
    // check that refuses unusable.vfp and reaches the one for an empty image.
    std::string noImage =
        "<REVISION>\r\nr\r\n<END REVISION>\r\n<DEVICE SETUP>\r\n\r\n"
        "<END DEVICE SETUP>\r\n<CODE>\r\n";
    dir.Write("empty.vfp", std::vector<uint8_t>(noImage.begin(), noImage.end()));
    // A file that is not there gives status 1, and one that is there but cannot be used gives 2.
    // The same table drives the plain run and the JSON run.
    struct {
        std::string package;
        int exitCode;
        const char* outcome;
        const char* problem;
    } cases[] = {
        {dir.Path("missing.vfp"), 1, "packageUnavailable", "no such file or folder"},
        {dir.Path("unusable.vfp"), 2, "packageUnusable", "not a firmware package: its tags"},
        {dir.Path("empty.vfp"), 2, "packageUnusable", "its image is empty"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.package);
        // This port does not exist either. Were it tried before the package, the run would end
        // with 4, as NamedPortThatDoesNotExistIsNoPortToUse shows, and not with 1 or 2.
        ProcessResult r = Program("/dev/veldrane-not-used", c.package);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(
            WithoutLineStamps(r.err).rfind("veldrane-flash: " + c.package + ": " + c.problem, 0),
            0u)
            << r.err;
        EXPECT_NE(r.err.find("nothing was sent to the printer"), std::string::npos) << r.err;
        // The run must not announce a printer it never gets to, nor give advice that speaks of
        // selecting another file.
        EXPECT_EQ(r.err.find("Programming the printer on"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Please select another file"), std::string::npos) << r.err;
        EXPECT_EQ(Log(), "old\r\n");

        ProcessResult json =
            RunProcess({kFlash, "program", "--json", "--port", "/dev/veldrane-not-used",
                        "--program-folder", dir.Folder(), c.package},
                       dir);
        EXPECT_EQ(json.exitCode, c.exitCode);
        // The whole output is parsed as one value, with exceptions off. A second line of JSON or
        // any stray text gives a discarded value, which the next check reports together with the
        // output.
        nlohmann::json last = nlohmann::json::parse(json.out, nullptr, false);
        ASSERT_TRUE(last.is_object()) << json.out;  // the one line
        EXPECT_EQ(last["outcome"], c.outcome);
        EXPECT_EQ(last["error"].get<std::string>().rfind(c.package + ": " + c.problem, 0), 0u)
            << last;
        EXPECT_EQ(Log(), "old\r\n");
    }
}

TEST_F(ProgramCommand, UsageAndMissingPort) {
    {
        // An empty machine (no ttys at all): nothing to pre-select.
        ChildEnvironment env({{"ASAN_OPTIONS", AsanOptionsForPreload()}});
        // Run without a device description, umockdev-run gives the command a machine with no
        // devices, so ports of the real host cannot change the result.
        ProcessResult noPort = RunProcess(
            {UMOCKDEV_RUN, "--", kFlash, "program", "--program-folder", dir.Folder(), kDemoPackage},
            dir);
        EXPECT_EQ(noPort.exitCode, 4) << noPort.err;
        EXPECT_NE(noPort.err.find("--port"), std::string::npos);
        EXPECT_EQ(Log(), "old\r\n");  // nothing ran, nothing was emptied
        // Asking for all bridges where there are none ends with the same status 4 as a missing
        // port, but with a message of its own.
        ProcessResult noBridge = RunProcess({UMOCKDEV_RUN, "--", kFlash, "program", "--all-bridges",
                                             "--program-folder", dir.Folder(), kDemoPackage},
                                            dir);
        EXPECT_EQ(noBridge.exitCode, 4) << noBridge.err;
        EXPECT_NE(noBridge.err.find("no printer bridge"), std::string::npos) << noBridge.err;
    }
    // These must end with 64, the customary status for wrong usage, and not with 4 for a missing
    // port. Boot mode and the micro kernel are refused when given singly;
    // BootModeResetsLoadsTheMicroKernelAndRestartsThePrinter gives both. The last rate, 6553600,
    // is 100 times 65536, the first number that 16 bits cannot hold.
    const std::vector<std::string> usageErrors[] = {
        {kFlash, "program", "--port", "/dev/x"},
        {kFlash, "program", "--port", "/dev/x", "--boot-mode", kDemoPackage},
        {kFlash, "program", "--port", "/dev/x", "--micro-kernel", "u.bin", kDemoPackage},
        {kFlash, "program", "--port", "/dev/x", "--all-bridges", kDemoPackage},
        // An unset variable in a script: never a port, nor the next option a second one.
        {kFlash, "program", "--port", "", "--program-folder", dir.Folder(), kDemoPackage},
        // The bit rate is a positive whole number the kernel's 16-bit field can carry.
        {kFlash, "program", "--port", "/dev/x", "--bit-rate", "0", kDemoPackage},
        {kFlash, "program", "--port", "/dev/x", "--bit-rate", "-9600", kDemoPackage},
        {kFlash, "program", "--port", "/dev/x", "--bit-rate", "115200.5", kDemoPackage},
        {kFlash, "program", "--port", "/dev/x", "--bit-rate", "fast", kDemoPackage},
        {kFlash, "program", "--port", "/dev/x", "--bit-rate", "", kDemoPackage},
        {kFlash, "program", "--port", "/dev/x", "--bit-rate", "6553600", kDemoPackage},
    };
    for (const auto& argv : usageErrors) EXPECT_EQ(RunProcess(argv, dir).exitCode, 64) << argv[4];
    EXPECT_EQ(Log(), "old\r\n");  // nothing ran, nothing was emptied
}

struct BitRateCase {
    const char* name;
    // Kept as text so that spellings such as "0230400" reach the command line unchanged.
    const char* bitRate;
    std::vector<std::string> simOptions;
    bool portRefusesRate;  // the host's port cannot be set to the rate (the test shim)
    int exitStatus;
    // A JSON value rather than a number, because it is null where the run never got to work at a
    // rate: the printer took the new one, but the line or the port did not follow.
    nlohmann::json usedRate;  // the last object's bitRate
    const char* said;         // a message or the advice that must be there
};

// ProgramCommand already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class BitRateOption : public ProgramCommand, public ::testing::WithParamInterface<BitRateCase> {};

TEST_P(BitRateOption, RunsAtTheRateThePrinterTakes) {
    const BitRateCase& c = GetParam();
    std::vector<std::string> simArgs = {kSim, "--dump", dir.Path("flash.bin")};
    simArgs.insert(simArgs.end(), c.simOptions.begin(), c.simOptions.end());
    ServingProcess sim(simArgs);
    ASSERT_FALSE(sim.FirstLine().empty());
    // Optional because only one case needs it. It is set after the simulator has started, so that
    // the refusal concerns the command's side of the line, and reset once the command has ended.
    std::optional<ChildEnvironment> shim;
    if (c.portRefusesRate)
        shim.emplace(std::initializer_list<std::pair<const char*, std::string>>{
            {"LD_PRELOAD", MODEM_SHIM_PATH},
            {"VELDRANE_REFUSE_RATE", c.bitRate},
            {"ASAN_OPTIONS", AsanOptionsForPreload()}});
    ProcessResult r =
        RunProcess({kFlash, "program", "--json", "--port", sim.FirstLine(), "--bit-rate", c.bitRate,
                    "--program-folder", dir.Folder(), kDemoPackage},
                   dir);
    shim.reset();
    EXPECT_EQ(r.exitCode, c.exitStatus) << r.out;
    nlohmann::json first = nlohmann::json::parse(r.out.substr(0, r.out.find('\n')));
    EXPECT_EQ(first["port"], sim.FirstLine()) << r.out;  // named before anything else
    // The output is one JSON object per line. The search starts at size - 2 to skip the final line
    // break: in "a\nb\n" it starts at 2, finds the break at 1 and takes "b\n". With a single line
    // it finds npos, and adding 1 wraps to 0, which takes the whole output.
    nlohmann::json last =
        nlohmann::json::parse(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1));
    EXPECT_EQ(last["bitRate"], c.usedRate) << last;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    // The failing cases in the table break off before the erase, so the report, the log and the
    // flash itself must agree that nothing changed.
    if (c.exitStatus != 0) {
        EXPECT_EQ(last["flashChanged"], false) << last;
        // Nothing was erased: the printer keeps its firmware.
        EXPECT_EQ(Log().find("Erasing"), std::string::npos) << Log();
        ASSERT_EQ(sim.Stop(), 0);
        std::string flash = TempDir::Read(dir.Path("flash.bin"));
        // Erased flash reads as 0xFF, so a run of 128 such bytes would show that a part had been
        // erased.
        EXPECT_EQ(flash.find(std::string(128, '\xFF')), std::string::npos);
    }
}

// A rate the printer refuses is no failure: the run goes on at 115200 and ends with 0. Once the
// printer has accepted a rate there is no way back, so a later problem ends with 3 and advice to
// switch it off and on. The octal reading of 0230400 is 2*32768 + 3*4096 + 4*64 = 78080. One raw
// string uses the delimiter x because its text contains a closing bracket followed by a quote,
// which would end a plain one.
const BitRateCase kBitRateCases[] = {
    {"Accepted", "230400", {}, false, 0, 230400, R"("text":"Baud rate set to 230400 bps")"},
    // Leading zeros are still decimal: read as octal it would be 78080 bit/s, refused.
    {"LeadingZerosAreDecimal",
     "0230400",
     {},
     false,
     0,
     230400,
     R"("text":"Baud rate set to 230400 bps")"},
    {"RefusedThenTheWizardsRate",
     "460800",
     {},
     false,
     0,
     115200,
     R"({"level":1,"percent":0,"progressItem":0,"text":"The kernel refused 460800 bit/s (Error, )"
     R"(kernel says: BAUD_RATE_ERROR); going on at 115200 bit/s",)"},
    {"AcceptedButSilentAtTheNewRate",
     "230400",
     {"--fault", "silence@confirm"},
     false,
     3,
     nullptr,
     "the printer took 230400 bit/s but did not answer at that rate (the line or its USB bridge "
     "may not carry it); nothing was erased. Switch the printer off and on before the next run, "
     "and ask for a lower --bit-rate (115200 is the wizard's)"},
    {"AcceptedButThePortCannotTakeIt",
     "230400",
     {},
     true,
     3,
     nullptr,
     R"("advice":"the printer took 230400 bit/s, but this port cannot be set to that rate; )"
     R"(nothing was erased. Switch the printer off and on before the next run, and ask for a )"
     R"x(--bit-rate this port takes (115200 is the wizard's)")x"},
    {"FailureAfterTheSwitch",
     "230400",
     {"--fault", "error@select,code=21"},
     false,
     3,
     230400,
     R"("advice":"the printer still listens at 230400 bit/s, where this run left it. Switch )"
     R"(the printer off and on before the next run")"},
};

// The case name becomes part of the test name, so it has to be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cli, BitRateOption, ::testing::ValuesIn(kBitRateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramCommand, BootModeResetsLoadsTheMicroKernelAndRestartsThePrinter) {
    // The shim and the simulator must be given the same path: one reports the modem lines there,
    // the other acts on them.
    std::string events = dir.Path("modem.sock");
    ServingProcess sim({kSim, "--modem-events", events, "--dump", dir.Path("flash.bin")});
    ASSERT_FALSE(sim.FirstLine().empty());
    std::string microKernel = dir.Write("ukernel.bin", std::vector<uint8_t>(500, 0x3C));
    // Declared outside the block so that the result outlives the changed environment, which is
    // meant for the command alone. The simulator was started before it.
    ProcessResult r;
    {
        // The pty gets its DTR and RTS from the test shim, which tells the simulator.
        ChildEnvironment env({{"LD_PRELOAD", MODEM_SHIM_PATH},
                              {"VELDRANE_MODEM_EVENTS", events},
                              {"ASAN_OPTIONS", AsanOptionsForPreload()}});
        r = RunProcess(
            {kFlash, "program", "--port", sim.FirstLine(), "--boot-mode", "--micro-kernel",
             microKernel, "--program-folder", dir.Folder(), kDemoPackage},
            dir);
    }
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string log = Log();
    // In boot mode the log opens with the micro kernel and the reset, not with the baud rate as in
    // an ordinary run.
    EXPECT_EQ(
        log.rfind("1: Loading uKernel " + microKernel + "\r\n2: Resetting target in boot mode\r\n",
                  0),
        0u)
        << log;
    // Here the command resets the printer itself through the modem lines, so the closing message
    // lacks the "please reset target" of an ordinary run.
    EXPECT_TRUE(
        EndsWith(log, "1: Resetting target in user mode\r\n1: Programming complete\r\n" + kTrailer))
        << log;
    EXPECT_EQ(log.find("erase module"), std::string::npos);
    ASSERT_EQ(sim.Stop(), 0);
    std::string flash = TempDir::Read(dir.Path("flash.bin"));
    ASSERT_EQ(LoadFirmwarePackage(kDemoPackage.c_str(), false), PackageOk);
    int32_t size = 0;
    CopyFirmwareImage(nullptr, &size);
    std::string image(static_cast<size_t>(size), '\0');
    CopyFirmwareImage(reinterpret_cast<uint8_t*>(image.data()), &size);
    // Loading through the micro kernel must leave the same image at the start of the flash as an
    // ordinary run does.
    EXPECT_EQ(flash.substr(0, image.size()), image);
}

// Without --port the command takes the one printer bridge; any other port is a guess it
// does not make: it names the ports there are and stops before touching one.
TEST_F(ProgramCommand, WithoutPortTakesTheBridgeAndNeverGuesses) {
    // The two machines differ only in the USB product name, and both have a single port. Being the
    // only port is therefore not enough for it to be chosen.
    struct {
        const char* product;
        int exitStatus;
        const char* said;
    } cases[] = {
        {"Corvane Corp. Dunvarre / Veldrane USB", 0,
         "veldrane-flash: Programming the printer on /dev/ttyUSB0\n"},
        {"Some Other USB Serial", 4,
         "veldrane-flash: no port to use: no printer bridge is attached; name the printer's "
         "port with --port\nveldrane-flash: the ports of this machine:\n  /dev/ttyUSB0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        ServingProcess sim({kSim});
        ASSERT_FALSE(sim.FirstLine().empty());
        std::string machine = OneBridgeMachine(c.product);
        dir.Write("machine.umockdev", std::vector<uint8_t>(machine.begin(), machine.end()));
        // Written again in each pass because SetUp runs once per test and the first case's run
        // replaces the log; the second case needs the old text to show that nothing ran.
        dir.Write("Status.log", {'o', 'l', 'd', '\r', '\n'});
        ChildEnvironment env({{"ASAN_OPTIONS", AsanOptionsForPreload()}});
        // The command runs on the described machine, with the simulator's port handed over to
        // stand behind /dev/ttyUSB0.
        ProcessResult r =
            RunProcess(UnderEmulatedBridge(
                           dir.Path("machine.umockdev"), sim.FirstLine(),
                           {kFlash, "program", "--program-folder", dir.Folder(), kDemoPackage}),
                       dir);
        EXPECT_EQ(r.exitCode, c.exitStatus) << r.err;
        std::string said = WithoutLineStamps(r.err);
        EXPECT_NE(said.find(c.said), std::string::npos) << r.err;
        if (c.exitStatus == 0) {
            // The port has to be named before anything else is said, so a person can see at once
            // which printer is being programmed.
            EXPECT_EQ(said.rfind(c.said, 0), 0u) << r.err;  // the first line
        } else {
            EXPECT_EQ(Log(), "old\r\n");  // nothing ran
        }
    }
}

// A typo in the port's name, with the printer's bridge on another port: the run says where.
TEST_F(ProgramCommand, NamedPortThatIsNotThereNamesThePortOfTheBridge) {
    // A working printer sits behind the bridge, so the run could succeed on the other port. It
    // must still end with 4 and only suggest that port.
    ServingProcess sim({kSim});
    ASSERT_FALSE(sim.FirstLine().empty());
    std::string machine = OneBridgeMachine("Corvane Corp. Dunvarre / Veldrane USB");
    dir.Write("machine.umockdev", std::vector<uint8_t>(machine.begin(), machine.end()));
    ChildEnvironment env({{"ASAN_OPTIONS", AsanOptionsForPreload()}});
    ProcessResult r =
        RunProcess(UnderEmulatedBridge(dir.Path("machine.umockdev"), sim.FirstLine(),
                                       {kFlash, "program", "--port", "/dev/ttyUSB7",
                                        "--program-folder", dir.Folder(), kDemoPackage}),
                   dir);
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_NE(r.err.find("veldrane-flash: The port /dev/ttyUSB7 is not there. The printer's bridge "
                         "is on /dev/ttyUSB0: choose that port.\n"),
              std::string::npos)
        << r.err;
}

TEST_F(ProgramCommand, NamedPortThatDoesNotExistIsNoPortToUse) {
    ProcessResult r = RunProcess({kFlash, "program", "--json", "--port", "/dev/veldrane-gone",
                                  "--program-folder", dir.Folder(), kDemoPackage},
                                 dir);
    EXPECT_EQ(r.exitCode, 4) << r.out;
    nlohmann::json last =
        nlohmann::json::parse(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1));
    // The report has to agree with the process: exitStatus repeats the real exit status. The
    // errorCode gives scripts a fixed word, so they need not read the error text.
    EXPECT_EQ(last["outcome"], "noPort") << last;
    EXPECT_EQ(last["exitStatus"], 4);
    EXPECT_EQ(last["error"], "Can't open /dev/veldrane-gone");
    EXPECT_EQ(last["flashChanged"], false);
    EXPECT_EQ(last["errorCode"], "portMissing");
}

// Where the log went instead, and why, reaches a script too, not only a person.
TEST_F(ProgramCommand, JsonSaysWhyTheLogIsNotInTheProgramFolder) {
    ServingProcess sim({kSim});
    ASSERT_FALSE(sim.FirstLine().empty());
    // mkfifo fails if the path exists, so the log from SetUp has to go first. Opening a pipe for
    // writing normally blocks until a reader comes, and there is none here; that the run ends at
    // all shows it does not wait on it.
    std::filesystem::remove(dir.Path("Status.log"));
    ASSERT_EQ(mkfifo(dir.Path("Status.log").c_str(), 0644), 0);
    // Setting the variable through env limits it to this one command and leaves the test process
    // as it was.
    ProcessResult r = RunProcess(
        {"/usr/bin/env", "XDG_STATE_HOME=" + dir.Path("state"), kFlash, "program", "--json",
         "--port", sim.FirstLine(), "--program-folder", dir.Folder(), kDemoPackage},
        dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    nlohmann::json last =
        nlohmann::json::parse(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1));
    // The empty default makes a missing notice fail the checks below with the object printed,
    // where reading an absent key as a string would throw.
    std::string notice = last.value("logNotice", "");
    EXPECT_NE(notice.find("the log is " + dir.Path("state")), std::string::npos) << last;
    EXPECT_NE(notice.find("Status.log"), std::string::npos) << last;
    EXPECT_EQ(last["log"], dir.Path("state") + "/veldrane-loader/Status.log") << last;
}

TEST_F(ProgramCommand, FullDiskLeavesTheRunGoingAndSaysTheLogIsIncomplete) {
    ServingProcess sim({kSim});
    ASSERT_FALSE(sim.FirstLine().empty());
    // Files may grow to 2 KiB, room for the command's output but not for the whole log;
    // past that a write fails as on a full disk.
    ProcessResult r = RunProcess(
        {"/bin/bash", "-c", "trap '' XFSZ; ulimit -f 2; exec \"$0\" \"$@\"", kFlash, "program",
         "--port", sim.FirstLine(), "--program-folder", dir.Folder(), kDemoPackage},
        dir);
    // An ignored signal stays ignored across exec, so passing the limit makes the write fail
    // instead of killing the command. Bash counts the limit in units of 1024 bytes. The command's
    // path arrives as $0 and its arguments as $@, which keeps them unsplit.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Firmware has been successfully loaded.\n");
    EXPECT_NE(r.err.find("Status.log is incomplete"), std::string::npos) << r.err;
    // 2 * 1024 bytes: the log was filled right up to the limit, which also proves that the limit
    // was really reached in this run.
    EXPECT_EQ(Log().size(), 2048u);
}

}  // namespace
