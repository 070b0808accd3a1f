// The station's record file: JSON lines appended, one write and one flush to the disk per
// line, never through a link, never anything but a regular file. One station at a time
// keeps a record; a run whose station died appends its own line without that lock.
#pragma once

#include <cstdint>
#include <string>

class RecordFile {
  public:
    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Opens (or creates, mode 0644) `path` for appending and takes the one-station lock.
    // Refused, with the reason in `why`: a link, anything but a regular file, a file with
    // more than one link, a file that cannot be opened, and a record another station
    // keeps ("kept by another station: veldrane-flash (pid 812, user anna)"). A last line
    // cut short (a power cut) is ended before anything is appended.
    bool Open(const std::string& path, std::string* why);
    bool IsOpen() const { return m_file != -1; }

    // Opens `path` again when it no longer names the open file (a rotation moved it
    // away): the next lines go to the file now there, made when missing. The old file is
    // closed only once the new one is open and locked; refused as Open is, it stays.
    // `moved`: whether another file is open now.
    bool Reopen(const std::string& path, std::string* why, bool* moved = nullptr);

    // Appends `line` (one JSON object, without its line end) and its line end in one
    // write, then flushes it to the disk. A half line that an earlier failed write left
    // is ended first. False with the reason (a full disk, a read-only file system).
    bool Append(const std::string& line, std::string* why);

  private:
    intptr_t m_file = -1;
    bool m_mayEndInHalfLine = false;  // a write failed: the file may end inside a line
};

// Appends one line as RecordFile::Append does, without the station's lock: for a run
// whose station is gone. The same refusals as Open, but for the lock.
bool AppendToRecord(const std::string& path, const std::string& line, std::string* why);
