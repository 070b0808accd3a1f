// The user's Downloads known folder, where the system's browsers put what the person
// downloads; only when it is a folder.
#include <shlobj.h>
#include <windows.h>

#include <string>

#include "packages_folder.h"
#include "wide_text_win32.h"

std::string PersonalPackagesFolder() {
    wchar_t* path = nullptr;
    HRESULT found = SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &path);
    std::wstring folder = found == S_OK && path ? path : L"";
    CoTaskMemFree(path);
    if (folder.empty()) return {};
    DWORD attributes = GetFileAttributesW(WidePath(Utf8FromWide(folder)).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return {};
    return Utf8FromWide(folder);
}
