#include <windows.h>

#include <ctime>

#include "station_record.h"

std::string HostName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    return GetComputerNameA(name, &size) ? std::string(name, size) : std::string();
}

struct tm UtcCalendarTime(time_t seconds) {
    struct tm utc {};
    gmtime_s(&utc, &seconds);
    return utc;
}
