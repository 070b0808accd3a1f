// A package file opened for reading without sharing: line reads for the header,
// one positioned read for the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

bool PathExists(const char* path);

// How a header line was read, from a file or from bytes already in memory.
enum class PackageLine { Read, End, Error, TooLong };
// Header lines are short: a file without line ends must not be gathered into memory.
constexpr size_t kMaxHeaderLine = 1024 * 1024;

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

    using Line = PackageLine;
    // The next line without its CR LF (or bare LF); `Offset` then lies after its end.
    // TooLong for a line of more than kMaxHeaderLine bytes.
    Line NextLine(std::string& line);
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

// The same lines from a whole file already read (the copy whose signature was checked).
class PackageBytes {
  public:
    PackageBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    PackageLine NextLine(std::string& line);
    int64_t Offset() const { return static_cast<int64_t>(consumed_); }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t consumed_ = 0;
};
