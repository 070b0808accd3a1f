// Real processes for end-to-end tests: run one to its end, or keep one serving.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

struct ProcessResult {
    int exitCode = -1;  // -1: killed, or did not end in time
    std::string out, err;
};

namespace child_process_detail {

inline pid_t Spawn(const std::vector<std::string>& argv, int outFd, int errFd) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (outFd >= 0) dup2(outFd, STDOUT_FILENO);
    if (errFd >= 0) dup2(errFd, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

// The exit status, or -1 after killing a child that outlived `limit`.
inline int WaitBounded(pid_t pid, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace child_process_detail

// `text` without the time stamps that start plain lines ("2026-12-19T20:01:02.345Z ").
inline std::string WithoutLineStamps(const std::string& text) {
    static const std::regex stamp(R"((^|\n)\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )");
    return std::regex_replace(text, stamp, "$1");
}

// True when every line of `text` starts with such a stamp (and there is a line).
inline bool EveryLineStamped(const std::string& text) {
    static const std::regex stamped(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \S.*$)");
    std::string line;
    size_t lines = 0;
    for (size_t at = 0; at < text.size(); at += line.size() + 1, ++lines) {
        line = text.substr(at, text.find('\n', at) - at);
        if (!std::regex_match(line, stamped)) return false;
    }
    return lines > 0;
}

// Runs a program to its end (at most `limit`), with its output in files of `dir`.
inline ProcessResult RunProcess(const std::vector<std::string>& argv, const TempDir& dir,
                                std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::string outPath = dir.Path("stdout.txt"), errPath = dir.Path("stderr.txt");
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t pid = child_process_detail::Spawn(argv, out, err);
    close(out);
    close(err);
    ProcessResult result;
    result.exitCode = child_process_detail::WaitBounded(pid, limit);
    result.out = TempDir::Read(outPath);
    result.err = TempDir::Read(errPath);
    return result;
}

// A program that prints one line when ready (the simulated target's pty path) and
// serves until it is stopped with SIGTERM.
class ServingProcess {
  public:
    explicit ServingProcess(const std::vector<std::string>& argv) {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
        m_pid = child_process_detail::Spawn(argv, pipeFds[1], -1);
        close(pipeFds[1]);
        m_firstLine = ReadLine(pipeFds[0], std::chrono::seconds(10));
        close(pipeFds[0]);
    }
    ~ServingProcess() { Stop(); }

    const std::string& FirstLine() const { return m_firstLine; }

    // Stops it and returns its exit status.
    int Stop() {
        if (m_pid <= 0) return m_status;
        kill(m_pid, SIGTERM);
        m_status = child_process_detail::WaitBounded(m_pid, std::chrono::seconds(10));
        m_pid = -1;
        return m_status;
    }

  private:
    static std::string ReadLine(int fd, std::chrono::seconds limit) {
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + limit;
        char c;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            if (read(fd, &c, 1) != 1 || c == '\n') break;
            line += c;
        }
        return line;
    }

    pid_t m_pid = -1;
    int m_status = -1;
    std::string m_firstLine;
};
