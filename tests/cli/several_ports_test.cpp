// Several printers at once: one child run per port, a summary, an exit status that
// says whether all succeeded, and one log per port.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/stat.h>

#include "child_process.h"
#include "log_folder.h"
#include "temp_dir.h"

namespace {

const std::string kFlash = VELDRANE_FLASH_PATH;
const std::string kSim = VELDRANE_SIM_PATH;
const std::string kDemoPackage = VELDRANE_DEMO_PACKAGE;
const std::string kTrailer = "****** END OF CURRENT UPDATE ******\r\n\r\n";
const std::string kErasedFail = "1: Erasing block 2\r\n0: Error, kernel says: ERASE_ERROR\r\n";

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class SeveralPorts : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.Write("Genm2329.cde", {'m', 'a', 'i', 'n'});
        dir.Write("Gene2329.cde", {'e', 'r', 'a', 's', 'e'});
        dir.Write("Genw2329.cde", {'w', 'r', 'i', 't', 'e'});
    }
    std::string PortLog(const std::string& port) const {
        return TempDir::Read(dir.Path(PortLogName(port)));
    }
    TempDir dir;
};

TEST_F(SeveralPorts, OneFailingPrinterLeavesTheOthersProgrammed) {
    ServingProcess first({kSim}), failing({kSim, "--fault", "error@erase,at=2,code=51"}),
        third({kSim});
    std::vector<std::string> ports = {first.FirstLine(), failing.FirstLine(), third.FirstLine()};
    for (const auto& p : ports) ASSERT_FALSE(p.empty());
    ProcessResult r =
        RunProcess({kFlash, "program", "--port", ports[0], "--port", ports[1], "--port", ports[2],
                    "--program-folder", dir.Folder(), kDemoPackage},
                   dir);
    EXPECT_EQ(r.exitCode, 3) << r.err;

    // The summary names each port once with its result, the failed one with its error.
    for (const auto& p : ports) EXPECT_NE(r.out.find(p + " "), std::string::npos) << r.out;
    EXPECT_EQ(Count(r.out, " ok "), 2u) << r.out;
    EXPECT_NE(r.out.find(ports[1] + "  FAILED"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Error, kernel says: ERASE_ERROR"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 of 3 printers programmed"), std::string::npos) << r.out;
    // Not a terminal: plain lines, each naming its port.
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
    EXPECT_NE(r.err.find(ports[1] + ": error: Error, kernel says: ERASE_ERROR"), std::string::npos)
        << r.err;

    // Each log holds exactly its own run.
    for (const auto& p : {ports[0], ports[2]}) {
        std::string log = PortLog(p);
        EXPECT_TRUE(EndsWith(log, "1: Programming complete, please reset target\r\n" + kTrailer))
            << log;
        EXPECT_EQ(Count(log, kTrailer), 1u);
        EXPECT_NE(log.find("1: Setting baud rate\r\n"), std::string::npos);
    }
    EXPECT_TRUE(EndsWith(PortLog(ports[1]), kErasedFail + kTrailer)) << PortLog(ports[1]);
    EXPECT_EQ(TempDir::Read(dir.Path("Status.log")), "");  // nobody fights over it
}

