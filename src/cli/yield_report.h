// The day's yield, tallied from the station's record lines: printers seen (distinct
// serial numbers), how many were programmed the first time and in the end, the failures
// by error code and step, and the median and slowest run, per day, shift, package and
// station. The same rules as the station's own tally.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "json_output.h"

struct FailureCount {
    std::string errorCode, failedStep;  // "" where the line has none
    int runs = 0;
};

struct YieldGroup {
    std::string day;      // local date, "2026-12-16": the day its shift began
    std::string shift;    // the shift's start, "22:00"; "" without shifts
    std::string package;  // the package's file name
    std::string station;  // stationId
    int printers = 0, programmedFirstTime = 0, programmed = 0, failed = 0, interrupted = 0,
        runs = 0;
    double medianSeconds = 0, slowestSeconds = 0;
    std::vector<FailureCount> failures;  // most runs first
};

class YieldReport {
  public:
    // `shiftStarts`: minutes after local midnight at which a shift begins; a run before the
    // first belongs to the previous day's last shift.
    explicit YieldReport(std::vector<int> shiftStarts);

    // One record line; false (and not counted) for one that is no run's line.
    bool Add(const std::string& text);
    std::vector<YieldGroup> Groups() const;
    int Lines() const { return m_lines; }
    int Skipped() const { return m_skipped; }

  private:
    using Key = std::tuple<std::string, std::string, std::string, std::string>;
    struct PrinterRuns {
        bool firstSucceeded = false;
        std::string lastOutcome;
    };
    struct Runs {
        std::map<std::string, PrinterRuns> printers;  // by serial number
        int count = 0;
        std::vector<double> seconds;
        std::map<std::pair<std::string, std::string>, int> failures;
    };
    Key KeyOf(const JsonObject& line) const;

    std::vector<int> m_shiftStarts;
    std::map<Key, Runs> m_groups;
    int m_lines = 0, m_skipped = 0;
};

// "06:00" as minutes after midnight; -1 when it is no time of day.
int ShiftStartMinutes(const std::string& text);
