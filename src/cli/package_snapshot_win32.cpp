// The package copy on Windows: the station keeps the copy open without sharing its
// deletion, so a copy that can be deleted belongs to a station that is gone.
#include <windows.h>

#include <algorithm>
#include <atomic>

#include "package_snapshot.h"
#include "wide_text_win32.h"

namespace {

constexpr const wchar_t* kFolderPrefix = L"veldrane-station-";
constexpr const wchar_t* kPackageName = L"\\package.vfp";
constexpr const wchar_t* kSignatureName = L"\\package.vfp.minisig";
constexpr int kNameAttempts = 100;

std::atomic<unsigned> foldersMade{0};  // several snapshots of one process get their own names

std::string ErrorText(DWORD code) {
    return SystemErrorText(code);
}

// The temporary folder with its trailing separator; "" when there is none.
std::wstring TemporaryFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    if (n == 0 || n > MAX_PATH) return L"";
    std::wstring folder(buffer, n);
    if (folder.back() != L'\\') folder += L'\\';
    return folder;
}

// Only what a station puts there goes, the copy first: while its station lives the copy
// cannot be deleted, and a folder with anything else in it stays.
void TakeAwayIfLeft(const std::wstring& folder) {
    if (!DeleteFileW((folder + kPackageName).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        return;
    DeleteFileW((folder + kSignatureName).c_str());
    RemoveDirectoryW(folder.c_str());
}

void TakeAwayLeftFolders(const std::wstring& base) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((base + kFolderPrefix + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        // A link is never followed, nor taken away.
        DWORD attributes = found.dwFileAttributes;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            TakeAwayIfLeft(base + found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

bool WriteAll(HANDLE file, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

// Writes the copy, then keeps it open for reading only: the runs read it (sharing reading
// only), nobody deletes it. The second handle is opened before the first is closed, so that
// a station cleaning up never finds the copy unheld.
HANDLE WriteHeldPackage(const std::wstring& path, const std::string& bytes, std::string* why) {
    HANDLE writing = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (writing == INVALID_HANDLE_VALUE) {
        *why = "cannot write the copy (" + ErrorText(GetLastError()) + ")";
        return INVALID_HANDLE_VALUE;
    }
    bool written = WriteAll(writing, bytes);
    DWORD error = GetLastError();
    HANDLE held = INVALID_HANDLE_VALUE;
    if (written) {
        held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        error = GetLastError();
    }
    CloseHandle(writing);
    if (held == INVALID_HANDLE_VALUE) *why = "cannot write the copy (" + ErrorText(error) + ")";
    return held;
}

// The signature file of the copy: written before the copy, which alone is held.
bool WriteSignature(const std::wstring& folder, const std::string& signature, std::string* why) {
    HANDLE file = CreateFileW((folder + kSignatureName).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *why = "cannot write the signature's copy (" + ErrorText(GetLastError()) + ")";
        return false;
    }
    bool written = WriteAll(file, signature);
    DWORD error = GetLastError();
    if (!CloseHandle(file) || !written) {
        *why = "cannot write the signature's copy (" + ErrorText(error) + ")";
        return false;
    }
    return true;
}

}  // namespace

PackageSnapshot::~PackageSnapshot() {
    if (m_hold != -1) CloseHandle(reinterpret_cast<HANDLE>(m_hold));
    if (m_folder.empty()) return;
    std::wstring folder = WideFromUtf8(m_folder);
    DeleteFileW((folder + kPackageName).c_str());
    DeleteFileW((folder + kSignatureName).c_str());
    RemoveDirectoryW(folder.c_str());
}

bool PackageSnapshot::Make(const std::string& bytes, const std::optional<std::string>& signature,
                           std::string* why) {
    if (m_hold != -1) {
        *why = "the copy is made already";
        return false;
    }
    std::wstring base = TemporaryFolder();
    if (base.empty()) {
        *why = "there is no temporary folder";
        return false;
    }
    TakeAwayLeftFolders(base);
    std::wstring prefix = base + kFolderPrefix + std::to_wstring(GetCurrentProcessId()) + L"-";
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::wstring folder = prefix + std::to_wstring(foldersMade.fetch_add(1));
        if (!CreateDirectoryW(folder.c_str(), nullptr)) {
            if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
            *why = "cannot make " + Utf8FromWide(folder) + " (" + ErrorText(GetLastError()) + ")";
            return false;
        }
        // A station cleaning up may take the empty folder away before the copy is in it.
        if (signature && !WriteSignature(folder, *signature, why)) {
            if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
            RemoveDirectoryW(folder.c_str());
            return false;
        }
        HANDLE held = WriteHeldPackage(folder + kPackageName, bytes, why);
        if (held == INVALID_HANDLE_VALUE &&
            GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
            continue;
        if (held == INVALID_HANDLE_VALUE) {
            DeleteFileW((folder + kPackageName).c_str());
            DeleteFileW((folder + kSignatureName).c_str());
            RemoveDirectoryW(folder.c_str());
            return false;
        }
        m_hold = reinterpret_cast<intptr_t>(held);
        m_folder = Utf8FromWide(folder);
        m_path = Utf8FromWide(folder + kPackageName);
        return true;
    }
    *why = "cannot make a folder of its own in " + Utf8FromWide(base);
    return false;
}
