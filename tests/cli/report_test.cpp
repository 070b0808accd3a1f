// veldrane-flash report over a small record: two shifts (the night one past midnight in
// local time), two packages and stations, a printer failing then programmed, one without
// a serial number, an interrupted run, and two lines that are no run's.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "child_process.h"
#include "temp_dir.h"

namespace {

using Json = nlohmann::json;
const std::string kFlash = VELDRANE_FLASH_PATH;
const std::string kRecord = REPORT_RECORD;

// The tests run the built program as a child over one and the same record and judge its output and
// exit status. The zone reaches it through the environment; in a POSIX TZ value the sign is
// reversed, so -2 means ahead of UTC.
class Report : public ::testing::Test {
  protected:
    // Two hours ahead of UTC, without summer time: the day and shift are local.
    void SetUp() override { setenv("TZ", "EET-2", 1); }
    void TearDown() override { unsetenv("TZ"); }

    // The options are taken by value because the fixed start of the command line is put in front
    // of them.
    ProcessResult RunReport(std::vector<std::string> options) {
        options.insert(options.begin(), {kFlash, "report", "--record", kRecord});
        return RunProcess(options, dir, std::chrono::seconds(10));
    }
    // Json::parse throws on a line that is not JSON, an empty one included, so stray output fails
    // the test.
    static std::vector<Json> JsonLines(const std::string& out) {
        std::vector<Json> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
        return lines;
    }
    TempDir dir;
};

TEST_F(Report, JsonLinesOneGroupPerDayShiftPackageAndStationThenTheOutcome) {
    // A shift is named by its start, and the starts are given out of order here.
    ProcessResult r = RunReport({"--json", "--shift-start", "22:00", "--shift-start", "06:00"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<Json> lines = JsonLines(r.out);
    ASSERT_EQ(lines.size(), 5u) << r.out;
    // SN2 failed in erase and was programmed after; the printer without a serial counts alone.
    EXPECT_EQ(lines[1], Json::parse(R"({"day":"2026-12-16","shift":"06:00","package":"demo.vfp",
        "station":"line-1","printers":3,"programmedFirstTime":2,"programmed":3,"failed":0,
        "interrupted":0,"runs":4,"firstPassYield":0.6666666666666666,"finalYield":1.0,
        "medianSeconds":10.5,"slowestSeconds":12.0,
        "failures":[{"errorCode":"ERASE_ERROR","failedStep":"Erasing block 1","runs":1}]})"));
    struct Expected {
        std::string day, shift, station;
        int printers, programmedFirstTime, programmed, failed, runs;
    };
    // 05:00 local belongs to the night shift that began the day before; 03:00 local on the
    // 17th to the night shift of the 16th.
    const Expected kGroups[] = {{"2026-12-15", "22:00", "line-1", 1, 1, 1, 0, 1},
                                {"2026-12-16", "06:00", "line-1", 3, 2, 3, 0, 4},
                                {"2026-12-16", "06:00", "line 2, hall B", 1, 0, 0, 0, 1},
                                {"2026-12-16", "22:00", "line-1", 2, 1, 1, 1, 2}};
    for (size_t i = 0; i < 4; ++i) {
        const Json& g = lines[i];
        const Expected& e = kGroups[i];
        EXPECT_EQ(g["day"], e.day) << g;
        EXPECT_EQ(g["shift"], e.shift) << g;
        EXPECT_EQ(g["station"], e.station) << g;
        EXPECT_EQ(g["printers"], e.printers) << g;
        EXPECT_EQ(g["programmedFirstTime"], e.programmedFirstTime) << g;
        EXPECT_EQ(g["programmed"], e.programmed) << g;
        EXPECT_EQ(g["failed"], e.failed) << g;
        EXPECT_EQ(g["runs"], e.runs) << g;
    }
    // The printer of the interrupted run counts in printers and runs, but neither as programmed
    // nor as failed.
    EXPECT_EQ(lines[2]["interrupted"], 1);
    // The groups' runs, 1 + 4 + 1 + 2, make up the 8 lines; the 2 skipped ones come on top.
    EXPECT_EQ(lines[4], Json::parse(R"({"outcome":"success","exitStatus":0,"error":null,
        "groups":4,"lines":8,"skipped":2})"));
}

TEST_F(Report, ATableWithoutShiftsGroupsByLocalDay) {
    ProcessResult r = RunReport({});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The text is compared whole, so column widths, order and the blank line before the failures
    // are fixed too.
    EXPECT_EQ(r.out,
              "day         package    station         printers  first pass    final  failed  "
              "runs  median  slowest\n"
              "2026-12-16  demo.vfp   line-1                 5      60.0 %   80.0 %       1     "
              "6   9.0 s   12.0 s\n"
              "2026-12-16  other.vfp  line 2, hall B         1       0.0 %    0.0 %       0     "
              "1   3.0 s    3.0 s\n"
              "2026-12-17  demo.vfp   line-1                 1     100.0 %  100.0 %       0     "
              "1   9.0 s    9.0 s\n"
              "\n"
              "failures:\n"
              "2026-12-16  demo.vfp  line-1  ERASE_ERROR  Erasing block 1  1 run\n"
              "2026-12-16  demo.vfp  line-1  unplugged    Writing block 2  1 run\n");
}

TEST_F(Report, CsvQuotesWhatNeedsIt) {
    ProcessResult r = RunReport({"--csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Splitting at line breaks is enough because no quoted field here holds one.
    std::istringstream rows(r.out);
    std::string header, first, second;
    std::getline(rows, header);
    std::getline(rows, first);
    std::getline(rows, second);
    EXPECT_EQ(header,
              "day,shift,package,station,printers,programmedFirstTime,programmed,failed,"
              "interrupted,runs,firstPassYield,finalYield,medianSeconds,slowestSeconds,failures");
    // Without shifts the second column stays, empty. The yields are fractions and not percentages,
    // 3 of 5 being 0.6000, and the failures share one field as code/step=runs, parted by
    // semicolons.
    EXPECT_EQ(first,
              "2026-12-16,,demo.vfp,line-1,5,3,4,1,0,6,0.6000,0.8000,9.000,12.000,"
              "ERASE_ERROR/Erasing block 1=1;unplugged/Writing block 2=1");
    // The comma in the station's name calls for the quotes. The row ends in a comma because its
    // failures field is empty.
    EXPECT_EQ(second,
              "2026-12-16,,other.vfp,\"line 2, hall B\",1,0,0,0,1,1,0.0000,0.0000,3.000,"
              "3.000,");
}

TEST_F(Report, WrongUseIsSaidWithItsExitStatus) {
    struct Case {
        std::vector<std::string> args;
        int exitStatus;
        std::string said;
    };
    // Wrong use gives 64, an unreadable record 7. A password in the connection text counts as
    // wrong use, and the message points to the password file.
    const Case kCases[] = {
        {{"report"}, 64, "give --record FILE or --database CONNINFO"},
        {{"report", "--record", kRecord, "--shift-start", "25:00"}, 64, "not a time of day"},
        {{"report", "--record", "/nonexistent/record.jsonl"}, 7, "cannot read the record"},
        {{"report", "--database", "host=/nonexistent password=hunter2"}, 64, "~/.pgpass"},
    };
    for (const Case& c : kCases) {
        std::vector<std::string> argv = {kFlash};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ProcessResult r = RunProcess(argv, dir, std::chrono::seconds(10));
        EXPECT_EQ(r.exitCode, c.exitStatus) << c.args.back() << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        // Checked for each case, though just the database one carries the password: the refusal
        // must not repeat it.
        EXPECT_EQ(r.err.find("hunter2"), std::string::npos) << r.err;
    }
}

}  // namespace
