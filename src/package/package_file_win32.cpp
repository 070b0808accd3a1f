// The package file on Windows: opened for shared reading only, so nobody changes it
// while it is read. The handle is wrapped in a C runtime descriptor for the reads.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <climits>

#include "package_file.h"
#include "wide_text_win32.h"

bool PathExists(const char* path) {
    return GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool PackageFile::Open(const char* path) {
    Close();
    // Other readers may share it (two loaders checking one package), writers may not:
    // a file another program writes fails here, and nobody writes it while it is read.
    // Folders never open without backup semantics.
    HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // Regular files only: "NUL", "COM1" and pipes open too.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return false;
    }
    fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (fd_ < 0) {
        CloseHandle(file);
        return false;
    }
    begin_ = end_ = 0;
    consumed_ = 0;
    eof_ = false;
    return true;
}

bool PackageFile::Close() {
    if (fd_ < 0) return true;
    int rc = _close(fd_);  // closes the handle too
    fd_ = -1;
    return rc == 0;
}

bool PackageFile::Refill() {
    int n = _read(fd_, buffer_, sizeof buffer_);
    if (n < 0) return false;
    begin_ = 0;
    end_ = static_cast<size_t>(n);
    eof_ = n == 0;
    return true;
}

int64_t PackageFile::Length() const {
    return fd_ < 0 ? -1 : _filelengthi64(fd_);
}

bool PackageFile::ReadAt(int64_t offset, uint8_t* dest, size_t size) {
    if (fd_ < 0 || _lseeki64(fd_, offset, SEEK_SET) != offset) return false;
    while (size > 0) {
        unsigned chunk = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
        int n = _read(fd_, dest, chunk);
        if (n <= 0) return false;
        dest += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
