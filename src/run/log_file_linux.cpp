#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log_file.h"

namespace {

std::FILE* Fail(int fd, std::string* why, const std::string& text) {
    if (fd >= 0) ::close(fd);
    if (why) *why = text;
    return nullptr;
}

std::string WithReason(const char* what) {
    return std::string(what) + " (" + std::strerror(errno) + ")";
}

}  // namespace

std::FILE* OpenLogFile(const std::string& path, std::string* why) {
    // Never through a final link (it would empty the file it points to), never blocking
    // on a FIFO or a device, and only a regular file is written.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0)
        return Fail(-1, why, errno == ELOOP ? "is a link" : WithReason("cannot be created"));
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Fail(fd, why, "is not a regular file");
    // Locked before it is emptied: a second program start keeps no log rather than
    // emptying the first one's, as with a file opened without write sharing.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return Fail(
            fd, why,
            errno == EWOULDBLOCK ? "is in use by another program" : WithReason("cannot be locked"));
    if (ftruncate(fd, 0) != 0) return Fail(fd, why, WithReason("cannot be emptied"));
    // Binary, so that the CR LF line ends are written as they are.
    std::FILE* file = fdopen(fd, "wb");
    if (!file) return Fail(fd, why, WithReason("cannot be written"));
    return file;
}
