// The drives A: to Z: by their drive type; a drive is probed by making it current.
#include <direct.h>
#include <windows.h>

#include <algorithm>
#include <cctype>

#include "drives.h"
#include "program_folder.h"
#include "wide_text_win32.h"

namespace {

// Touching a drive without a medium must fail quietly, not raise the system's box:
// set once at start-up, before any page lists or probes a drive.
const UINT kStartupErrorMode = [] {
    UINT previous = SetErrorMode(0);
    SetErrorMode(previous | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    return previous;
}();

bool KindOf(UINT driveType, DriveKind* kind) {
    switch (driveType) {
        case DRIVE_REMOVABLE:
            *kind = DriveKind::Removable;
            return true;
        case DRIVE_CDROM:
            *kind = DriveKind::CdRom;
            return true;
        case DRIVE_FIXED:
            *kind = DriveKind::Fixed;
            return true;
        default:  // remote, RAM disk, unknown, no root folder
            return false;
    }
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::vector<DriveEntry> ListDrives() {
    (void)kStartupErrorMode;
    std::vector<DriveEntry> drives;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const char root[] = {letter, ':', '\\', '\0'};
        DriveEntry entry{std::string(root, 2), DriveKind::Fixed};
        if (KindOf(GetDriveTypeA(root), &entry.kind)) drives.push_back(entry);
    }
    return drives;
}

std::string DriveRoot(const std::string& name) {
    if (!name.empty() && name.back() == '\\') return name;
    return name + '\\';
}

bool MakeDriveCurrent(const std::string& name) {
    if (name.empty()) return false;
    int letter = std::toupper(static_cast<unsigned char>(name[0]));
    if (letter < 'A' || letter > 'Z') return false;
    return _chdrive(letter - 'A' + 1) == 0;
}

std::string DriveOfPath(const std::string& path, const std::vector<DriveEntry>& drives) {
    std::string drivePart = path.substr(0, path.find('\\'));
    for (const auto& drive : drives)
        if (SameIgnoringCase(drive.name, drivePart)) return drive.name;
    return {};
}

namespace {

bool HasPackageExtension(const std::string& name) {
    return name.size() > 4 && SameIgnoringCase(name.substr(name.size() - 4), ".vfp");
}

bool IsFolder(const WIN32_FIND_DATAW& found) {
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Names of `folder`'s folders (or of its packages), in name order without regard to case.
// The wildcard is "*" and the extension is checked here: "*.vfp" would also match a longer
// extension through the short 8.3 names.
std::vector<std::string> Entries(const std::string& folder, bool folders) {
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW entry{};
    HANDLE search = FindFirstFileW(WidePath(EndWithSeparator(folder) + "*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return {};
    do {
        std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        if (folders ? IsFolder(entry) : !IsFolder(entry) && HasPackageExtension(Utf8FromWide(name)))
            found.push_back(name);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    // Ordered as the system orders names, which the UTF-8 bytes would not give.
    std::sort(found.begin(), found.end(), [](const std::wstring& a, const std::wstring& b) {
        int order = lstrcmpiW(a.c_str(), b.c_str());
        return order != 0 ? order < 0 : a < b;
    });
    std::vector<std::string> names;
    for (const std::wstring& name : found) names.push_back(Utf8FromWide(name));
    return names;
}

}  // namespace

std::vector<std::string> ListSubfolders(const std::string& folder) {
    return Entries(folder, true);
}

std::vector<std::string> ListPackages(const std::string& folder) {
    return Entries(folder, false);
}
