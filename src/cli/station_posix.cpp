// The station's loop on POSIX: one poll over the bridge monitor, every child's output and
// a pipe the stop signals write to, with no time limit, so an idle station sleeps.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>

#include "station.h"

namespace {

int stopPipe[2] = {-1, -1};
std::atomic<int> stopCount{0};

void OnStopSignal(int) {
    int saved = errno;
    stopCount.fetch_add(1);
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(stopPipe[1], &byte, 1);
    errno = saved;
}

bool CatchStopSignals() {
    if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return true;
}

struct Running {
    pid_t pid = -1;
    int fd = -1;
    bool stopped = false;  // told to stop its run
};

void Drain(int fd) {
    char buffer[64];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}

void Reap(Station& station, const std::string& port, pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return station.OnEnded(port, -1, "lost");
    if (WIFSIGNALED(status))
        station.OnEnded(port, -1, "killed by signal " + std::to_string(WTERMSIG(status)));
    else
        station.OnEnded(port, WEXITSTATUS(status), "");
}

// Reads what a child wrote; false once its output has ended.
bool ReadChild(Station& station, const std::string& port, int fd) {
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;
    station.OnOutput(port, buffer, static_cast<size_t>(n));
    return true;
}

void StartChildren(Station& station, std::map<std::string, Running>& children) {
    for (const BridgeInfo& bridge : station.TakeStarts()) {
        ChildRun child = StartChildRun(station.ChildOptions(), bridge.port);
        bool started = child.process > 0;
        if (started)
            children[bridge.port] = {static_cast<pid_t>(child.process), static_cast<int>(child.output)};
        station.OnStarted(bridge.port, started);
    }
}

void OnMonitorEvents(Station& station, BridgeMonitor& monitor) {
    for (const BridgeEvent& event : monitor.TakeEvents()) {
        if (event.kind == BridgeEvent::kArrived)
            station.OnArrived(event.bridge);
        else
            station.OnGone(event.bridge);
    }
}

}  // namespace

int RunStationLoop(Station& station, BridgeMonitor& monitor) {
    if (!CatchStopSignals()) return 70;
    std::map<std::string, Running> children;
    int stopsSeen = 0;
    for (;;) {
        int stops = stopCount.load();
        if (stops != stopsSeen) {
            stopsSeen = stops;
            station.OnStopRequest(stops);
        }
        StartChildren(station, children);
        // The second request ends the runs at their next frame, as it does for `program`.
        for (auto& [port, child] : children)
            if (stops >= 2 && !child.stopped) child.stopped = kill(child.pid, SIGTERM) == 0;
        if (station.Finished() && children.empty()) break;

        std::vector<pollfd> fds = {{stopPipe[0], POLLIN, 0}};
        bool watching = station.TakesMore() || !children.empty();
        if (watching && monitor.WaitDescriptor() >= 0)
            fds.push_back({monitor.WaitDescriptor(), POLLIN, 0});
        size_t firstChild = fds.size();
        std::vector<std::string> ports;
        for (const auto& [port, child] : children) {
            fds.push_back({child.fd, POLLIN, 0});
            ports.push_back(port);
        }
        int limit = monitor.WaitDescriptor() >= 0 ? -1 : monitor.PollIntervalMs();
        if (poll(fds.data(), fds.size(), limit) < 0 && errno != EINTR) break;
        if (fds[0].revents) Drain(stopPipe[0]);
        if (watching) OnMonitorEvents(station, monitor);
        for (size_t i = firstChild; i < fds.size(); ++i) {
            if (!fds[i].revents || ReadChild(station, ports[i - firstChild], fds[i].fd)) continue;
            Running child = children[ports[i - firstChild]];
            close(child.fd);
            children.erase(ports[i - firstChild]);
            Reap(station, ports[i - firstChild], child.pid);
        }
    }
    return station.Finish();
}

intptr_t OpenRecordFile(const std::string& path, std::string* why) {
    // Non-blocking for the open only: a FIFO in its place must not hold the station.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = fd < 0 ? std::strerror(errno) : "not a regular file";
        if (fd >= 0) close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // A line cut short by a power cut is ended, so that the next one starts on its own.
    char last = '\n';
    if (st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') {
        std::string ignored;
        AppendRecordBytes(fd, "\n", &ignored);
    }
    return fd;
}

bool AppendRecordBytes(intptr_t file, const std::string& bytes, std::string* why) {
    int fd = static_cast<int>(file);
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *why = std::strerror(errno);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // On the disk before the next printer: a power cut loses at most the line being written.
    while (fsync(fd) != 0) {
        if (errno == EINTR) continue;
        *why = std::strerror(errno);
        return false;
    }
    return true;
}

void CloseRecordFile(intptr_t file) {
    close(static_cast<int>(file));
}

std::string StationHostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

struct tm UtcCalendarTime(time_t seconds) {
    struct tm utc {};
    gmtime_r(&seconds, &utc);
    return utc;
}
