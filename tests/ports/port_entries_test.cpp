// Entry texts, name order, shown order and pre-selection: no devices needed.
#include <gtest/gtest.h>

#include "port_discovery.h"
#include "port_selection.h"
#include "printer_uri.h"

namespace {

// Reduces entries to their texts, so that one comparison checks both order and wording.
std::vector<std::string> Texts(const std::vector<PortEntry>& entries) {
    std::vector<std::string> texts;
    for (const auto& entry : entries) texts.push_back(entry.text);
    return texts;
}

TEST(LabelPorts, PadsToOneColumnAndTakesTheFirstPrinterOnEachPort) {
    // The longest names have 12 characters, so labels start after 13: "/dev/ttyS0" with its 10
    // gets three spaces, "/dev/ttyUSB0" gets one. A port without a printer gets no padding.
    std::vector<std::string> ports = {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/usb/lp0", "/dev/ttyACM0"};
    std::vector<PrinterRecord> printers = {
        {"First", "/dev/ttyUSB0"},
        {"Second", "/dev/ttyUSB0"},           // same port: the first one labels it
        {"Both", "/dev/ttyS0,/dev/ttyACM0"},  // several ports: labels none of them
        {"Lp", "/dev/usb/lp0"},
        {"Serial", "/dev/ttyS0"},
        {"Case", "/dev/TTYACM0"},  // names compare exactly
    };
    // "Both" comes before "Serial" and yet does not take ttyS0, since its port text is compared
    // whole. ttyACM0 stays bare because "Case" differs in its letters.
    std::vector<PortEntry> entries = LabelPorts(ports, printers);
    EXPECT_EQ(Texts(entries), (std::vector<std::string>{"/dev/ttyS0   Serial", "/dev/ttyUSB0 First",
                                                        "/dev/usb/lp0 Lp", "/dev/ttyACM0"}));
    // Each entry remembers its place in the port list, which is how a port is found again after
    // sorting.
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].portIndex, static_cast<int32_t>(i));
    EXPECT_EQ(entries[1].printer, "First");
    EXPECT_EQ(entries[3].printer, "");
}

TEST(LabelPorts, NoPortsNoEntries) {
    EXPECT_TRUE(LabelPorts({}, {{"P", "/dev/ttyS0"}}).empty());
}

// 2 comes before 10 by value, and a name without a number before the same name with one.
TEST(NaturalNameLess, ReadsNumbersAsNumbers) {
    std::vector<std::string> names = {"/dev/ttyUSB10", "/dev/usb/lp0", "/dev/ttyUSB2",
                                      "/dev/ttyS1",    "/dev/ttyACM0", "/dev/ttyUSB1",
                                      "/dev/ttyS10",   "/dev/ttyUSB"};
    std::sort(names.begin(), names.end(), NaturalNameLess);
    EXPECT_EQ(names, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyS1", "/dev/ttyS10",
                                               "/dev/ttyUSB", "/dev/ttyUSB1", "/dev/ttyUSB2",
                                               "/dev/ttyUSB10", "/dev/usb/lp0"}));
    // std::sort needs a strict order, in which nothing is less than itself.
    EXPECT_FALSE(NaturalNameLess("ttyS1", "ttyS1"));
    // Equal numbers written differently must still be ordered, exactly one before the other, or
    // their place in a sorted list would be left to chance.
    EXPECT_NE(NaturalNameLess("ttyS01", "ttyS1"), NaturalNameLess("ttyS1", "ttyS01"));
}

// "10" precedes "9" because this order compares text, not numbers. "A" and "a" count as equal and
// so keep their given order.
TEST(SortAsShown, IgnoresCaseAndKeepsTheOrderOfEqualTexts) {
    std::vector<PortEntry> entries = {{"b", 0, {}},  {"A", 1, {}},  {"a", 2, {}},
                                      {"B2", 3, {}}, {"10", 4, {}}, {"9", 5, {}}};
    std::vector<PortEntry> shown = SortAsShown(entries);
    EXPECT_EQ(Texts(shown), (std::vector<std::string>{"10", "9", "A", "a", "b", "B2"}));
    // The index travels with its entry: "A" is third now but still points to port 1.
    EXPECT_EQ(shown[2].portIndex, 1);
}

struct PreselectCase {
    // Used as the test's name too, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    BridgePort bridge;
    std::vector<std::string> ports;
    std::vector<std::string> printers;  // one per port, "" for none
    std::string expected;               // the port of the pre-selected entry
};

class Preselect : public testing::TestWithParam<PreselectCase> {};

