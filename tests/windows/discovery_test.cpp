// Port discovery on Windows: the bridge through the stand-in library and the registry,
// ports and printers from Wine's spooler, and the version test per program.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "port_selection.h"
#include "registry_fixture.h"
#include "windows_ports.h"

namespace {

// The cases here put devices and registry keys in place through the fixture, run the lookup
// functions and compare the port numbers, port names and USB locations that come back. Registry
// state outlives a test, so a test that writes bridge keys clears them first, and a Bridges object
// has to stay in scope while the lookup that needs its devices runs. A number above 0 is a port, 0
// means no device matched the description, and -1 means one matched but gave no usable port. The
// later tests cover version numbers, port name parsing and spooler entries, then start the probe
// program once per Windows version.
const std::string kWanted = kBridgeDescription;
// Fields are separated by tabs: vendor id, product id, serial number, description. A fifth field,
// such as "\tunopenable" in the cases below, names what cannot be read from the device.
const std::string kBridge = std::string("10c4\tea60\tab 12\t") + kBridgeDescription;
// The space in the serial "ab 12" turns into an underscore in the key, and "_00" follows it:
// "ab_12_00".
const std::string kBridgeKey = "Vid_10c4&Pid_ea60&Mi_00\\ab_12_00";

struct BridgeCase {
    const char* name;
    std::vector<std::string> devices;                          // stand-in library lines
    // An empty list leaves the registry cleared, so a matched device finds no key.
    std::vector<std::pair<std::string, std::string>> nt5Keys;  // device key, PortName
    int32_t expected;
};

// NoBridgeAttached keeps a key without a device: a key alone must not count as a bridge.
// PortNameLongerThanItsBuffer has "COM5" and 120 spaces, 124 characters, and expects -1, so the
// value may not be cut and read as 5. FirstMatchDecidesEvenWithoutPort gives -1 although the
// second device has COM4, whereas a first device that cannot be opened or described is passed over
// and the second one's 4 is the answer.
const BridgeCase kBridgeCases[] = {
    {"NoBridgeAttached", {}, {{kBridgeKey, "COM5"}}, 0},
    {"OtherBridgesOnly", {"10c4\tea60\tab 12\tSome USB to UART Bridge"}, {{kBridgeKey, "COM5"}}, 0},
    {"DescriptionDiffersInCase",
     {"10c4\tea60\tab 12\tcorvane corp. dunvarre / veldrane usb"},
     {{kBridgeKey, "COM5"}},
     0},
    {"SerialWithSpaceBecomesUnderscores", {kBridge}, {{kBridgeKey, "COM9"}}, 9},
    {"TwoDigitPort", {kBridge}, {{kBridgeKey, "COM10"}}, 10},
    {"MatchedWithoutRegistryKey", {kBridge}, {}, -1},
    {"PortNameLongerThanItsBuffer", {kBridge}, {{kBridgeKey, "COM5" + std::string(120, ' ')}}, -1},
    {"PortNameWithoutNumber", {kBridge}, {{kBridgeKey, "LPT"}}, -1},
    {"FirstMatchDecidesEvenWithoutPort",
     {kBridge, "10c4\tea60\tcd 34\t" + kWanted},
     {{"Vid_10c4&Pid_ea60&Mi_00\\cd_34_00", "COM4"}},
     -1},
    {"UnopenableDeviceIsSkipped",
     {kBridge + "\tunopenable", "10c4\tea60\tcd 34\t" + kWanted},
     {{kBridgeKey, "COM9"}, {"Vid_10c4&Pid_ea60&Mi_00\\cd_34_00", "COM4"}},
     4},
    {"DeviceWithoutDescriptionIsSkipped",
     {kBridge + "\tno-description", "10c4\tea60\tcd 34\t" + kWanted},
     {{kBridgeKey, "COM9"}, {"Vid_10c4&Pid_ea60&Mi_00\\cd_34_00", "COM4"}},
     4},
    {"IdsInLowerCaseHex",
     {std::string("ABCD\t0F0F\tX\t") + kBridgeDescription},
     {{"Vid_abcd&Pid_0f0f&Mi_00\\X_00", "COM3"}},
     3},
    {"UnreadableSerialIsEmpty",
     {kBridge + "\tno-serial"},
     {{"Vid_10c4&Pid_ea60&Mi_00\\_00", "COM6"}},
     6},
    {"UnreadableVendorIdFindsNoPort", {kBridge + "\tno-vendor-id"}, {{kBridgeKey, "COM9"}}, -1},
};

class BridgeLookup : public ::testing::TestWithParam<BridgeCase> {};

TEST_P(BridgeLookup, FindsThePortNumber) {
    const BridgeCase& c = GetParam();
    // Without this, a key from an earlier case could give MatchedWithoutRegistryKey a port.
    fixture::ClearBridgeRegistry();
    for (const auto& [key, portName] : c.nt5Keys) fixture::Nt5Bridge(key, portName);
    // Named, not a temporary, so that the devices are still there when the next line looks them
    // up.
    fixture::Bridges bridges(c.devices);
    EXPECT_EQ(FindBridgePortNumber(kWanted), c.expected);
}

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Windows, BridgeLookup, ::testing::ValuesIn(kBridgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BridgeLookupLibrary, WithoutTheDeviceListNoBridgeIsCounted) {
    // A null value removes the variable altogether. The lookup then answers 0, as for no bridge,
    // and not -1.
    SetEnvironmentVariableA("VELDRANE_BRIDGE_DEVICES", nullptr);
    EXPECT_EQ(FindBridgePortNumber(kWanted), 0);
}

TEST(BridgeLookupLibrary, FoundNumbersBecomePortNames) {
    fixture::ClearBridgeRegistry();
    fixture::Nt5Bridge(kBridgeKey, "COM7");
    {
        // The inner braces end this device list before the second one is set up.
        fixture::Bridges bridges({kBridge});
        BridgePort found = FindBridgePort(kWanted);
        EXPECT_EQ(found.status, BridgePort::kFound);
        EXPECT_EQ(found.port, "COM7:");
    }
    // With the key gone the same device still matches, so the status is kNoPort, the counterpart
    // of -1 from the number lookup.
    fixture::ClearBridgeRegistry();
    fixture::Bridges bridges({kBridge});
    EXPECT_EQ(FindBridgePort(kWanted).status, BridgePort::kNoPort);
}

TEST(BridgeLookupLibrary, AllBridgesGivesEveryMatchWithAPortInDeviceOrder) {
    fixture::ClearBridgeRegistry();
    fixture::Nt5Bridge(kBridgeKey, "COM9");
    fixture::Nt5Bridge("Vid_10c4&Pid_ea60&Mi_00\\cd_34_00", "COM4");
    // Of four devices, the second has no key and the third another description. Both are left out
    // without ending the search, unlike in FindBridgePortNumber, and COM9 stays before COM4
    // because device order counts, not the number.
    fixture::Bridges bridges({kBridge, "10c4\tea60\tef 56\t" + kWanted,  // no registry key
                              "10c4\tea60\tzz\tSome USB to UART Bridge",
                              "10c4\tea60\tcd 34\t" + kWanted});
    EXPECT_EQ(FindBridgePorts(kWanted), (std::vector<std::string>{"COM9:", "COM4:"}));
}

// The station's record names where each bridge is plugged in: the USB device's location
// as the device registry gives it; a bridge whose device is not there has none.
TEST(BridgeLookupLibrary, EveryBridgeComesWithItsUsbLocation) {
    fixture::ClearBridgeRegistry();
    fixture::Nt5Bridge(kBridgeKey, "COM9");
    fixture::Nt5Bridge("Vid_10c4&Pid_ea60&Mi_00\\cd_34_00", "COM4");
    // This key keeps the serial's space, "ab 12", while the bridge key above has "ab_12_00". The
    // second bridge gets no USB device on purpose.
    fixture::UsbDevice("VID_10C4&PID_EA60\\ab 12", "Port_#0003.Hub_#0002");
    fixture::Bridges bridges({kBridge, "10c4\tea60\tcd 34\t" + kWanted});
    std::vector<BridgeIdentity> found = FindBridgeIdentities(kWanted);
    // An ASSERT, because the lines below index both elements.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].port, "COM9:");
    EXPECT_EQ(found[0].usbLocation, "Port_#0003.Hub_#0002");
    EXPECT_EQ(found[1].port, "COM4:");
    EXPECT_EQ(found[1].usbLocation, "");
}

TEST(UsbLocation, TheFirstLocationPathElseTheLocationInformation) {
    using namespace std::string_literals;
    // The texts are lists with a NUL after each string. The s suffix keeps those NULs, where a
    // plain literal would end at the first one. A list of NULs alone counts as empty, so the third
    // case falls back to the location information.
    struct Case {
        std::string paths, information, expected;
    } cases[] = {
        {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)\0ACPI(_SB_)#ACPI(PCI0)\0\0"s,
         "Port_#0003.Hub_#0002", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)"},
        {"", "Port_#0003.Hub_#0002\0"s, "Port_#0003.Hub_#0002"},
        {"\0\0"s, "Port_#0001.Hub_#0001", "Port_#0001.Hub_#0001"},
        {"", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ChooseUsbLocation(c.paths, c.information), c.expected);
}

// Keys 0001 and 0003 both carry the id, so 3 gives way to 11. Key 0004 does not exist, which ends
// the walk before COM12.
TEST(Win9xLayout, TheLastMatchingKeyDecidesAndTheWalkStopsAtAGap) {
    fixture::ClearBridgeRegistry();
    const std::string id = "USB\\VID_10C4&PID_EA60&MI_00\\AB_12_00";
    fixture::Win9xBridge("0000", "USB\\VID_10C4&PID_EA60&MI_00\\OTHER_00", "COM2");
    fixture::Win9xBridge("0001", id, "COM3");
    fixture::Win9xBridge("0002", id + "X", "COM4");
    fixture::Win9xBridge("0003", id, "COM11");
    fixture::Win9xBridge("0005", id, "COM12");  // after the gap: never read
    EXPECT_EQ(LookupPortNumber9x(0x10c4, 0xea60, "ab 12"), 11);
    // One digit of the product id differs, so no key matches.
    EXPECT_EQ(LookupPortNumber9x(0x10c4, 0xea61, "ab 12"), -1);
}

TEST(Win9xLayout, LongValuesAreReadAgainInFull) {
    fixture::ClearBridgeRegistry();
    std::string serial(60, 'q');  // a device id well past the first buffer
    // The lookup gets the serial in lower case and must find it in upper case.
    std::string upper(60, 'Q');
    // The port name is 74 characters long and its one digit that is not zero comes last. A value
    // cut short would read as zero, which counts as no number.
    fixture::Win9xBridge("0000", "USB\\VID_10C4&PID_EA60&MI_00\\" + upper + "_00",
                         "COM" + std::string(70, '0') + "8");
    EXPECT_EQ(LookupPortNumber9x(0x10c4, 0xea60, serial), 8);
}

TEST(Win9xLayout, NoKeysNoNumber) {
    fixture::ClearBridgeRegistry();
    EXPECT_EQ(LookupPortNumber9x(0x10c4, 0xea60, "ab 12"), -1);
}

struct VersionCase {
    const char* name;
    // Laid out as GetVersion returns it: major version in the lowest byte, minor in the next, and
    // the top bit set outside the NT family. 0x0A280105 is therefore version 5.1.
    uint32_t packed;
    RegistryLayout layout;
};

// Major 5 and up reads Nt5. Below that the top bit decides together with the major version:
// 0xC0000A04 is 4.10 with the bit and reads Win9x, 0x05650004 is 4.0 without it and reads nothing,
// and 0x80000003 has the bit but major 3, so it reads nothing either.
const VersionCase kVersionCases[] = {
    {"Windows2000", 0x08930005, RegistryLayout::Nt5},
    {"WindowsXP", 0x0A280105, RegistryLayout::Nt5},
    {"Vista", 0x17700006, RegistryLayout::Nt5},
    {"Windows10WithoutManifest", 0x23F00206, RegistryLayout::Nt5},
    {"Windows98", 0xC0000A04, RegistryLayout::Win9x},
    {"Windows95", 0xC3B60004, RegistryLayout::Win9x},
    {"NT4", 0x05650004, RegistryLayout::None},
    {"NT351", 0x04213303, RegistryLayout::None},
    {"Win32s", 0x80000003, RegistryLayout::None},
};

class VersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionTest, PicksTheRegistryLayout) {
    EXPECT_EQ(LayoutForVersion(GetParam().packed), GetParam().layout);
}

