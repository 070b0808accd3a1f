#include "package_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool PathExists(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0;
}

bool PackageFile::Open(const char* path) {
    Close();
    // Non-blocking, so that a FIFO or a device node cannot hold the open; only a
    // regular file gets past the check below, and reads from it never wait anyway.
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) return false;
    struct stat st;
    // No share modes here. A shared advisory lock keeps out a program that holds the
    // file locked for writing, while other readers (a second loader on a factory
    // line reading the same package) are not turned away.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd_, LOCK_SH | LOCK_NB) != 0) {
        Close();
        return false;
    }
    begin_ = end_ = 0;
    consumed_ = 0;
    eof_ = false;
    return true;
}

bool PackageFile::Close() {
    if (fd_ < 0) return true;
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
}

bool PackageFile::Refill() {
    for (;;) {
        ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        begin_ = 0;
        end_ = static_cast<size_t>(n);
        eof_ = n == 0;
        return true;
    }
}

int64_t PackageFile::Length() const {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
    return st.st_size;
}

bool PackageFile::ReadAt(int64_t offset, uint8_t* dest, size_t size) {
    if (fd_ < 0 || ::lseek(fd_, offset, SEEK_SET) != offset) return false;
    while (size > 0) {
        ssize_t n = ::read(fd_, dest, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        dest += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
