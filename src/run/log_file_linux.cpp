#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log_file.h"

std::FILE* OpenLogFile(const std::string& path) {
    // Never through a final link (it would empty the file it points to), never blocking
    // on a FIFO or a device, and only a regular file is written.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // Locked before it is emptied: a second program start keeps no log rather than
    // emptying the first one's, as with a file opened without write sharing.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ftruncate(fd, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    // Binary, so that the CR LF line ends are written as they are.
    std::FILE* file = fdopen(fd, "wb");
    if (!file) ::close(fd);
    return file;
}
