#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "port_diagnosis.h"

namespace {

struct Holder {
    int pid;
    std::string name;
};

// The name a person knows the program by: its command's file name. `comm` is the
// executable's file name, which is "exe" for a program started as /proc/self/exe.
std::string ProgramNameOf(int pid) {
    std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream cmdline(proc + "/cmdline");
    std::string first;
    std::getline(cmdline, first, '\0');
    std::string name = first.substr(first.rfind('/') + 1);
    if (!name.empty()) return name;
    std::ifstream comm(proc + "/comm");
    std::getline(comm, name);
    return name.empty() ? "?" : name;
}

// Only descriptors whose link names a node under /dev/ are looked at: a stat() of every
// descriptor is slow with many of them and can hang on a dead network mount.
bool HoldsDevice(int pid, dev_t device) {
    std::string fdFolder = "/proc/" + std::to_string(pid) + "/fd/";
    DIR* dir = ::opendir(fdFolder.c_str());
    if (!dir) return false;  // another user's process: not visible to us
    bool holds = false;
    char target[256];
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::string link = fdFolder + entry->d_name;
        ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n < 5 || std::strncmp(target, "/dev/", 5) != 0) continue;
        struct stat st {};
        if (::stat(link.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device) {
            holds = true;
            break;
        }
    }
    ::closedir(dir);
    return holds;
}

// Every other process that has the device open, as far as /proc lets us see.
std::vector<Holder> HoldersOf(dev_t device) {
    std::vector<Holder> holders;
    DIR* proc = ::opendir("/proc");
    if (!proc) return holders;
    while (dirent* entry = ::readdir(proc)) {
        int pid = std::atoi(entry->d_name);
        if (pid <= 0 || pid == ::getpid()) continue;
        if (HoldsDevice(pid, device)) holders.push_back({pid, ProgramNameOf(pid)});
    }
    ::closedir(proc);
    return holders;
}

std::string GroupName(gid_t gid) {
    group* g = ::getgrgid(gid);
    return g ? g->gr_name : std::to_string(gid);
}

// Joining the node's group is advised only where it would help: the group may read and
// write the node, and it is no group that holds the system's own rights.
std::string PermissionRemedy(const std::string& port, const struct stat& st) {
    std::string text = "Permission denied: this user may not open " + port +
                       ". Install the loader's udev rule (60-veldrane-loader.rules) and plug "
                       "the printer in again";
    bool groupMayUse = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (!groupMayUse || st.st_gid == 0) return text + ".";
    std::string group = GroupName(st.st_gid);
    return text + ", or join the group '" + group + "' (sudo usermod -aG " + group +
           " $USER) and log in again.";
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

std::string BusyText(const std::string& port, const std::vector<Holder>& holders) {
    std::string text = "Busy: " + port + " is held by ";
    for (size_t i = 0; i < holders.size(); ++i) {
        if (i) text += ", ";
        text += holders[i].name + " (pid " + std::to_string(holders[i].pid) + ")";
    }
    return text +
           ". Close that program (a terminal program, ModemManager, another loader) and "
           "try again.";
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
    std::vector<Holder> holders = HoldersOf(st.st_rdev);
    if (!holders.empty()) return BusyText(port, holders);
    return "Busy: " + port +
           " exists and this user may use it, so another program probably holds it (programs "
           "of other users, such as ModemManager, are named only when run as root).";
}

bool IsPortOpenFailure(const std::string& text, const std::string& port) {
    return text == "Can't open " + port;
}
