// What veldrane-flash says when the port cannot be opened, and where the log goes when
// the program folder cannot be written. Some cases run the program as `nobody`.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>

#include "child_process.h"
#include "log_folder.h"
#include "port_diagnosis.h"
#include "port_lock.h"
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

// `argv` in a mount namespace of its own with a fresh /run/lock of `mode`, after `setup`
// (a shell command that finds the port's lock file in $LOCK): the machine's folder is
// never touched.
std::vector<std::string> WithPrivateLockFolder(const std::string& mode, const std::string& setup,
                                               const std::string& lockFile,
                                               std::vector<std::string> argv) {
    std::vector<std::string> prefix = {"/usr/bin/unshare",
                                       "--mount",
                                       "--",
                                       "/bin/sh",
                                       "-c",
                                       "mount -t tmpfs -o mode=" + mode +
                                           " tmpfs /run/lock && LOCK=$1 && shift && " + setup +
                                           " && exec \"$@\"",
                                       "sh",
                                       lockFile};
    argv.insert(argv.begin(), prefix.begin(), prefix.end());
    return argv;
}

// The file our runs lock for the device `port` leads to.
std::string LockFileOf(const std::string& port) {
    struct stat st {};
    stat(port.c_str(), &st);
    return "/run/lock/veldrane-port-" + std::to_string(major(st.st_rdev)) + "-" +
           std::to_string(minor(st.st_rdev)) + ".lock";
}

// Opens of `path` from now on, seen through inotify.
class OpenWatch {
  public:
    explicit OpenWatch(const std::string& path) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_fd >= 0) inotify_add_watch(m_fd, path.c_str(), IN_OPEN);
    }
    ~OpenWatch() { close(m_fd); }
    bool Opened() {
        char events[4096];
        return read(m_fd, events, sizeof events) > 0;
    }

  private:
    int m_fd;
};

// A forked copy of this test that does `hold` (system calls only) and then waits, killed
// when this goes. With `takerEnds`, the copy that did `hold` starts a child that keeps
// what it holds, and ends; the child is the holder then.
class HoldingCopy {
  public:
    explicit HoldingCopy(const std::function<bool()>& hold, bool takerEnds = false) {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) return;
        pid_t taker = fork();
        if (taker == 0) {
            if (!hold()) _exit(1);
            if (takerEnds && fork() != 0) _exit(0);
            pid_t self = getpid();
            if (write(ready[1], &self, sizeof self) != sizeof self) _exit(1);
            pause();
            _exit(0);
        }
        close(ready[1]);
        if (taker < 0 || read(ready[0], &m_pid, sizeof m_pid) != sizeof m_pid) m_pid = -1;
        close(ready[0]);
        // Reaped, so that the taker is gone from /proc as a process that ended is.
        if (taker > 0 && (takerEnds || m_pid < 0)) waitpid(taker, nullptr, 0);
    }
    ~HoldingCopy() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);  // the child of an ended taker is not ours to reap
    }
    pid_t Pid() const { return m_pid; }

  private:
    pid_t m_pid = -1;
};

