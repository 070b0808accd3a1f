// The Windows program: the system's start-up settings, then the wizard.
#include "face_win32.h"

#include <commctrl.h>

#include <vector>

#include "firmware_loader_app.h"
#include "program_folder.h"
#include "wide_text_win32.h"

namespace {

// The program's file name without its folder and extension: it names the language module.
// Read in full and in UTF-8, as the program folder is, whatever the folder's name or length.
std::string ProgramName() {
    std::vector<wchar_t> path(32768);
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size()) return {};
    std::string name = Utf8FromWide(std::wstring_view(path.data(), n));
    name = name.substr(FolderOf(name).size());
    return name.substr(0, name.find_last_of('.'));
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // A drive without a medium fails quietly instead of asking the user.
    UINT previous = SetErrorMode(0);
    SetErrorMode(previous | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_WIN95_CLASSES | ICC_USEREX_CLASSES};
    if (!InitCommonControlsEx(&classes))
        controls::win32::Report(controls::win32::LastErrorText("InitCommonControlsEx"));
    CFirmwareLoaderApp app(ProgramName());
    app.InitInstance();
    return 0;
}
