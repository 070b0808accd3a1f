// Several printers at once. The engine keeps one run per process, so each port runs in
// a child veldrane-flash of its own that reports over a pipe in JSON lines; a child's
// failure (or crash) never touches the others.
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine.h"
#include "several_ports.h"
#include "terminal.h"

namespace {

struct Child {
    pid_t pid = -1;
    int fd = -1;  // its stdout; -1 once it is closed
};

std::string OwnPath() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    std::string own(path, static_cast<size_t>(n));
    return access(own.c_str(), X_OK) == 0 ? own : std::string();  // replaced by an update
}

Child Start(const ProgramOptions& options, const std::string& port) {
    std::string ownPath = OwnPath();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    std::vector<std::string> args = ChildArguments(options, port);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Child child;
    child.pid = fork();
    if (child.pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(fds[1], STDOUT_FILENO);
        dup2(null, STDERR_FILENO);  // everything it says comes in its JSON lines
        // By its own path where it still has one: a child started as /proc/self/exe is
        // named "exe" wherever processes are listed.
        if (!ownPath.empty()) execv(ownPath.c_str(), argv.data());
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (child.pid < 0) {
        close(fds[0]);
        return {};
    }
    child.fd = fds[0];
    return child;
}

void ReadAvailable(Child& child, PortRun& run, SeveralPortsView& view) {
    char buffer[4096];
    ssize_t n = read(child.fd, buffer, sizeof buffer);
    if (n <= 0) {
        close(child.fd);
        child.fd = -1;
        return;
    }
    view.OnOutput(run, buffer, static_cast<size_t>(n));
}

// A stop request for the parent (a supervisor's SIGTERM) is one for every child; each
// ends its run at a frame boundary and still reports. A Ctrl-C reached them already.
void PassOnInterruption(const std::vector<Child>& children, bool& passed) {
    if (passed || !RunInterruptionRequested()) return;
    passed = true;
    // Not yet reaped, so no pid here can belong to another process.
    for (const Child& child : children)
        if (child.pid > 0) kill(child.pid, SIGTERM);
}

void ServeUntilAllEnd(std::vector<Child>& children, std::vector<PortRun>& runs,
                      SeveralPortsView& view) {
    bool passed = false;
    for (;;) {
        PassOnInterruption(children, passed);
        std::vector<pollfd> fds;
        std::vector<size_t> owners;
        for (size_t i = 0; i < children.size(); ++i)
            if (children[i].fd >= 0) {
                fds.push_back({children[i].fd, POLLIN, 0});
                owners.push_back(i);
            }
        if (fds.empty()) return;
        // Bounded, so that a signal between the look at the flag and the wait is seen.
        if (poll(fds.data(), fds.size(), 100) <= 0) continue;
        for (size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents) ReadAvailable(children[owners[i]], runs[owners[i]], view);
    }
}

void Reap(const Child& child, PortRun& run) {
    int status = 0;
    if (child.pid <= 0 || waitpid(child.pid, &status, 0) != child.pid) return;
    if (WIFEXITED(status))
        NoteExit(run, WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        run.ended = "killed by signal " + std::to_string(WTERMSIG(status));
}

}  // namespace

int RunSeveralPorts(const ProgramOptions& options, const std::vector<std::string>& ports) {
    std::vector<PortRun> runs = PortRuns(ports);
    SeveralPortsView view(runs, options.json, StderrIsTerminal(), options.quiet);
    std::vector<Child> children;
    for (PortRun& run : runs) {
        children.push_back(Start(options, run.port));
        if (children.back().pid < 0) run.ended = "could not be started";
    }
    view.Redraw(true);
    ServeUntilAllEnd(children, runs, view);
    for (size_t i = 0; i < runs.size(); ++i) Reap(children[i], runs[i]);
    view.Redraw(true);
    return FinishSeveralPorts(runs, options);
}
