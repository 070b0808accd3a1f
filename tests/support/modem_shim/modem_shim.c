/* Preload shim for tests: gives pseudo-terminal slaves the modem-control lines they
 * lack. TIOCMGET/TIOCMSET/TIOCMBIS/TIOCMBIC on a pty slave keep the DTR and RTS
 * levels here and report every change, with the count of bytes written to that
 * descriptor so far, to the unix socket named by $VELDRANE_MODEM_EVENTS (when set).
 * The call returns once the receiver has acknowledged the change.
 * With $VELDRANE_REFUSE_RATE set to a standard bit rate, tcsetattr refuses that rate on
 * a pty slave, as a driver that cannot make it does. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include "modem_event.h"

enum { kMaxFds = 4096, kAckWaitMs = 5000 };

/* What the shim knows of one descriptor: which pty slave it was when last seen, and
 * its line levels and write count since then. */
struct Line {
    dev_t device;
    ino_t inode;
    int lines;
    uint64_t written;
};

static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static struct Line g_line[kMaxFds];

static int (*real_ioctl)(int, unsigned long, ...);
static ssize_t (*real_write)(int, const void*, size_t);
static int (*real_close)(int);
static int (*real_tcsetattr)(int, int, const struct termios*);

/* The POSIX way to turn dlsym's object pointer into a function pointer. */
static void ResolveReal(void) {
    if (!real_ioctl) *(void**)&real_ioctl = dlsym(RTLD_NEXT, "ioctl");
    if (!real_write) *(void**)&real_write = dlsym(RTLD_NEXT, "write");
    if (!real_close) *(void**)&real_close = dlsym(RTLD_NEXT, "close");
    if (!real_tcsetattr) *(void**)&real_tcsetattr = dlsym(RTLD_NEXT, "tcsetattr");
}

/* The state of `fd` when it is a Unix98 pty slave (majors 136 to 143), else NULL.
 * Looked up afresh each time: descriptors are closed and reused behind our back
 * (libc closes its own streams without calling close()). Called with g_lock held. */
static struct Line* PtySlave(int fd) {
    struct stat st;
    if (fd < 0 || fd >= kMaxFds || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) ||
        major(st.st_rdev) < 136 || major(st.st_rdev) > 143)
        return NULL;
    struct Line* line = &g_line[fd];
    if (line->device != st.st_rdev || line->inode != st.st_ino) {
        line->device = st.st_rdev;
        line->inode = st.st_ino;
        line->lines = 0; /* a fresh open: both lines deasserted */
        line->written = 0;
    }
    return line;
}

static void Report(int lines, uint64_t written) {
    const char* path = getenv(VELDRANE_MODEM_EVENTS_ENV);
    if (!path || !*path) return;
    int s = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (s < 0) return;
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
    struct ModemEvent event = {written, (lines & TIOCM_DTR) != 0, (lines & TIOCM_RTS) != 0};
    if (connect(s, (struct sockaddr*)&addr, sizeof addr) == 0 &&
        send(s, &event, sizeof event, MSG_NOSIGNAL) == (ssize_t)sizeof event) {
        struct pollfd p = {s, POLLIN, 0};
        char ack;
        if (poll(&p, 1, kAckWaitMs) > 0) (void)!recv(s, &ack, 1, 0);
    }
    real_close(s);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    ResolveReal();
    int modem = request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS ||
                request == TIOCMBIC;
    pthread_mutex_lock(&g_lock);
    struct Line* line = modem ? PtySlave(fd) : NULL;
    if (!line) {
        pthread_mutex_unlock(&g_lock);
        return real_ioctl(fd, request, arg);
    }
    int* value = (int*)arg;
    int before = line->lines;
    switch (request) {
        case TIOCMGET: *value = line->lines; break;
        case TIOCMSET: line->lines = *value & (TIOCM_DTR | TIOCM_RTS); break;
        case TIOCMBIS: line->lines |= *value & (TIOCM_DTR | TIOCM_RTS); break;
        case TIOCMBIC: line->lines &= ~*value; break;
    }
    int after = line->lines;
    uint64_t written = line->written;
    pthread_mutex_unlock(&g_lock);
    if (after != before) Report(after, written);
    return 0;
}

ssize_t write(int fd, const void* buf, size_t count) {
    ResolveReal();
    ssize_t n = real_write(fd, buf, count);
    if (n > 0) {
        pthread_mutex_lock(&g_lock);
        struct Line* line = PtySlave(fd);
        if (line) line->written += (uint64_t)n;
        pthread_mutex_unlock(&g_lock);
    }
    return n;
}

int close(int fd) {
    ResolveReal();
    pthread_mutex_lock(&g_lock);
    if (fd >= 0 && fd < kMaxFds) memset(&g_line[fd], 0, sizeof g_line[fd]);
    pthread_mutex_unlock(&g_lock);
    return real_close(fd);
}

/* The speed code of the rate named by $VELDRANE_REFUSE_RATE; B0 when none is named. */
static speed_t RefusedSpeed(void) {
    static const struct {
        long rate;
        speed_t code;
    } kCodes[] = {{4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
                  {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},
                  {921600, B921600}};
    const char* text = getenv("VELDRANE_REFUSE_RATE");
    long rate = text ? strtol(text, NULL, 10) : 0;
    for (size_t i = 0; i < sizeof kCodes / sizeof kCodes[0]; ++i)
        if (kCodes[i].rate == rate) return kCodes[i].code;
    return B0;
}

int tcsetattr(int fd, int action, const struct termios* t) {
    ResolveReal();
    speed_t refused = RefusedSpeed();
    if (refused != B0 && t && cfgetospeed(t) == refused) {
        pthread_mutex_lock(&g_lock);
        int pty = PtySlave(fd) != NULL;
        pthread_mutex_unlock(&g_lock);
        if (pty) {
            errno = EINVAL;
            return -1;
        }
    }
    return real_tcsetattr(fd, action, t);
}
