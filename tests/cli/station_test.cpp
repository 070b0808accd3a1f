// The factory station on a umockdev machine: bridges plugged in and out with their udev
// events while it runs, each bridge's tty the line of its own simulated printer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "device_testbed.h"
#include "file_opens.h"
#include "port_selection.h"
#include "postgres_server.h"
#include "temp_dir.h"
#include "watched_run.h"

namespace {

const std::string kFlash = VELDRANE_FLASH_PATH;
const std::string kSim = VELDRANE_SIM_PATH;
const std::string kMinisign = MINISIGN_PATH;
const std::string kDemoPackage = VELDRANE_DEMO_PACKAGE;
// Long enough to act while the run is in it, short enough for a test.
const std::vector<std::string> kSlowErase = {"--fault", "delay@erase,at=1,ms=3000"};

bool IsEvent(const Json& line, const std::string& event, const std::string& port = "") {
    return line.value("event", "") == event && (port.empty() || line.value("port", "") == port);
}

std::vector<Json> Events(const WatchedRun& run, const std::string& event) {
    std::vector<Json> found;
    for (const Json& l : run.lines)
        if (IsEvent(l, event)) found.push_back(l);
    return found;
}

// Every line of the record; one that is no JSON object (a line cut short) as null.
std::vector<Json> ReadRecord(const std::string& path) {
    std::vector<Json> lines;
    std::istringstream in(TempDir::Read(path));
    for (std::string line; std::getline(in, line);) {
        Json parsed = Json::parse(line, nullptr, false);
        lines.push_back(parsed.is_object() ? parsed : Json());
    }
    return lines;
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

bool StartsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

class Station : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.Write("Genm2329.cde", {'m', 'a', 'i', 'n'});
        dir.Write("Gene2329.cde", {'e', 'r', 'a', 's', 'e'});
        dir.Write("Genw2329.cde", {'w', 'r', 'i', 't', 'e'});
    }

    // A printer plugged in at USB port 1-N: its simulator, its bridge, its udev event.
    std::string Plug(int n, const std::vector<std::string>& simOptions = {},
                     const std::string& serial = "") {
        std::vector<std::string> argv = {kSim};
        argv.insert(argv.end(), simOptions.begin(), simOptions.end());
        sims[n] = std::make_unique<ServingProcess>(argv);
        if (sims[n]->FirstLine().empty()) throw std::runtime_error("simulator did not start");
        usbPorts[n] = "1-" + std::to_string(n);
        machine.PlugBridge(usbPorts[n], kBridgeDescription, serial.empty() ? Serial(n) : serial,
                           Tty(n), sims[n]->FirstLine());
        return "/dev/" + Tty(n);
    }
    void Unplug(int n) { machine.UnplugBridge(usbPorts[n], Tty(n)); }

    std::unique_ptr<WatchedRun> Start(std::vector<std::string> options,
                                      const std::string& errName = "stderr.txt") {
        std::vector<std::string> argv = {kFlash, "station", "--json", "--program-folder",
                                         dir.Folder()};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(kDemoPackage);
        auto run = std::make_unique<WatchedRun>(argv, dir.Path(errName));
        // Events sent before its monitor listens would be lost.
        if (!run->ReadUntil([](const Json& l) { return IsEvent(l, "started"); }))
            throw std::runtime_error("station did not start: " +
                                     TempDir::Read(dir.Path("stderr.txt")));
        return run;
    }

    static bool WaitFor(WatchedRun& run, const std::string& event, const std::string& port) {
        return run.ReadUntil([&](const Json& l) { return IsEvent(l, event, port); });
    }

    static std::string Tty(int n) { return "ttyUSB" + std::to_string(n); }
    static std::string Serial(int n) { return "SN000" + std::to_string(n); }

    TempDir dir;
    DeviceTestbed machine;
    std::map<int, std::unique_ptr<ServingProcess>> sims;
    std::map<int, std::string> usbPorts;
};

TEST_F(Station, ProgramsPrintersPluggedOneAfterAnotherAndTogetherWithOneRecordLineEach) {
    std::string record = dir.Path("record.jsonl");
    // The earlier day's last line was cut short by a power cut: it is ended first.
    std::ofstream(record) << "{\"earlier\":\"day\"}\n{\"cut\":";
    // A leading zero is decimal here as for `program`, never octal.
    auto run = Start({"--record", record, "--max", "3", "--bit-rate", "0115200"});
    std::string first = Plug(1);
    ASSERT_TRUE(WaitFor(*run, "finished", first));
    std::string second = Plug(2), third = Plug(3);
    EXPECT_EQ(run->Finish(), 0) << TempDir::Read(dir.Path("stderr.txt"));

    const Json& tally = run->lines.back();
    EXPECT_EQ(tally.begin().key(), "error");  // nlohmann::json sorts: outcome first as written
    EXPECT_EQ(tally["event"], "tally");
    EXPECT_EQ(tally["outcome"], "success");
    EXPECT_EQ(tally["exitStatus"], 0);
    EXPECT_EQ(tally["printers"], 3);
    EXPECT_EQ(tally["programmedFirstTime"], 3);
    EXPECT_EQ(tally["programmed"], 3);
    EXPECT_EQ(tally["runs"], 3);
    std::vector<Json> finished = Events(*run, "finished");
    ASSERT_EQ(finished.size(), 3u);
    for (const Json& f : finished) EXPECT_EQ(f["outcome"], "success") << f;
    for (const Json& a : Events(*run, "arrived")) EXPECT_TRUE(a["serial"].is_string()) << a;
    for (const Json& p : Events(*run, "progress")) EXPECT_TRUE(p.contains("percent")) << p;

    // Appended after the earlier day's lines, one per printer, every field there.
    std::vector<Json> lines = ReadRecord(record);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0]["earlier"], "day");
    EXPECT_TRUE(lines[1].is_null());  // the cut line, ended on its own
    std::set<std::string> ports, recordIds;
    for (size_t i = 2; i < lines.size(); ++i) {
        const Json& l = lines[i];
        for (const char* key :
             {"recordId",      "start",        "end",      "stationId",    "host",
              "loaderVersion", "port",         "serial",   "usbLocation",  "package",
              "packageSha256", "imageSha256",  "revision", "bitRateAsked", "bitRate",
              "outcome",       "exitStatus",   "error",    "errorCode",    "failedStep",
              "failedDetail",  "flashChanged", "advice",   "unplugged",    "durationSeconds",
              "log",           "stationLost",  "verdict",  "verdictText",  "signature"})
            EXPECT_TRUE(l.contains(key)) << key << " in " << l;
        std::string port = l["port"];
        ports.insert(port);
        int n = port.back() - '0';
        EXPECT_EQ(l["serial"], Serial(n));
        EXPECT_EQ(l["usbLocation"], usbPorts[n]);
        EXPECT_EQ(l["outcome"], "success");
        EXPECT_TRUE(l["error"].is_null()) << l;
        EXPECT_TRUE(l["errorCode"].is_null()) << l;
        EXPECT_EQ(l["flashChanged"], true) << l;
        EXPECT_EQ(l["bitRate"], 115200);
        EXPECT_EQ(l["bitRateAsked"], 115200);
        EXPECT_EQ(l["stationLost"], false);
        EXPECT_EQ(l["signature"]["status"], "notChecked");  // no trusted key installed
        EXPECT_EQ(l["stationId"], l["host"]);
        EXPECT_TRUE(StartsWith(l["log"], dir.Path("Status-" + Tty(n) + "-" + Serial(n) + "-")))
            << l;
        EXPECT_EQ(l["packageSha256"].get<std::string>().size(), 64u);
        EXPECT_EQ(l["imageSha256"].get<std::string>().size(), 64u);
        EXPECT_NE(l["imageSha256"], l["packageSha256"]);
        EXPECT_LE(l["start"].get<std::string>(), l["end"].get<std::string>());
        std::string id = l["recordId"];
        EXPECT_EQ(id.size(), 36u) << id;
        EXPECT_EQ(id[14], '4') << id;  // a random UUID
        recordIds.insert(id);
    }
    EXPECT_EQ(ports, (std::set<std::string>{first, second, third}));
    EXPECT_EQ(recordIds.size(), 3u);
}

