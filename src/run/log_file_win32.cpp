#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "log_file.h"
#include "wide_text_win32.h"

std::FILE* OpenLogFile(const std::string& path) {
    // Others may read the log but not write it. The share check comes before the
    // file is emptied, so a second program start leaves the first one's log alone.
    HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        return nullptr;
    }
    // Binary, so that the CR LF line ends are written as they are.
    std::FILE* stream = _fdopen(fd, "wb");
    if (!stream) _close(fd);
    return stream;
}
