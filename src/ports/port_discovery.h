// Port discovery: the machine's printer ports, the printers installed on them and
// the port of the printer's USB-to-serial bridge. No user interface, no messages:
// failures only shorten the lists or leave the bridge's port unfound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One line of the port list as the user sees it.
struct PortEntry {
    std::string text;       // port name, padded, then the printer name (or the port name alone)
    int32_t portIndex = 0;  // position of the port in the port list
    std::string printer;    // the printer that labels the port; empty when none
};

// A local printer queue and the port it prints to.
struct PrinterRecord {
    std::string name;
    std::string port;
};

// What the bridge lookup found.
struct BridgePort {
    // kNotLookedFor: the bridge lookup itself was not available (Windows: its library
    // could not be loaded; Linux: no device database).
    enum Status { kNoBridge, kNoPort, kFound, kNotLookedFor };
    Status status = kNoBridge;
    std::string port;  // the bridge's port name when found
};

// The first attached bridge (in device order) whose product description equals
// `description` byte for byte decides; its port, or kNoPort when it has none.
BridgePort FindBridgePort(const std::string& description);

// The ports of every attached bridge whose description equals `description`, in the
// order FindBridgePort examines them; bridges without a port are left out.
std::vector<std::string> FindBridgePorts(const std::string& description);

// The names of the machine's serial and USB printer ports, in natural name order.
std::vector<std::string> EnumerateSpoolerPorts();

// The local printer queues in the spooler's order; empty when the spooler is absent,
// fails or does not answer in time.
std::vector<PrinterRecord> EnumerateLocalPrinters();

// Fills `ports` (EnumerateSpoolerPorts) and returns one entry per port, in port order.
std::vector<PortEntry> BuildPortEntries(std::vector<std::string>& ports);

// The platform-neutral part of BuildPortEntries: each port labelled with the first
// printer whose port name equals it exactly.
std::vector<PortEntry> LabelPorts(const std::vector<std::string>& ports,
                                  const std::vector<PrinterRecord>& printers);

// Name order that reads numbers as numbers: ttyUSB2 before ttyUSB10.
bool NaturalNameLess(const std::string& a, const std::string& b);
