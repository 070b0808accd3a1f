// What veldrane-flash says when the port cannot be opened, and where the log goes when
// the program folder cannot be written. Some cases run the program as `nobody`.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <cstdlib>
#include <unistd.h>

#include "child_process.h"
#include "log_folder.h"
#include "temp_dir.h"
#include "watched_run.h"

namespace {

const std::string kFlash = VELDRANE_FLASH_PATH;
const std::string kSim = VELDRANE_SIM_PATH;
const std::string kDemoPackage = VELDRANE_DEMO_PACKAGE;
const char* kCantOpen = "Can't open ";

// The program as `nobody`, with only the environment given.
std::vector<std::string> AsNobody(std::vector<std::string> argv,
                                  const std::vector<std::string>& env = {}) {
    std::vector<std::string> prefix = {
        SETPRIV_PATH, "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", "/usr/bin/env",
        "-i"};
    prefix.insert(prefix.end(), env.begin(), env.end());
    argv.insert(argv.begin(), prefix.begin(), prefix.end());
    return argv;
}

class PortOpen : public ::testing::Test {
  protected:
    ProcessResult Program(const std::string& port, bool asNobody = false) {
        std::vector<std::string> argv = {
            kFlash, "program", "--port", port, "--program-folder", dir.Folder(), kDemoPackage};
        return RunProcess(asNobody ? AsNobody(argv) : argv, dir);
    }
    TempDir dir;
};

TEST_F(PortOpen, MissingNodeSaysItIsNotThere) {
    std::string port = dir.Path("ttyUSB9");
    ProcessResult r = Program(port);
    EXPECT_EQ(r.exitCode, 4);  // no port to use
    EXPECT_NE(r.err.find(kCantOpen + port), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No such device: " + port + " is not there"), std::string::npos) << r.err;
}

TEST_F(PortOpen, HeldPortNamesTheHolder) {
    ServingProcess sim({kSim});
    int holder = open(sim.FirstLine().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // What another loader, or a terminal program that locks its port, would hold.
    ASSERT_EQ(ioctl(holder, TIOCEXCL), 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    ProcessResult r = Program(sim.FirstLine());
    close(holder);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("Busy: " + sim.FirstLine() + " is held by "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cli_tests (pid " + std::to_string(getpid()) + ")"), std::string::npos)
        << r.err;
}

// Opening a tty raises DTR and RTS, which resets a printer wired for it: a second run
// must find the port taken before it opens the device, under any name of the port. The
// holder is a child of a several-port run, named as a person knows it.
TEST_F(PortOpen, ASecondRunNeverOpensAPortThatARunHolds) {
    dir.Write("Genm2329.cde", {'m'});
    dir.Write("Gene2329.cde", {'e'});
    dir.Write("Genw2329.cde", {'w'});
    ServingProcess sim({kSim, "--fault", "delay@erase,at=2,ms=1500"}), other({kSim});
    ASSERT_FALSE(sim.FirstLine().empty());
    WatchedRun first({kFlash, "program", "--json", "--port", sim.FirstLine(), "--port",
                      other.FirstLine(), "--program-folder", dir.Folder(), kDemoPackage},
                     dir.Path("first-stderr.txt"));
    ASSERT_TRUE(first.ReadUntil([&](const Json& line) {
        return line.value("port", "") == sim.FirstLine() &&
               line.value("text", "") == "Erasing block 2";
    }));

    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, sim.FirstLine().c_str(), IN_OPEN), 0);
    std::string link = dir.Path("printer");
    ASSERT_EQ(symlink(sim.FirstLine().c_str(), link.c_str()), 0);
    TempDir elsewhere;
    ProcessResult second = RunProcess(
        {kFlash, "program", "--port", link, "--program-folder", elsewhere.Folder(), kDemoPackage},
        elsewhere);
    char events[4096];
    ssize_t opened = read(watch, events, sizeof events);
    close(watch);

    EXPECT_EQ(second.exitCode, 3);
    EXPECT_NE(second.err.find(kCantOpen + link), std::string::npos) << second.err;
    EXPECT_NE(second.err.find("veldrane-flash (pid "), std::string::npos) << second.err;
    EXPECT_EQ(second.err.find("exe (pid "), std::string::npos) << second.err;
    EXPECT_LT(opened, 0) << "the second run opened the port";
    EXPECT_EQ(first.Finish(), 0);
    EXPECT_NE(TempDir::Read(dir.Path(PortLogName(sim.FirstLine()))).find("1: Programming complete"),
              std::string::npos);
}

// A node that exists and may be opened, whose open still fails: the open's own error.
TEST_F(PortOpen, OtherOpenErrorsAreNamedAsTheyAre) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);  // not unlocked: opening its slave fails with EIO
    std::string port = ptsname(master);
    ProcessResult r = Program(port);
    close(master);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("Input/output error: " + port + " exists but the system could not open"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("Busy"), std::string::npos) << r.err;
}

// Joining the node's group is advised only when the group may read and write it.
TEST_F(PortOpen, NodeWithoutPermissionGivesARemedyThatWorks) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    ASSERT_EQ(chmod(dir.Folder().c_str(), 0755), 0);
    struct Case {
        mode_t mode;
        bool joinGroup;
    };
    for (Case c : {Case{0600, false}, Case{0660, true}}) {
        ServingProcess sim({kSim});
        // A group of its own, as a serial node has (dialout), not the system's group 0.
        ASSERT_EQ(chown(sim.FirstLine().c_str(), static_cast<uid_t>(-1), 20), 0);
        ASSERT_EQ(chmod(sim.FirstLine().c_str(), c.mode), 0);
        ProcessResult r = Program(sim.FirstLine(), true);
        EXPECT_EQ(r.exitCode, 3) << r.err;
        EXPECT_NE(r.err.find("Permission denied: this user may not open " + sim.FirstLine()),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("60-veldrane-loader.rules"), std::string::npos);
        EXPECT_EQ(r.err.find("usermod -aG") != std::string::npos, c.joinGroup)
            << std::oct << c.mode << " " << r.err;
    }
}

