// Module files on Windows: disk files only ("NUL", "COM1" and pipes open too), read
// through a C runtime stream over the handle.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "input_file.h"
#include "wide_text_win32.h"

InputFile OpenInputFile(const char* path, int64_t* length) {
    if (!path) return nullptr;
    // Folders never open without backup semantics; others may read the file meanwhile.
    HANDLE handle = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER size{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size)) {
        CloseHandle(handle);
        return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "rb");
    if (!file) {
        _close(fd);  // closes the handle too
        return nullptr;
    }
    *length = size.QuadPart;
    return InputFile(file);
}
