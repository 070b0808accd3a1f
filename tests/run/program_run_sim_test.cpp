// RunProgram against the simulated printer: what it refuses before the target is touched,
// what it tells the front end after a run, and a log that cannot be written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "kernel_target.h"
#include "program_run.h"
#include "pty_server.h"
#include "temp_dir.h"

namespace {

// Each test writes a package into a temporary folder, runs it through RunProgram against a
// KernelTarget, and checks the outcome, the details and Status.log. The fixture starts the
// simulator and hands its port name to the page parameters before any run. FailingRun reuses the
// fixture with an error reply built into the target, and FileSizeLimit makes log writes fail while
// a run goes on.
const std::string kHeader =
    "<REVISION>\r\nr\r\n<END REVISION>\r\n<DEVICE SETUP>\r\nd\r\n<END DEVICE SETUP>\r\n<CODE>\r\n";

std::vector<uint8_t> Package(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> bytes(kHeader.begin(), kHeader.end());
    bytes.insert(bytes.end(), image.begin(), image.end());
    return bytes;
}

class RunOnSimulator : public ::testing::Test {
  protected:
    explicit RunOnSimulator(KernelTargetConfig config = {})
        : sim(std::make_unique<KernelTarget>(std::move(config))), page(dir.Folder()) {
        sim.Start();
        page.SetPortName(sim.SlavePath());
        for (const char* name : {"Genm2329.cde", "Gene2329.cde", "Genw2329.cde"})
            dir.Write(name, {0x01, 0x02});
    }

    // The log is opened only if it is still closed, so a second run in the same test goes on with
    // the same open log. The details are also shared between runs, which lets a test see whether
    // old values are cleared.
    ProgramOutcome Program(const std::vector<uint8_t>& image) {
        std::string package = dir.Write("p.vfp", Package(image));
        if (!log.IsOpen()) log.Open(dir.Folder());
        return RunProgram(package, {dir.Folder()}, page.Params(), log, {}, &details);
    }

    std::string Log() const { return TempDir::Read(dir.Path("Status.log")); }

    // Declaration order matters: page is built from dir's folder, so dir has to come first, and it
    // is also destroyed last.
    TempDir dir;
    PtyServer sim;
    FixedProgramParams page;
    StatusLog log;
    RunDetails details;
};

TEST_F(RunOnSimulator, EmptyImageIsRefusedWithNothingSentOrLogged) {
    EXPECT_EQ(Program({}), ProgramOutcome::PackageUnusable);
    EXPECT_EQ(Log(), "");
    EXPECT_TRUE(sim.HostBytes().empty());
}

TEST_F(RunOnSimulator, SuccessLeavesNoErrorAndACompleteLog) {
    // Stale text, so that the empty string below proves the run cleared it.
    details.lastError = "left from before";
    EXPECT_EQ(Program(std::vector<uint8_t>(300, 0x42)), ProgramOutcome::Success);
    EXPECT_EQ(details.lastError, "");
    EXPECT_FALSE(details.logIncomplete);
}

class FailingRun : public RunOnSimulator {
  protected:
    // Static because it supplies the base class's constructor argument, before the base exists.
    static KernelTargetConfig Faulty() {
        KernelTargetConfig config;
        config.faults.push_back({FaultKind::ErrorReply, Stage::EraseBlock, 1, 0x51, {}, 1, 0, 0});
        return config;
    }
    FailingRun() : RunOnSimulator(Faulty()) {}
};

TEST_F(FailingRun, CarriesTheEnginesErrorThatTheLogEndsWith) {
    EXPECT_EQ(Program(std::vector<uint8_t>(300, 0x42)), ProgramOutcome::RunFailed);
    ASSERT_FALSE(details.lastError.empty());
    std::string log = Log();
    // The expected text is built from lastError, so the details and the log are checked against
    // each other without fixing the engine's wording.
    EXPECT_NE(
        log.find("\r\n0: " + details.lastError + "\r\n****** END OF CURRENT UPDATE ******\r\n\r\n"),
        std::string::npos)
        << log;
}

// Writes beyond `bytes` fail as on a full disk, for as long as the object lives.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldSignal = signal(SIGXFSZ, SIG_IGN);  // a failed write, not a killed process
        rlimit limit = m_old;
        // Only the soft limit drops; the hard limit stays, so the destructor can raise it again
        // without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The limit goes back before the signal handler: in the other order, a write in between
        // could still raise SIGXFSZ with its old action.
        setrlimit(RLIMIT_FSIZE, &m_old);
        signal(SIGXFSZ, m_oldSignal);
    }

  private:
    rlimit m_old{};
    sighandler_t m_oldSignal;
};

TEST_F(RunOnSimulator, FullDiskNeverStopsTheRunAndIsReported) {
    std::vector<uint8_t> image(300, 0x42);
    std::string package = dir.Write("p.vfp", Package(image));
    ASSERT_TRUE(log.Open(dir.Folder()));
    ProgramOutcome outcome;
    {
        // The limit covers every file the process writes. The package, with its 300-byte image, is
        // therefore written beforehand, and the scope ends before the checks.
        FileSizeLimit full(100);
        outcome = RunProgram(package, {dir.Folder()}, page.Params(), log, {}, &details);
    }
    EXPECT_EQ(outcome, ProgramOutcome::Success);
    EXPECT_TRUE(details.logIncomplete);
    EXPECT_LE(Log().size(), 100u);
    EXPECT_GT(log.LostLines(), 0u);

    // The next run finds room again: its own log is complete.
    EXPECT_EQ(Program(image), ProgramOutcome::Success);
    EXPECT_FALSE(details.logIncomplete);
}

}  // namespace
