// The Windows entry: the arguments as the system holds them (UTF-16), so that a path
// outside the ANSI code page arrives whole; the program works in UTF-8 from here on.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "entry.h"
#include "wide_text_win32.h"

namespace {

UINT g_consoleCodePage = 0;

void RestoreConsoleCodePage() {
    if (g_consoleCodePage != 0) SetConsoleOutputCP(g_consoleCodePage);
}

// A console shows the UTF-8 the program writes only in its UTF-8 code page; the one the
// user had comes back when the program ends. Pipes and files get the bytes as they are.
void ShowUtf8OnConsole() {
    DWORD mode = 0;
    if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) &&
        !GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode))
        return;
    UINT previous = GetConsoleOutputCP();
    if (previous == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
    g_consoleCodePage = previous;
    std::atexit(RestoreConsoleCodePage);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(Utf8FromWide(argv[i]));
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    ShowUtf8OnConsole();
    int status = FlashMain(argc, pointers.data());
    RestoreConsoleCodePage();
    g_consoleCodePage = 0;
    return status;
}
