// Building the entry texts: the platform-neutral part of the discovery.
#include <algorithm>
#include <cctype>

#include "port_discovery.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Compares two runs of digits by value; leading zeros do not count.
int CompareNumbers(const std::string& a, size_t& i, const std::string& b, size_t& j) {
    while (i < a.size() && a[i] == '0') ++i;
    while (j < b.size() && b[j] == '0') ++j;
    size_t startA = i, startB = j;
    while (i < a.size() && IsDigit(a[i])) ++i;
    while (j < b.size() && IsDigit(b[j])) ++j;
    size_t lenA = i - startA, lenB = j - startB;
    if (lenA != lenB) return lenA < lenB ? -1 : 1;
    int cmp = a.compare(startA, lenA, b, startB, lenB);
    return cmp < 0 ? -1 : cmp > 0 ? 1 : 0;
}

const PrinterRecord* FirstPrinterOn(const std::string& port,
                                    const std::vector<PrinterRecord>& printers) {
    for (const auto& printer : printers)
        if (printer.port == port) return &printer;
    return nullptr;
}

}  // namespace

bool NaturalNameLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            if (int cmp = CompareNumbers(a, i, b, j); cmp != 0) return cmp < 0;
            continue;
        }
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i, ++j;
    }
    if (i < a.size() || j < b.size()) return j < b.size();
    return a < b;  // "ttyS01" and "ttyS1" still need a fixed order
}

std::vector<PortEntry> LabelPorts(const std::vector<std::string>& ports,
                                  const std::vector<PrinterRecord>& printers) {
    // Device paths are longer than "COM3:"; pad to the longest name so the
    // printer names still line up in one column.
    size_t width = 0;
    for (const auto& port : ports) width = std::max(width, port.size() + 1);

    std::vector<PortEntry> entries;
    for (size_t i = 0; i < ports.size(); ++i) {
        PortEntry entry{ports[i], static_cast<int32_t>(i), {}};
        if (const PrinterRecord* printer = FirstPrinterOn(ports[i], printers)) {
            entry.text.resize(width, ' ');
            entry.text += printer->name;
            entry.printer = printer->name;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}