TEST_F(Station, APrinterIsProgrammedOnceUntilAnotherIsPluggedIn) {
    std::string port = Plug(1);  // there before the station starts
    auto run = Start({"--max", "2"});
    ASSERT_TRUE(WaitFor(*run, "finished", port));
    const Json& started = run->lines.front();
    ASSERT_EQ(started["present"].size(), 1u) << started;
    EXPECT_EQ(started["present"][0]["port"], port);

    // Another "add" for the same bridge (udev replays them) must not start it again, nor
    // does the same bridge going and coming back at once (a re-enumeration).
    machine.SendEvent("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB1/tty/ttyUSB1",
                      "add");
    Unplug(1);
    Plug(1);
    ASSERT_TRUE(run->ReadUntil([&](const Json& l) { return IsEvent(l, "arrived", port); }));
    EXPECT_EQ(run->lines.back()["taken"], false) << run->lines.back();
    EXPECT_EQ(run->lines.back()["reason"], "cameBackAtOnce") << run->lines.back();
    // The next printer on that port is taken, and the first one's log stays.
    Unplug(1);
    ASSERT_TRUE(WaitFor(*run, "gone", port));
    Plug(1, {}, "SN0009");
    EXPECT_EQ(run->Finish(), 0);
    std::vector<Json> finished = Events(*run, "finished");
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(finished[1]["serial"], "SN0009");
    EXPECT_NE(finished[0]["log"], finished[1]["log"]);
    for (const Json& f : finished)
        EXPECT_TRUE(std::filesystem::exists(f["log"].get<std::string>()));
    EXPECT_EQ(run->lines.back()["printers"], 2);
}

// The record names the package checked at the start, and who signed it; a file replaced
// later (or a stick pulled out), its signature file gone, must not change what the
// printers get: they program the copy checked with its signature.
TEST_F(Station, EveryPrinterGetsThePackageCheckedAtTheStart) {
    std::string package = dir.Path("firmware.vfp");
    std::filesystem::copy_file(kDemoPackage, package);
    std::filesystem::create_directory(dir.Path("Trusted Keys"));
    for (std::vector<std::string> argv :
         {std::vector<std::string>{kMinisign, "-G", "-W", "-p", dir.Path("Trusted Keys/maker.pub"),
                                   "-s", dir.Path("maker.key")},
          {kMinisign, "-S", "-s", dir.Path("maker.key"), "-m", package, "-t", "device=2329"}})
        ASSERT_EQ(RunProcess(argv, dir).exitCode, 0);
    std::string record = dir.Path("record.jsonl");
    FileOpens opens(package);
    ASSERT_TRUE(opens.Watching());
    auto run = std::make_unique<WatchedRun>(
        std::vector<std::string>{kFlash, "station", "--json", "--max", "1", "--record", record,
                                 "--program-folder", dir.Folder(), package},
        dir.Path("stderr.txt"));
    ASSERT_TRUE(run->ReadUntil([](const Json& l) { return IsEvent(l, "started"); }));
    EXPECT_EQ(opens.Count(), 1);  // read once, for its check and its copy
    EXPECT_EQ(run->lines.front()["package"], package);
    EXPECT_EQ(run->lines.front()["signature"]["status"], "verified") << run->lines.front();
    std::ofstream(package, std::ios::trunc) << "not a package\r\n";
    std::filesystem::remove(package + ".minisig");
    std::string port = Plug(1);
    EXPECT_EQ(run->Finish(), 0);
    EXPECT_EQ(Events(*run, "finished").at(0)["outcome"], "success") << Events(*run, "finished")[0];
    std::vector<Json> lines = ReadRecord(record);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["signature"]["status"], "verified") << lines[0];
    EXPECT_EQ(lines[0]["signature"]["trustedComment"], "device=2329") << lines[0];
}

TEST_F(Station, SkipPresentLeavesPluggedPrintersAloneUntilPluggedInAgain) {
    std::string present = Plug(1);
    auto run = Start({"--skip-present", "--max", "1"});
    std::string arriving = Plug(2);
    ASSERT_TRUE(WaitFor(*run, "finished", arriving));
    EXPECT_EQ(run->Finish(), 0);
    for (const Json& l : run->lines) EXPECT_NE(l.value("port", ""), present) << l;
}

