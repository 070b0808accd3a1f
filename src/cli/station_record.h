// One printer's line in the station's record, built once for both writers: the station
// when the run ends, and the run itself when its station died during it.
#pragma once

#include <chrono>
#include <ctime>
#include <string>

#include "json_output.h"
#include "port_outcome.h"

struct RecordEnd {
    std::chrono::system_clock::time_point at;
    double durationSeconds = 0;
    bool unplugged = false;    // the bridge went away during the run
    bool stationLost = false;  // the station died during the run; the run wrote its line
};

// `facts` holds what the station knew when it took the printer (recordId, start, stationId, host,
// loaderVersion, port, serial, usbLocation, package, packageSha256, imageSha256, revision,
// bitRateAsked); the rest comes from the run.
JsonObject RecordLine(const JsonObject& facts, const PortRun& run, const RecordEnd& end);

// Writes the line of a run whose station is gone (its confirmation never came).
bool RecordWithoutStation(const std::string& record, const std::string& facts, const PortRun& run,
                          double durationSeconds, std::string* why);

// The last line of `port` in the record that ended at `since` or later; {} when none.
JsonObject LastLineOf(const std::string& record, const std::string& port, const std::string& since);

// A random UUID ("3f2b…-4…"), the line's own name in the record and in the database.
std::string NewRecordId();

// "2026-12-16T15:45:02.113Z"
std::string UtcTimestamp(std::chrono::system_clock::time_point at);

// Per platform: the host's name, whether a process is still there, and the C library's two
// spellings of UTC and of local time.
std::string HostName();
bool ProcessExists(int pid);
struct tm UtcCalendarTime(time_t seconds);
struct tm LocalCalendarTime(time_t seconds);
