#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "log_file.h"
#include "wide_text_win32.h"

namespace {

// What a failed CreateFile of the log means to the user.
std::string OpenFailureText(DWORD error) {
    switch (error) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return "is in use by another program";
        case ERROR_ACCESS_DENIED:
            return "cannot be created (access denied)";
        case ERROR_PATH_NOT_FOUND:
            return "cannot be created (the folder does not exist)";
        case ERROR_FILENAME_EXCED_RANGE:
            return "cannot be created (the path is longer than Windows allows)";
        default:
            return "cannot be created (Windows error " + std::to_string(error) + ")";
    }
}

}  // namespace

std::FILE* OpenLogFile(const std::string& path, std::string* why) {
    // Others may read the log but not write it. The share check comes before the
    // file is emptied, so a second program start leaves the first one's log alone.
    HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (why) *why = OpenFailureText(GetLastError());
        return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        if (why) *why = "cannot be written";
        return nullptr;
    }
    // Binary, so that the CR LF line ends are written as they are.
    std::FILE* stream = _fdopen(fd, "wb");
    if (!stream) {
        _close(fd);
        if (why) *why = "cannot be written";
    }
    return stream;
}
