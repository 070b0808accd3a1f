// Discovery against emulated devices (umockdev) and a private CUPS scheduler.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>

#include "device_testbed.h"
#include "port_selection.h"
#include "private_cupsd.h"

// POSIX leaves this declaration to the program. RunFlash hands it to the child, which so sees the
// CUPS_SERVER set there.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A machine with every kind of device the discovery must tell apart.
void AddTheMachine(DeviceTestbed& devices) {
    devices.AddUsbSerial("1-1", "Corvane Corp. Dunvarre / Veldrane USB", "cp210x", "");  // no tty
    devices.AddUsbSerial("1-2", "Another Bridge", "cp210x", "ttyUSB1");
    // This and 1-4 are the only full matches with a tty. The numbers 3 and 10 tell natural order
    // from text order, in which ttyUSB10 would come first.
    devices.AddUsbSerial("1-3", "Corvane Corp. Dunvarre / Veldrane USB", "cp210x", "ttyUSB3");
    devices.AddUsbSerial("1-4", "Corvane Corp. Dunvarre / Veldrane USB", "cp210x", "ttyUSB10");
    // Right product name but another driver: it has the lowest ttyUSB number and still must not be
    // taken for the bridge.
    devices.AddUsbSerial("1-5", "Corvane Corp. Dunvarre / Veldrane USB", "ftdi_sio", "ttyUSB0");
    devices.AddAcm("1-6", "Modem", "ttyACM0");
    devices.AddUsbPrinter("1-7", "lp0");
    devices.AddBoardUart("ttyS0");
    // These UARTs and the virtual tty1 below must stay out of the port list.
    devices.AddPhantomUarts({"ttyS1", "ttyS2", "ttyS3"});
    devices.AddVirtualTty("tty1");
}

// A queue with an empty description goes by its queue name, as "plain" does. The socket and usb
// queues name no serial port, so their records carry an empty one.
const std::vector<TestQueue> kQueues = {
    {"alpha", "serial:/dev/ttyUSB0?baud=9600", "Office Label Printer"},
    {"corvane", "serial:/dev/ttyUSB3?baud=115200", "Corvane VELDRANE"},
    {"corvane_b", "serial:/dev/ttyUSB3", "Corvane VELDRANE B"},  // same port, later in CUPS order
    {"network", "socket://127.0.0.1:9100", "Network Printer"},
    {"plain", "serial:/dev/ttyACM0", ""},
    {"usbq", "usb://Corvane/VELDRANE?serial=1", "Corvane VELDRANE USB"},
};

// Natural order, ttyUSB3 before ttyUSB10. The shown list sorts its texts instead and has these two
// the other way round.
const std::vector<std::string> kMachinePorts = {"/dev/ttyACM0", "/dev/ttyS0",   "/dev/ttyUSB0",
                                                "/dev/ttyUSB1", "/dev/ttyUSB3", "/dev/ttyUSB10",
                                                "/dev/usb/lp0"};

class Discovery : public testing::Test {
  protected:
    // No test may reach the machine's own spooler.
    void SetUp() override { UseSpooler(m_nowhere.path() + "/cups.sock"); }
    // cupsSetServer reaches only this process; the path is kept as well so that a test can pass it
    // on to a child through RunFlash.
    void UseSpooler(const std::string& socket) {
        m_spooler = socket;
        cupsSetServer(socket.c_str());
    }
    // Gives SetUp a socket path at which nothing listens, so a test that starts no scheduler finds
    // CUPS absent.
    TempFolder m_nowhere;
    std::string m_spooler;
    DeviceTestbed m_devices;
};

// 1-1 matches but has no tty, and 1-5 has the wrong driver. That leaves ttyUSB3 and ttyUSB10, of
// which the lower number wins.
TEST_F(Discovery, BridgeIsTheFirstExactMatchInTtyOrder) {
    AddTheMachine(m_devices);
    BridgePort bridge = FindBridgePort(kBridgeDescription);
    EXPECT_EQ(bridge.status, BridgePort::kFound);
    EXPECT_EQ(bridge.port, "/dev/ttyUSB3");
}

TEST_F(Discovery, EveryMatchingBridgeWithAPortInTtyOrder) {
    AddTheMachine(m_devices);
    EXPECT_EQ(FindBridgePorts(kBridgeDescription),
              (std::vector<std::string>{"/dev/ttyUSB3", "/dev/ttyUSB10"}));
    // A prefix of the product name "Another Bridge" is not a match.
    EXPECT_TRUE(FindBridgePorts("Another").empty());
}

