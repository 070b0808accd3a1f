#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "terminal.h"

bool StderrIsTerminal() {
    // A terminal that calls itself dumb (an editor's shell buffer) draws escape sequences
    // as text: it gets the plain lines.
    const char* term = std::getenv("TERM");
    if (term && std::strcmp(term, "dumb") == 0) return false;
    return isatty(STDERR_FILENO) == 1;
}

int StderrColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

bool MakeStdoutNonBlocking() {
    struct stat st {};
    if (fstat(STDOUT_FILENO, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
        return false;
    int flags = fcntl(STDOUT_FILENO, F_GETFL);
    return flags >= 0 && fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK) == 0;
}

long WriteStdoutSome(const char* data, unsigned long size) {
    for (;;) {
        ssize_t n = write(STDOUT_FILENO, data, size);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

void WaitStdoutWritable() {
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    while (poll(&out, 1, -1) < 0 && errno == EINTR) {
    }
}

int StdoutWaitDescriptor() {
    return STDOUT_FILENO;
}
