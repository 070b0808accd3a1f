#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "log_folder.h"
#include "port_lock.h"

namespace {

constexpr const char* kStateFolderName = "veldrane-loader";

std::string WithReason(const std::string& what, int error) {
    return what + " (" + std::strerror(error) + ")";
}

void AddReason(std::string& why, const std::string& reason) {
    if (reason.empty()) return;
    why += (why.empty() ? "" : "; ") + reason;
}

// The state folders to try, in order: $XDG_STATE_HOME, ~/.local/state under $HOME, and
// under the home folder of the user's entry when HOME is not set or differs. The base
// directory rules ignore a relative path.
std::vector<std::string> StateHomes(std::string* why) {
    std::vector<std::string> homes;
    auto add = [&homes](const std::string& home) {
        for (const std::string& h : homes)
            if (h == home) return;
        homes.push_back(home);
    };
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg && xdg[0] == '/') add(xdg);
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') add(std::string(home) + "/.local/state");
    passwd* user = ::getpwuid(::getuid());
    if (user && user->pw_dir && user->pw_dir[0] == '/')
        add(std::string(user->pw_dir) + "/.local/state");
    if (homes.empty()) AddReason(*why, "there is no state folder (no XDG_STATE_HOME, no HOME)");
    return homes;
}

// mkdir -p with private folders, as the base directory rules ask for; the errno of the
// step that failed.
int MakeFolders(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// Why the folder itself cannot take the log; "" when it can.
std::string FolderProblem(const std::string& folder, const std::string& shown) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return errno == ENOENT ? shown + " does not exist"
                               : WithReason(shown + " cannot be read", errno);
    if (!S_ISDIR(st.st_mode)) return shown + " is not a folder";
    if (::access(folder.c_str(), W_OK) != 0) return WithReason(shown + " cannot be written", errno);
    return "";
}

// Why the log file in a writable folder cannot be used; "" when it can (or is missing).
// A link would make the run empty and overwrite whatever it points to; a file another
// program has locked would not open.
std::string LogFileProblem(const std::string& folder, const std::string& logName,
                           const std::string& where) {
    struct stat st {};
    std::string path = folder + logName;
    std::string here = logName + " in " + where + " ";
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? "" : WithReason(here + "cannot be read", errno);
    if (S_ISLNK(st.st_mode)) return here + "is a link";
    if (!S_ISREG(st.st_mode)) return here + "is not a regular file";
    if (::access(path.c_str(), W_OK) != 0) return here + "cannot be written by this user";
    std::vector<LockHolder> holders;
    FlockHolders(st.st_dev, st.st_ino, &holders);
    if (!holders.empty()) return here + "is in use by " + DescribeHolders(holders);
    return "";
}

// A folder that is there but refuses this user's files, as an installed program's does.
bool IsReadOnlyFolder(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return ::access(folder.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS);
}

}  // namespace

LogFolder ChooseLogFolder(const std::string& programFolder, const std::string& logName) {
    std::string folder = programFolder.empty() ? "./" : programFolder;
    std::string why = FolderProblem(folder, "The program folder " + folder);
    if (why.empty()) why = LogFileProblem(folder, logName, "the program folder");
    if (why.empty()) return {programFolder, false, ""};
    LogFolder place = StateLogFolder(programFolder, logName, why);
    // Nothing wrong but the folder's refusal, and the first state folder took the log.
    place.readOnlyProgramFolder = place.usable && IsReadOnlyFolder(folder) && place.why == why;
    return place;
}

LogFolder StateLogFolder(const std::string& programFolder, const std::string& logName,
                         std::string why) {
    for (const std::string& home : StateHomes(&why)) {
        std::string state = home + "/" + kStateFolderName;
        if (int error = MakeFolders(state)) {
            AddReason(why, WithReason(state + " cannot be made", error));
            continue;
        }
        std::string problem = FolderProblem(state, state);
        if (problem.empty()) problem = LogFileProblem(state + "/", logName, state);
        if (problem.empty()) return {state + "/", true, why};
        AddReason(why, problem);
    }
    return {programFolder, false, why, false};
}
