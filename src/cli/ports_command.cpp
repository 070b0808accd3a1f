// veldrane-flash ports: the port list as the port page shows it, pre-selection marked,
// and every port that is one of the printer's USB bridges named as such.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "exit_codes.h"
#include "json_output.h"
#include "port_selection.h"
#include "terminal_text.h"

namespace {

struct Listing {
    ShownPorts shown;
    std::vector<std::string> bridges;  // every bridge's port, as --all-bridges takes them

    // The entry must come from this listing's own `shown`: its portIndex is a position in
    // `shown.ports`, used here without a range check.
    const std::string& PortOf(const PortEntry& entry) const {
        return shown.ports[static_cast<size_t>(entry.portIndex)];
    }
    // Compares port names as exact strings, so a bridge is marked only if both lookups spell its
    // port alike.
    bool IsBridge(const PortEntry& entry) const {
        return std::find(bridges.begin(), bridges.end(), PortOf(entry)) != bridges.end();
    }
};

void PrintJson(const Listing& listing) {
    const ShownPorts& shown = listing.shown;
    for (size_t i = 0; i < shown.entries.size(); ++i) {
        const PortEntry& entry = shown.entries[i];
        // A port without a printer name gets null rather than an empty string. The text goes out
        // as it is; only PrintText passes it through VisibleLine.
        WriteJsonLine({
            {"port", listing.PortOf(entry)},
            {"text", entry.text},
            {"printer", entry.printer.empty() ? JsonObject() : JsonObject(entry.printer)},
            {"bridge", listing.IsBridge(entry)},
            {"selected", static_cast<int>(i) == shown.selected},
        });
    }
    // Written after an empty list too, so a reader can take the last object as the end of the
    // list.
    WriteJsonLine(OutcomeObject("success", kExitSuccess, ""));
}

void PrintText(const Listing& listing) {
    const ShownPorts& shown = listing.shown;
    // Goes to stderr, so a script reading stdout gets no lines for an empty list.
    if (shown.entries.empty()) std::fputs("No serial or USB printer ports found.\n", stderr);
    for (size_t i = 0; i < shown.entries.size(); ++i) {
        const PortEntry& entry = shown.entries[i];
        // Port and printer names come from devices and the spooler.
        std::string line = static_cast<int>(i) == shown.selected ? "* " : "  ";
        line += VisibleLine(entry.text);
        if (listing.IsBridge(entry)) line += "  (printer's USB bridge)";
        std::printf("%s\n", line.c_str());
    }
}

}  // namespace

void AddPortsCommand(CLI::App& app, int& exitCode) {
    auto* cmd = app.add_subcommand(
        "ports",
        "List the printer ports: the pre-selected one marked with *, the printer's "
        "USB bridges named");
    // Shared with the callback, which runs during parsing, after this function has returned; a
    // plain local would be gone by then. `exitCode` is held by reference and must outlive the
    // parse.
    auto json = std::make_shared<bool>(false);
    cmd->add_flag("--json", *json, "one JSON object per port, then the outcome");
    cmd->callback([json, &exitCode] {
        Listing listing{DiscoverShownPorts(), FindBridgePorts(kBridgeDescription)};
        if (*json)
            PrintJson(listing);
        else
            PrintText(listing);
        // Finding no ports still counts as success.
        exitCode = kExitSuccess;
    });
}
