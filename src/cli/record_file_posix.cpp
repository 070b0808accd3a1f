// The record file on POSIX: O_APPEND, so that every line lands whole at the end even
// while a run whose station died appends its own; flock for the one-station lock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "port_lock.h"
#include "record_file.h"

namespace {

constexpr const char* kIsALink = "is a link, which is never followed";
constexpr const char* kNotRegular = "not a regular file";

std::string ErrorText(int error) {
    return std::strerror(error);
}

// Why an existing name is not a record to open, before opening it: opening a tty raises
// its modem lines, which resets a printer wired for it. "" when it may be opened.
std::string NameProblem(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "";  // missing: made by the open
    if (S_ISLNK(st.st_mode)) return kIsALink;
    if (!S_ISREG(st.st_mode)) return kNotRegular;
    return "";
}

std::string OpenProblem(int error) {
    if (error == ELOOP) return kIsALink;
    if (error == EISDIR) return kNotRegular;
    return "cannot be opened (" + ErrorText(error) + ")";
}

std::string FileProblem(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return kNotRegular;
    if (st.st_nlink > 1)
        return "has more than one name (a hard link), which is never written through";
    return "";
}

// Opens (or creates) the record for reading and appending, never through a link, only a
// regular file with one name; -1 with `why` otherwise. The fstat decides: the name may
// have changed since it was looked at.
int OpenForAppending(const std::string& path, struct stat* st, std::string* why) {
    *why = NameProblem(path);
    if (!why->empty()) return -1;
    // Non-blocking for the open only: a FIFO put in its place must not hold the station.
    int fd =
        ::open(path.c_str(),
               O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        *why = OpenProblem(errno);
        return -1;
    }
    if (::fstat(fd, st) != 0)
        *why = "cannot be read (" + ErrorText(errno) + ")";
    else
        *why = FileProblem(*st);
    if (!why->empty()) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Whether the file ends inside a line (a power cut, a failed write): its last byte is
// not a line end.
bool EndsInHalfLine(int fd, bool* half, std::string* why) {
    struct stat st {};
    char last = '\n';
    if (::fstat(fd, &st) != 0 || (st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1)) {
        *why = "cannot be read (" + ErrorText(errno) + ")";
        return false;
    }
    *half = last != '\n';
    return true;
}

// Writes `bytes` at the end and flushes them to the disk: a power cut loses at most the
// line being written.
bool WriteAndFlush(int fd, const std::string& bytes, std::string* why) {
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *why = n < 0 ? ErrorText(errno) : "nothing could be written";
            return false;
        }
        done += static_cast<size_t>(n);
    }
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        *why = ErrorText(errno);
        return false;
    }
    return true;
}

// The line with its line end, after a line end of its own when the file ends inside a
// line: one write, so that nothing lands between the two.
bool AppendLine(int fd, const std::string& line, bool mayEndInHalfLine, std::string* why) {
    bool half = false;
    if (mayEndInHalfLine && !EndsInHalfLine(fd, &half, why)) return false;
    return WriteAndFlush(fd, (half ? "\n" : "") + line + "\n", why);
}

std::string KeptBy(const struct stat& st) {
    std::vector<LockHolder> holders;
    FlockHolders(st.st_dev, st.st_ino, &holders);
    std::string text = "kept by another station";
    return holders.empty() ? text : text + ": " + DescribeHolders(holders);
}

bool TakeStationLock(int fd, const struct stat& st, std::string* why) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        *why = errno == EWOULDBLOCK ? KeptBy(st) : "cannot be locked (" + ErrorText(errno) + ")";
        return false;
    }
    return true;
}

}  // namespace

RecordFile::~RecordFile() {
    if (m_file != -1) ::close(static_cast<int>(m_file));
}

bool RecordFile::Open(const std::string& path, std::string* why) {
    struct stat st {};
    int fd = OpenForAppending(path, &st, why);
    if (fd < 0) return false;
    bool half = false;
    if (!TakeStationLock(fd, st, why) || !EndsInHalfLine(fd, &half, why) ||
        (half && !WriteAndFlush(fd, "\n", why))) {
        ::close(fd);
        return false;
    }
    if (m_file != -1) ::close(static_cast<int>(m_file));
    m_file = fd;
    m_mayEndInHalfLine = false;
    return true;
}

bool RecordFile::Reopen(const std::string& path, std::string* why, bool* moved) {
    struct stat open {
    }, named{};
    bool same = m_file != -1 && ::fstat(static_cast<int>(m_file), &open) == 0 &&
                ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
                open.st_ino == named.st_ino;
    bool reopened = !same && Open(path, why);
    if (moved) *moved = reopened;
    return same || reopened;
}

bool RecordFile::Append(const std::string& line, std::string* why) {
    if (m_file == -1) {
        *why = "the record is not open";
        return false;
    }
    m_mayEndInHalfLine = !AppendLine(static_cast<int>(m_file), line, m_mayEndInHalfLine, why);
    return !m_mayEndInHalfLine;
}

bool AppendToRecord(const std::string& path, const std::string& line, std::string* why) {
    struct stat st {};
    int fd = OpenForAppending(path, &st, why);
    if (fd < 0) return false;
    bool written = AppendLine(fd, line, true, why);
    ::close(fd);
    return written;
}
