// The station's loop on Windows. Anonymous pipes cannot be waited on together, so a thread
// reads each child and hands its output to the loop, which wakes for that, for a stop
// request, or at the monitor's poll interval.
#include <windows.h>

#include <atomic>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

#include "station.h"

namespace {

// Shared with the console handler, which runs on a thread of its own: it counts the request and
// signals `wake`, and the loop does the rest.
std::atomic<int> stopCount{0};
HANDLE wake = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    stopCount.fetch_add(1);
    SetEvent(wake);
    return TRUE;
}

// Filled by the reader threads and emptied by Deliver; `lock` guards both lists.
struct Inbox {
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> output;  // port, bytes
    std::vector<std::pair<std::string, DWORD>> ended;         // port, exit code
};

// One child on a port. The loop owns `process` and closes it in Deliver once `reader` is joined.
struct Running {
    HANDLE process = nullptr;
    std::thread reader;
    bool stopped = false;  // told to stop its run
};

// Thread body for one child, which owns `output` and closes it. `port` is a copy because the
// BridgeInfo it came from is gone while the thread still runs. The end is queued after the last
// bytes, so the loop cannot see an end before the output that led to it.
void ReadChild(std::string port, HANDLE output, HANDLE process, Inbox* inbox) {
    char buffer[4096];
    DWORD n = 0;
    // ReadFile blocks until bytes come, and fails once the pipe's write end is closed and the pipe
    // is drained.
    while (ReadFile(output, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        std::lock_guard<std::mutex> hold(inbox->lock);
        inbox->output.push_back({port, std::string(buffer, n)});
        SetEvent(wake);
    }
    CloseHandle(output);
    DWORD code = 0;
    // A child can close its output before it exits; without this wait the code read could be
    // STILL_ACTIVE.
    WaitForSingleObject(process, INFINITE);
    GetExitCodeProcess(process, &code);
    std::lock_guard<std::mutex> hold(inbox->lock);
    inbox->ended.push_back({port, code});
    SetEvent(wake);
}

// Swaps both lists out under the lock, so the readers can go on queueing while the station works.
// Output is delivered before ends, so a run's last bytes reach the station before OnEnded.
void Deliver(Station& station, Inbox& inbox, std::map<std::string, Running>& children) {
    std::vector<std::pair<std::string, std::string>> output;
    std::vector<std::pair<std::string, DWORD>> ended;
    {
        std::lock_guard<std::mutex> hold(inbox.lock);
        output.swap(inbox.output);
        ended.swap(inbox.ended);
    }
    for (const auto& [port, bytes] : output) station.OnOutput(port, bytes.data(), bytes.size());
    // An exit code of 0xC0000005 is reported as status -1 with "crashed (exception 3221225477)"; a
    // plain 3 is passed as 3 with no text.
    for (const auto& [port, code] : ended) {
        auto child = children.find(port);
        if (child != children.end()) {
            // The reader has queued its last entry, so this wait is short. Erasing the entry with
            // the thread still joinable would terminate the program.
            child->second.reader.join();
            CloseHandle(child->second.process);
            children.erase(child);
        }
        // Exit codes from 0xC0000000 up are exceptions that ended it.
        if (code >= 0xC0000000u)
            station.OnEnded(port, -1, "crashed (exception " + std::to_string(code) + ")");
        else
            station.OnEnded(port, static_cast<int>(code), "");
    }
}

}  // namespace

