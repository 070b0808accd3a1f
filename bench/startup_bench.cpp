// Time from starting the wizard to its window appearing on the X server, with the
// spooler answering, absent and hung (port discovery asks it before the window shows).
//   startup_bench LOADER [RUNS]      (needs DISPLAY; bench/startup.sh provides one)
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "private_cupsd.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kGiveUp = std::chrono::seconds(15);

struct XcbDisconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

// Watches the root window for top-level windows being mapped.
xcb_window_t WatchRoot(xcb_connection_t* x) {
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);
    return root;
}

pid_t Launch(const std::string& loader) {
    pid_t pid = fork();
    if (pid == 0) {
        execl(loader.c_str(), loader.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Waits for the first top-level window that is mapped; none after the give-up time.
bool WaitForMappedWindow(xcb_connection_t* x, xcb_window_t root, Clock::time_point start) {
    int fd = xcb_get_file_descriptor(x);
    while (Clock::now() - start < kGiveUp) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
            bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                          reinterpret_cast<xcb_map_notify_event_t*>(event)->event == root;
            std::free(event);
            if (mapped) return true;
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        timeval slice{0, 10000};
        select(fd + 1, &readable, nullptr, nullptr, &slice);
    }
    return false;
}

// Ends the program; the processor time it used, in milliseconds.
double Stop(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Start {
    double wallMs;
    double cpuMs;  // on a busy machine the wall time grows, this does not
};

// One start: the time to the visible window, none when it never appeared.
std::optional<Start> MeasureOnce(xcb_connection_t* x, xcb_window_t root,
                                 const std::string& loader) {
    Clock::time_point start = Clock::now();
    pid_t pid = Launch(loader);
    bool shown = WaitForMappedWindow(x, root, start);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    double cpu = Stop(pid);
    if (!shown) return std::nullopt;
    return Start{ms, cpu};
}

struct Bench {
    xcb_connection_t* x;
    xcb_window_t root;
    std::string loader;
    int runs;
};

void Report(const Bench& bench, const char* spooler, double goalMs) {
    std::vector<double> times, cpu;
    for (int i = 0; i < bench.runs; ++i)
        if (std::optional<Start> start = MeasureOnce(bench.x, bench.root, bench.loader)) {
            times.push_back(start->wallMs);
            cpu.push_back(start->cpuMs);
        }
    if (times.empty()) {
        std::printf("%-18s no window appeared\n", spooler);
        return;
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf(
        "%-18s to window: median %5.0f ms, min %5.0f, max %5.0f (goal %s %.0f ms); "
        "processor time: median %4.0f ms (%zu runs)\n",
        spooler, times[times.size() / 2], times.front(), times.back(),
        goalMs >= 1000 ? "at most" : "about", goalMs, cpu[cpu.size() / 2], times.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !std::getenv("DISPLAY")) {
        std::fputs("usage: startup_bench LOADER [RUNS]   (with DISPLAY set)\n", stderr);
        return 64;
    }
    // One connection throughout: the server must not see its last client leave.
    Connection x(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(x.get())) {
        std::fputs("startup_bench: cannot connect to the X server\n", stderr);
        return 1;
    }
    Bench bench{x.get(), WatchRoot(x.get()), argv[1],
                argc > 2 ? std::max(1, std::atoi(argv[2])) : 7};
    MeasureOnce(bench.x, bench.root, bench.loader);  // warm the file cache and the X server
    {
        PrivateCupsd cupsd({{"veldrane", "serial:/dev/ttyUSB0?baud=115200", "Corvane VELDRANE"},
                            {"office", "usb://Some/Printer", "Office laser"}});
        setenv("CUPS_SERVER", cupsd.socketPath().c_str(), 1);
        Report(bench, "spooler answering", 300);
    }
    {
        TempFolder nowhere;
        std::string socket = nowhere.path() + "/cups.sock";
        setenv("CUPS_SERVER", socket.c_str(), 1);
        Report(bench, "spooler absent", 300);
    }
    {
        SilentServer hung;
        setenv("CUPS_SERVER", hung.socketPath().c_str(), 1);
        Report(bench, "spooler hung", 1500);
    }
    return 0;
}
