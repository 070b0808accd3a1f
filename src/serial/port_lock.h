// The lock our runs take on a serial device before they open it, and who holds a
// device or its lock: opening a tty raises DTR and RTS, a reset pulse for a printer
// wired for it, so a run must know the port is taken without opening it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct LockHolder {
    int pid = 0;
    std::string program;  // the command's file name, as a person knows the program
    std::string user;
};

// The lock file of the device `device` (a tty node's st_rdev); one name for every
// spelling of the port.
std::string PortLockPath(dev_t device);

// Processes that hold a flock() on the file `inode` of file system `fileSystem`, from
// /proc/locks, which every user may read. False when /proc/locks cannot be read.
bool FlockHolders(dev_t fileSystem, ino_t inode, std::vector<LockHolder>* holders);

// Holders of the port's lock file (not followed through a link).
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
