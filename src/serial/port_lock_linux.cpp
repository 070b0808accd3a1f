#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "port_lock.h"

namespace {

// The system's folder for device locks; /var/lock where there is no /run/lock. Only
// the first that exists is used, so that every run locks the same file.
constexpr const char* kLockFolders[] = {"/run/lock/", "/var/lock/"};

std::string ErrorText(int error) {
    return std::strerror(error);
}

std::string UserName(uid_t uid) {
    passwd* p = ::getpwuid(uid);
    return p ? p->pw_name : std::to_string(uid);
}

// Opens (or creates) the lock file read-only, never through a link, only a regular
// file; -1 with `problem` otherwise. A read-only descriptor is all flock needs, and all
// a user gets of another user's file.
int OpenLockFile(const std::string& path, std::string* problem) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0 && errno == EEXIST) continue;  // another run made it just now
            if (fd < 0) {
                *problem = "cannot be created (" + ErrorText(errno) + ")";
                return -1;
            }
        }
        if (fd < 0) {
            *problem = errno == ELOOP ? std::string("is a link, which is never followed")
                                      : "cannot be opened (" + ErrorText(errno) + ")";
            return -1;
        }
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            *problem = "is not a regular file";
            return -1;
        }
        // A hard link planted at the name leads to another file as a symbolic one does,
        // and the mode mended below would be that file's.
        if (st.st_nlink > 1) {
            ::close(fd);
            *problem = "has more than one name (a hard link), which is never used";
            return -1;
        }
        // Readable by every user whatever the creator's umask; a file left private by
        // an earlier run is mended by its owner or root.
        if ((st.st_mode & 0444) != 0444 && (st.st_uid == ::geteuid() || ::geteuid() == 0))
            fchmod(fd, 0644);
        return fd;
    }
    *problem = "keeps changing";
    return -1;
}

// `comm` is the executable's file name, "exe" for a program started as /proc/self/exe;
// the command's first word is what a person typed.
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

// Asked of the kernel, not of /proc: a /proc mounted with hidepid shows no other user's
// process.
bool ProcessExists(int pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// The pids /proc/locks gives for flocks on the file; 0 for one in a process namespace we
// cannot see.
bool FlockPids(dev_t fileSystem, ino_t inode, std::vector<int>* pids) {
    std::ifstream locks("/proc/locks");
    if (!locks) return false;
    std::string line;
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 812 00:06:131 0 EOF"; waiters show "->" first.
        std::istringstream fields(line);
        std::string number, kind, mode, access, id;
        int pid = 0;
        fields >> number >> kind;
        if (kind != "FLOCK") continue;
        fields >> mode >> access >> pid >> id;
        unsigned major = 0, minor = 0;
        unsigned long long node = 0;
        if (std::sscanf(id.c_str(), "%x:%x:%llu", &major, &minor, &node) != 3) continue;
        if (makedev(major, minor) != fileSystem || node != inode) continue;
        pids->push_back(pid > 0 ? pid : 0);
    }
    return true;
}

bool Listed(const std::vector<LockHolder>& holders, int pid) {
    for (const LockHolder& h : holders)
        if (h.pid == pid) return true;
    return false;
}

