// A package file opened for reading without sharing: line reads for the header,
// one positioned read for the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

bool PathExists(const char* path);

class PackageFile {
public:
    PackageFile() = default;
    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;
    ~PackageFile() { Close(); }

    // Opens an existing regular file for reading; fails for folders and for files
    // another program holds locked.
    bool Open(const char* path);
    bool Close();

    enum class Line { Read, End, Error, TooLong };
    // The next line without its CR LF (or bare LF); `Offset` then lies after its end.
    // TooLong for a line of more than kMaxHeaderLine bytes: header lines are short, and
    // a file without line ends must not be gathered into memory.
    Line NextLine(std::string& line);
    static constexpr size_t kMaxHeaderLine = 1024 * 1024;
    int64_t Offset() const { return consumed_; }

    int64_t Length() const;  // -1 on failure
    // Reads exactly `size` bytes from `offset`; false on a short read or error.
    bool ReadAt(int64_t offset, uint8_t* dest, size_t size);

private:
    bool Refill();

    int fd_ = -1;
    char buffer_[4096];
    size_t begin_ = 0, end_ = 0;
    int64_t consumed_ = 0;
    bool eof_ = false;
};
