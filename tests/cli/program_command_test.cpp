// veldrane-flash program against a running veldrane-target-sim: exit status, output,
// Status.log and the flash the simulated printer ends with.
#include <gtest/gtest.h>

#include "child_process.h"
#include "firmware_package.h"
#include "temp_dir.h"

namespace {

const std::string kFlash = VELDRANE_FLASH_PATH;
const std::string kSim = VELDRANE_SIM_PATH;
const std::string kDemoPackage = VELDRANE_DEMO_PACKAGE;
const std::string kTrailer = "****** END OF CURRENT UPDATE ******\r\n\r\n";

class ProgramCommand : public ::testing::Test {
protected:
    void SetUp() override {
        dir.Write("Genm2329.cde", {'m', 'a', 'i', 'n'});
        dir.Write("Gene2329.cde", {'e', 'r', 'a', 's', 'e'});
        dir.Write("Genw2329.cde", {'w', 'r', 'i', 't', 'e'});
        // Left from an earlier start: the command empties it.
        dir.Write("Status.log", {'o', 'l', 'd', '\r', '\n'});
    }

    ProcessResult Program(const std::string& port, const std::string& package = kDemoPackage) {
        return RunProcess({kFlash, "program", "--port", port, "--program-folder", dir.Folder(), package}, dir);
    }

    std::string Log() const { return TempDir::Read(dir.Path("Status.log")); }

    TempDir dir;
};

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(ProgramCommand, ProgramsThePackageIntoTheSimulatedPrinter) {
    ServingProcess sim({kSim, "--dump", dir.Path("flash.bin")});
    ASSERT_FALSE(sim.FirstLine().empty());
    ProcessResult r = Program(sim.FirstLine());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Firmware has been successfully loaded.\n");
    std::string log = Log();
    EXPECT_EQ(log.rfind("1: Setting baud rate\r\n", 0), 0u) << log;
    EXPECT_TRUE(EndsWith(log, "1: Programming complete, please reset target\r\n" + kTrailer)) << log;
    EXPECT_NE(log.find("1: Loading main kernel " + dir.Folder() + "Genm2329.cde\r\n"), std::string::npos);

    ASSERT_EQ(sim.Stop(), 0);
    ASSERT_EQ(LoadFirmwarePackage(kDemoPackage.c_str(), false), PackageOk);
    int32_t size = 0;
    CopyFirmwareImage(nullptr, &size);
    std::string image(static_cast<size_t>(size), '\0');
    CopyFirmwareImage(reinterpret_cast<uint8_t*>(image.data()), &size);
    EXPECT_EQ(TempDir::Read(dir.Path("flash.bin")).substr(0, image.size()), image);
}

TEST_F(ProgramCommand, FailedRunEndsTheLogWithItsErrorAndTheTrailer) {
    ServingProcess sim({kSim, "--fault", "error@erase,at=2,code=51"});
    ProcessResult r = Program(sim.FirstLine());
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("File transfer error.\n\nProgramming terminated."), std::string::npos) << r.err;
    EXPECT_TRUE(EndsWith(Log(), "1: Erasing block 2\r\n0: Error, kernel says: ERASE_ERROR\r\n" + kTrailer)) << Log();
}

TEST_F(ProgramCommand, LineGoingAwayIsAFailedRun) {
    ServingProcess sim({kSim, "--fault", "hangup@write,at=3"});
    ProcessResult r = Program(sim.FirstLine());
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(EndsWith(Log(), kTrailer));
    EXPECT_NE(Log().find("\r\n0: Communication"), std::string::npos) << Log();
}

TEST_F(ProgramCommand, PackageProblemsLeaveAnEmptyLog) {
    dir.Write("unusable.vfp", {'n', 'o', ' ', 't', 'a', 'g', 's'});
    struct {
        std::string package;
        int exitCode;
        const char* message;
    } cases[] = {
        {dir.Path("missing.vfp"), 1, "The selected file is unavailable.\n\nPlease select another file.\n"},
        {dir.Path("unusable.vfp"), 2, "The selected file is unusable.\n\nPlease select another file.\n"},
    };
    for (auto& c : cases) {
        ProcessResult r = Program("/dev/veldrane-not-used", c.package);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.package;
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(Log(), "");
    }
}

TEST_F(ProgramCommand, UsageAndMissingPort) {
    ProcessResult noPort = RunProcess({kFlash, "program", "--program-folder", dir.Folder(), kDemoPackage}, dir);
    EXPECT_EQ(noPort.exitCode, 4);
    EXPECT_NE(noPort.err.find("--port"), std::string::npos);
    EXPECT_EQ(RunProcess({kFlash, "program", "--port", "/dev/x"}, dir).exitCode, 64);
}

}  // namespace
