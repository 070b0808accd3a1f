// The children on POSIX: fork and exec with stop requests held, one poll() over every
// child's output, the stop wake-up, the port source and the database's socket.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "child_runs.h"
#include "stop_requests.h"

namespace {

struct Child {
    pid_t pid = -1;
    int output = -1;   // its stdout's read end
    int confirm = -1;  // its stdin's write end; -1 once confirmed
};

std::string OwnPath() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    std::string own(path, static_cast<size_t>(n));
    return access(own.c_str(), X_OK) == 0 ? own : std::string();  // replaced by an update
}

[[noreturn]] void BecomeChild(const std::string& ownPath, std::vector<char*>& argv, int output,
                              int confirm) {
    setpgid(0, 0);
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    dup2(confirm, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);  // everything it says comes in its JSON lines
    // By its own path where it still has one: a child started as /proc/self/exe is
    // named "exe" wherever processes are listed.
    if (!ownPath.empty()) execv(ownPath.c_str(), argv.data());
    execv("/proc/self/exe", argv.data());
    _exit(127);
}

void CloseIfOpen(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

ChildEvent Reaped(int id, pid_t pid) {
    ChildEvent event{ChildEvent::kEnded, id, {}, -1, "lost"};
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return event;
    if (WIFEXITED(status)) {
        event.exitStatus = WEXITSTATUS(status);
        event.ended.clear();
    } else if (WIFSIGNALED(status)) {
        event.ended = "killed by signal " + std::to_string(WTERMSIG(status));
    }
    return event;
}

}  // namespace

struct ChildRuns::Platform {
    std::map<int, Child> children;
};

ChildRuns::ChildRuns() : m(std::make_unique<Platform>()) {}

ChildRuns::~ChildRuns() {
    for (auto& [id, child] : m->children) {
        CloseIfOpen(child.output);
        CloseIfOpen(child.confirm);
    }
}

bool ChildRuns::Start(int id, const std::vector<std::string>& args) {
    std::string ownPath = OwnPath();
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    int output[2], confirm[2];
    if (pipe2(output, O_CLOEXEC) != 0) return false;
    if (pipe2(confirm, O_CLOEXEC) != 0) {
        close(output[0]), close(output[1]);
        return false;
    }
    HoldStopRequests();
    pid_t pid = fork();
    if (pid == 0) BecomeChild(ownPath, argv, output[1], confirm[0]);
    ReleaseStopRequests();
    close(output[1]);
    close(confirm[0]);
    if (pid < 0) {
        close(output[0]), close(confirm[1]);
        return false;
    }
    setpgid(pid, pid);  // whichever of the two runs first
    m->children[id] = {pid, output[0], confirm[1]};
    return true;
}

void ChildRuns::Stop(int id) {
    auto found = m->children.find(id);
    // Not yet reaped, so the pid cannot belong to another process.
    if (found != m->children.end()) PassStopRequestOn(found->second.pid);
}

void ChildRuns::Confirm(int id) {
    auto found = m->children.find(id);
    if (found == m->children.end() || found->second.confirm < 0) return;
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(found->second.confirm, &byte, 1);
    CloseIfOpen(found->second.confirm);
}

bool ChildRuns::Empty() const {
    return m->children.empty();
}

std::vector<ChildEvent> ChildRuns::Wait(intptr_t sourceWait, int timeoutMs, SocketWait* socket) {
    short socketEvents = socket && socket->forWriting ? POLLIN | POLLOUT : POLLIN;
    std::vector<pollfd> fds = {{static_cast<int>(StopWakeHandle()), POLLIN, 0},
                               {static_cast<int>(sourceWait), POLLIN, 0},
                               {static_cast<int>(socket ? socket->socket : -1), socketEvents, 0}};
    constexpr size_t kFirstChild = 3;
    if (socket) socket->ready = false;
    std::vector<int> ids;
    for (const auto& [id, child] : m->children) {
        fds.push_back({child.output, POLLIN, 0});
        ids.push_back(id);
    }
    std::vector<ChildEvent> events;
    if (poll(fds.data(), fds.size(), timeoutMs) <= 0) return events;
    if (fds[0].revents) ClearStopWake();
    if (socket) socket->ready = fds[2].revents != 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (!fds[kFirstChild + i].revents) continue;
        Child& child = m->children[ids[i]];
        char buffer[4096];
        ssize_t n = read(child.output, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
            events.push_back(
                {ChildEvent::kOutput, ids[i], std::string(buffer, static_cast<size_t>(n)), -1, ""});
            continue;
        }
        // Its output ended: it is ending.
        CloseIfOpen(child.output);
        CloseIfOpen(child.confirm);
        events.push_back(Reaped(ids[i], child.pid));
        m->children.erase(ids[i]);
    }
    return events;
}
