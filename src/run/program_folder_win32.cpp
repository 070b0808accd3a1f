#include <windows.h>

#include <vector>

#include "program_folder.h"
#include "wide_text_win32.h"

std::string FolderOf(const std::string& path) {
    size_t cut = path.find_last_of('\\');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string EndWithSeparator(std::string folder) {
    // The calls take either separator; a folder given as "C:/Printer" keeps its own.
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    return folder;
}

std::string ProgramFolder() {
    // A path longer than MAX_PATH is cut short by the call: grow the buffer until it fits.
    // Started through a "\\?\" path, the program still shows and walks its folder by drive.
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size())
            return FolderOf(Utf8FromWide(WithoutLongPrefix(std::wstring(path.data(), n))));
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}