bool TakeLock(const char* path) {
    int fd = open(path, O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
}

void WriteModules(const TempDir& dir) {
    dir.Write("Genm2329.cde", {'m'});
    dir.Write("Gene2329.cde", {'e'});
    dir.Write("Genw2329.cde", {'w'});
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
    EXPECT_NE(r.err.find("cli_tests (pid " + std::to_string(getpid()) + ", user " +
                         getpwuid(getuid())->pw_name + ")"),
              std::string::npos)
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

// Where our lock cannot be had (a lock folder only root may write, a lock file another
// user's umask made private, a link at its name), the run still finds a program that holds
// the device before it opens it, and with none there it goes ahead and says so in one
// line, without -v: another loader could take the port meanwhile.
struct NoLockCase {
    const char* name;
    const char* folderMode;
    const char* setup;
    const char* problem;
};

const NoLockCase kNoLockCases[] = {
    {"FolderOnlyRootMayWrite", "0755", "true", "cannot be created (Permission denied)"},
    {"FileLeftPrivate", "1777", "(umask 077 && : >\"$LOCK\")",
     "cannot be opened (Permission denied)"},
    {"LinkAtItsName", "1777", "ln -s /dev/null \"$LOCK\"", "is a link, which is never followed"},
};

class NoLock : public ::testing::TestWithParam<NoLockCase> {};

TEST_P(NoLock, TheDeviceIsCheckedBeforeItIsOpened) {
    if (getuid() != 0) GTEST_SKIP() << "needs root for a private /run/lock and another user";
    const NoLockCase& c = GetParam();
    TempDir dir;
    WriteModules(dir);
    ASSERT_EQ(chmod(dir.Folder().c_str(), 0755), 0);
    ServingProcess sim({kSim});
    std::string port = sim.FirstLine();
    ASSERT_EQ(chmod(port.c_str(), 0666), 0);
    std::vector<std::string> argv =
        WithPrivateLockFolder(c.folderMode, c.setup, LockFileOf(port),
                              AsNobody({kFlash, "program", "--port", port, "--program-folder",
                                        dir.Folder(), kDemoPackage}));

    int holder = open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);  // a terminal program that locks its port
    OpenWatch watch(port);
    ProcessResult held = RunProcess(argv, dir);
    EXPECT_FALSE(watch.Opened()) << "the run opened a port another program holds";
    close(holder);
    EXPECT_EQ(held.exitCode, 3) << held.err;
    EXPECT_NE(held.err.find("Busy: " + port + " is held by cli_tests (pid " +
                            std::to_string(getpid()) + ", user root)"),
              std::string::npos)
        << held.err;

    ProcessResult free = RunProcess(argv, dir);
    EXPECT_EQ(free.exitCode, 0) << free.err;
    EXPECT_NE(free.err.find("no run lock on " + port + ": " + LockFileOf(port) + " " + c.problem +
                            "; no program holds the port, so it is opened without the lock"),
              std::string::npos)
        << free.err;
}

INSTANTIATE_TEST_SUITE_P(PortLock, NoLock, ::testing::ValuesIn(kNoLockCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A user who holds the lock file of a port keeps every run off it, root's too, and so does
// a process that kept the lock when the one that took it ended (a program that started a
// helper and exited; /proc/locks names only the taker). The refusal names the file and
// the process that keeps it, and does not blame the program that merely has the port open
// (the simulated printer holds the pty).
struct HeldLockCase {
    const char* name;
    bool asNobody;
    bool takerEnds;
};

const HeldLockCase kHeldLockCases[] = {
    {"ByAnotherUser", true, false},
    {"ByTheChildOfAnEndedProcess", false, true},
};

class HeldLock : public ::testing::TestWithParam<HeldLockCase> {};

TEST_P(HeldLock, IsToldApartFromAHeldDeviceAndNamesItsHolder) {
    const HeldLockCase& c = GetParam();
    if (c.asNobody && getuid() != 0) GTEST_SKIP() << "needs root to hold the lock as another user";
    TempDir dir;
    ServingProcess sim({kSim});
    std::string port = sim.FirstLine(), lock = LockFileOf(port);
    HoldingCopy holder(
        [&] {
            if (c.asNobody && (setgid(65534) != 0 || setuid(65534) != 0)) return false;
            return TakeLock(lock.c_str());
        },
        c.takerEnds);
    ASSERT_GT(holder.Pid(), 0);
    ProcessResult r = RunProcess(
        {kFlash, "program", "--port", port, "--program-folder", dir.Folder(), kDemoPackage}, dir);

    EXPECT_EQ(r.exitCode, 3);
    std::string user = c.asNobody ? "nobody" : getpwuid(getuid())->pw_name;
    EXPECT_NE(r.err.find("Busy: no program holds " + port + " itself, but the loader's lock file " +
                         lock + " is held by cli_tests (pid " + std::to_string(holder.Pid()) +
                         ", user " + user + ")"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("veldrane-target-sim"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("probably holds it"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(PortLock, HeldLock, ::testing::ValuesIn(kHeldLockCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The station waits for a port that one of its own runs holds, and fails no printer for
// it. Here "our program" is this test: a copy of it that holds the port counts, a
// veldrane-flash run (another program) does not.
TEST(PortRunOfOurs, IsACopyOfThisProgramThatHoldsThePort) {
    TempDir dir;
    WriteModules(dir);
    ServingProcess sim({kSim, "--fault", "delay@erase,at=1,ms=3000"});
    std::string port = sim.FirstLine(), lock = LockFileOf(port);
    EXPECT_EQ(PortRunOfOurs(port), 0);
    {
        WatchedRun other({kFlash, "program", "--json", "--port", port, "--program-folder",
                          dir.Folder(), kDemoPackage},
                         dir.Path("stderr.txt"));
        ASSERT_TRUE(other.ReadUntil(
            [](const Json& line) { return line.value("text", "") == "Erasing block 1"; }));
        struct stat node {};
        ASSERT_EQ(stat(port.c_str(), &node), 0);
        ASSERT_FALSE(PortLockHolders(node.st_rdev).empty());
        EXPECT_EQ(PortRunOfOurs(port), 0);
        EXPECT_EQ(other.Finish(), 0);
    }
    // The look at the lock alone (a station's, on every arrival) skips the open files.
    const struct {
        const char* how;
        std::function<bool()> hold;
        bool seenByTheLock;
    } holds[] = {
        {"holds the run lock", [&] { return TakeLock(lock.c_str()); }, true},
        {"has the port open",
         [&] { return open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC) >= 0; }, false},
    };
    for (const auto& [how, hold, seenByTheLock] : holds) {
        HoldingCopy copy(hold);
        ASSERT_GT(copy.Pid(), 0) << how;
        EXPECT_EQ(PortRunOfOurs(port), copy.Pid()) << how;
        EXPECT_EQ(PortRunOfOurs(port, RunLook::LockOnly), seenByTheLock ? copy.Pid() : 0) << how;
    }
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

// Joining the node's group is advised only when the group may read and write it. With the
// udev rule installed, the advice is not to install it but that it serves the local desktop
// session only. The rule's presence is set in a private /etc/udev/rules.d (an empty file
// there switches off one installed elsewhere).
TEST_F(PortOpen, NodeWithoutPermissionGivesARemedyThatWorks) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    ASSERT_EQ(chmod(dir.Folder().c_str(), 0755), 0);
    struct Case {
        mode_t mode;
        bool ruleInstalled;
        const char* advice;
    };
    const Case cases[] = {
        {0600, false,
         "Install the loader's udev rule (60-veldrane-loader.rules) and plug the "
         "printer in again."},
        {0660, false, "and plug the printer in again, or join the group '"},
        {0660, true,
         "is installed; it opens the printer's port to the user of a local desktop "
         "session only. A login over SSH or a service account needs the port's "
         "group: join the group '"},
        {0600, true, "so ask the system's administrator for access."},
    };
    for (const Case& c : cases) {
        ServingProcess sim({kSim});
        // A group of its own, as a serial node has (dialout), not the system's group 0.
        ASSERT_EQ(chown(sim.FirstLine().c_str(), static_cast<uid_t>(-1), 20), 0);
        ASSERT_EQ(chmod(sim.FirstLine().c_str(), c.mode), 0);
        std::string rule = c.ruleInstalled ? "echo 'TAG+=\"uaccess\"' >" : ": >";
        std::vector<std::string> argv = {
            "/usr/bin/unshare",
            "--mount",
            "--",
            "/bin/sh",
            "-c",
            "mount -t tmpfs tmpfs /etc/udev/rules.d && " + rule +
                " /etc/udev/rules.d/60-veldrane-loader.rules && exec \"$@\"",
            "sh"};
        for (const std::string& arg : AsNobody({kFlash, "program", "--port", sim.FirstLine(),
                                                "--program-folder", dir.Folder(), kDemoPackage}))
            argv.push_back(arg);
        ProcessResult r = RunProcess(argv, dir);
        EXPECT_EQ(r.exitCode, 3) << r.err;
        EXPECT_NE(r.err.find("Permission denied: this user may not open " + sim.FirstLine()),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(c.advice), std::string::npos) << std::oct << c.mode << " " << r.err;
        EXPECT_EQ(r.err.find("Install the loader's udev rule") == std::string::npos,
                  c.ruleInstalled)
            << r.err;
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
    // The expected case for an installed program: a note, not an error.
    EXPECT_NE(r.err.find("veldrane-flash: The log is " + logFolder + "/Status.log\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("cannot be written"), std::string::npos) << r.err;
    std::string log = TempDir::Read(logFolder + "/Status.log");
    EXPECT_EQ(log.rfind("1: Setting baud rate\r\n", 0), 0u) << log;
    EXPECT_FALSE(std::filesystem::exists(dir.Path("Status.log")));
}

// Where the log goes when the program folder cannot take it: every place passed over
// with its reason, in order (program folder, $XDG_STATE_HOME, the home folder's state
// folder), and the folder used, or that the run is not logged. The port is missing, so
// each run ends at once after choosing its log.
TEST(LogPlace, EveryPlacePassedOverIsNamedWithItsReason) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    TempDir dir, state;
    ASSERT_EQ(chmod(dir.Folder().c_str(), 0755), 0);
    ASSERT_EQ(chmod(state.Folder().c_str(), 0755), 0);
    std::string readOnly = state.Path("ro"), home = state.Path("home");
    ASSERT_EQ(mkdir(readOnly.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(chown(home.c_str(), 65534, 65534), 0);
    std::string inUse = dir.Write("Status.log", {'k', 'e', 'e', 'p'});
    int holder = open(inUse.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);  // another program's run
    std::string port = dir.Path("ttyUSB9");
    std::string folderRefused = "The program folder " + dir.Folder() +
                                " cannot be written (Permission denied); " + readOnly +
                                "/veldrane-loader cannot be made (Permission denied); ";
    struct Case {
        const char* name;
        bool asNobody;
        std::string folder;
        std::vector<std::string> env;
        std::string notice;
    };
    const Case cases[] = {
        {"StateFolderReadOnly",
         true,
         dir.Folder(),
         {"XDG_STATE_HOME=" + readOnly, "HOME=" + home},
         folderRefused + "the log is " + home + "/.local/state/veldrane-loader/Status.log"},
        {"NoHome", true, dir.Folder(), {"XDG_STATE_HOME=" + readOnly}, folderRefused},
        {"MissingProgramFolder",
         false,
         dir.Path("missing/"),
         {"XDG_STATE_HOME=" + home},
         "The program folder " + dir.Path("missing/") + " does not exist; the log is " + home +
             "/veldrane-loader/Status.log"},
        {"LogInUse",
         false,
         dir.Folder(),
         {"XDG_STATE_HOME=" + home},
         "Status.log in the program folder is in use by cli_tests (pid " +
             std::to_string(getpid()) + ", user root); the log is " + home +
             "/veldrane-loader/Status.log"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {kFlash,   "program",   "--port", port, "--program-folder",
                                         c.folder, kDemoPackage};
        if (c.asNobody) {
            argv = AsNobody(argv, c.env);
        } else {
            argv.insert(argv.begin(), c.env.begin(), c.env.end());
            argv.insert(argv.begin(), "/usr/bin/env");
        }
        ProcessResult r = RunProcess(argv, state);
        EXPECT_EQ(r.exitCode, 4) << c.name << ": " << r.err;  // no port to use
        EXPECT_NE(r.err.find("veldrane-flash: " + c.notice), std::string::npos)
            << c.name << ": " << r.err;
        EXPECT_EQ(r.err.find("; the run is not logged\n") != std::string::npos,
                  std::string(c.name) == "NoHome")
            << c.name << ": " << r.err;
        EXPECT_EQ(r.err.find("cannot create"), std::string::npos) << c.name << ": " << r.err;
    }
    close(holder);
    EXPECT_EQ(TempDir::Read(inUse), "keep");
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
    std::vector<std::string> argv = {kFlash,          "program",          "--port",
                                     sim.FirstLine(), "--program-folder", dir.Folder(),
                                     kDemoPackage};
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
