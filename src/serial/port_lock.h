// The lock our runs take on a serial device before they open it, and who holds a
// device or its lock: opening a tty raises DTR and RTS, a reset pulse for a printer
// wired for it, so a run must know the port is taken without opening it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct LockHolder {
    int pid = 0;
    std::string program;  // the command's file name, as a person knows the program
    std::string user;
    bool ended = false;  // `pid` took the lock and has ended; what keeps it is not seen
};

// The lock file of the device `device` (a tty node's st_rdev); one name for every
// spelling of the port.
std::string PortLockPath(dev_t device);

// Processes that hold a flock() on the file `inode` of file system `fileSystem`, from
// /proc/locks, which every user may read. False when /proc/locks cannot be read.
// /proc/locks names the process that took a lock even when it has ended and a process it
// started keeps the lock; those are named by their descriptors on the file instead, looked
// for among links that start with `pathPrefix` ("" looks for none).
bool FlockHolders(dev_t fileSystem, ino_t inode, std::vector<LockHolder>* holders,
                  const std::string& pathPrefix = "");

// Every other process that has open a file `isTheFile` accepts, as far as /proc lets us
// see (another user's descriptors only as root). Only descriptors whose link starts with
// `pathPrefix` are stat()ed: a stat of every descriptor is slow with many of them and can
// hang on a dead network mount.
std::vector<LockHolder> ProcessesWithOpen(const std::string& pathPrefix,
                                          const std::function<bool(const struct stat&)>& isTheFile);

// Those that have the file `inode` of file system `fileSystem` open.
std::vector<LockHolder> ProcessesWithFileOpen(dev_t fileSystem, ino_t inode,
                                              const std::string& pathPrefix);

// Holders of the port's lock file (not followed through a link), also when the process
// that took the lock has ended.
std::vector<LockHolder> PortLockHolders(dev_t device);

// "veldrane-flash (pid 812, user anna)" for each, comma-separated.
std::string DescribeHolders(const std::vector<LockHolder>& holders);

// Process `pid` by the name a person knows its program by, and its user.
LockHolder HolderOf(int pid);

struct PortLockResult {
    int fd = -1;        // the lock's descriptor, -1 when not taken
    bool held = false;  // another run (or program) holds the lock
    std::string note;   // why no lock could be had; "" when taken or held
};

// Takes the lock of `device` without waiting. The lock file is made readable by every
// user, so that anyone who may use the port takes the same lock with a read-only
// descriptor; it is never opened through a link, nor when it has another name too.
PortLockResult TakePortLock(dev_t device);