TEST_F(PortOpen, ReadOnlyProgramFolderLogsToTheStateFolder) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    dir.Write("Genm2329.cde", {'m'});
    dir.Write("Gene2329.cde", {'e'});
    dir.Write("Genw2329.cde", {'w'});
    ASSERT_EQ(chmod(dir.Folder().c_str(), 0755), 0);
    TempDir state;
    ASSERT_EQ(chown(state.Folder().c_str(), 65534, 65534), 0);
    ServingProcess sim({kSim});
    ASSERT_EQ(chmod(sim.FirstLine().c_str(), 0666), 0);
    std::string logFolder = state.Path("xdg/veldrane-loader");
    ProcessResult r = RunProcess(AsNobody({kFlash, "program", "--port", sim.FirstLine(),
                                           "--program-folder", dir.Folder(), kDemoPackage},
                                          {"XDG_STATE_HOME=" + state.Path("xdg")}),
                                 dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("the log is " + logFolder + "/Status.log"), std::string::npos) << r.err;
    std::string log = TempDir::Read(logFolder + "/Status.log");
    EXPECT_EQ(log.rfind("1: Setting baud rate\r\n", 0), 0u) << log;
    EXPECT_FALSE(std::filesystem::exists(dir.Path("Status.log")));
}

// A Status.log that is not what it seems: the run neither blocks on it nor writes
// through it, and logs to the state folder instead, saying so.
struct OddLogCase {
    const char* name;
    const char* why;  // what the notice says about the program folder's file
};

const OddLogCase kOddLogCases[] = {
    {"Fifo", "Status.log in the program folder is not a regular file"},
    {"LinkToAnotherFile", "Status.log in the program folder is a link"},
    {"FileThisUserMayNotWrite", "Status.log in the program folder cannot be written by this user"},
};

class OddLog : public ::testing::TestWithParam<OddLogCase> {};

TEST_P(OddLog, RunLogsToTheStateFolderInstead) {
    const OddLogCase& c = GetParam();
    bool asNobody = std::string(c.name) == "FileThisUserMayNotWrite";
    if (asNobody && getuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    TempDir dir, state;
    dir.Write("Genm2329.cde", {'m'});
    dir.Write("Gene2329.cde", {'e'});
    dir.Write("Genw2329.cde", {'w'});
    std::string victim = dir.Write("precious.txt", {'k', 'e', 'e', 'p'});
    std::string log = dir.Path("Status.log");
    if (std::string(c.name) == "Fifo") {
        ASSERT_EQ(mkfifo(log.c_str(), 0666), 0);
    }
    if (std::string(c.name) == "LinkToAnotherFile") {
        ASSERT_EQ(symlink(victim.c_str(), log.c_str()), 0);
    }
    if (asNobody) {
        dir.Write("Status.log", {'o', 'l', 'd'});
        ASSERT_EQ(chmod(dir.Folder().c_str(), 0777), 0);
        ASSERT_EQ(chown(state.Folder().c_str(), 65534, 65534), 0);
    }
    ServingProcess sim({kSim});
    ASSERT_EQ(chmod(sim.FirstLine().c_str(), 0666), 0);
    std::vector<std::string> argv = {kFlash, "program", "--port", sim.FirstLine(),
                                     "--program-folder", dir.Folder(), kDemoPackage};
    std::string xdg = "XDG_STATE_HOME=" + state.Path("xdg");
    if (asNobody)
        argv = AsNobody(argv, {xdg});
    else
        argv.insert(argv.begin(), {"/usr/bin/env", xdg});
    ProcessResult r = RunProcess(argv, state, std::chrono::seconds(30));

    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string moved = state.Path("xdg/veldrane-loader/Status.log");
    EXPECT_NE(r.err.find(std::string(c.why) + "; the log is " + moved), std::string::npos) << r.err;
    EXPECT_NE(TempDir::Read(moved).find("1: Programming complete"), std::string::npos);
    EXPECT_EQ(TempDir::Read(victim), "keep");
}

INSTANTIATE_TEST_SUITE_P(StatusLog, OddLog, ::testing::ValuesIn(kOddLogCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Version, EveryProgramTellsItsVersion) {
    TempDir dir;
    for (const std::string& program : {kFlash, kSim}) {
        ProcessResult r = RunProcess({program, "--version"}, dir);
        EXPECT_EQ(r.exitCode, 0) << program;
        EXPECT_EQ(r.out, program.substr(program.rfind('/') + 1) + " " VELDRANE_VERSION "\n");
    }
}

}  // namespace
