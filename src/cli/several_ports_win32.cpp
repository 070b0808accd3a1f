// Several printers at once. The engine keeps one run per process, so each port runs in
// a child veldrane-flash.exe of its own that reports over a pipe in JSON lines; a
// child's failure (or crash) never touches the others. Anonymous pipes cannot be
// waited on together, so one thread reads each child and the view takes turns.
#include <windows.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "several_ports.h"
#include "terminal.h"
#include "wide_text_win32.h"

namespace {

struct Child {
    HANDLE process = nullptr;
    HANDLE output = nullptr;  // the read end of its stdout
};

// One argument quoted as the C runtime splits a command line again.
std::string Quoted(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');  // before the closing quote
    return quoted + "\"";
}

std::string CommandLine(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& a : args) line += (line.empty() ? "" : " ") + Quoted(a);
    return line;
}

std::wstring OwnProgram() {
    std::vector<wchar_t> path(32768);
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    return n == 0 || n >= path.size() ? std::wstring() : std::wstring(path.data(), n);
}

// The children die with the parent, however it ends: a job that kills what it holds
// when its last handle closes, and only the parent holds one.
HANDLE ChildrenJob() {
    static HANDLE job = [] {
        HANDLE created = CreateJobObjectA(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (created && !SetInformationJobObject(created, JobObjectExtendedLimitInformation,
                                                &limits, sizeof limits)) {
            CloseHandle(created);
            created = nullptr;
        }
        return created;
    }();
    return job;
}

Child Start(const ProgramOptions& options, const std::string& port) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return {};
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);  // only the child's end goes over
    HANDLE null =
        CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null;
    startup.hStdOutput = writeEnd;
    startup.hStdError = null;  // everything it says comes in its JSON lines
    // Wide, so that a folder or package outside the code page reaches the child whole.
    std::wstring program = OwnProgram();
    std::wstring line = WideFromUtf8(CommandLine(ChildArguments(options, port)));
    PROCESS_INFORMATION started{};
    // Suspended until it is in the job, so that not one of its instructions runs outside.
    bool ok = !program.empty() &&
              CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                             CREATE_SUSPENDED, nullptr, nullptr, &startup, &started);
    if (ok) {
        if (ChildrenJob()) AssignProcessToJobObject(ChildrenJob(), started.hProcess);
        ResumeThread(started.hThread);
    }
    CloseHandle(writeEnd);
    if (null != INVALID_HANDLE_VALUE) CloseHandle(null);
    if (!ok) {
        CloseHandle(readEnd);
        return {};
    }
    CloseHandle(started.hThread);
    return {started.hProcess, readEnd};
}

void ReadUntilEnd(Child& child, PortRun& run, SeveralPortsView& view, std::mutex& viewLock) {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(child.output, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        std::lock_guard<std::mutex> hold(viewLock);
        view.OnOutput(run, buffer, n);
    }
    CloseHandle(child.output);
    child.output = nullptr;
}

void ServeUntilAllEnd(std::vector<Child>& children, std::vector<PortRun>& runs,
                      SeveralPortsView& view) {
    std::mutex viewLock;
    std::vector<std::thread> readers;
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i].output)
            readers.emplace_back(ReadUntilEnd, std::ref(children[i]), std::ref(runs[i]),
                                 std::ref(view), std::ref(viewLock));
    for (std::thread& reader : readers) reader.join();
}

void Reap(Child& child, PortRun& run) {
    if (!child.process) return;
    DWORD code = 0;
    if (WaitForSingleObject(child.process, INFINITE) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(child.process, &code)) {
        // Exit codes from 0xC0000000 up are exceptions that ended it (an access violation).
        if (code >= 0xC0000000u) {
            char text[64];
            std::snprintf(text, sizeof text, "crashed (exception 0x%08lX)",
                          static_cast<unsigned long>(code));
            run.ended = text;
        } else {
            NoteExit(run, static_cast<int>(code));
        }
    }
    CloseHandle(child.process);
    child.process = nullptr;
}

}  // namespace

int RunSeveralPorts(const ProgramOptions& options, const std::vector<std::string>& ports) {
    std::vector<PortRun> runs = PortRuns(ports);
    SeveralPortsView view(runs, options.json, StderrIsTerminal(), options.quiet);
    std::vector<Child> children;
    for (PortRun& run : runs) {
        children.push_back(Start(options, run.port));
        if (!children.back().process) run.ended = "could not be started";
    }
    view.Redraw(true);
    ServeUntilAllEnd(children, runs, view);
    for (size_t i = 0; i < runs.size(); ++i) Reap(children[i], runs[i]);
    view.Redraw(true);
    return FinishSeveralPorts(runs, options);
}