// The tally counts printers: one unplugged during its run and then programmed is one
// printer programmed (not the first time), in two runs.
TEST_F(Station, APrinterUnpluggedDuringItsRunFailsInItsStepAndCountsOnceWhenProgrammedAfter) {
    // On a real bridge the line hangs up before udev reports the bridge gone.
    for (bool lineGoesFirst : {false, true}) {
        SCOPED_TRACE(lineGoesFirst ? "line first" : "bridge first");
        std::string record = dir.Path(lineGoesFirst ? "line.jsonl" : "bridge.jsonl");
        auto run = Start({"--record", record, "--max", "2"});
        std::string port = Plug(1, kSlowErase);
        ASSERT_TRUE(run->ReadUntil([&](const Json& l) {
            return IsEvent(l, "progress", port) && l.value("text", "") == "Erasing block 1";
        }));
        if (lineGoesFirst) sims[1]->Stop();
        Unplug(1);
        sims[1]->Stop();  // the line goes with the bridge
        ASSERT_TRUE(WaitFor(*run, "finished", port));
        const Json& failed = run->lines.back();
        EXPECT_EQ(failed["outcome"], "runFailed") << failed;
        EXPECT_EQ(failed["unplugged"], true) << failed;
        EXPECT_EQ(failed["failedStep"], "Erasing target EEPROM") << failed;
        EXPECT_EQ(failed["failedDetail"], "Erasing block 1") << failed;
        EXPECT_EQ(failed["errorCode"], "unplugged") << failed;
        EXPECT_EQ(failed["flashChanged"], true) << failed;
        EXPECT_EQ(failed["verdict"], "noFirmware") << failed;
        EXPECT_EQ(failed["error"].get<std::string>().find("unplugged"), std::string::npos)
            << failed;

        Plug(1);
        ASSERT_TRUE(WaitFor(*run, "finished", port));
        EXPECT_EQ(run->lines.back()["outcome"], "success");
        EXPECT_EQ(run->Finish(), 0);
        const Json& tally = run->lines.back();
        EXPECT_EQ(tally["printers"], 1) << tally;
        EXPECT_EQ(tally["programmed"], 1) << tally;
        EXPECT_EQ(tally["programmedFirstTime"], 0) << tally;
        EXPECT_EQ(tally["failed"], 0) << tally;
        EXPECT_EQ(tally["runs"], 2) << tally;
        std::vector<Json> lines = ReadRecord(record);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0]["failedStep"], "Erasing target EEPROM");
        EXPECT_EQ(lines[0]["exitStatus"], 3);
        // Half erased: whoever reads the record knows the printer must be programmed again.
        EXPECT_EQ(lines[0]["verdict"], "noFirmware") << lines[0];
        Unplug(1);
    }
}

// The next printer plugged into a port whose last run is still ending is programmed
// after that run, not taken for another station's run.
TEST_F(Station, APrinterPluggedInWhileTheLastRunOnItsPortEndsIsProgrammedAfterIt) {
    auto run = Start({"--max", "2"});
    std::string port = Plug(1, kSlowErase);
    ASSERT_TRUE(run->ReadUntil([&](const Json& l) {
        return IsEvent(l, "progress", port) && l.value("text", "") == "Erasing block 1";
    }));
    Unplug(1);
    Plug(1, {}, "SN0009");  // the first printer's line goes with its simulator
    EXPECT_EQ(run->Finish(), 3);
    std::vector<Json> finished = Events(*run, "finished");
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(finished[0]["serial"], Serial(1));
    EXPECT_EQ(finished[0]["unplugged"], true) << finished[0];
    EXPECT_EQ(finished[1]["serial"], "SN0009");
    EXPECT_EQ(finished[1]["outcome"], "success") << finished[1];
}

TEST_F(Station, CtrlCOnceLetsTheRunFinishTwiceStopsItAtAFrame) {
    struct Case {
        int signal;
        int signals;
        int exitStatus;
        const char* outcome;
    } cases[] = {{SIGINT, 1, 0, "success"},
                 {SIGINT, 2, 5, "interrupted"},
                 // A closed terminal: an unseen station must not go on competing.
                 {SIGHUP, 1, 0, "success"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.signal) + " x" + std::to_string(c.signals));
        auto run = Start({});
        std::string port = Plug(1, kSlowErase);
        ASSERT_TRUE(run->ReadUntil([&](const Json& l) {
            return IsEvent(l, "progress", port) && l.value("text", "") == "Erasing block 1";
        }));
        // As a terminal's Ctrl-C: to the station's whole process group. One at a time:
        // two signals sent at once may arrive as one.
        for (int i = 1; i <= c.signals; ++i) {
            run->SignalGroup(c.signal);
            ASSERT_TRUE(run->ReadUntil(
                [&](const Json& l) { return IsEvent(l, "stopping") && l["stopRequests"] == i; }));
        }
        // Taken by nobody: the station takes no new printer once stopping.
        std::string late = Plug(2);
        EXPECT_EQ(run->Finish(), c.exitStatus);
        std::vector<Json> finished = Events(*run, "finished");
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_EQ(finished[0]["port"], port);
        EXPECT_EQ(finished[0]["outcome"], c.outcome);
        EXPECT_EQ(run->lines.back()["outcome"], c.outcome);
        for (const Json& a : Events(*run, "arrived"))
            if (a["port"] == late) {
                EXPECT_EQ(a["taken"], false);
            }
        Unplug(1);
        Unplug(2);
    }
}

TEST_F(Station, TheRecordKeepsEveryFinishedLineWhenTheStationIsKilled) {
    std::string record = dir.Path("record.jsonl");
    auto run = Start({"--record", record});
    Plug(1);
    Plug(2);
    int finished = 0;
    ASSERT_TRUE(
        run->ReadUntil([&](const Json& l) { return IsEvent(l, "finished") && ++finished == 2; }));
    run->SignalProcess(SIGKILL);
    run->Finish();
    std::vector<Json> lines = ReadRecord(record);  // throws on a broken line
    EXPECT_EQ(lines.size(), 2u);
    for (const Json& l : lines) EXPECT_EQ(l["outcome"], "success");
}

