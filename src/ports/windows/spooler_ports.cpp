// Ports and printers from the print spooler. Each list is asked for twice: once for
// the size it needs, once into a buffer of that size.
#include <windows.h>
#include <winspool.h>

#include <cstring>
#include <vector>

#include "windows_ports.h"

namespace {

bool IsPrinterPort(const char* name) {
    return name && (std::strstr(name, "COM") || std::strstr(name, "USB"));
}

}  // namespace

std::vector<std::string> EnumerateSpoolerPorts() {
    std::vector<std::string> ports;
    DWORD needed = 0, count = 0;
    if (EnumPortsA(nullptr, 1, nullptr, 0, &needed, &count) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return ports;
    std::vector<BYTE> buffer(needed);
    if (!EnumPortsA(nullptr, 1, buffer.data(), needed, &needed, &count)) return ports;
    const auto* records = reinterpret_cast<const PORT_INFO_1A*>(buffer.data());
    for (DWORD i = 0; i < count; ++i)
        if (IsPrinterPort(records[i].pName)) ports.emplace_back(records[i].pName);
    return ports;
}

bool ReadLocalPrinters(std::vector<PrinterRecord>* printers) {
    printers->clear();
    DWORD needed = 0, count = 0;
    if (!EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 5, nullptr, 0, &needed, &count) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return false;
    if (needed == 0) return true;  // no printers at all
    std::vector<BYTE> buffer(needed);
    // A failure now counts as no printers.
    if (!EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 5, buffer.data(), needed, &needed, &count))
        return true;
    const auto* records = reinterpret_cast<const PRINTER_INFO_5A*>(buffer.data());
    for (DWORD i = 0; i < count; ++i)
        printers->push_back({records[i].pPrinterName ? records[i].pPrinterName : "",
                             records[i].pPortName ? records[i].pPortName : ""});
    return true;
}

std::vector<PrinterRecord> EnumerateLocalPrinters() {
    std::vector<PrinterRecord> printers;
    ReadLocalPrinters(&printers);
    return printers;
}

std::string EntryText(const std::string& port, const std::string& printer) {
    std::string text = port;
    if (text.size() < 7) text.resize(7, ' ');
    return text + printer;
}

std::vector<PortEntry> BuildPortEntries(std::vector<std::string>& ports) {
    ports = EnumerateSpoolerPorts();
    std::vector<PrinterRecord> printers;
    // A spooler that cannot even tell the size leaves the list empty, ports or not.
    if (!ReadLocalPrinters(&printers)) return {};
    std::vector<PortEntry> entries = LabelPorts(ports, printers);
    for (PortEntry& entry : entries)
        if (!entry.printer.empty()) entry.text = EntryText(ports[entry.portIndex], entry.printer);
    return entries;
}
