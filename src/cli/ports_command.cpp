// veldrane-flash ports: the port list as the port page shows it, pre-selection marked.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "exit_codes.h"
#include "port_selection.h"

namespace {

bool IsBridgePort(const ShownPorts& shown, const PortEntry& entry) {
    return shown.bridge.status == BridgePort::kFound &&
           shown.ports[static_cast<size_t>(entry.portIndex)] == shown.bridge.port;
}

void PrintJson(const ShownPorts& shown) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (size_t i = 0; i < shown.entries.size(); ++i) {
        const PortEntry& entry = shown.entries[i];
        out.push_back({
            {"port", shown.ports[static_cast<size_t>(entry.portIndex)]},
            {"text", entry.text},
            {"printer", entry.printer.empty() ? nlohmann::ordered_json()
                                              : nlohmann::ordered_json(entry.printer)},
            {"bridge", IsBridgePort(shown, entry)},
            {"selected", static_cast<int>(i) == shown.selected},
        });
    }
    // Printer names come from the spooler; never let a stray byte abort the listing.
    std::puts(out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

void PrintText(const ShownPorts& shown) {
    if (shown.entries.empty()) std::fputs("No serial or USB printer ports found.\n", stderr);
    for (size_t i = 0; i < shown.entries.size(); ++i)
        std::printf("%c %s\n", static_cast<int>(i) == shown.selected ? '*' : ' ',
                    shown.entries[i].text.c_str());
}

}  // namespace

void AddPortsCommand(CLI::App& app, int& exitCode) {
    auto* cmd =
        app.add_subcommand("ports", "List the printer ports, the pre-selected one marked with *");
    auto json = std::make_shared<bool>(false);
    cmd->add_flag("--json", *json, "Print a JSON array");
    cmd->callback([json, &exitCode] {
        ShownPorts shown = DiscoverShownPorts();
        if (*json)
            PrintJson(shown);
        else
            PrintText(shown);
        exitCode = kExitSuccess;
    });
}