// Whether process `pid` has a descriptor on a file `isTheFile` accepts.
bool HasOpen(int pid, const std::string& pathPrefix,
             const std::function<bool(const struct stat&)>& isTheFile) {
    std::string fdFolder = "/proc/" + std::to_string(pid) + "/fd/";
    DIR* dir = ::opendir(fdFolder.c_str());
    if (!dir) return false;  // another user's process: not visible to us
    bool found = false;
    char target[PATH_MAX];
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::string link = fdFolder + entry->d_name;
        ssize_t n = ::readlink(link.c_str(), target, sizeof target);
        if (n <= 0 || !std::string_view(target, static_cast<size_t>(n)).starts_with(pathPrefix))
            continue;
        struct stat st {};
        if (::stat(link.c_str(), &st) == 0 && isTheFile(st)) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace

LockHolder HolderOf(int pid) {
    LockHolder holder{pid, ProgramNameOf(pid), "?"};
    struct stat st {};
    if (::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0)
        holder.user = UserName(st.st_uid);
    return holder;
}

std::string PortLockPath(dev_t device) {
    std::string folder = kLockFolders[0];
    for (const char* candidate : kLockFolders) {
        struct stat st {};
        if (::stat(candidate, &st) == 0 && S_ISDIR(st.st_mode)) {
            folder = candidate;
            break;
        }
    }
    return folder + "veldrane-port-" + std::to_string(major(device)) + "-" +
           std::to_string(minor(device)) + ".lock";
}

bool FlockHolders(dev_t fileSystem, ino_t inode, std::vector<LockHolder>* holders,
                  const std::string& pathPrefix) {
    std::vector<int> pids;
    if (!FlockPids(fileSystem, inode, &pids)) return false;
    std::vector<int> ended;
    for (int pid : pids) {
        // A holder in a process namespace we cannot see shows no pid; it still holds.
        if (pid == 0)
            holders->push_back(LockHolder{0, "?", "?"});
        else if (ProcessExists(pid))
            holders->push_back(HolderOf(pid));
        else
            ended.push_back(pid);
    }
    if (ended.empty()) return true;
    bool keeperSeen = false;
    if (!pathPrefix.empty())
        for (const LockHolder& keeper : ProcessesWithFileOpen(fileSystem, inode, pathPrefix))
            if (!Listed(*holders, keeper.pid)) {
                holders->push_back(keeper);
                keeperSeen = true;
            }
    if (!keeperSeen)
        for (int pid : ended) holders->push_back(LockHolder{pid, "?", "?", true});
    return true;
}

std::vector<LockHolder> ProcessesWithOpen(
    const std::string& pathPrefix, const std::function<bool(const struct stat&)>& isTheFile) {
    std::vector<LockHolder> holders;
    DIR* proc = ::opendir("/proc");
    if (!proc) return holders;
    while (dirent* entry = ::readdir(proc)) {
        int pid = std::atoi(entry->d_name);
        if (pid <= 0 || pid == ::getpid()) continue;
        if (HasOpen(pid, pathPrefix, isTheFile)) holders.push_back(HolderOf(pid));
    }
    ::closedir(proc);
    return holders;
}

std::vector<LockHolder> ProcessesWithFileOpen(dev_t fileSystem, ino_t inode,
                                              const std::string& pathPrefix) {
    return ProcessesWithOpen(pathPrefix, [=](const struct stat& st) {
        return st.st_dev == fileSystem && st.st_ino == inode;
    });
}

std::vector<LockHolder> PortLockHolders(dev_t device) {
    std::vector<LockHolder> holders;
    struct stat st {};
    std::string path = PortLockPath(device);
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        FlockHolders(st.st_dev, st.st_ino, &holders, path);
    return holders;
}

std::string DescribeHolders(const std::vector<LockHolder>& holders) {
    std::string text;
    for (const LockHolder& h : holders) {
        if (!text.empty()) text += ", ";
        if (h.pid <= 0)
            text += "a program of another container";
        else if (h.ended)
            text += "a program that kept the lock of pid " + std::to_string(h.pid) +
                    ", which has ended";
        else
            text += h.program + " (pid " + std::to_string(h.pid) + ", user " + h.user + ")";
    }
    return text;
}

PortLockResult TakePortLock(dev_t device) {
    PortLockResult result;
    std::string path = PortLockPath(device);
    std::string problem;
    int fd = OpenLockFile(path, &problem);
    if (fd < 0) {
        result.note = path + " " + problem;
        return result;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        result.fd = fd;
        return result;
    }
    int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
        result.held = true;
    else
        result.note = path + " cannot be locked (" + ErrorText(error) + ")";
    return result;
}
