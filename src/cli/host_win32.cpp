/*
 * Answers host, process and calendar queries with Win32 calls and the C runtime.
 */
#include <windows.h>

#include <ctime>

#include "station_record.h"

std::string HostName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    return GetComputerNameA(name, &size) ? std::string(name, size) : std::string();
}

bool ProcessExists(int pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // Access denied means the process exists but may not be queried.
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    // An ended process can still be opened while someone holds a handle to it, so the exit code
    // decides.
    bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

struct tm UtcCalendarTime(time_t seconds) {
    struct tm utc {};
    gmtime_s(&utc, &seconds);
    return utc;
}

struct tm LocalCalendarTime(time_t seconds) {
    struct tm local {};
    localtime_s(&local, &seconds);
    return local;
}
