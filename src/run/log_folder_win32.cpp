#include <shlobj.h>
#include <windows.h>

#include <string>

#include "log_folder.h"
#include "wide_text_win32.h"

namespace {

constexpr const char* kStateFolderName = "veldrane-loader";

// Access rights on a folder are only known by trying: the read-only attribute means
// nothing for folders, and the ACL can refuse what the attributes allow.
bool CanCreateFilesIn(const std::string& folder) {
    std::string probe = folder + "veldrane-write-test-" + std::to_string(GetCurrentProcessId());
    HANDLE file = CreateFileW(WidePath(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

std::string LocalAppData() {
    // A user's name may lie outside the code page, and the folder beyond MAX_PATH.
    std::wstring path(MAX_PATH, L'\0');
    auto read = [&] {
        auto size = static_cast<DWORD>(path.size());
        return GetEnvironmentVariableW(L"LOCALAPPDATA", path.data(), size);
    };
    DWORD n = read();
    if (n >= path.size()) {
        path.resize(n);
        n = read();
    }
    if (n > 0 && n < path.size()) return Utf8FromWide(path.substr(0, n));
    path.assign(MAX_PATH, L'\0');
    if (SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                         SHGFP_TYPE_CURRENT, path.data()) != S_OK)
        return {};
    return Utf8FromWide(path.c_str());
}

bool MakeFolder(const std::string& path) {
    if (CreateDirectoryW(WidePath(path).c_str(), nullptr)) return true;
    DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// Why an existing log file cannot be used; "" when it can (or is missing).
static std::string LogFileProblem(const std::string& path, const std::string& logName) {
    DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return "";
    std::string here = logName + " in the program folder ";
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return here + "is a link";
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return here + "is not a regular file";
    if (attributes & FILE_ATTRIBUTE_READONLY) return here + "is read-only";
    return "";
}

LogFolder ChooseLogFolder(const std::string& programFolder, const std::string& logName) {
    std::string why = LogFileProblem(programFolder + logName, logName);
    if (CanCreateFilesIn(programFolder) && why.empty()) return {programFolder, false, {}};
    LogFolder state = StateLogFolder(programFolder, logName, why);
    // Without a state folder the program folder is tried all the same: its open says why.
    if (!state.usable) return LogFolder{programFolder, false, {}};
    // No reason but the folder's refusal: the installed program's folder, as expected.
    state.readOnlyProgramFolder = why.empty();
    return state;
}

LogFolder StateLogFolder(const std::string& programFolder, const std::string&, std::string why) {
    std::string base = LocalAppData();
    if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
    std::string folder = base + kStateFolderName;
    if (base.empty() || !MakeFolder(folder))
        return {programFolder, false, why + (why.empty() ? "" : "; ") + "no state folder", false};
    return {folder + "\\", true, why};
}