// A rotation moves the record away, then asks for it to be opened again: every line is in
// one of the two files, those before the request in the moved one. A name that cannot be
// opened keeps the lines going to the file they went to.
TEST_F(Station, TheRecordIsOpenedAgainOnRequestAfterARotationAndNoLineIsLost) {
    std::string record = dir.Path("record.jsonl"), moved = dir.Path("record.1.jsonl");
    auto run = Start({"--record", record});
    int n = 0;
    auto programOne = [&] {
        std::string port = Plug(++n);
        return WaitFor(*run, "finished", port);
    };
    Json reopened;
    auto reopen = [&](bool expected) {
        run->SignalProcess(SIGUSR1);
        bool seen = run->ReadUntil([&](const Json& l) {
            reopened = l;
            return IsEvent(l, "recordReopened");
        });
        return seen && reopened["reopened"] == expected;
    };
    ASSERT_TRUE(programOne());
    EXPECT_TRUE(reopen(true));  // nothing moved: the same file, still kept by this station
    std::filesystem::rename(record, moved);
    ASSERT_TRUE(programOne());
    std::filesystem::create_directory(record);
    EXPECT_TRUE(reopen(false));
    EXPECT_EQ(reopened["why"], "not a regular file");
    ASSERT_TRUE(programOne());
    std::filesystem::remove(record);
    EXPECT_TRUE(reopen(true));
    ASSERT_TRUE(programOne());
    run->SignalProcess(SIGHUP);  // still a stop request
    EXPECT_EQ(run->Finish(), 0) << TempDir::Read(dir.Path("stderr.txt"));

    auto portsIn = [](const std::string& path) {
        std::vector<std::string> ports;
        for (const Json& l : ReadRecord(path)) ports.push_back(l["port"]);
        return ports;
    };
    EXPECT_EQ(portsIn(moved),
              (std::vector<std::string>{"/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3"}));
    EXPECT_EQ(portsIn(record), (std::vector<std::string>{"/dev/ttyUSB4"}));
}

// A record that cannot take a line (here: a file size limit, as a full disk): the station
// says so at once, goes on programming, and its outcome says the record is incomplete.
TEST_F(Station, ALostRecordLineIsSaidAndTheOutcomeSaysTheRecordIsIncomplete) {
    std::string record = dir.Path("record.jsonl");
    std::ofstream(record) << std::string(200000, ' ') << "\n";  // larger than package and log
    std::vector<std::string> argv = {
        PRLIMIT_PATH, "--fsize=200100", kFlash, "station",          "--json",     "--max",
        "1",          "--record",       record, "--program-folder", dir.Folder(), kDemoPackage};
    WatchedRun run(argv, dir.Path("stderr.txt"));
    ASSERT_TRUE(run.ReadUntil([](const Json& l) { return IsEvent(l, "started"); }));
    std::string port = Plug(1);
    EXPECT_EQ(run.Finish(), 6) << TempDir::Read(dir.Path("stderr.txt"));
    std::vector<Json> lost = Events(run, "recordFailed");
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0]["port"], port);
    EXPECT_EQ(Events(run, "finished").at(0)["outcome"], "success");
    const Json& tally = run.lines.back();
    EXPECT_EQ(tally["outcome"], "recordIncomplete") << tally;
    EXPECT_EQ(tally["recordIncomplete"], true) << tally;
    EXPECT_EQ(tally["programmed"], 1) << tally;
}

bool AnyRunLogIn(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (StartsWith(entry.path().filename().string(), "Status-")) return true;
    return false;
}

// Refused before any printer is taken, the outcome object last as for every command.
TEST_F(Station, WhatCannotWorkIsRefusedBeforeAnyPrinterIsTaken) {
    Plug(1);
    ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0644), 0);
    dir.Write("private", {'s', 'e', 'c', 'r', 'e', 't'});
    std::filesystem::create_symlink(dir.Path("private"), dir.Path("link.jsonl"));
    TempDir empty;  // no kernel module files
    TempDir emptyModule;
    emptyModule.Write("Genm2329.cde", {'m'});
    emptyModule.Write("Gene2329.cde", {});
    emptyModule.Write("Genw2329.cde", {'w'});
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int exitStatus;
        std::string error;
        std::string package = kDemoPackage;
    } cases[] = {
        {"RecordInAMissingFolder",
         {"--record", dir.Path("no/such/record.jsonl")},
         64,
         "cannot keep the record in"},
        {"RecordIsAFolder", {"--record", dir.Folder()}, 64, "not a regular file"},
        {"RecordIsAFifo", {"--record", dir.Path("fifo")}, 64, "not a regular file"},
        {"RecordIsALink", {"--record", dir.Path("link.jsonl")}, 64, "link"},
        {"BitRateNotDecimal", {"--bit-rate", "0x1C200"}, 64, "not a whole number"},
        {"NoModuleFiles",
         {"--program-folder", empty.Folder()},
         3,
         "Genm2329.cde; the printer maker's kernel module files must be in"},
        {"EmptyModuleFile",
         {"--program-folder", emptyModule.Folder()},
         3,
         "Kernel module " + emptyModule.Path("Gene2329.cde") +
             " is empty; the printer maker's kernel module files must be in " +
             emptyModule.Folder()},
        {"PackageMissing",
         {},
         1,
         dir.Path("missing.vfp") + ": no such file or folder",
         dir.Path("missing.vfp")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {kFlash, "station", "--json"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        if (std::find(c.options.begin(), c.options.end(), "--program-folder") == c.options.end())
            argv.insert(argv.end(), {"--program-folder", dir.Folder()});
        argv.push_back(c.package);
        ProcessResult r = RunProcess(argv, dir, std::chrono::seconds(10));
        EXPECT_EQ(r.exitCode, c.exitStatus) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
        Json outcome = Json::parse(r.out.empty() ? "null" : last, nullptr, false);
        ASSERT_TRUE(outcome.is_object()) << r.out;
        EXPECT_EQ(outcome["exitStatus"], c.exitStatus) << last;
        EXPECT_NE(outcome["error"].get<std::string>().find(c.error), std::string::npos) << last;
        EXPECT_FALSE(AnyRunLogIn(dir.Folder())) << "a printer was taken";
    }
    EXPECT_EQ(TempDir::Read(dir.Path("private")), "secret");
}

// A station killed during a run: the run writes its own line; the next station waits for
// that run instead of failing the printer, says what became of it, and a second station
// on the record is refused.
TEST_F(Station, ARunOutlivesItsKilledStationAndTheNextStationWaitsForIt) {
    for (bool runFails : {false, true}) {
        SCOPED_TRACE(runFails ? "the run fails" : "the run succeeds");
        std::string record = dir.Path(runFails ? "fails.jsonl" : "succeeds.jsonl");
        auto first = Start({"--record", record});
        std::string port = Plug(1, kSlowErase);
        ASSERT_TRUE(first->ReadUntil([&](const Json& l) {
            return IsEvent(l, "progress", port) && l.value("text", "") == "Erasing block 1";
        }));
        first->SignalProcess(SIGKILL);
        first->Finish();

        auto next = Start({"--record", record});
        ASSERT_TRUE(WaitFor(*next, "arrived", port));
        EXPECT_EQ(next->lines.back()["taken"], false) << next->lines.back();
        EXPECT_EQ(next->lines.back()["reason"], "busyWithEarlierRun") << next->lines.back();
        if (runFails) sims[1]->Stop();
        ProcessResult second = RunProcess(
            {kFlash, "station", "--record", record, "--program-folder", dir.Folder(), kDemoPackage},
            dir, std::chrono::seconds(10));
        EXPECT_EQ(second.exitCode, 64);
        EXPECT_NE(second.err.find("kept by another station: veldrane-flash (pid " +
                                  std::to_string(next->Pid())),
                  std::string::npos)
            << second.err;
        ASSERT_TRUE(WaitFor(*next, "earlierRunEnded", port));
        const char* outcome = runFails ? "runFailed" : "success";
        EXPECT_EQ(next->lines.back()["outcome"], outcome) << next->lines.back();
        next->SignalProcess(SIGTERM);
        EXPECT_EQ(next->Finish(), 0);
        EXPECT_TRUE(Events(*next, "finished").empty());

        std::vector<Json> lines = ReadRecord(record);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["outcome"], outcome) << lines[0];
        EXPECT_EQ(lines[0]["stationLost"], true) << lines[0];
        EXPECT_EQ(lines[0]["serial"], Serial(1)) << lines[0];
        Unplug(1);
    }
}

