// The port list with its labels on Linux: every queue CUPS names labels its port.
#include "port_discovery.h"

std::vector<PortEntry> BuildPortEntries(std::vector<std::string>& ports) {
    ports = EnumerateSpoolerPorts();
    return LabelPorts(ports, EnumerateLocalPrinters());
}
