#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "port_diagnosis.h"
#include "port_lock.h"

namespace {

// Every other process that has the device open, under whatever node: only links under
// /dev/ are looked at.
std::vector<LockHolder> OpenersOf(dev_t device) {
    return ProcessesWithOpen("/dev/", [device](const struct stat& st) {
        return S_ISCHR(st.st_mode) && st.st_rdev == device;
    });
}

// A process of this very program: its executable is the file ours is.
bool RunsThisProgram(int pid) {
    struct stat theirs {};
    struct stat ours {};
    return ::stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &theirs) == 0 &&
           ::stat("/proc/self/exe", &ours) == 0 && theirs.st_dev == ours.st_dev &&
           theirs.st_ino == ours.st_ino;
}

int FirstRunOfOurs(const std::vector<LockHolder>& holders) {
    for (const LockHolder& h : holders)
        if (h.pid > 0 && !h.ended && h.pid != ::getpid() && RunsThisProgram(h.pid)) return h.pid;
    return 0;
}

std::string GroupName(gid_t gid) {
    group* g = ::getgrgid(gid);
    return g ? g->gr_name : std::to_string(gid);
}

constexpr const char* kRuleName = "60-veldrane-loader.rules";

// udev reads a rule from the first of these folders that has its name; one in /etc that
// is empty or a link to /dev/null switches the packaged one off.
bool RuleInstalled() {
    for (const char* folder : {"/etc/udev/rules.d/", "/run/udev/rules.d/", "/usr/lib/udev/rules.d/",
                               "/lib/udev/rules.d/"}) {
        struct stat st {};
        if (::stat((std::string(folder) + kRuleName).c_str(), &st) != 0) continue;
        return S_ISREG(st.st_mode) && st.st_size > 0;
    }
    return false;
}

// Joining the node's group is advised only where it would help: the group may read and
// write the node, and it is no group that holds the system's own rights.
std::string JoinGroupText(const struct stat& st) {
    bool groupMayUse = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (!groupMayUse || st.st_gid == 0) return "";
    std::string group = GroupName(st.st_gid);
    return "join the group '" + group + "' (sudo usermod -aG " + group + " $USER) and log in again";
}

// The udev rule gives the port to the user at the machine's own desktop session; it
// cannot help a login over SSH or a service account, which need the node's group.
std::string PermissionRemedy(const std::string& port, const struct stat& st) {
    std::string text = "Permission denied: this user may not open " + port + ". ";
    std::string join = JoinGroupText(st);
    if (!RuleInstalled()) {
        text += std::string("Install the loader's udev rule (") + kRuleName +
                ") and plug the printer in again";
        return text + (join.empty() ? "." : ", or " + join + ".");
    }
    text += std::string("The loader's udev rule (") + kRuleName +
            ") is installed; it opens the printer's port to the user of a local desktop "
            "session only. A login over SSH or a service account needs the port's group: ";
    if (join.empty())
        return text +
               "its group is none to join (it may not use the port, or it is the "
               "system's own), so ask the system's administrator for access.";
    return text + join + ".";
}

// What an open failed with that is neither a missing node, permission nor a holder.
std::string OtherFailure(const std::string& port, int openError) {
    const char* why = openError == ENXIO ? "No such device or address"
                      : openError == EIO ? "Input/output error"
                                         : std::strerror(openError);
    return std::string(why) + ": " + port +
           " exists but the system could not open it (its device may be gone or failing; "
           "plug the printer in again).";
}

std::string CloseAndRetry() {
    return " Close that program (a terminal program, ModemManager, another loader) and try again.";
}

// Who keeps the port: a program that locks the device itself, one that holds only our
// runs' lock file (another loader run about to open it, or anyone who took that file),
// or failing both, the programs that have it open.
std::string BusyText(const std::string& port, const struct stat& st) {
    std::vector<LockHolder> device;
    FlockHolders(st.st_dev, st.st_ino, &device, "/dev/");
    if (!device.empty())
        return "Busy: " + port + " is held by " + DescribeHolders(device) + "." + CloseAndRetry();
    std::vector<LockHolder> lock = PortLockHolders(st.st_rdev);
    if (!lock.empty())
        return "Busy: no program holds " + port + " itself, but the loader's lock file " +
               PortLockPath(st.st_rdev) + " is held by " + DescribeHolders(lock) +
               " (another loader run, or a program keeping the port from the loader). Stop "
               "that program and try again.";
    std::vector<LockHolder> openers = OpenersOf(st.st_rdev);
    if (!openers.empty())
        return "Busy: " + port + " is open in " + DescribeHolders(openers) + "." + CloseAndRetry();
    if (::geteuid() == 0)
        return "Busy: " + port + " would not open, and no program is seen to hold it; try again.";
    return "Busy: " + port +
           " exists and this user may use it, so another program probably holds it (programs "
           "of other users, such as ModemManager, are named only when run as root).";
}

}  // namespace

std::string DescribePortOpenFailure(const std::string& port, int openError) {
    struct stat st {};
    if (::stat(port.c_str(), &st) != 0)
        return "No such device: " + port + " is not there. Is the printer plugged in and on?";
    if (!S_ISCHR(st.st_mode)) return port + " is not a serial device.";
    if (::access(port.c_str(), R_OK | W_OK) != 0) return PermissionRemedy(port, st);
    bool busyOrUnknown = openError == 0 || openError == EBUSY || openError == EACCES ||
                         openError == EPERM || openError == ENOENT;
    if (!busyOrUnknown) return OtherFailure(port, openError);
    return BusyText(port, st);
}

// The lock first: a run holds it before it opens the port, and reading it is cheaper than
// looking through every process's descriptors.
int PortRunOfOurs(const std::string& port, RunLook look) {
    struct stat st {};
    if (::stat(port.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return 0;
    int pid = FirstRunOfOurs(PortLockHolders(st.st_rdev));
    if (pid != 0 || look == RunLook::LockOnly) return pid;
    return FirstRunOfOurs(OpenersOf(st.st_rdev));
}

bool IsPortOpenFailure(const std::string& text, const std::string& port) {
    return text == "Can't open " + port;
}
