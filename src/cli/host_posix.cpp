/*
 * Answers host, process and calendar queries with POSIX calls.
 */
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "station_record.h"

std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

bool ProcessExists(int pid) {
    // Signal 0 only probes, and EPERM still proves existence; a pid of 0 or below would address
    // groups.
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

struct tm UtcCalendarTime(time_t seconds) {
    struct tm utc {};
    gmtime_r(&seconds, &utc);
    return utc;
}

struct tm LocalCalendarTime(time_t seconds) {
    struct tm local {};
    localtime_r(&seconds, &local);
    return local;
}