// A matching bridge without a tty is told apart from no bridge at all. Product names compare
// exactly: a trailing space or other case already makes it kNoBridge.
TEST_F(Discovery, BridgeOutcomes) {
    struct Case {
        const char* product;
        const char* driver;
        const char* tty;
        BridgePort::Status expected;
    } cases[] = {
        {"Corvane Corp. Dunvarre / Veldrane USB", "cp210x", "", BridgePort::kNoPort},
        {"Corvane Corp. Dunvarre / Veldrane USB", "cp210x", "ttyUSB0", BridgePort::kFound},
        {"Corvane Corp. Dunvarre / Veldrane USB ", "cp210x", "ttyUSB0", BridgePort::kNoBridge},
        {"corvane corp. dunvarre / veldrane usb", "cp210x", "ttyUSB0", BridgePort::kNoBridge},
        {"Corvane Corp. Dunvarre / Veldrane USB", "ftdi_sio", "ttyUSB0", BridgePort::kNoBridge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " " + c.driver + " " + c.tty);
        DeviceTestbed devices;  // replaces the fixture's empty tree while it lives
        devices.AddUsbSerial("2-1", c.product, c.driver, c.tty);
        EXPECT_EQ(FindBridgePort(kBridgeDescription).status, c.expected);
    }
    // The testbeds of the loop are gone, so this looks at the fixture's empty tree again.
    EXPECT_EQ(FindBridgePort(kBridgeDescription).status, BridgePort::kNoBridge);
}

TEST_F(Discovery, PortListHoldsHardwarePortsInNaturalOrder) {
    AddTheMachine(m_devices);
    EXPECT_EQ(EnumerateSpoolerPorts(), kMachinePorts);
}

// No devices are added here: the ports come from the queues' URIs alone, with the query part such
// as "?baud=9600" cut off, and are not checked against existing ttys.
TEST_F(Discovery, PrintersComeFromCupsInItsOrder) {
    PrivateCupsd cupsd(kQueues);
    UseSpooler(cupsd.socketPath());
    std::vector<PrinterRecord> printers = EnumerateLocalPrinters();
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& p : printers) got.emplace_back(p.name, p.port);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"Office Label Printer", "/dev/ttyUSB0"},
                       {"Corvane VELDRANE", "/dev/ttyUSB3"},
                       {"Corvane VELDRANE B", "/dev/ttyUSB3"},
                       {"Network Printer", ""},
                       {"plain", "/dev/ttyACM0"},
                       {"Corvane VELDRANE USB", ""},
                   }));
}

TEST_F(Discovery, ShownListWithPrintersAndBridge) {
    AddTheMachine(m_devices);
    PrivateCupsd cupsd(kQueues);
    UseSpooler(cupsd.socketPath());
    ShownPorts shown = DiscoverShownPorts();
    EXPECT_EQ(shown.ports, kMachinePorts);
    std::vector<std::string> texts;
    for (const auto& entry : shown.entries) texts.push_back(entry.text);
    // Names are padded to the longest, "/dev/ttyUSB10" with 13 characters, plus one space, so a
    // 12-character name is followed by two. Sorted as text, ttyUSB10 precedes ttyUSB3, which puts
    // the bridge at index 5, not at 4 as in the port list.
    EXPECT_EQ(texts, (std::vector<std::string>{"/dev/ttyACM0  plain", "/dev/ttyS0",
                                               "/dev/ttyUSB0  Office Label Printer", "/dev/ttyUSB1",
                                               "/dev/ttyUSB10", "/dev/ttyUSB3  Corvane VELDRANE",
                                               "/dev/usb/lp0"}));
    ASSERT_EQ(shown.selected, 5);
    EXPECT_EQ(DefaultPortName(), "/dev/ttyUSB3");
}

// The driver of ttyUSB3 rules it out as a bridge, so the queue "Corvane VELDRANE" on that port has
// to select it; without that, ttyACM0 would win as the first shown.
TEST_F(Discovery, WithoutBridgeThePrinterNameDecides) {
    m_devices.AddAcm("1-6", "Modem", "ttyACM0");
    m_devices.AddUsbSerial("1-3", "Corvane Corp. Dunvarre / Veldrane USB", "ftdi_sio", "ttyUSB3");
    PrivateCupsd cupsd(kQueues);
    UseSpooler(cupsd.socketPath());
    EXPECT_EQ(DefaultPortName(), "/dev/ttyUSB3");
}

TEST_F(Discovery, NoCupsStillListsThePorts) {
    AddTheMachine(m_devices);
    auto start = Clock::now();
    ShownPorts shown = DiscoverShownPorts();
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_EQ(shown.ports, kMachinePorts);
    for (const auto& entry : shown.entries) EXPECT_EQ(entry.printer, "");
    // The bridge alone settles the default, with no printer names at hand.
    EXPECT_EQ(DefaultPortName(), "/dev/ttyUSB3");
}

