// The downloads folder as the XDG user folders name it: XDG_DOWNLOAD_DIR in
// $XDG_CONFIG_HOME/user-dirs.dirs (~/.config/user-dirs.dirs), else ~/Downloads; only
// when it is a folder.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "packages_folder.h"

namespace {

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    passwd* user = ::getpwuid(::getuid());
    return user && user->pw_dir && user->pw_dir[0] == '/' ? user->pw_dir : "";
}

std::string UserDirsFile(const std::string& home) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::string(config) + "/user-dirs.dirs";
    return home + "/.config/user-dirs.dirs";
}

// A line's value: "$HOME/rest" or "/absolute", in double quotes, with \ escapes; "" when
// it is neither (the file's own rules: other forms are not allowed).
std::string FolderOfLine(const std::string& value, const std::string& home) {
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return {};
    std::string text;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
        if (value[i] == '\\' && i + 2 < value.size()) ++i;
        text += value[i];
    }
    if (text.rfind("$HOME", 0) == 0 && (text.size() == 5 || text[5] == '/'))
        return home + text.substr(5);
    return text.rfind('/', 0) == 0 ? text : std::string();
}

std::string DownloadsFolder(const std::string& home) {
    std::ifstream dirs(UserDirsFile(home));
    const std::string key = "XDG_DOWNLOAD_DIR=";
    for (std::string line; std::getline(dirs, line);) {
        if (line.rfind(key, 0) != 0) continue;
        std::string folder = FolderOfLine(line.substr(key.size()), home);
        if (!folder.empty()) return folder;
    }
    return home + "/Downloads";
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string PersonalPackagesFolder() {
    std::string home = HomeFolder();
    if (home.empty()) return {};
    std::string downloads = DownloadsFolder(home);
    return IsFolder(downloads) ? downloads : "";
}