// Two stations on one machine without a record: the one whose run did not get the port
// waits for the other's run instead of failing the printer.
TEST_F(Station, TwoStationsWithoutARecordNeverFailAPrinterTheOtherProgrammes) {
    std::string port = Plug(1, kSlowErase);
    auto a = Start({}, "a.txt");
    auto b = Start({}, "b.txt");
    bool aTook = false;
    auto seenBy = [&](WatchedRun& run) {
        return run.ReadUntil([&](const Json& l) {
            return IsEvent(l, "finished", port) || IsEvent(l, "earlierRunEnded", port);
        });
    };
    ASSERT_TRUE(seenBy(*a));
    aTook = IsEvent(a->lines.back(), "finished");
    ASSERT_TRUE(seenBy(*b)) << [&] {
        std::string all;
        for (const Json& l : b->lines) all += l.dump() + "\n";
        return all + TempDir::Read(dir.Path("b.txt"));
    }();
    EXPECT_NE(aTook, IsEvent(b->lines.back(), "finished")) << "one programs, the other waits";
    for (WatchedRun* run : {a.get(), b.get()}) {
        run->SignalProcess(SIGTERM);
        EXPECT_EQ(run->Finish(), 0);
        EXPECT_EQ(run->lines.back()["failed"], 0) << run->lines.back();
    }
}

