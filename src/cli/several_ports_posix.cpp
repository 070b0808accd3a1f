// Several printers at once. The engine keeps one run per process, so each port runs in
// a child veldrane-flash of its own that reports over a pipe in JSON lines; a child's
// failure (or crash) never touches the others.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "exit_codes.h"
#include "program_options.h"
#include "progress_display.h"

namespace {

using Json = nlohmann::ordered_json;

struct PortRun {
    std::string port;
    pid_t pid = -1;
    int fd = -1;  // the child's stdout; -1 once it is closed
    std::string pending;
    int percent = 0;
    std::string step;     // its last step message
    int plainTenth = -1;  // the write phase's tenth last printed as a plain line
    Json last;            // its outcome object; null when it ended without one
    int exitStatus = -1;
    std::string ended;  // why it ended without an outcome
};

std::vector<std::string> ChildArguments(const ProgramOptions& options, const std::string& port) {
    std::vector<std::string> args = {"veldrane-flash", "program", "--json",
                                     "--port-log",     "--port",  port};
    if (!options.programFolder.empty())
        args.insert(args.end(), {"--program-folder", options.programFolder});
    if (options.bootMode)
        args.insert(args.end(), {"--boot-mode", "--micro-kernel", options.microKernel});
    args.push_back("--");
    args.push_back(options.package);
    return args;
}

bool Start(const ProgramOptions& options, PortRun& run) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    std::vector<std::string> args = ChildArguments(options, run.port);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    run.pid = fork();
    if (run.pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(fds[1], STDOUT_FILENO);
        dup2(null, STDERR_FILENO);  // everything it says comes in its JSON lines
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (run.pid < 0) {
        close(fds[0]);
        return false;
    }
    run.fd = fds[0];
    return true;
}

class SeveralPortsView {
  public:
    SeveralPortsView(std::vector<PortRun>& runs, bool json, bool terminal)
        : m_runs(runs), m_json(json), m_terminal(terminal) {
        for (const PortRun& r : runs) m_width = std::max(m_width, r.port.size());
    }

    void OnObject(PortRun& run, Json object) {
        if (object.contains("outcome")) {
            run.last = object;
            run.step = object.value("exitStatus", -1) == kExitSuccess
                           ? "done"
                           : "FAILED: " + object.value("error", object.value("message", ""));
        } else {
            run.percent = object.value("percent", run.percent);
            int level = object.value("level", 0);
            std::string text = object.value("text", "");
            if (level <= 1) {
                if (!m_json && !m_terminal) PrintPlain(run, level, text);
                run.step = text;
            }
        }
        if (m_json) {
            object["port"] = run.port;
            std::puts(object.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
            std::fflush(stdout);
        }
        if (m_terminal && !m_json) Redraw(false);
    }

    void Redraw(bool force) {
        auto now = std::chrono::steady_clock::now();
        if (!force && now - m_drawnAt < std::chrono::milliseconds(100)) return;
        m_drawnAt = now;
        if (m_drawn) std::fprintf(stderr, "\033[%zuA", m_runs.size());
        for (const PortRun& r : m_runs) {
            constexpr int kWidth = 20;
            std::string bar(static_cast<size_t>(kWidth * r.percent / 100), '#');
            bar.resize(kWidth, '.');
            std::fprintf(stderr, "\r\033[K%-*s [%s] %3d %% %.60s\n", static_cast<int>(m_width),
                         r.port.c_str(), bar.c_str(), r.percent, r.step.c_str());
        }
        std::fflush(stderr);
        m_drawn = true;
    }

  private:
    static void PrintPlain(PortRun& run, int level, const std::string& text) {
        if (!IsWriteMessage(text.c_str())) {
            std::fprintf(stderr, "%s: %s%s\n", run.port.c_str(), level == 0 ? "error: " : "",
                         text.c_str());
            return;
        }
        // The blocks' own lines would drown the others; a line at every tenth instead.
        if (run.percent / 10 == run.plainTenth) return;
        run.plainTenth = run.percent / 10;
        std::fprintf(stderr, "%s: Writing %d %%\n", run.port.c_str(), run.percent);
    }

    std::vector<PortRun>& m_runs;
    bool m_json, m_terminal;
    size_t m_width = 4;
    bool m_drawn = false;
    std::chrono::steady_clock::time_point m_drawnAt{};
};

void ReadAvailable(PortRun& run, SeveralPortsView& view) {
    char buffer[4096];
    ssize_t n = read(run.fd, buffer, sizeof buffer);
    if (n <= 0) {
        close(run.fd);
        run.fd = -1;
        return;
    }
    run.pending.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = run.pending.find('\n')) != std::string::npos;) {
        Json object = Json::parse(run.pending.substr(0, end), nullptr, false);
        run.pending.erase(0, end + 1);
        if (object.is_object()) view.OnObject(run, std::move(object));
    }
}

