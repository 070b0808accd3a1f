#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "terminal.h"

bool StderrIsTerminal() {
    // A console draws the bar's cursor sequences only with virtual terminal processing
    // on; one that refuses it (before Windows 10) gets plain lines instead.
    const char* term = std::getenv("TERM");  // set by shells that bring their own terminal
    if (term && std::strcmp(term, "dumb") == 0) return false;
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (err == INVALID_HANDLE_VALUE || !GetConsoleMode(err, &mode)) return false;
    return SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool StdinIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

int StderrColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

// The journal is a Linux service's.
bool StderrIsJournal() {
    return false;
}
