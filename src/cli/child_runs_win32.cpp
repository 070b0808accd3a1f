// The children on Windows. Anonymous pipes cannot be waited on together, so a thread
// reads each child and hands its output and its end to an inbox, in the order they
// came; the wait is on the inbox's event and the stop wake-up. The children are held by
// a job that kills them when the parent ends, however it ends.
#include <windows.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "child_runs.h"
#include "stop_requests.h"
#include "wide_text_win32.h"

namespace {

// What the readers have seen and the loop not yet taken. Shared with the readers, which
// outlive a ChildRuns that is left while children still run.
struct Inbox {
    std::mutex lock;
    std::vector<ChildEvent> events;
    HANDLE wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);

    Inbox() = default;
    Inbox(const Inbox&) = delete;
    Inbox& operator=(const Inbox&) = delete;
    ~Inbox() {
        if (wake) CloseHandle(wake);
    }

    void Put(ChildEvent event) {
        std::lock_guard<std::mutex> hold(lock);
        events.push_back(std::move(event));
        SetEvent(wake);
    }

    std::vector<ChildEvent> Take() {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<ChildEvent> taken;
        taken.swap(events);
        return taken;
    }
};

struct Child {
    HANDLE process = nullptr;
    HANDLE confirm = nullptr;  // its stdin's write end; null once confirmed
    std::thread reader;
};

void CloseIfOpen(HANDLE& handle) {
    if (handle) CloseHandle(handle);
    handle = nullptr;
}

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

// A job that kills what it holds when its last handle closes, and only the parent holds
// one: the children die with the parent.
HANDLE ChildrenJob() {
    static HANDLE job = [] {
        HANDLE created = CreateJobObjectA(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (created && !SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits,
                                                sizeof limits)) {
            CloseHandle(created);
            created = nullptr;
        }
        return created;
    }();
    return job;
}

// A pipe of which only `childEnd` (the read or the write end) goes over to the child.
bool ChildPipe(HANDLE& childEnd, HANDLE& ourEnd, bool childReads) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
    childEnd = childReads ? readEnd : writeEnd;
    ourEnd = childReads ? writeEnd : readEnd;
    SetHandleInformation(ourEnd, HANDLE_FLAG_INHERIT, 0);
    return true;
}

// The child suspended until it is in the job, so that not one of its instructions runs
// outside; in a process group of its own, so that only we pass stop requests on to it.
HANDLE Launch(const std::vector<std::string>& args, HANDLE input, HANDLE output) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE null =
        CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = null;  // everything it says comes in its JSON lines
    // Wide, so that a folder or package outside the code page reaches the child whole.
    std::wstring program = OwnProgram();
    std::wstring line = WideFromUtf8(CommandLine(args));
    PROCESS_INFORMATION started{};
    bool ok = !program.empty() && CreateProcessW(program.c_str(), line.data(), nullptr, nullptr,
                                                 TRUE, CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP,
                                                 nullptr, nullptr, &startup, &started);
    if (null != INVALID_HANDLE_VALUE) CloseHandle(null);
    if (!ok) return nullptr;
    if (ChildrenJob()) AssignProcessToJobObject(ChildrenJob(), started.hProcess);
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    return started.hProcess;
}

ChildEvent Ended(int id, HANDLE process) {
    ChildEvent event{ChildEvent::kEnded, id, {}, -1, "lost"};
    DWORD code = 0;
    if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process, &code))
        return event;
    // Exit codes from 0xC0000000 up are exceptions that ended it (an access violation).
    if (code >= 0xC0000000u) {
        char text[64];
        std::snprintf(text, sizeof text, "crashed (exception 0x%08lX)",
                      static_cast<unsigned long>(code));
        event.ended = text;
    } else {
        event.exitStatus = static_cast<int>(code);
        event.ended.clear();
    }
    return event;
}

