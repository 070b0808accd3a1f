#include <sys/ioctl.h>
#include <unistd.h>

#include "terminal.h"

bool StderrIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

int StderrColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}
