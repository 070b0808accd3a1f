// The port list as both front ends show it, with the port they pre-select.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "port_discovery.h"

inline constexpr const char* kBridgeDescription = "Corvane Corp. Dunvarre / Veldrane USB";
inline constexpr const char* kPrinterNameText = "Corvane VELDRANE";

struct ShownPorts {
    std::vector<std::string> ports;  // the port list; entries point into it
    std::vector<PortEntry> entries;  // in shown order
    BridgePort bridge;
    int selected = -1;  // index into entries; -1 only when there are none
};

// Entries in the list's shown order: by text, ignoring case (on Windows in the locale's
// order, as a sorted list box has it); equal texts keep their order.
std::vector<PortEntry> SortAsShown(std::vector<PortEntry> entries);

// The entry to pre-select among `shown`: the bridge's port; without one, the first
// entry naming the printer; otherwise the first entry. -1 when `shown` is empty.
int PreselectEntry(const std::vector<PortEntry>& shown, const std::vector<std::string>& ports,
                   const BridgePort& bridge);

// Runs the discovery once and pre-selects.
ShownPorts DiscoverShownPorts();

// The name of the port the port page would pre-select; none when there is no port.
std::optional<std::string> DefaultPortName();
