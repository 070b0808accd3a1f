// The record file on Windows: append-only access, so that every line lands whole at the
// end even while a run whose station died appends its own; a byte lock far beyond any end
// of the file for the one-station lock, which no append ever meets.
#include <windows.h>

#include "record_file.h"
#include "wide_text_win32.h"

namespace {

constexpr DWORD kLockOffsetLow = 0xFFFFFFFE, kLockOffsetHigh = 0xFFFFFFFF;

std::string ErrorText(DWORD code) {
    return SystemErrorText(code);
}

// Why a name that would not open is refused: a folder, or a link to one, is no record.
std::string OpenProblem(const std::wstring& path, DWORD error) {
    DWORD attributes = GetFileAttributesW(path.c_str());  // of a link, not its target
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return "is a link, which is never followed";
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return "not a regular file";
    return "cannot be opened (" + ErrorText(error) + ")";
}

std::string FileProblem(HANDLE file) {
    if (GetFileType(file) != FILE_TYPE_DISK) return "not a regular file";
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info))
        return "cannot be read (" + ErrorText(GetLastError()) + ")";
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return "is a link, which is never followed";
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return "not a regular file";
    if (info.nNumberOfLinks > 1)
        return "has more than one name (a hard link), which is never written through";
    return "";
}

// Opens (or creates) the record for reading and appending: writes without write access go
// to the end. A link is opened as itself and refused, never followed. Others may read and
// append (a run whose station died writes its line).
HANDLE OpenForAppending(const std::string& path, std::string* why) {
    std::wstring wide = WidePath(path);
    HANDLE file = CreateFileW(wide.c_str(), FILE_APPEND_DATA | GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *why = OpenProblem(wide, GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    *why = FileProblem(file);
    if (why->empty()) return file;
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
}

// Whether the file ends inside a line (a power cut, a failed write).
bool EndsInHalfLine(HANDLE file, bool* half, std::string* why) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        *why = "cannot be read (" + ErrorText(GetLastError()) + ")";
        return false;
    }
    char last = '\n';
    if (size.QuadPart > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>((size.QuadPart - 1) & 0xFFFFFFFF);
        at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
        DWORD n = 0;
        if (!ReadFile(file, &last, 1, &n, &at) || n != 1) {
            *why = "cannot be read (" + ErrorText(GetLastError()) + ")";
            return false;
        }
    }
    *half = last != '\n';
    return true;
}

// Writes `bytes` at the end and flushes them to the disk: a power cut loses at most the
// line being written.
bool WriteAndFlush(HANDLE file, const std::string& bytes, std::string* why) {
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
        *why = ErrorText(GetLastError());
        return false;
    }
    if (written != bytes.size()) {
        *why = "only part of the line could be written";
        return false;
    }
    if (!FlushFileBuffers(file)) {
        *why = ErrorText(GetLastError());
        return false;
    }
    return true;
}

// The line with its line end, after a line end of its own when the file ends inside a
// line: one write, so that nothing lands between the two.
bool AppendLine(HANDLE file, const std::string& line, bool mayEndInHalfLine, std::string* why) {
    bool half = false;
    if (mayEndInHalfLine && !EndsInHalfLine(file, &half, why)) return false;
    return WriteAndFlush(file, (half ? "\n" : "") + line + "\n", why);
}

bool TakeStationLock(HANDLE file, std::string* why) {
    OVERLAPPED at{};
    at.Offset = kLockOffsetLow;
    at.OffsetHigh = kLockOffsetHigh;
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return true;
    DWORD error = GetLastError();
    *why = error == ERROR_LOCK_VIOLATION ? std::string("kept by another station")
                                         : "cannot be locked (" + ErrorText(error) + ")";
    return false;
}

// Whether `path` names the file open as `file`: the same volume and file index.
bool Names(const std::string& path, HANDLE file) {
    HANDLE named = CreateFileW(
        WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    bool same = GetFileInformationByHandle(named, &a) && GetFileInformationByHandle(file, &b) &&
                a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(named);
    return same;
}

}  // namespace

RecordFile::~RecordFile() {
    if (m_file != -1) CloseHandle(reinterpret_cast<HANDLE>(m_file));
}

bool RecordFile::Open(const std::string& path, std::string* why) {
    HANDLE file = OpenForAppending(path, why);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool half = false;
    if (!TakeStationLock(file, why) || !EndsInHalfLine(file, &half, why) ||
        (half && !WriteAndFlush(file, "\n", why))) {
        CloseHandle(file);
        return false;
    }
    if (m_file != -1) CloseHandle(reinterpret_cast<HANDLE>(m_file));
    m_file = reinterpret_cast<intptr_t>(file);
    m_mayEndInHalfLine = false;
    return true;
}

bool RecordFile::Reopen(const std::string& path, std::string* why, bool* moved) {
    bool same = m_file != -1 && Names(path, reinterpret_cast<HANDLE>(m_file));
    bool reopened = !same && Open(path, why);
    if (moved) *moved = reopened;
    return same || reopened;
}

bool RecordFile::Append(const std::string& line, std::string* why) {
    if (m_file == -1) {
        *why = "the record is not open";
        return false;
    }
    HANDLE file = reinterpret_cast<HANDLE>(m_file);
    m_mayEndInHalfLine = !AppendLine(file, line, m_mayEndInHalfLine, why);
    return !m_mayEndInHalfLine;
}

bool AppendToRecord(const std::string& path, const std::string& line, std::string* why) {
    HANDLE file = OpenForAppending(path, why);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool written = AppendLine(file, line, true, why);
    CloseHandle(file);
    return written;
}
