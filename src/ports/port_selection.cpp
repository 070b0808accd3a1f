// Sorting and pre-selection shared by the wizard's port page and veldrane-flash.
#include "port_selection.h"

#include <algorithm>

#include "entry_order.h"

// Sorting moves whole entries, so each portIndex still refers to the unsorted port list: with
// ports /dev/ttyUSB2 and /dev/ttyUSB10 and no printers, the Linux text order shows ttyUSB10 first,
// with portIndex 1.
std::vector<PortEntry> SortAsShown(std::vector<PortEntry> entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const PortEntry& a, const PortEntry& b) {
        return EntryTextLess(a.text, b.text);
    });
    return entries;
}

int PreselectEntry(const std::vector<PortEntry>& shown, const std::vector<std::string>& ports,
                   const BridgePort& bridge) {
    if (shown.empty()) return -1;
    for (size_t i = 0; i < shown.size(); ++i) {
        // A found bridge switches off the printer-name test for every entry; if its port is not
        // listed, entry 0 is chosen.
        if (bridge.status == BridgePort::kFound) {
            // Whole names only: /dev/ttyUSB1 must never pick /dev/ttyUSB10.
            auto index = static_cast<size_t>(shown[i].portIndex);
            if (index < ports.size() && ports[index] == bridge.port) return static_cast<int>(i);
        } else if (shown[i].text.find(kPrinterNameText) != std::string::npos) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

ShownPorts DiscoverShownPorts() {
    ShownPorts result;
    // BuildPortEntries also fills result.ports, which PreselectEntry needs below.
    result.entries = SortAsShown(BuildPortEntries(result.ports));
    // The bridge lookup only matters when there is something to select.
    if (!result.entries.empty()) result.bridge = FindBridgePort(kBridgeDescription);
    result.selected = PreselectEntry(result.entries, result.ports, result.bridge);
    return result;
}

std::optional<std::string> DefaultPortName() {
    ShownPorts shown = DiscoverShownPorts();
    // Only an empty list gives -1, so past this check the selected entry exists.
    if (shown.selected < 0) return std::nullopt;
    return shown
        .ports[static_cast<size_t>(shown.entries[static_cast<size_t>(shown.selected)].portIndex)];
}
