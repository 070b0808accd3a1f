#include <time.h>
#include <unistd.h>

#include "station_record.h"

std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

struct tm UtcCalendarTime(time_t seconds) {
    struct tm utc {};
    gmtime_r(&seconds, &utc);
    return utc;
}
