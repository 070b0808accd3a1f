/*
 * Turns record lines, one JSON text at a time, into yield figures per day, shift, package and
 * station. An accepted line is put into a group by its start time, package, station and the shift
 * table, and the group keeps running state: run count, durations, failure counts and, per printer,
 * the first and latest result. The summary figures are worked out from that state when the groups
 * are asked for. Lines must be added oldest first, since first and last mean the order of adding,
 * not the recorded time.
 */
#include "yield_report.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "station_record.h"

namespace {

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
long long DaysFromCivil(int year, int month, int day) {
    // Years are counted from March, so the leap day comes last and needs no special case.
    // 1970-01-01 becomes year 1969, era 4, year 369 of the era and day 306: 584388 + 135080 -
    // 719468 = 0.
    year -= month <= 2;
    long long era = (year >= 0 ? year : year - 399) / 400;
    long long yearOfEra = year - era * 400;
    long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// "2026-12-16T15:45:02.113Z" (the record's own form); false for anything else.
bool ParseUtc(const std::string& text, time_t* at) {
    int y, mo, d, h, mi, s;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6 ||
        text.back() != 'Z')
        return false;
    *at = static_cast<time_t>(DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s);
    return true;
}

std::string Date(const struct tm& local) {
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return text;
}

std::string TimeOfDay(int minutes) {
    char text[24];
    std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60, minutes % 60);
    return text;
}

std::string FileName(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TextOr(const JsonObject& line, const char* key) {
    auto found = line.find(key);
    return found != line.end() && found->is_string() ? found->get<std::string>() : "";
}

// Takes a copy because it sorts, leaving the group's durations as they were. An even count
// averages the middle two: 40, 50, 70, 90 gives 60.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int ShiftStartMinutes(const std::string& text) {
    int hours = -1, minutes = -1;
    char end = 0;
    // A third match by %c means trailing text, as in "06:3x", and fails; the length of 5 turns
    // away "6:00". "06:30" gives 390.
    if (std::sscanf(text.c_str(), "%2d:%2d%c", &hours, &minutes, &end) != 2 || text.size() != 5 ||
        hours > 23 || minutes > 59 || hours < 0 || minutes < 0)
        return -1;
    return hours * 60 + minutes;
}

YieldReport::YieldReport(std::vector<int> shiftStarts) : m_shiftStarts(std::move(shiftStarts)) {
    std::sort(m_shiftStarts.begin(), m_shiftStarts.end());
}

// The day is the one the run's shift began on, in the local time of this PC.
YieldReport::Key YieldReport::KeyOf(const JsonObject& line) const {
    time_t at = 0;
    std::string day, shift;
    if (ParseUtc(TextOr(line, "start"), &at)) {
        struct tm local = LocalCalendarTime(at);
        int minute = local.tm_hour * 60 + local.tm_min;
        if (!m_shiftStarts.empty()) {
            // Finds the first shift that starts later, so a run at the very start minute belongs
            // to the new shift. With starts 360, 840 and 1320, minute 360 stops at 840 and takes
            // 06:00; minute 300 stops at the beginning and takes 22:00 of the day before.
            auto after = std::upper_bound(m_shiftStarts.begin(), m_shiftStarts.end(), minute);
            if (after == m_shiftStarts.begin()) {
                local = LocalCalendarTime(at - 86400);
                after = m_shiftStarts.end();
            }
            shift = TimeOfDay(*std::prev(after));
        }
        day = Date(local);
    }
    // An unreadable start leaves day and shift empty; the line still counts, in a group that sorts
    // before the dated ones.
    return {day, shift, FileName(TextOr(line, "package")), TextOr(line, "stationId")};
}

bool YieldReport::Add(const std::string& text) {
    JsonObject line = JsonObject::parse(text, nullptr, false);
    // Malformed JSON parses to a value that is no object, without throwing; a missing outcome
    // falls back to an object, which is no string.
    if (!line.is_object() || !line.value("outcome", JsonObject()).is_string()) {
        ++m_skipped;
        return false;
    }
    ++m_lines;
    Runs& runs = m_groups[KeyOf(line)];
    ++runs.count;
    // The record keeps the run's own outcome ("runFailed", "noPort", ...); the tally, like
    // the station's, knows success, interruption and failure.
    std::string outcome = line["outcome"];
    if (outcome != "success" && outcome != "interrupted") outcome = "failed";
    // A printer without a serial number is a printer of its own.
    std::string serial = TextOr(line, "serial");
    if (serial.empty()) serial = "\x01line " + std::to_string(m_lines);
    // Inserts only on a printer's first line in this group, so a later success never changes
    // firstSucceeded, while lastOutcome is overwritten each time.
    auto [printer, first] =
        runs.printers.try_emplace(serial, PrinterRuns{outcome == "success", ""});
    printer->second.lastOutcome = outcome;
    if (line.value("durationSeconds", JsonObject()).is_number())
        runs.seconds.push_back(line["durationSeconds"].get<double>());
    if (outcome == "failed")
        ++runs.failures[{TextOr(line, "errorCode"), TextOr(line, "failedStep")}];
    return true;
}

std::vector<YieldGroup> YieldReport::Groups() const {
    std::vector<YieldGroup> groups;
    for (const auto& [key, runs] : m_groups) {
        YieldGroup g;
        std::tie(g.day, g.shift, g.package, g.station) = key;
        g.printers = static_cast<int>(runs.printers.size());
        for (const auto& [serial, printer] : runs.printers) {
            g.programmedFirstTime += printer.firstSucceeded;
            g.programmed += printer.lastOutcome == "success";
            g.failed += printer.lastOutcome == "failed";
            g.interrupted += printer.lastOutcome == "interrupted";
        }
        g.runs = runs.count;
        g.medianSeconds = Median(runs.seconds);
        g.slowestSeconds =
            runs.seconds.empty() ? 0 : *std::max_element(runs.seconds.begin(), runs.seconds.end());
        for (const auto& [what, count] : runs.failures)
            g.failures.push_back({what.first, what.second, count});
        // The map delivers failures ordered by code and step, and the stable sort keeps that order
        // among equal counts.
        std::stable_sort(
            g.failures.begin(), g.failures.end(),
            [](const FailureCount& a, const FailureCount& b) { return a.runs > b.runs; });
        groups.push_back(g);
    }
    return groups;
}
