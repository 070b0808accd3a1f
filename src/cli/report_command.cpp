// veldrane-flash report: the day's yield from a station's record, or from the database
// where the records of every station meet; a table, JSON lines or CSV.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>

#include "commands.h"
#include "exit_codes.h"
#include "record_database.h"
#include "terminal_text.h"
#include "yield_report.h"

namespace {

struct ReportOptions {
    std::string record, database;
    std::vector<std::string> shiftStarts;
    bool json = false, csv = false;
};

std::string Fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

double Share(int part, int whole) {
    return whole ? static_cast<double>(part) / whole : 0;
}

JsonObject OrNull(const std::string& text) {
    return text.empty() ? JsonObject() : JsonObject(text);
}

JsonObject GroupObject(const YieldGroup& g) {
    JsonObject failures = JsonObject::array();
    for (const FailureCount& f : g.failures)
        failures.push_back({{"errorCode", OrNull(f.errorCode)},
                            {"failedStep", OrNull(f.failedStep)},
                            {"runs", f.runs}});
    return {{"day", OrNull(g.day)},
            {"shift", OrNull(g.shift)},
            {"package", OrNull(g.package)},
            {"station", OrNull(g.station)},
            {"printers", g.printers},
            {"programmedFirstTime", g.programmedFirstTime},
            {"programmed", g.programmed},
            {"failed", g.failed},
            {"interrupted", g.interrupted},
            {"runs", g.runs},
            {"firstPassYield", Share(g.programmedFirstTime, g.printers)},
            {"finalYield", Share(g.programmed, g.printers)},
            {"medianSeconds", g.medianSeconds},
            {"slowestSeconds", g.slowestSeconds},
            {"failures", failures}};
}

std::string Percent(int part, int whole) {
    return Fixed(100 * Share(part, whole), 1) + " %";
}

std::vector<std::string> GroupCells(const YieldGroup& g, bool shifts) {
    std::vector<std::string> cells = {g.day};
    if (shifts) cells.push_back(g.shift);
    for (const std::string& text :
         {g.package, g.station, std::to_string(g.printers),
          Percent(g.programmedFirstTime, g.printers), Percent(g.programmed, g.printers),
          std::to_string(g.failed), std::to_string(g.runs), Fixed(g.medianSeconds, 1) + " s",
          Fixed(g.slowestSeconds, 1) + " s"})
        cells.push_back(text);
    return cells;
}

// Columns padded to their widest cell; numbers to the right.
void PrintTable(const std::vector<std::vector<std::string>>& rows, size_t firstNumber) {
    std::vector<size_t> widths;
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c) {
            widths.resize(std::max(widths.size(), row.size()));
            widths[c] = std::max(widths[c], row[c].size());
        }
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            std::string pad(widths[c] - row[c].size(), ' ');
            line += (c ? "  " : "") + (c >= firstNumber ? pad + row[c] : row[c] + pad);
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::printf("%s\n", line.c_str());
    }
}

void PrintText(const std::vector<YieldGroup>& groups, bool shifts) {
    if (groups.empty()) {
        std::printf("no runs\n");
        return;
    }
    std::vector<std::string> head = {"day"};
    if (shifts) head.push_back("shift");
    for (const char* h : {"package", "station", "printers", "first pass", "final", "failed", "runs",
                          "median", "slowest"})
        head.push_back(h);
    std::vector<std::vector<std::string>> rows = {head}, failures;
    for (const YieldGroup& g : groups) {
        std::vector<std::string> cells = GroupCells(g, shifts);
        for (std::string& cell : cells) cell = VisibleLine(cell);  // texts from the record
        rows.push_back(cells);
        for (const FailureCount& f : g.failures) {
            std::vector<std::string> row(cells.begin(), cells.begin() + (shifts ? 4 : 3));
            row.push_back(VisibleLine(f.errorCode.empty() ? "-" : f.errorCode));
            row.push_back(VisibleLine(f.failedStep.empty() ? "-" : f.failedStep));
            row.push_back(std::to_string(f.runs) + (f.runs == 1 ? " run" : " runs"));
            failures.push_back(row);
        }
    }
    PrintTable(rows, shifts ? 4 : 3);
    if (failures.empty()) return;
    std::printf("\nfailures:\n");
    PrintTable(failures, failures.front().size() - 1);
}