// Owns `output` and `process` (its own copy of the child's handle): its end comes after
// everything it wrote.
void ReadChild(int id, HANDLE output, HANDLE process, std::shared_ptr<Inbox> inbox) {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(output, buffer, sizeof buffer, &n, nullptr) && n > 0)
        inbox->Put({ChildEvent::kOutput, id, std::string(buffer, n), -1, {}});
    CloseHandle(output);
    inbox->Put(Ended(id, process));
    CloseHandle(process);
}

HANDLE OwnCopy(HANDLE process) {
    HANDLE copy = nullptr;
    HANDLE self = GetCurrentProcess();
    return DuplicateHandle(self, process, self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS) ? copy
                                                                                        : nullptr;
}

}  // namespace

struct ChildRuns::Platform {
    std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
    std::map<int, Child> children;
};

ChildRuns::ChildRuns() : m(std::make_unique<Platform>()) {}

ChildRuns::~ChildRuns() {
    // The readers keep reading until their children end; the job ends those with us.
    for (auto& [id, child] : m->children) {
        child.reader.detach();
        CloseIfOpen(child.process);
        CloseIfOpen(child.confirm);
    }
}

bool ChildRuns::Start(int id, const std::vector<std::string>& args) {
    HANDLE output = nullptr, outputOurs = nullptr, input = nullptr, confirm = nullptr;
    if (!ChildPipe(output, outputOurs, false)) return false;
    if (!ChildPipe(input, confirm, true)) {
        CloseHandle(output), CloseHandle(outputOurs);
        return false;
    }
    HANDLE process = Launch(args, input, output);
    // Our copies of its ends go, so that its output ends when it does.
    CloseHandle(output);
    CloseHandle(input);
    HANDLE readerProcess = process ? OwnCopy(process) : nullptr;
    if (!readerProcess) {
        CloseHandle(outputOurs), CloseHandle(confirm);
        // Reported as not started, so it must not run on unseen.
        if (process) TerminateProcess(process, 1), CloseHandle(process);
        return false;
    }
    Child& child = m->children[id];
    child.process = process;
    child.confirm = confirm;
    child.reader = std::thread(ReadChild, id, outputOurs, readerProcess, m->inbox);
    return true;
}

void ChildRuns::Stop(int id) {
    auto found = m->children.find(id);
    // Its handle is held until its end is taken, so its id is not another process's.
    if (found != m->children.end())
        PassStopRequestOn(reinterpret_cast<intptr_t>(found->second.process));
}

void ChildRuns::Confirm(int id) {
    auto found = m->children.find(id);
    if (found == m->children.end() || !found->second.confirm) return;
    char byte = 1;
    DWORD written = 0;
    WriteFile(found->second.confirm, &byte, 1, &written, nullptr);
    CloseIfOpen(found->second.confirm);
}

bool ChildRuns::Empty() const {
    return m->children.empty();
}

// `sourceWait` is never given here: the port source on Windows is polled, its interval
// coming as `timeoutMs`. Nor is a socket: the station has no database link on Windows.
std::vector<ChildEvent> ChildRuns::Wait(intptr_t, int timeoutMs, SocketWait*) {
    HANDLE stopWake = reinterpret_cast<HANDLE>(StopWakeHandle());
    HANDLE handles[2] = {m->inbox->wake, stopWake};
    DWORD count = stopWake ? 2 : 1;
    DWORD result = WaitForMultipleObjects(count, handles, FALSE,
                                          timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    // Both may have come: the wait names only the first.
    if (result == WAIT_OBJECT_0 + 1 ||
        (stopWake && WaitForSingleObject(stopWake, 0) == WAIT_OBJECT_0))
        ClearStopWake();
    std::vector<ChildEvent> events = m->inbox->Take();
    for (const ChildEvent& event : events) {
        if (event.kind != ChildEvent::kEnded) continue;
        auto found = m->children.find(event.id);
        if (found == m->children.end()) continue;
        found->second.reader.join();
        CloseIfOpen(found->second.process);
        CloseIfOpen(found->second.confirm);
        m->children.erase(found);
    }
    return events;
}