TEST_F(Discovery, HungCupsIsGivenUpInBoundedTime) {
    AddTheMachine(m_devices);
    SilentServer silent;
    UseSpooler(silent.socketPath());
    auto start = Clock::now();
    ShownPorts shown = DiscoverShownPorts();
    auto elapsed = Clock::now() - start;
    EXPECT_LT(elapsed, 2500ms);  // about one second; the rest is slack for a loaded machine
    EXPECT_EQ(shown.ports, kMachinePorts);
    // Puts the measured time into the test report, so it can be read even when the limit holds.
    RecordProperty(
        "elapsed_ms",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
}

// An empty device tree gives no value at all, not an empty port name.
TEST_F(Discovery, NoPortsNoDefault) {
    EXPECT_TRUE(DiscoverShownPorts().entries.empty());
    EXPECT_EQ(DefaultPortName(), std::nullopt);
}

// Runs veldrane-flash with `args`; its stdout, or a failed test after 20 s.
std::string RunFlash(const std::vector<std::string>& args, const std::string& spooler,
                     int& status) {
    // The child does not share this process's cupsSetServer setting, so the scheduler is passed in
    // the environment. The variable stays set after the call.
    setenv("CUPS_SERVER", spooler.c_str(), 1);
    // The pointers lead into args and must stay valid until the spawn; the null entry ends the
    // list.
    std::vector<char*> argv = {const_cast<char*>(VELDRANE_FLASH)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid;
    int spawned = posix_spawn(&pid, VELDRANE_FLASH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The read below sees end of file only when every write end is closed, so the parent must give
    // up its own copy.
    close(out[1]);
    std::string text;
    auto giveUp = Clock::now() + 20s;
    pollfd readable{out[0], POLLIN, 0};
    char buffer[4096];
    // Wakes at least every 100 ms, so the deadline is noticed even when the child prints nothing.
    while (spawned == 0 && Clock::now() < giveUp && poll(&readable, 1, 100) >= 0) {
        // Zero means the wait timed out. A hang-up also sets a bit here, so the end of the output
        // gets through to read, which then returns 0.
        if (!readable.revents) continue;
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    // Without a child there is no valid pid to kill or wait for.
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << VELDRANE_FLASH;
        return text;
    }
    if (Clock::now() >= giveUp) {
        ADD_FAILURE() << "veldrane-flash did not finish";
        // The kill must precede waitpid, which would otherwise wait on a child that may never end.
        // The status then tells of a signal, so a caller's WIFEXITED check fails too.
        kill(pid, SIGKILL);
    }
    waitpid(pid, &status, 0);
    return text;
}

// The JSON lines of `ports --json`: the ports, then the outcome object, which must say success.
nlohmann::json ListedPorts(const std::string& text) {
    nlohmann::json ports = nlohmann::json::array();
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) ports.push_back(nlohmann::json::parse(line));
    EXPECT_FALSE(ports.empty()) << text;
    // EXPECT does not stop the function, and back() on an empty array is not allowed.
    if (ports.empty()) return ports;
    EXPECT_EQ(ports.back(),
              (nlohmann::json{{"outcome", "success"}, {"exitStatus", 0}, {"error", nullptr}}));
    // Drops the outcome object, so the caller's indexes and size count ports only.
    ports.erase(ports.size() - 1);
    return ports;
}

TEST_F(Discovery, PortsCommandMarksThePreselectedPort) {
    AddTheMachine(m_devices);
    PrivateCupsd cupsd(kQueues);
    int status = -1;
    nlohmann::json listed = ListedPorts(RunFlash({"ports", "--json"}, cupsd.socketPath(), status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(listed.size(), kMachinePorts.size());
    // Rows come in shown order: index 5 is ttyUSB3, after ttyUSB10.
    EXPECT_EQ(listed[5], (nlohmann::json{{"port", "/dev/ttyUSB3"},
                                         {"text", "/dev/ttyUSB3  Corvane VELDRANE"},
                                         {"printer", "Corvane VELDRANE"},
                                         {"bridge", true},
                                         {"selected", true}}));
    EXPECT_EQ(listed[1], (nlohmann::json{{"port", "/dev/ttyS0"},
                                         {"text", "/dev/ttyS0"},
                                         {"printer", nullptr},
                                         {"bridge", false},
                                         {"selected", false}}));

    std::string text = RunFlash({"ports"}, cupsd.socketPath(), status);
    EXPECT_NE(text.find("\n* /dev/ttyUSB3  Corvane VELDRANE  (printer's USB bridge)\n"),
              std::string::npos)
        << text;
    // The unmarked row must start two characters before the first mention of the port, which
    // proves two spaces instead of the star, and end right after the name. If the port were
    // missing, the two sides would differ as well.
    EXPECT_EQ(text.find("  /dev/ttyS0\n"), text.find("/dev/ttyS0") - 2) << text;
}

// Having no ports is still a success: the outcome object is printed alone and the exit status is
// 0.
TEST_F(Discovery, PortsCommandWithNoPortsPrintsAnEmptyList) {
    int status = -1;
    EXPECT_EQ(ListedPorts(RunFlash({"ports", "--json"}, m_spooler, status)), nlohmann::json::array());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