TEST_F(Station, PlainLinesAndATallyWhenNotOnATerminal) {
    // A USB serial string that would clear and retitle the console is shown, not obeyed.
    std::string port = Plug(1, {}, "SN\x1B[2J\x1B]0;pwn\x07\xC2\x9B");
    // A failing printer's line says what to do too, not only the kernel's error.
    std::string failing = Plug(2, {"--fault", "error@erase,at=2,code=51"});
    // As the service runs it: input from /dev/null, where nobody can press Ctrl-C.
    ProcessResult r =
        RunProcess({"/bin/sh", "-c", "exec \"$0\" \"$@\" </dev/null", kFlash, "station", "--max",
                    "2", "--program-folder", dir.Folder(), kDemoPackage},
                   dir, std::chrono::seconds(30));
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_EQ(r.err.find("Ctrl-C"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "station: 1 of 2 printers programmed (1 the first time), 1 failed; 2 runs\n");
    EXPECT_NE(r.err.find(failing + ": FAILED in "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": Error, kernel says: ERASE_ERROR - the printer still listens at 115200 "
                         "bit/s"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Switch the printer off and on before the next run - The printer has no "
                         "working firmware now: program it again, with the same package, before "
                         "using it.\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find('\033'), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x07'), std::string::npos) << r.err;
    EXPECT_TRUE(EveryLineStamped(r.err)) << r.err;  // for the service's log
    for (const std::string& line :
         {"programming the printers already plugged in: " + port,
          port + ": printer arrived (serial SN\\x1B[2J\\x1B]0;pwn\\x07\\x9B), programming",
          port + ": Erasing block 1", port + ": ok in "})
        EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
}

// script(1) gives the station a terminal: live lines redrawn in place, in natural port
// order, each with its percentage however narrow the terminal; then the tally.
// The fixture's sockets by name: the lines, the events and the record say the slot, and a
// printer at a location the file does not name is programmed and said to be there.
TEST_F(Station, ASlotsFileNamesTheLocationsInTheLinesTheEventsAndTheRecord) {
    // Written on Windows.
    WriteText(dir.Path("slots.conf"),
              "# the fixture's sockets\r\n\n 1-1 = slot 3 \r\n"
              "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2) = slot 4\n");
    std::string record = dir.Path("record.jsonl");
    std::string named = Plug(1), unnamed = Plug(2);
    auto run = Start({"--slots", dir.Path("slots.conf"), "--record", record, "--max", "2"});
    EXPECT_EQ(run->Finish(), 0);
    std::map<std::string, Json> arrived, finished;
    for (const Json& a : Events(*run, "arrived")) arrived[a["port"]] = a;
    for (const Json& f : Events(*run, "finished")) finished[f["port"]] = f;
    EXPECT_EQ(arrived[named]["slot"], "slot 3");
    EXPECT_FALSE(arrived[named].contains("unnamedLocation"));
    EXPECT_TRUE(arrived[unnamed]["slot"].is_null());
    EXPECT_EQ(arrived[unnamed]["unnamedLocation"], true);
    EXPECT_EQ(finished[named]["slot"], "slot 3");
    std::map<std::string, Json> lines;
    for (const Json& l : ReadRecord(record)) lines[l["port"]] = l;
    EXPECT_EQ(lines[named]["slot"], "slot 3");
    EXPECT_TRUE(lines[unnamed]["slot"].is_null());
    EXPECT_EQ(lines[unnamed]["outcome"], "success");

    Unplug(1);
    Unplug(2);
    Plug(1);
    Plug(2);
    ProcessResult r =
        RunProcess({kFlash, "station", "--max", "2", "--slots", dir.Path("slots.conf"),
                    "--program-folder", dir.Folder(), kDemoPackage},
                   dir, std::chrono::seconds(30));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const std::string& line :
         {"slot 3 (" + named + "): printer arrived (serial SN0001), programming",
          "slot 3 (" + named + "): ok in ",
          unnamed + ": arrived at USB location 1-2, which the slots file does not name",
          unnamed + ": printer arrived"})
        EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
}

// A slots file is read strictly, before any printer is taken: the first fault with its line.
TEST_F(Station, AFaultySlotsFileIsRefusedWithItsLine) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"1-1 = slot 1\n1-2 slot 2\n", ":2: expected LOCATION = NAME, as \"1-1.2 = slot 3\""},
        {"1-1 = a = b\n", ":1: expected LOCATION = NAME"},
        {" = slot 1\n", ":1: no USB location before '='"},
        {"1-1 =\n", ":1: no slot name after '='"},
        {"1 - 1 = slot 1\n", ":1: a USB location has no spaces: \"1 - 1\""},
        {"1-1 = slot 1\n# two\n1-1 = slot 2\n", ":3: \"1-1\" is named already on line 1"},
        // A '#' inside a location (as Windows gives them) starts no comment.
        {"A(0)#B(2) = slot 1\nA(0)#B(2) = slot 2\n",
         ":2: \"A(0)#B(2)\" is named already on line 1"},
        {"1-1 = slot 1\n1-2 = slot 1\n", ":2: \"slot 1\" is named already on line 1"},
        {"1-1 = slot\x1B[2J\n", ":1: a control character in the line"},
        {"# nothing\n\n", ": names no USB location"},
    };
    Plug(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteText(dir.Path("slots.conf"), c.text);
        ProcessResult r =
            RunProcess({kFlash, "station", "--json", "--slots", dir.Path("slots.conf"),
                        "--program-folder", dir.Folder(), kDemoPackage},
                       dir, std::chrono::seconds(10));
        EXPECT_EQ(r.exitCode, 64);
        EXPECT_NE(r.err.find("veldrane-flash: " + dir.Path("slots.conf") + c.error),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out.find("\"arrived\""), std::string::npos) << r.out;
    }
    ProcessResult missing = RunProcess({kFlash, "station", "--slots", dir.Path("none.conf"),
                                        "--program-folder", dir.Folder(), kDemoPackage},
                                       dir, std::chrono::seconds(10));
    EXPECT_EQ(missing.exitCode, 64);
    EXPECT_NE(missing.err.find(dir.Path("none.conf") + ": cannot be read as a slots file"),
              std::string::npos)
        << missing.err;
}

TEST_F(Station, OnATerminalALiveLinePerPrinterAndTheRunningTally) {
    for (int columns : {80, 30}) {
        SCOPED_TRACE(columns);
        std::string eight = Plug(8, kSlowErase), ten = Plug(10, kSlowErase);
        std::string command = "stty cols " + std::to_string(columns) + "; '" + kFlash +
                              "' station --max 2 --program-folder '" + dir.Folder() + "' '" +
                              kDemoPackage + "'";
        ProcessResult r = RunProcess({SCRIPT_PATH, "-qec", command, "/dev/null"}, dir);
        ASSERT_EQ(r.exitCode, 0) << r.out;
        size_t lines = 0;
        for (size_t at = r.out.find("\r\033[K/dev/"); at != std::string::npos;
             at = r.out.find("\r\033[K/dev/", at + 1)) {
            std::string line = r.out.substr(at + 4, r.out.find("\r\n", at) - at - 4);
            ++lines;
            EXPECT_NE(line.find(" %"), std::string::npos) << line;  // the percentage stays
            EXPECT_LT(line.size(), static_cast<size_t>(columns)) << line;
            // ttyUSB8 before ttyUSB10: never the line of ttyUSB8 right below that of ttyUSB10.
            if (line.rfind(ten, 0) == 0) {
                size_t next = r.out.find("\r\n", at) + 2;
                EXPECT_NE(r.out.compare(next, eight.size() + 5, "\r\033[K" + eight + " "), 0)
                    << r.out.substr(at, 200);
            }
        }
        EXPECT_GT(lines, 2u) << r.out;
        if (columns == 80) {
            EXPECT_NE(r.out.find("; then waiting for more (Ctrl-C stops)"), std::string::npos)
                << r.out;
            EXPECT_NE(r.out.find(eight + "  [....................]   0 % "), std::string::npos)
                << r.out;
            EXPECT_NE(r.out.find("0 programmed, 0 failed, 2 running, 0 waiting to be unplugged"),
                      std::string::npos)
                << r.out;
        }
        EXPECT_NE(r.out.find("\033[3A\r\033[J"), std::string::npos) << r.out;  // the block redrawn
        std::string last =
            "station: 2 of 2 printers programmed (2 the first time), 0 failed; 2 runs\r\n";
        EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), last.size())), last) << r.out;
        Unplug(8);
        Unplug(10);
    }
}

// The station with --database, against a PostgreSQL server of the test's own that the
// test stops, kills and starts again while printers are programmed.
class StationDatabase : public Station {
  protected:
    StationDatabase() : server(kPassword) {
        UsePassword(kPassword);
        database = server.ConnInfo("postgres");
    }
    ~StationDatabase() override {
        unsetenv("PGPASSFILE");
        if (HasFailure()) std::printf("the server's log:\n%s\n", server.Log().c_str());
    }

