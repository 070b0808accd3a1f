// The Windows program: the system's start-up settings, then the wizard.
#include "face_win32.h"

#include <commctrl.h>

#include "firmware_loader_app.h"

namespace {

// The program's file name without its folder and extension: it names the language module.
std::string ProgramName() {
    char path[MAX_PATH] = {};
    std::string name(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
    name = name.substr(name.find_last_of("\\/") + 1);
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