std::string CsvCell(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

void PrintCsv(const std::vector<YieldGroup>& groups) {
    std::printf(
        "day,shift,package,station,printers,programmedFirstTime,programmed,failed,"
        "interrupted,runs,firstPassYield,finalYield,medianSeconds,slowestSeconds,"
        "failures\n");
    for (const YieldGroup& g : groups) {
        std::string failures;
        for (const FailureCount& f : g.failures)
            failures += (failures.empty() ? "" : ";") + f.errorCode + "/" + f.failedStep + "=" +
                        std::to_string(f.runs);
        std::string line;
        for (const std::string& cell :
             {g.day, g.shift, g.package, g.station, std::to_string(g.printers),
              std::to_string(g.programmedFirstTime), std::to_string(g.programmed),
              std::to_string(g.failed), std::to_string(g.interrupted), std::to_string(g.runs),
              Fixed(Share(g.programmedFirstTime, g.printers), 4),
              Fixed(Share(g.programmed, g.printers), 4), Fixed(g.medianSeconds, 3),
              Fixed(g.slowestSeconds, 3), failures})
            line += (line.empty() ? "" : ",") + CsvCell(cell);
        std::printf("%s\n", line.c_str());
    }
}

bool ReadLines(const ReportOptions& options, std::vector<std::string>* lines, std::string* why) {
    if (!options.database.empty())
        return RecordDatabase::ReadAllLines(options.database, lines, why);
    std::ifstream file(options.record, std::ios::binary);
    if (!file) {
        *why = "cannot read the record " + options.record;
        return false;
    }
    for (std::string line; std::getline(file, line);) lines->push_back(line);
    return true;
}

int Refuse(const ReportOptions& options, const char* outcome, int exitStatus,
           const std::string& why) {
    std::fprintf(stderr, "veldrane-flash: %s\n", VisibleLine(why).c_str());
    if (options.json) WriteJsonLine(OutcomeObject(outcome, exitStatus, why));
    return exitStatus;
}

int RunReport(const ReportOptions& options) {
    if (options.record.empty() == options.database.empty())
        return Refuse(options, "usageError", kExitUsage,
                      "report: give --record FILE or --database CONNINFO");
    std::vector<int> shiftStarts;
    for (const std::string& start : options.shiftStarts) {
        int minutes = ShiftStartMinutes(start);
        if (minutes < 0)
            return Refuse(options, "usageError", kExitUsage,
                          "--shift-start " + start + ": not a time of day (HH:MM, 00:00 to 23:59)");
        shiftStarts.push_back(minutes);
    }
    std::string why;
    if (!options.database.empty() && !RecordDatabase::Usable(options.database, &why))
        return Refuse(options, "usageError", kExitUsage, why);
    std::vector<std::string> lines;
    if (!ReadLines(options, &lines, &why))
        return Refuse(options, "recordUnavailable", kExitRecordUnavailable, why);
    YieldReport report(shiftStarts);
    for (const std::string& line : lines) report.Add(line);
    std::vector<YieldGroup> groups = report.Groups();
    if (options.csv) {
        PrintCsv(groups);
    } else if (options.json) {
        for (const YieldGroup& g : groups) WriteJsonLine(GroupObject(g));
        JsonObject outcome = OutcomeObject("success", kExitSuccess, "");
        outcome.update(
            {{"groups", groups.size()}, {"lines", report.Lines()}, {"skipped", report.Skipped()}});
        WriteJsonLine(outcome);
    } else {
        PrintText(groups, !shiftStarts.empty());
    }
    return kExitSuccess;
}

}  // namespace

void AddReportCommand(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<ReportOptions>();
    CLI::App* report = app.add_subcommand(
        "report", "The yield of the stations' runs per day, shift, package and station.");
    CLI::Option* record =
        report->add_option("--record", options->record, "a station's record (JSON lines)")
            ->option_text("FILE");
    report
        ->add_option("--database", options->database,
                     "the PostgreSQL database the stations send their lines to (a libpq "
                     "connection string or URI; the password in ~/.pgpass or a service file)")
        ->excludes(record)
        ->option_text("CONNINFO");
    report
        ->add_option("--shift-start", options->shiftStarts,
                     "a shift begins at HH:MM local time (once for each shift)")
        ->option_text("HH:MM");
    CLI::Option* json =
        report->add_flag("--json", options->json, "one JSON object per group, then the outcome");
    report->add_flag("--csv", options->csv, "comma-separated values, one row per group")
        ->excludes(json);
    report->callback([options, &exitCode] { exitCode = RunReport(*options); });
}
