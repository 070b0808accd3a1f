// The Windows program: the system's start-up settings, then the wizard.
#include "face_win32.h"
// clang-format off: the system headers need windows.h, which face_win32.h brings, first.
#include <commctrl.h>
#include <shellapi.h>
// clang-format on

#include <vector>

#include "firmware_loader_app.h"
#include "program_folder.h"
#include "stop_requests.h"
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

const char kUsage[] =
    "Usage: veldrane-loader [OPTION] [PACKAGE]\r\n"
    "Load a firmware package into a VELDRANE printer: a wizard of three pages (the port,\r\n"
    "the package, Program). Given a PACKAGE (a .vfp file opened in Explorer), the\r\n"
    "package page opens on it, in its folder, already checked.\r\n"
    "\r\n"
    "  --help     print this text and exit\r\n"
    "  --version  print the version and exit\r\n"
    "\r\n"
    "The program folder is the folder the program is in: the printer maker's kernel\r\n"
    "module files are read from it, its \"Firmware Files\" folder is offered first, and\r\n"
    "Status.log is written into it, or into %LOCALAPPDATA%\\veldrane-loader\\ when the\r\n"
    "folder cannot be written.\r\n";

// A window program has no console of its own: the answer goes to the standard output it
// was given (a pipe, a file), else to the console of the command prompt that started it.
void WriteAnswer(const std::string& text) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if ((!out || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS))
        out = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                          nullptr);
    if (!out || out == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// The one option given, as the Linux wizard takes it; "" for none or several.
std::wstring OnlyOption() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring option = arguments && count == 2 ? arguments[1] : L"";
    if (arguments) LocalFree(arguments);
    return option;
}

// The package the wizard was started with (the file association passes "%1"), made
// absolute; "" without one. False for more than one argument or an unknown option.
bool OpenedPackage(std::string& package) {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) return true;
    std::wstring given = count >= 2 ? arguments[1] : L"";
    LocalFree(arguments);
    if (count > 2 || (!given.empty() && given[0] == L'-')) return false;
    if (given.empty()) return true;
    DWORD n = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    std::vector<wchar_t> full(n + 1);
    n = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    package = (n == 0 || n >= full.size())
                  ? Utf8FromWide(given)
                  : Utf8FromWide(WithoutLongPrefix(std::wstring(full.data(), n)));
    return true;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Answered before any window, so that scripts and installers can ask.
    std::wstring option = OnlyOption();
    if (option == L"--version") {
        std::string line = VersionLine();
        WriteAnswer(line.substr(0, line.size() - 1) + "\r\n");
        return 0;
    }
    if (option == L"--help") {
        WriteAnswer(kUsage);
        return 0;
    }
    std::string package;
    if (!OpenedPackage(package)) {
        WriteAnswer("veldrane-loader: takes one package and no other argument\r\n");
        return 64;
    }
    // A drive without a medium fails quietly instead of asking the user.
    UINT previous = SetErrorMode(0);
    SetErrorMode(previous | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_WIN95_CLASSES | ICC_USEREX_CLASSES};
    if (!InitCommonControlsEx(&classes))
        controls::win32::Report(controls::win32::LastErrorText("InitCommonControlsEx"));
    // A console's Ctrl-C or closing (when the program has one) and the session's end stop a
    // run at its next frame, logged, as on the command line.
    CatchStopRequests({true, true});
    controls::win32::WatchSessionEnd();
    CFirmwareLoaderApp app(ProgramName(), package);
    app.InitInstance();
    return app.ExitStatus();
}
