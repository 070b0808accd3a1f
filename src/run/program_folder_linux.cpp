/*
 * Finds the running program's folder from the /proc/self/exe link and cuts or completes paths at
 * '/'.
 */
#include <unistd.h>

#include <climits>

#include "program_folder.h"

std::string FolderOf(const std::string& path) {
    size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string EndWithSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

std::string ProgramFolder() {
    char path[PATH_MAX];
    // readlink adds no terminating null, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    return FolderOf(std::string(path, static_cast<size_t>(n)));
}