TEST_P(Preselect, PicksTheExpectedPort) {
    const PreselectCase& c = GetParam();
    std::vector<PrinterRecord> printers;
    for (size_t i = 0; i < c.printers.size(); ++i)
        if (!c.printers[i].empty()) printers.push_back({c.printers[i], c.ports[i]});
    // Takes the same steps as real discovery: label the ports, sort them for display, then choose
    // among the sorted entries.
    std::vector<PortEntry> shown = SortAsShown(LabelPorts(c.ports, printers));
    int selected = PreselectEntry(shown, c.ports, c.bridge);
    // Stops here on -1, which the casts below would turn into a huge index.
    ASSERT_GE(selected, 0);
    // The selection is an index into the shown entries, not the ports, so it goes through
    // portIndex to reach the name.
    EXPECT_EQ(c.ports[static_cast<size_t>(shown[static_cast<size_t>(selected)].portIndex)],
              c.expected);
}

const BridgePort kNoBridge{};
// A bridge is there but has no tty, so the choice falls back on printer names as if there were
// none.
const BridgePort kNoPort{BridgePort::kNoPort, {}};
BridgePort On(const std::string& port) {
    return {BridgePort::kFound, port};
}

// A found bridge beats printer names. If its port is not listed, names are not consulted: the
// first shown entry, ttyACM0, wins although ttyUSB0 carries "Corvane VELDRANE". Without a bridge
// port, the first shown entry whose printer name contains that text in the same case is taken, so
// "Corvane VELDRANE 1" on ttyACM0 beats "Corvane VELDRANE 2" on ttyUSB0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Preselect,
    testing::Values(PreselectCase{"BridgeBeatsPrinterName",
                                  On("/dev/ttyUSB4"),
                                  {"/dev/ttyS0", "/dev/ttyUSB4"},
                                  {"Corvane VELDRANE", "Office"},
                                  "/dev/ttyUSB4"},
                    PreselectCase{"BridgeNeverMatchesALongerName",
                                  On("/dev/ttyUSB1"),
                                  {"/dev/ttyUSB1", "/dev/ttyUSB10"},
                                  {"", ""},
                                  "/dev/ttyUSB1"},
                    PreselectCase{"BridgeNotListedGivesFirstShown",
                                  On("/dev/ttyUSB9"),
                                  {"/dev/ttyUSB0", "/dev/ttyACM0"},
                                  {"Corvane VELDRANE", ""},
                                  "/dev/ttyACM0"},
                    PreselectCase{"NoBridgeFirstShownPrinterName",
                                  kNoBridge,
                                  {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyACM0"},
                                  {"", "Corvane VELDRANE 2", "Corvane VELDRANE 1"},
                                  "/dev/ttyACM0"},
                    PreselectCase{"BridgeWithoutPortSearchesThePrinterName",
                                  kNoPort,
                                  {"/dev/ttyACM0", "/dev/ttyUSB0"},
                                  {"", "Corvane VELDRANE"},
                                  "/dev/ttyUSB0"},
                    PreselectCase{"PrinterNameRespectsCase",
                                  kNoBridge,
                                  {"/dev/ttyACM0", "/dev/ttyUSB0"},
                                  {"", "corvane veldrane"},
                                  "/dev/ttyACM0"},
                    PreselectCase{"NothingKnownGivesFirstShown",
                                  kNoBridge,
                                  {"/dev/usb/lp0", "/dev/ttyS0"},
                                  {"", ""},
                                  "/dev/ttyS0"}),
    [](const testing::TestParamInfo<PreselectCase>& info) { return std::string(info.param.name); });

// Index 0 would name an entry, so an empty list has to answer -1, even with a bridge found.
TEST(PreselectEntry, EmptyListSelectsNothing) {
    EXPECT_EQ(PreselectEntry({}, {}, On("/dev/ttyUSB0")), -1);
    EXPECT_EQ(PreselectEntry({}, {}, kNoBridge), -1);
}

// The port is what stands between "serial:" and the "?". Other schemes give an empty string, and
// so does "SERIAL:", as the scheme is compared with its case.
TEST(PortOfDeviceUri, OnlySerialUrisNameAPort) {
    EXPECT_EQ(PortOfDeviceUri("serial:/dev/ttyUSB0?baud=115200+bits=8"), "/dev/ttyUSB0");
    EXPECT_EQ(PortOfDeviceUri("serial:/dev/ttyS1"), "/dev/ttyS1");
    EXPECT_EQ(PortOfDeviceUri("usb://Corvane/VELDRANE?serial=1"), "");
    EXPECT_EQ(PortOfDeviceUri("socket://10.0.0.5:9100"), "");
    EXPECT_EQ(PortOfDeviceUri("SERIAL:/dev/ttyS1"), "");
}

}  // namespace
