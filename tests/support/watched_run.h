// A real veldrane-flash whose JSON lines a test reads as they come, to act at a chosen
// moment of its run (send a signal, start a second program, stop reading).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "child_process.h"

using Json = nlohmann::json;

// veldrane-flash in a process group of its own (as a shell runs a pipeline).
class WatchedRun {
  public:
    WatchedRun(const std::vector<std::string>& argv, const std::string& errPath) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        m_pid = fork();
        if (m_pid == 0) {
            setpgid(0, 0);
            dup2(fds[1], STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        setpgid(m_pid, m_pid);  // whichever of the two runs first
        close(fds[1]);
        close(err);
        m_out = fds[0];
    }
    ~WatchedRun() {
        if (m_out >= 0) close(m_out);
        if (m_pid > 0) child_process_detail::WaitBounded(m_pid, std::chrono::seconds(1));
    }

    // Reads lines until `seen` holds for one; false when the output ended first.
    template <typename Seen>
    bool ReadUntil(Seen seen, std::chrono::seconds limit = std::chrono::seconds(30)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
                Json line = Json::parse(m_pending.substr(0, end), nullptr, false);
                m_pending.erase(0, end + 1);
                lines.push_back(line);
                if (seen(line)) return true;
            }
            if (m_out < 0 || std::chrono::steady_clock::now() > deadline) return false;
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[4096];
            ssize_t n = read(m_out, buffer, sizeof buffer);
            if (n <= 0) {
                close(m_out);
                m_out = -1;
                continue;
            }
            m_pending.append(buffer, static_cast<size_t>(n));
        }
    }

    // Nobody reads any more, as after `| head`.
    void CloseOutput() {
        close(m_out);
        m_out = -1;
    }
    // The smallest pipe there is, so that a reader that does not read holds the run in its
    // writes (F_SETPIPE_SZ rounds up to a page).
    bool ShrinkPipe() { return m_out >= 0 && fcntl(m_out, F_SETPIPE_SZ, 4096) >= 0; }
    pid_t Pid() const { return m_pid; }
    // Never with a pid of 0 or -1: those would signal the test itself, or everything.
    void SignalProcess(int signal) const {
        if (m_pid > 0) kill(m_pid, signal);
    }
    void SignalGroup(int signal) const {
        if (m_pid > 0) kill(-m_pid, signal);
    }

    // Reads what is left and returns the exit status.
    int Finish() {
        ReadUntil([](const Json&) { return false; });
        int status = child_process_detail::WaitBounded(m_pid, std::chrono::seconds(30));
        m_pid = -1;
        return status;
    }

    std::vector<Json> lines;

  private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_pending;
};

