// Progress of veldrane-flash program: a bar with the write rate and the time left on a
// terminal, plain lines without carriage returns otherwise.
#include <gtest/gtest.h>

#include <regex>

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
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
    EXPECT_EQ(r.err.find("Writing block"), std::string::npos) << "one line per block";
    EXPECT_TRUE(std::regex_search(r.err, std::regex("\nWriting: +[0-9]+ %" + kRateAndTimeLeft)))
        << r.err;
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
}

}  // namespace
