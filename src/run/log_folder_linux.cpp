#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "log_folder.h"

namespace {

constexpr const char* kStateFolderName = "veldrane-loader";

std::string StateHome() {
    const char* xdg = std::getenv("XDG_STATE_HOME");
    // The base directory rules ignore a relative path.
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    return std::string(home) + "/.local/state";
}

// mkdir -p with private folders, as the base directory rules ask for.
bool MakeFolders(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Why the log file in a writable folder cannot be used; "" when it can (or is missing).
// A link would make the run empty and overwrite whatever it points to.
std::string LogFileProblem(const std::string& folder, const std::string& logName) {
    struct stat st {};
    std::string path = folder + logName;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? "" : logName + " cannot be read";
    std::string here = logName + " in the program folder ";
    if (S_ISLNK(st.st_mode)) return here + "is a link";
    if (!S_ISREG(st.st_mode)) return here + "is not a regular file";
    if (::access(path.c_str(), W_OK) != 0) return here + "cannot be written by this user";
    return "";
}

}  // namespace

LogFolder ChooseLogFolder(const std::string& programFolder, const std::string& logName) {
    std::string why;
    if (::access(programFolder.empty() ? "." : programFolder.c_str(), W_OK) != 0)
        why = "The program folder cannot be written";
    else
        why = LogFileProblem(programFolder.empty() ? "./" : programFolder, logName);
    if (why.empty()) return {programFolder, false, ""};
    std::string home = StateHome();
    if (home.empty()) return {programFolder, false, ""};
    std::string folder = home + "/" + kStateFolderName;
    if (!MakeFolders(folder)) return {programFolder, false, ""};
    return {folder + "/", true, why};
}
