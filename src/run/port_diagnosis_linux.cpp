#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "port_diagnosis.h"

namespace {

struct Holder {
    int pid;
    std::string name;
};

std::string ProgramNameOf(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name.empty() ? "?" : name;
}

bool HoldsDevice(int pid, dev_t device) {
    std::string fdFolder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(fdFolder.c_str());
    if (!dir) return false;  // another user's process: not visible to us
    bool holds = false;
    while (dirent* entry = ::readdir(dir)) {
        struct stat st {};
        if (entry->d_name[0] == '.') continue;
        if (::stat((fdFolder + "/" + entry->d_name).c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
            st.st_rdev == device) {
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

std::string PermissionRemedy(const std::string& port, const struct stat& st) {
    return "Permission denied: this user may not open " + port +
           ". Install the loader's udev rule (60-veldrane-loader.rules) and plug the printer "
           "in again, or join the group '" +
           GroupName(st.st_gid) + "' (sudo usermod -aG " + GroupName(st.st_gid) +
           " $USER) and log in again.";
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

std::string DescribePortOpenFailure(const std::string& port) {
    struct stat st {};
    if (::stat(port.c_str(), &st) != 0)
        return "No such device: " + port + " is not there. Is the printer plugged in and on?";
    if (!S_ISCHR(st.st_mode)) return port + " is not a serial device.";
    if (::access(port.c_str(), R_OK | W_OK) != 0) return PermissionRemedy(port, st);
    std::vector<Holder> holders = HoldersOf(st.st_rdev);
    if (!holders.empty()) return BusyText(port, holders);
    return "Busy: " + port +
           " exists and this user may use it, so another program probably holds it (programs "
           "of other users, such as ModemManager, are named only when run as root).";
}

bool IsPortOpenFailure(const std::string& text, const std::string& port) {
    return text == "Can't open " + port;
}