void ServeUntilAllEnd(std::vector<PortRun>& runs, SeveralPortsView& view) {
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<PortRun*> owners;
        for (PortRun& r : runs)
            if (r.fd >= 0) {
                fds.push_back({r.fd, POLLIN, 0});
                owners.push_back(&r);
            }
        if (fds.empty()) return;
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        for (size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents) ReadAvailable(*owners[i], view);
    }
}

void Reap(PortRun& run) {
    int status = 0;
    if (run.pid <= 0 || waitpid(run.pid, &status, 0) != run.pid) return;
    if (WIFEXITED(status)) {
        run.exitStatus = WEXITSTATUS(status);
        if (run.last.is_null())
            run.ended = "ended without an outcome (exit " + std::to_string(run.exitStatus) + ")";
    } else if (WIFSIGNALED(status)) {
        run.ended = "killed by signal " + std::to_string(WTERMSIG(status));
    }
}

bool Succeeded(const PortRun& run) {
    return run.exitStatus == kExitSuccess && run.last.is_object() &&
           run.last.value("exitStatus", -1) == kExitSuccess;
}

std::string ErrorOf(const PortRun& run) {
    if (!run.ended.empty()) return run.ended;
    if (!run.last.is_object() || Succeeded(run)) return "";
    std::string text = run.last.value("error", run.last.value("message", ""));
    if (run.last.contains("portDiagnosis")) text += " - " + run.last.value("portDiagnosis", "");
    return text;
}

void PrintSummary(const std::vector<PortRun>& runs) {
    size_t width = 4;
    for (const PortRun& r : runs) width = std::max(width, r.port.size());
    std::printf("%-*s  %-7s  %s\n", static_cast<int>(width), "PORT", "RESULT", "LOG / ERROR");
    int failed = 0;
    for (const PortRun& r : runs) {
        bool ok = Succeeded(r);
        failed += ok ? 0 : 1;
        std::string log = r.last.is_object() && r.last.value("log", Json()).is_string()
                              ? r.last["log"].get<std::string>()
                              : "(not logged)";
        std::printf("%-*s  %-7s  %s\n", static_cast<int>(width), r.port.c_str(),
                    ok ? "ok" : "FAILED", log.c_str());
        if (!ok)
            std::printf("%-*s  %-7s  %s\n", static_cast<int>(width), "", "", ErrorOf(r).c_str());
    }
    std::printf("%zu of %zu printers programmed%s\n", runs.size() - static_cast<size_t>(failed),
                runs.size(), failed ? "; see the failed ports above" : ".");
}

void PrintJsonSummary(const std::vector<PortRun>& runs, int exitStatus) {
    Json ports = Json::array();
    for (const PortRun& r : runs) {
        Json entry = {{"port", r.port}, {"success", Succeeded(r)}, {"exitStatus", r.exitStatus}};
        if (r.last.is_object()) entry["log"] = r.last.value("log", Json());
        if (!Succeeded(r)) entry["error"] = ErrorOf(r);
        ports.push_back(entry);
    }
    Json last = {{"outcome", exitStatus == kExitSuccess ? "success" : "runFailed"},
                 {"exitStatus", exitStatus},
                 {"ports", ports}};
    std::puts(last.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
}

}  // namespace

int RunSeveralPorts(const ProgramOptions& options, const std::vector<std::string>& ports) {
    std::vector<PortRun> runs;
    for (const std::string& port : ports) {
        runs.emplace_back();
        runs.back().port = port;
    }
    bool terminal = isatty(STDERR_FILENO) == 1;
    SeveralPortsView view(runs, options.json, terminal);
    for (PortRun& run : runs)
        if (!Start(options, run)) run.ended = "could not be started";
    if (terminal && !options.json) view.Redraw(true);
    ServeUntilAllEnd(runs, view);
    for (PortRun& run : runs) Reap(run);
    if (terminal && !options.json) view.Redraw(true);

    bool allOk = true;
    for (const PortRun& run : runs) allOk = allOk && Succeeded(run);
    int exitStatus = allOk ? kExitSuccess : kExitRunFailed;
    options.json ? PrintJsonSummary(runs, exitStatus) : PrintSummary(runs);
    return exitStatus;
}
