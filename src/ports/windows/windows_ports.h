// The Windows discovery's own steps, open to the tests: the bridge lookup by number,
// the registry layouts and the version test that picks one of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "port_discovery.h"

// Port numbers: > 0 the COM port number, 0 no matching bridge, -1 matched but no port.
constexpr int32_t kNoBridge = 0;
constexpr int32_t kNoPortNumber = -1;

enum class RegistryLayout { Nt5, Win9x, None };

// The layout to look a bridge up in, from GetVersion's packed number. NT 6 and later
// keep the NT5 layout; NT 4 and older have none.
RegistryLayout LayoutForVersion(uint32_t packedVersion);

int32_t FindBridgePortNumber(const std::string& description);

// FindBridgePorts with each bridge's serial number, for the station's record.
struct BridgeIdentity {
    std::string port;
    std::string serial;
    std::string usbLocation;  // "" when the system does not tell
};
std::vector<BridgeIdentity> FindBridgeIdentities(const std::string& description);
// Where the bridge's USB device (USB\VID_xxxx&PID_xxxx\SERIAL) is plugged in: the first of
// its location paths ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)"), else its location
// information ("Port_#0003.Hub_#0002"); "" when it is not found or tells neither.
std::string FindUsbLocation(uint16_t vendorId, uint16_t productId, const std::string& serial);
// The choice between the two properties as read (the paths as a list of texts).
std::string ChooseUsbLocation(const std::string& locationPaths,
                              const std::string& locationInformation);

int32_t LookupPortNumberNt5(uint16_t vendorId, uint16_t productId, const std::string& serial);
int32_t LookupPortNumber9x(uint16_t vendorId, uint16_t productId, const std::string& serial);

// "COM12" gives 12: the digits after the first three characters; -1 without any.
int32_t PortNumberOf(const std::string& portName);

// The entry text "%-7s%s".
std::string EntryText(const std::string& port, const std::string& printer);

// The spooler's local printers; false when the spooler does not answer the size request.
bool ReadLocalPrinters(std::vector<PrinterRecord>* printers);