    // The libpq way: a password file named by PGPASSFILE, which the station inherits.
    void UsePassword(const std::string& password) {
        std::string path = dir.Path("pgpass-" + password);
        std::ofstream(path) << "*:*:*:postgres:" << password << "\n";
        chmod(path.c_str(), 0600);
        setenv("PGPASSFILE", path.c_str(), 1);
    }
    std::unique_ptr<WatchedRun> StartSending(std::vector<std::string> options = {}) {
        options.insert(options.begin(), {"--record", record, "--database", database});
        return Start(options);
    }
    int Rows() const {
        return std::stoi(Query(database, "SELECT count(*) FROM station_records")[0][0]);
    }
    bool WaitForRows(int rows) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Rows() < rows)
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return true;
    }
    // Every line of the record is in the table once, as written; the figures for the note.
    void ExpectEveryLineOnce(const std::string& what) const {
        std::map<std::string, Json> written;
        for (const Json& line : ReadRecord(record)) written[line["recordId"]] = line;
        auto rows =
            Query(database, "SELECT record_id, station_id, record::text FROM station_records");
        std::map<std::string, int> arrived;
        for (const auto& row : rows) {
            ++arrived[row[0]];
            ASSERT_TRUE(written.count(row[0])) << row[0];
            EXPECT_EQ(row[1], written[row[0]]["stationId"]);
            EXPECT_EQ(Json::parse(row[2]), written[row[0]]);  // the line as written
        }
        int duplicates = static_cast<int>(rows.size() - arrived.size());
        EXPECT_EQ(arrived.size(), written.size());
        EXPECT_EQ(duplicates, 0);
        std::string longest =
            Query(database,
                  "SELECT round(max(extract(epoch FROM received_at - "
                  "(record->>'end')::timestamptz)), 3) FROM station_records")[0][0];
        std::printf(
            "[figures] %s: %zu lines written, %zu arrived, %d duplicates, the longest "
            "wait %s s\n",
            what.c_str(), written.size(), arrived.size(), duplicates, longest.c_str());
    }

    static std::string AllLines(const WatchedRun& run) {
        std::string all;
        for (const Json& l : run.lines)
            if (!IsEvent(l, "progress")) all += l.dump() + "\n";
        return all;
    }

    static constexpr const char* kPassword = "right-horse-battery";
    PostgresServer server;
    std::string database, record = dir.Path("record.jsonl");
};

TEST_F(StationDatabase, LinesWaitWhileTheServerIsStoppedAndGoWhenItIsBack) {
    auto run = StartSending({"--max", "4", "--station-id", "line-2"});
    std::string first = Plug(1);
    ASSERT_TRUE(WaitFor(*run, "finished", first));
    ASSERT_TRUE(WaitForRows(1));
    // The table, the version row and the first line are there; programming goes on
    // without the server, as fast as with it.
    EXPECT_EQ(Query(database, "SELECT version FROM station_records_version"),
              (std::vector<std::vector<std::string>>{{"1"}}));
    server.Stop();
    for (int n : {2, 3}) ASSERT_TRUE(WaitFor(*run, "finished", Plug(n)));
    if (Events(*run, "databaseDown").empty()) {
        ASSERT_TRUE(WaitFor(*run, "databaseDown", ""));
    }
    server.Start();
    ASSERT_TRUE(WaitFor(*run, "databaseUp", ""));
    Plug(4);
    ASSERT_EQ(run->Finish(), 0) << AllLines(*run);
    for (const Json& f : Events(*run, "finished")) EXPECT_LT(f["durationSeconds"], 3.0) << f;
    // One outage, however its tries failed: one line when it began, one when it ended.
    EXPECT_EQ(Events(*run, "databaseDown").size(), 1u) << AllLines(*run);
    EXPECT_EQ(Events(*run, "databaseUp").size(), 1u) << AllLines(*run);
    const Json& tally = run->lines.back();
    EXPECT_EQ(tally["database"]["sent"], 4) << tally;
    EXPECT_EQ(tally["database"]["waiting"], 0) << tally;
    EXPECT_EQ(Rows(), 4);
    ExpectEveryLineOnce("server stopped mid-day");

    // The day's report reads the same from the database as from the record.
    ProcessResult fromRecord = RunProcess({kFlash, "report", "--json", "--record", record}, dir);
    ProcessResult fromDatabase =
        RunProcess({kFlash, "report", "--json", "--database", database}, dir);
    EXPECT_EQ(fromDatabase.exitCode, 0) << fromDatabase.err;
    EXPECT_EQ(fromDatabase.out, fromRecord.out);
    EXPECT_NE(fromRecord.out.find("\"station\":\"line-2\",\"printers\":4,"), std::string::npos)
        << fromRecord.out;
}

// A rotation moves the spool away: the lines left in the moved file still go, then those
// of the new file, each once.
TEST_F(StationDatabase, ARotatedRecordStillSendsEveryLineOnce) {
    auto run = StartSending();
    ASSERT_TRUE(WaitFor(*run, "finished", Plug(1)));
    ASSERT_TRUE(WaitForRows(1));
    std::string moved = dir.Path("record.1.jsonl");
    std::filesystem::rename(record, moved);
    ASSERT_TRUE(WaitFor(*run, "finished", Plug(2)));  // into the moved file
    run->SignalProcess(SIGUSR1);
    ASSERT_TRUE(WaitFor(*run, "recordReopened", ""));
    ASSERT_TRUE(WaitFor(*run, "finished", Plug(3)));
    EXPECT_TRUE(WaitForRows(3)) << AllLines(*run);
    run->SignalProcess(SIGINT);
    EXPECT_EQ(run->Finish(), 0) << AllLines(*run);
    auto rows = Query(database, "SELECT record->>'port' FROM station_records ORDER BY 1");
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{
                        {"/dev/ttyUSB1"}, {"/dev/ttyUSB2"}, {"/dev/ttyUSB3"}}));
}

