// The port list in the order a sorted list box shows it, and the spellings of one port.
#include <gtest/gtest.h>

#include "port_identity.h"
#include "port_name_win32.h"
#include "port_selection.h"

namespace {

std::vector<std::string> TextsOf(const std::vector<PortEntry>& entries) {
    std::vector<std::string> texts;
    for (const PortEntry& e : entries) texts.push_back(e.text);
    return texts;
}

// Byte order would put "COM10:" first and pre-select it where nothing else decides.
TEST(PortListOnWindows, IsSortedAsTheListBoxSortsIt) {
    std::vector<PortEntry> entries = {
        {"COM10: ", 0, ""}, {"COM2:  ", 1, ""}, {"COM1:  ", 2, ""}, {"com3:  ", 3, ""}};
    EXPECT_EQ(TextsOf(SortAsShown(entries)),
              (std::vector<std::string>{"COM1:  ", "COM10: ", "COM2:  ", "com3:  "}));
    std::vector<std::string> ports = {"COM10:", "COM2:", "COM1:", "com3:"};
    std::vector<PortEntry> shown = SortAsShown(entries);
    EXPECT_EQ(ports[static_cast<size_t>(shown[static_cast<size_t>(
                  PreselectEntry(shown, ports, BridgePort{}))].portIndex)],
              "COM1:");
}

TEST(PortNamesOnWindows, EveryComPortOpensInItsDeviceForm) {
    EXPECT_EQ(DeviceNameOf("COM12:"), "\\\\.\\COM12");
    EXPECT_EQ(DeviceNameOf("com3"), "\\\\.\\COM3");
    EXPECT_EQ(DeviceNameOf("\\\\.\\COM12"), "\\\\.\\COM12");
    EXPECT_EQ(DeviceNameOf("C:\\line"), "C:\\line");
    EXPECT_EQ(DeviceNameOf("COMX:"), "COMX:");
}

TEST(PortNamesOnWindows, SpellingsOfOnePortAreOnePort) {
    EXPECT_EQ(PortIdentity("COM12:"), PortIdentity("\\\\.\\com12"));
    EXPECT_EQ(PortIdentity("COM3"), PortIdentity("com3:"));
    EXPECT_NE(PortIdentity("COM1:"), PortIdentity("COM10:"));
}

}  // namespace