INSTANTIATE_TEST_SUITE_P(Windows, VersionTest, ::testing::ValuesIn(kVersionCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct PortNumberCase {
    const char* name;
    const char* value;
    int32_t number;
};

// Reading stops at the first character that is no digit, so "COM5x" is 5. COM0 counts as no
// number, and 99999999999 does not fit in 32 bits and gives -1, not a wrapped value.
const PortNumberCase kPortNumberCases[] = {
    {"COM9", "COM9", 9},
    {"COM10", "COM10", 10},
    {"TrailingText", "COM5x", 5},
    {"NoDigits", "COM", -1},
    {"TooShort", "CO", -1},
    {"Zero", "COM0", -1},
    {"Overflow", "COM99999999999", -1},
};

class PortNumberTest : public ::testing::TestWithParam<PortNumberCase> {};

TEST_P(PortNumberTest, ReadsTheDigitsAfterThePrefix) {
    EXPECT_EQ(PortNumberOf(GetParam().value), GetParam().number);
}

INSTANTIATE_TEST_SUITE_P(Windows, PortNumberTest, ::testing::ValuesIn(kPortNumberCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpoolerPorts, OnlyComAndUsbPortsAreListed) {
    // "com7" is left out because the prefix is compared with regard to case.
    fixture::SpoolerPorts({"COM1:", "LPT1:", "FILE:", "com7", "COM12:", "USB001"});
    std::vector<std::string> ports = EnumerateSpoolerPorts();
    std::vector<std::string> expected = {"COM1:", "COM12:", "USB001"};
    // Wine's spooler has an order of its own; ours keeps it, whatever it is.
    std::sort(ports.begin(), ports.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ports, expected);
}

TEST(SpoolerPorts, EntriesArePaddedToSevenAndLabelledByTheFirstPrinter) {
    fixture::SpoolerPorts({"COM3:", "USB001", "COM100:", "COM4:", "COM5:"});
    // Alpha and Beta share COM3:, and the first one labels it. Both names two ports in one text,
    // and neither of them gets its label.
    fixture::Printers({{"Alpha", "COM3:"},
                       {"Beta", "COM3:"},
                       {"Gamma", "USB001"},
                       {"Delta", "COM100:"},
                       {"Both", "COM4:,COM5:"}});
    // Empty here: BuildPortEntries fills it, and portIndex in each entry refers to it.
    std::vector<std::string> ports;
    std::vector<PortEntry> entries = BuildPortEntries(ports);
    ASSERT_EQ(entries.size(), ports.size());
    std::map<std::string, std::string> textOf;
    for (const PortEntry& entry : entries) {
        // A result of 0 means that the port name begins with the entry's first four characters.
        // This ties text and portIndex together whatever order the entries are in.
        EXPECT_EQ(ports[entry.portIndex].rfind(entry.text.substr(0, 4), 0), 0u);
        textOf[ports[entry.portIndex]] = entry.text;
    }
    // "COM3:" has five characters, so two spaces bring it to seven. A port without a label gets no
    // padding, as with COM4: below.
    EXPECT_EQ(textOf["COM3:"], "COM3:  Alpha");
    EXPECT_EQ(textOf["USB001"], "USB001 Gamma");
    EXPECT_EQ(textOf["COM100:"], "COM100:Delta");
    EXPECT_EQ(textOf["COM4:"], "COM4:");
    EXPECT_EQ(textOf["COM5:"], "COM5:");
}

TEST(SpoolerPorts, EntryTextPadding) {
    EXPECT_EQ(EntryText("COM3:", "P"), "COM3:  P");
    EXPECT_EQ(EntryText("USB001", "P"), "USB001 P");
    EXPECT_EQ(EntryText("COM100:", "P"), "COM100:P");
    // Eight characters are already past the width: nothing is cut and no space is added.
    EXPECT_EQ(EntryText("COM1000:", "P"), "COM1000:P");
}

// The version Wine shows a program follows its per-program setting.
std::string ProbeUnder(const char* version) {
    // The setting sits under the probe's program name, so it changes the version for the probe and
    // not for this test program.
    fixture::SetText(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\bridge_probe.exe", "Version",
                     version);
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    // The probe is looked for beside the test program. The + 1 keeps the backslash.
    std::string probe =
        std::string(self).substr(0, std::string(self).find_last_of('\\') + 1) + "bridge_probe.exe";
    // The child process inherits this one's environment and reads the same registry. The quotes
    // allow for spaces in the path.
    std::FILE* out = _popen(("\"" + probe + "\"").c_str(), "r");
    // A text that is no number, so a failed start shows up in the comparison.
    if (!out) return "not started";
    char line[32] = {};
    if (!std::fgets(line, sizeof line, out)) line[0] = '\0';
    _pclose(out);
    // fgets keeps the line end, which is cut off here. Without one, find_first_of gives npos and
    // the whole line stays.
    return std::string(line).substr(0, std::string(line).find_first_of("\r\n"));
}

// The two layouts hold different ports for one device, so the number tells which was read: 9 for
// Nt5, 3 for Win9x. Under nt40 neither is read and the answer is -1, although both keys exist.
TEST(VersionPerProgram, EachFamilyReadsItsOwnLayout) {
    fixture::ClearBridgeRegistry();
    fixture::Nt5Bridge(kBridgeKey, "COM9");
    fixture::Win9xBridge("0000", "USB\\VID_10C4&PID_EA60&MI_00\\AB_12_00", "COM3");
    fixture::Bridges bridges({kBridge});
    EXPECT_EQ(ProbeUnder("winxp"), "9");
    EXPECT_EQ(ProbeUnder("win10"), "9");
    EXPECT_EQ(ProbeUnder("win98"), "3");
    EXPECT_EQ(ProbeUnder("nt40"), "-1");
}

}  // namespace