// Two stations on one database: the table is made once, and the lines of both arrive.
TEST_F(StationDatabase, TwoStationsShareOneDatabaseAndItsTable) {
    std::string lines = TempDir::Read(REPORT_RECORD), other = lines;
    for (size_t at; (at = other.find("8f0d9a52")) != std::string::npos;)
        other.replace(at, 8, "9f0d9a52");
    std::ofstream(record) << lines;
    std::string second = dir.Path("second.jsonl");
    std::ofstream(second) << other;
    std::vector<std::unique_ptr<WatchedRun>> stations;
    for (const std::string& path : {record, second})
        stations.push_back(Start({"--skip-present", "--record", path, "--database", database},
                                 path == record ? "stderr.txt" : "second.txt"));
    ASSERT_TRUE(WaitForRows(16));
    for (auto& station : stations) {
        station->SignalProcess(SIGTERM);
        EXPECT_EQ(station->Finish(), 0) << AllLines(*station);
        EXPECT_EQ(station->lines.back()["database"]["sent"], 8) << station->lines.back();
    }
    EXPECT_EQ(Query(database, "SELECT count(*) FROM station_records_version")[0][0], "1");
}

// A slow insert (a trigger holds it) leaves programming as it is; the server killed in the
// middle of it, the line is sent again and arrives once.
TEST_F(StationDatabase, ASlowInsertHoldsNoPrinterAndALineCutByAKilledServerArrivesOnce) {
    auto run = StartSending();
    ASSERT_TRUE(WaitFor(*run, "finished", Plug(1)));
    ASSERT_TRUE(WaitForRows(1));
    Query(database,
          "CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS "
          "$$BEGIN PERFORM pg_sleep(5); RETURN NEW; END$$;"
          "CREATE TRIGGER slow BEFORE INSERT ON station_records FOR EACH ROW EXECUTE FUNCTION "
          "slow()");
    ASSERT_TRUE(WaitFor(*run, "finished", Plug(2)));
    auto inserting = [&] {
        return Query(database,
                     "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND "
                     "query LIKE 'INSERT INTO station_records%'")[0][0] == "1";
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!inserting() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(inserting());
    ASSERT_TRUE(WaitFor(*run, "finished", Plug(3)));
    EXPECT_TRUE(inserting());
    server.Kill();
    ASSERT_TRUE(WaitFor(*run, "finished", Plug(4)));
    server.Start();
    Query(database, "DROP TRIGGER slow ON station_records");
    ASSERT_TRUE(WaitForRows(4));
    run->SignalProcess(SIGTERM);
    EXPECT_EQ(run->Finish(), 0) << AllLines(*run);
    EXPECT_EQ(run->lines.back()["database"]["waiting"], 0) << run->lines.back();
    EXPECT_EQ(Rows(), 4);
    ExpectEveryLineOnce("server killed during an insert");
}

TEST_F(StationDatabase, TheNextStationSendsWhatWaitedAndNothingTwice) {
    auto run = StartSending();
    ASSERT_TRUE(WaitFor(*run, "finished", Plug(1)));
    ASSERT_TRUE(WaitForRows(1));
    server.Stop();
    for (int n : {2, 3}) ASSERT_TRUE(WaitFor(*run, "finished", Plug(n)));
    run->SignalGroup(SIGKILL);
    run->Finish();
    server.Start();
    // Only the two lines that waited go, then the whole record once more when what was
    // confirmed is not known (the position beside the record lost): the table keeps one each.
    for (int sent : {2, 3}) {
        SCOPED_TRACE(sent);
        auto next = StartSending({"--skip-present"});
        next->SignalProcess(SIGTERM);
        EXPECT_EQ(next->Finish(), 0) << AllLines(*next);
        EXPECT_EQ(next->lines.back()["database"]["sent"], sent) << next->lines.back();
        EXPECT_EQ(Rows(), 3);
        std::filesystem::remove(record + ".sent");
    }
    ExpectEveryLineOnce("station killed with lines waiting");
}

// Credentials the libpq way only: a wrong one is said and the lines wait; one on the
// command line is refused, and shown nowhere.
TEST_F(StationDatabase, AWrongPasswordIsSaidAndAPasswordOnTheCommandLineRefused) {
    UsePassword("wrong-horse");
    auto run = StartSending({"--max", "1"});
    Plug(1);
    EXPECT_EQ(run->Finish(), 0) << AllLines(*run);
    std::vector<Json> down = Events(*run, "databaseDown");
    ASSERT_EQ(down.size(), 1u);
    EXPECT_NE(down[0]["text"].get<std::string>().find("password authentication failed"),
              std::string::npos)
        << down[0];
    EXPECT_EQ(run->lines.back()["database"]["waiting"], 1) << run->lines.back();

    for (const std::string& conninfo :
         {database + " password=" + kPassword, "postgresql://postgres:" + std::string(kPassword) +
                                                   "@/postgres?host=" + server.SocketFolder()}) {
        ProcessResult r = RunProcess({kFlash, "station", "--record", record, "--database", conninfo,
                                      "--program-folder", dir.Folder(), kDemoPackage},
                                     dir);
        EXPECT_EQ(r.exitCode, 64) << r.err;
        EXPECT_NE(r.err.find("~/.pgpass"), std::string::npos) << r.err;
        EXPECT_EQ((r.out + r.err).find(kPassword), std::string::npos) << r.err;
    }
    UsePassword(kPassword);
    EXPECT_EQ(Query(database, "SELECT to_regclass('station_records') IS NULL")[0][0], "t");
}

TEST_F(StationDatabase, ATableOfALaterStationIsLeftAloneAndSaid) {
    Query(database,
          "CREATE TABLE station_records_version (version integer NOT NULL);"
          "INSERT INTO station_records_version VALUES (2)");
    auto run = StartSending({"--max", "1"});
    Plug(1);
    EXPECT_EQ(run->Finish(), 0) << AllLines(*run);
    std::vector<Json> refused = Events(*run, "databaseRefused");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0]["text"].get<std::string>().find("later version of the station (its "
                                                         "layout 2, this station's 1)"),
              std::string::npos)
        << refused[0];
    EXPECT_EQ(Query(database, "SELECT to_regclass('station_records') IS NULL")[0][0], "t");
    EXPECT_EQ(ReadRecord(record).size(), 1u);  // the line waits in the record
}

}  // namespace

int main(int argc, char** argv) {
    EnterMockEnvironment(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