TEST_F(SeveralPorts, JsonLinesCarryEveryMessageAndEndWithTheOutcome) {
    ServingProcess good({kSim}), failing({kSim, "--fault", "error@erase,at=2,code=51"});
    struct Case {
        std::vector<std::string> ports;
        int exitStatus;
    } cases[] = {{{good.FirstLine()}, 0},
                 {{failing.FirstLine()}, 3},
                 {{good.FirstLine(), failing.FirstLine()}, 3}};
    for (const Case& c : cases) {
        std::vector<std::string> argv = {kFlash, "program", "--json", "--program-folder",
                                         dir.Folder()};
        for (const auto& p : c.ports) argv.insert(argv.end(), {"--port", p});
        argv.push_back(kDemoPackage);
        ProcessResult r = RunProcess(argv, dir);
        EXPECT_EQ(r.exitCode, c.exitStatus) << r.err;
        std::istringstream lines(r.out);
        std::vector<nlohmann::json> objects;
        for (std::string line; std::getline(lines, line);)
            objects.push_back(nlohmann::json::parse(line));  // every line is one object
        ASSERT_GT(objects.size(), 10u);
        const nlohmann::json& last = objects.back();
        EXPECT_EQ(last["exitStatus"], c.exitStatus);
        EXPECT_EQ(last["outcome"], c.exitStatus == 0 ? "success" : "runFailed");
        const nlohmann::json& first = objects.front();
        EXPECT_EQ(first["text"], "Setting baud rate");
        for (const char* key : {"level", "percent", "progressItem"})
            EXPECT_TRUE(first.contains(key)) << key;
        if (c.ports.size() == 1 && c.exitStatus != 0) {
            EXPECT_EQ(last["error"], "Error, kernel says: ERASE_ERROR");
        }
        if (c.ports.size() > 1) {
            EXPECT_EQ(last["ports"].size(), 2u);
            EXPECT_EQ(last["ports"][0]["success"], true);
            EXPECT_EQ(last["ports"][1]["success"], false);
            for (const auto& o : objects) EXPECT_TRUE(o.contains("port") || o.contains("ports"));
        }
    }
}

TEST_F(SeveralPorts, APortNamedTwiceIsAUsageError) {
    ProcessResult r = RunProcess({kFlash, "program", "--port", "/dev/ttyUSB0", "--port",
                                  "/dev/ttyUSB1", "--port", "/dev/ttyUSB0", kDemoPackage},
                                 dir);
    EXPECT_EQ(r.exitCode, 64);
    EXPECT_NE(r.err.find("--port /dev/ttyUSB0 is given more than once"), std::string::npos);
}

TEST_F(SeveralPorts, APortNamedTwiceThroughALinkIsAUsageError) {
    ServingProcess sim({kSim});
    ASSERT_FALSE(sim.FirstLine().empty());
    std::string link = dir.Path("printer");
    ASSERT_EQ(symlink(sim.FirstLine().c_str(), link.c_str()), 0);
    ProcessResult r = RunProcess({kFlash, "program", "--port", sim.FirstLine(), "--port", link,
                                  "--program-folder", dir.Folder(), kDemoPackage},
                                 dir);
    EXPECT_EQ(r.exitCode, 64);
    EXPECT_NE(r.err.find("--port " + sim.FirstLine() + " and --port " + link + " are the same port"),
              std::string::npos)
        << r.err;
}

// A FIFO in place of one port's log used to hold that child, and the summary, forever.
TEST_F(SeveralPorts, APortLogThatIsAFifoNeitherBlocksNorHidesTheSummary) {
    ServingProcess first({kSim}), second({kSim});
    ASSERT_EQ(mkfifo(dir.Path(PortLogName(second.FirstLine())).c_str(), 0666), 0);
    TempDir state;
    std::string xdg = "XDG_STATE_HOME=" + state.Path("xdg");
    ProcessResult r = RunProcess({"/usr/bin/env", xdg, kFlash, "program", "--port",
                                  first.FirstLine(), "--port", second.FirstLine(),
                                  "--program-folder", dir.Folder(), kDemoPackage},
                                 dir, std::chrono::seconds(30));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("2 of 2 printers programmed"), std::string::npos) << r.out;
    std::string moved = state.Path("xdg/veldrane-loader/" + PortLogName(second.FirstLine()));
    EXPECT_NE(r.out.find(moved), std::string::npos) << r.out;
}

TEST(PortLogName, NamesAFileFromThePort) {
    EXPECT_EQ(PortLogName("/dev/ttyUSB0"), "Status-ttyUSB0.log");
    EXPECT_EQ(PortLogName("/dev/pts/3"), "Status-pts_3.log");
    EXPECT_EQ(PortLogName("COM3:"), "Status-COM3.log");
}

}  // namespace