int RunStationLoop(Station& station, BridgeMonitor& monitor) {
    // Created before the handler is installed, since the handler signals it. The event resets
    // itself on a wait and stays set until then, so a signal that comes while the loop is busy is
    // not lost.
    wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    Inbox inbox;
    std::map<std::string, Running> children;
    int stopsSeen = 0;
    for (;;) {
        // Read once per pass, so the station and the Ctrl-Break step below act on the same count.
        // Two quick requests may arrive as a single call with 2.
        int stops = stopCount.load();
        if (stops != stopsSeen) {
            stopsSeen = stops;
            station.OnStopRequest(stops);
        }
        for (const BridgeInfo& bridge : station.TakeStarts()) {
            ChildRun child = StartChildRun(station.ChildOptions(), bridge.port);
            bool started = child.process != -1;
            if (started) {
                HANDLE process = reinterpret_cast<HANDLE>(child.process);
                // The port's earlier entry must be gone by now: assigning over a thread that is
                // still joinable terminates the program.
                Running& running = children[bridge.port];
                running.process = process;
                running.reader = std::thread(ReadChild, bridge.port,
                                             reinterpret_cast<HANDLE>(child.output), process, &inbox);
            }
            // Called for a failed start too, with false; no entry is made in `children` then.
            station.OnStarted(bridge.port, started);
        }
        // The second request ends the runs at their next frame: each child is a process
        // group of its own and takes Ctrl-Break as its stop request.
        for (auto& [port, child] : children)
            if (stops >= 2 && !child.stopped)
                child.stopped =
                    GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, GetProcessId(child.process)) != 0;
        // Waiting for `children` to empty means the readers are joined before `inbox`, which they
        // point to, is destroyed.
        if (station.Finished() && children.empty()) break;
        // Several signals may merge into one wake-up, which is harmless as Deliver takes all that
        // is queued. A timeout leads on to the monitor's events as well.
        WaitForSingleObject(wake, static_cast<DWORD>(monitor.PollIntervalMs()));
        Deliver(station, inbox, children);
        if (station.TakesMore() || !children.empty())
            for (const BridgeEvent& event : monitor.TakeEvents())
                event.kind == BridgeEvent::kArrived ? station.OnArrived(event.bridge)
                                                    : station.OnGone(event.bridge);
    }
    return station.Finish();
}

// Returns the handle as a number, or -1 with the reason in `why`. A missing file is created.
// Sharing is for reading only, so others cannot open the file for writing while this handle is
// open.
intptr_t OpenRecordFile(const std::string& path, std::string* why) {
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA | GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE || GetFileType(file) != FILE_TYPE_DISK) {
        *why = file == INVALID_HANDLE_VALUE ? "cannot be opened (error " +
                                                  std::to_string(GetLastError()) + ")"
                                            : "not a regular file";
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        return -1;
    }
    // A line cut short by a power cut is ended, so that the next one starts on its own.
    LARGE_INTEGER size{};
    // Starts as a line end, so an empty file or a failed read adds nothing.
    char last = '\n';
    DWORD n = 0;
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        OVERLAPPED at{};
        // The 64-bit position of the last byte goes in as two halves: position 4294967296 is
        // Offset 0 and OffsetHigh 1.
        at.Offset = static_cast<DWORD>((size.QuadPart - 1) & 0xFFFFFFFF);
        at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
        if (ReadFile(file, &last, 1, &n, &at) && n == 1 && last != '\n') {
            std::string ignored;
            AppendRecordBytes(reinterpret_cast<intptr_t>(file), "\n", &ignored);
        }
    }
    return reinterpret_cast<intptr_t>(file);
}

// True means the bytes were flushed, not just handed to the system's cache. After false, part of
// them may still be in the file.
bool AppendRecordBytes(intptr_t file, const std::string& bytes, std::string* why) {
    HANDLE handle = reinterpret_cast<HANDLE>(file);
    DWORD written = 0;
    // FILE_APPEND_DATA without write access: every write goes to the end.
    if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size() || !FlushFileBuffers(handle)) {
        *why = "write failed (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    return true;
}

void CloseRecordFile(intptr_t file) {
    CloseHandle(reinterpret_cast<HANDLE>(file));
}

std::string StationHostName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // Goes in as the buffer's size and comes back as the name's length without the terminating
    // zero.
    DWORD size = sizeof name;
    return GetComputerNameA(name, &size) ? std::string(name, size) : std::string();
}

struct tm UtcCalendarTime(time_t seconds) {
    struct tm utc {};
    gmtime_s(&utc, &seconds);
    return utc;
}
