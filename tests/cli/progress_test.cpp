// Progress of veldrane-flash program: lasting lines for the steps and a bar with the write
// rate and the time left on a terminal, plain lines with their time otherwise.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "child_process.h"
#include "temp_dir.h"

namespace {

const std::string kFlash = VELDRANE_FLASH_PATH;
const std::string kSim = VELDRANE_SIM_PATH;
const std::string kDemoPackage = VELDRANE_DEMO_PACKAGE;

class Progress : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.Write("Genm2329.cde", {'m'});
        dir.Write("Gene2329.cde", {'e'});
        dir.Write("Genw2329.cde", {'w'});
    }
    std::vector<std::string> ProgramArgs(const std::string& port) const {
        return {kFlash, "program", "--port", port, "--program-folder", dir.Folder(), kDemoPackage};
    }
    TempDir dir;
};

const std::string kRateAndTimeLeft = R"( +[0-9]+\.[0-9] KiB/s +[0-9]+:[0-9]{2} left)";

TEST_F(Progress, PlainLinesWhenStderrIsNoTerminal) {
    ServingProcess sim({kSim});
    ProcessResult r = RunProcess(ProgramArgs(sim.FirstLine()), dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string err = WithoutLineStamps(r.err);
    EXPECT_EQ(err.find('\r'), std::string::npos);
    EXPECT_EQ(err.find("Writing block"), std::string::npos) << "one line per block";
    EXPECT_TRUE(std::regex_search(err, std::regex("\nWriting: +[0-9]+ %" + kRateAndTimeLeft)))
        << r.err;
}

// A service log needs each line's time; the journal stamps lines itself.
TEST_F(Progress, PlainLinesCarryTheirTimeUnlessTheJournalStampsThem) {
    const std::regex stamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \S)");
    struct {
        bool journal;
        const char* fault;  // "" for a run that succeeds
        int exitStatus;
    } const kCases[] = {{false, "", 0}, {true, "", 0}, {false, "silence@devices", 3}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.journal ? "journal" : "plain") + " " + c.fault);
        std::vector<std::string> simArgs = {kSim};
        if (*c.fault) simArgs.insert(simArgs.end(), {"--fault", c.fault});
        ServingProcess sim(simArgs);
        std::string command;
        for (const std::string& arg : ProgramArgs(sim.FirstLine())) command += "'" + arg + "' ";
        // The journal's variable names stderr's own device and inode, as systemd sets it.
        std::string journalStream =
            c.journal ? "JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/2) " : "";
        ProcessResult r = RunProcess({"/bin/sh", "-c", journalStream + "exec " + command}, dir);
        ASSERT_EQ(r.exitCode, c.exitStatus) << r.err;
        // Every line that holds anything, also those of a text of several lines (the
        // failure's "File transfer error." and "Programming terminated.").
        std::istringstream lines(r.err);
        int count = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.empty()) continue;
            EXPECT_EQ(std::regex_search(line, stamp), !c.journal) << line;
            ++count;
        }
        EXPECT_GT(count, 5) << r.err;
        EXPECT_NE(r.err.find("Programming the printer on"), std::string::npos) << r.err;
    }
}

TEST_F(Progress, BarWithRateAndTimeLeftOnATerminal) {
    ServingProcess sim({kSim});
    std::string command;
    for (const std::string& arg : ProgramArgs(sim.FirstLine())) command += "'" + arg + "' ";
    // script(1) gives the program a terminal and copies what it draws.
    ProcessResult r = RunProcess({SCRIPT_PATH, "-qec", command, "/dev/null"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("\r[####"), std::string::npos) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex(kRateAndTimeLeft))) << r.out;
    EXPECT_NE(r.out.find("Firmware has been successfully loaded."), std::string::npos);
    // Lasting lines for the steps; the blocks have the bar. A person reads no time stamps.
    EXPECT_NE(r.out.find("Erasing target EEPROM\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Writing image to the EEPROM\r\n"), std::string::npos) << r.out;
    EXPECT_FALSE(std::regex_search(r.out, std::regex("(Writing|Erasing) block [^\r]*\r\n")))
        << r.out;
    EXPECT_FALSE(std::regex_search(r.out, std::regex(R"(\d{4}-\d\d-\d\dT)"))) << r.out;
}

}  // namespace
