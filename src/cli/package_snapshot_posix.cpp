// The package copy on POSIX: its folder is held with flock while the station lives, so a
// folder whose lock anyone can take belongs to a station that is gone.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "package_snapshot.h"

namespace {

constexpr const char* kFolderPrefix = "veldrane-station-";
constexpr const char* kPackageName = "package.vfp";
constexpr const char* kSignatureName = "package.vfp.minisig";
constexpr int kNameAttempts = 100;

std::atomic<unsigned> foldersMade{0};  // several snapshots of one process get their own names

std::string ErrorText(int error) {
    return std::strerror(error);
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes `folder` when it is this user's own folder (not a link) and no station holds
// it; the lock is held while it goes, so that no station takes it meanwhile.
void TakeAwayIfLeft(const std::filesystem::path& folder) {
    struct stat named {};
    if (::lstat(folder.c_str(), &named) != 0 || !S_ISDIR(named.st_mode) ||
        named.st_uid != ::geteuid())
        return;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && SameFile(named, opened) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    ::close(fd);
}

void TakeAwayLeftFolders(const std::filesystem::path& base) {
    std::error_code error;
    std::filesystem::directory_iterator entries(base, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error))
        if (entries->path().filename().string().rfind(kFolderPrefix, 0) == 0)
            TakeAwayIfLeft(entries->path());
}

// The folder is still the one made and held: a station cleaning up may have taken it
// away between the mkdir and the lock.
bool StillThere(int fd, const std::string& folder) {
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::lstat(folder.c_str(), &named) == 0 &&
           SameFile(held, named);
}

// A new private folder, held; -1 with `why` when none can be made.
int MakeHeldFolder(const std::filesystem::path& base, std::string* folder, std::string* why) {
    std::string prefix = (base / kFolderPrefix).string() + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        *folder = prefix + std::to_string(foldersMade.fetch_add(1));
        if (::mkdir(folder->c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            *why = "cannot make " + *folder + " (" + ErrorText(errno) + ")";
            return -1;
        }
        int fd = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && StillThere(fd, *folder)) return fd;
        ::close(fd);
    }
    *why = "cannot make a folder of its own in " + base.string();
    return -1;
}

bool WriteAll(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes a file of the copy into the held folder, by the folder's descriptor: the path is
// not looked up again.
bool WriteCopy(int folder, const char* name, const std::string& bytes, std::string* why) {
    int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool written = fd >= 0 && WriteAll(fd, bytes);
    int error = errno;
    if (fd >= 0 && ::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) *why = "cannot write the copy (" + ErrorText(error) + ")";
    return written;
}

}  // namespace

PackageSnapshot::~PackageSnapshot() {
    std::error_code ignored;
    if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
    if (m_hold != -1) ::close(static_cast<int>(m_hold));
}

bool PackageSnapshot::Make(const std::string& bytes, const std::optional<std::string>& signature,
                           std::string* why) {
    if (m_hold != -1) {
        *why = "the copy is made already";
        return false;
    }
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) {
        *why = "there is no temporary folder (" + error.message() + ")";
        return false;
    }
    TakeAwayLeftFolders(base);
    std::string folder;
    int hold = MakeHeldFolder(base, &folder, why);
    if (hold < 0) return false;
    m_hold = hold;
    m_folder = folder;
    if (signature && !WriteCopy(hold, kSignatureName, *signature, why)) return false;
    if (!WriteCopy(hold, kPackageName, bytes, why)) return false;
    m_path = m_folder + "/" + kPackageName;
    return true;
}
