// The printer's bridge through the bridge vendor's manufacturing library, loaded at
// run time and called by ordinal only (the library exports no names to rely on).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "windows_ports.h"

namespace {

constexpr const char* kLibraryName = "CP210xManufacturing.dll";
constexpr DWORD kProductDescription = 1;  // selector of the device text read by index
constexpr BOOL kAsciiText = TRUE;

// Every function answers 0 for success.
using CountDevicesFn = int(WINAPI*)(DWORD* count);
using OpenDeviceFn = int(WINAPI*)(DWORD index, HANDLE* device);
using CloseDeviceFn = int(WINAPI*)(HANDLE device);
using ReadIdFn = int(WINAPI*)(HANDLE device, WORD* id);
using ReadSerialFn = int(WINAPI*)(HANDLE device, void* text, BYTE* length, BOOL ascii);
using ReadDeviceTextFn = int(WINAPI*)(DWORD index, void* text, DWORD selector);

struct BridgeLibrary {
    CountDevicesFn countDevices;
    OpenDeviceFn openDevice;
    ReadIdFn readVendorId;
    ReadIdFn readProductId;
    ReadSerialFn readSerial;
    CloseDeviceFn closeDevice;
    ReadDeviceTextFn readDeviceText;
};

template <typename Fn>
bool Take(HMODULE library, WORD ordinal, Fn* fn) {
    *fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(library, MAKEINTRESOURCEA(ordinal))));
    return *fn != nullptr;
}

bool Bind(HMODULE library, BridgeLibrary* lib) {
    return Take(library, 1, &lib->countDevices) && Take(library, 3, &lib->openDevice) &&
           Take(library, 14, &lib->readVendorId) && Take(library, 15, &lib->readProductId) &&
           Take(library, 13, &lib->readSerial) && Take(library, 4, &lib->closeDevice) &&
           Take(library, 2, &lib->readDeviceText);
}

struct Identity {
    bool complete = false;  // vendor and product id were read
    WORD vendorId = 0, productId = 0;
    std::string serial;
};

// Opens the device by index, reads its ids and serial number, closes it again.
bool ReadIdentity(const BridgeLibrary& lib, DWORD index, Identity* id) {
    HANDLE device = nullptr;
    if (lib.openDevice(index, &device) != 0) return false;
    if (lib.readVendorId(device, &id->vendorId) == 0 &&
        lib.readProductId(device, &id->productId) == 0) {
        id->complete = true;
        char serial[64] = {};
        BYTE length = 0;
        // Not tested: after a failure the length stays 0 and the serial number is empty.
        lib.readSerial(device, serial, &length, kAsciiText);
        id->serial.assign(serial, length < sizeof serial ? length : sizeof serial - 1);
    }
    lib.closeDevice(device);
    return true;
}

bool DescriptionEquals(const BridgeLibrary& lib, DWORD index, const std::string& wanted) {
    char text[256] = {};
    if (lib.readDeviceText(index, text, kProductDescription) != 0) return false;
    text[sizeof text - 1] = '\0';
    return std::strcmp(text, wanted.c_str()) == 0;
}

int32_t LookUp(const Identity& id) {
    // Without its ids the bridge cannot be found in the registry: matched, no port.
    if (!id.complete) return kNoPortNumber;
    switch (LayoutForVersion(GetVersion())) {
        case RegistryLayout::Nt5:
            return LookupPortNumberNt5(id.vendorId, id.productId, id.serial);
        case RegistryLayout::Win9x:
            return LookupPortNumber9x(id.vendorId, id.productId, id.serial);
        case RegistryLayout::None:
            break;
    }
    return kNoPortNumber;
}

struct Match {
    int32_t number;           // as FindBridgePortNumber
    std::string serial;       // "" when it could not be read
    std::string usbLocation;  // "" when unknown
};

// The port number of every device with the description, in device order.
std::vector<Match> MatchesIn(const BridgeLibrary& lib, const std::string& description,
                             bool firstOnly) {
    std::vector<Match> numbers;
    DWORD count = 0;
    if (lib.countDevices(&count) != 0) count = 0;
    for (DWORD index = 0; index < count; ++index) {
        Identity id;
        if (!ReadIdentity(lib, index, &id) || !DescriptionEquals(lib, index, description)) continue;
        std::string location =
            id.complete && !firstOnly ? FindUsbLocation(id.vendorId, id.productId, id.serial) : "";
        numbers.push_back({LookUp(id), id.serial, location});
        if (firstOnly) break;
    }
    return numbers;
}

// Nothing when the library cannot be loaded or lacks its functions: no lookup at all.
std::optional<std::vector<Match>> FindMatches(const std::string& description, bool firstOnly) {
    HMODULE library = LoadLibraryA(kLibraryName);
    if (!library) return std::nullopt;
    BridgeLibrary lib{};
    std::optional<std::vector<Match>> numbers;
    if (Bind(library, &lib)) numbers = MatchesIn(lib, description, firstOnly);
    FreeLibrary(library);
    return numbers;
}

std::string PortName(int32_t number) {
    return "COM" + std::to_string(number) + ":";
}

}  // namespace

RegistryLayout LayoutForVersion(uint32_t packedVersion) {
    bool win9xFamily = (packedVersion & 0x80000000u) != 0;
    uint32_t major = packedVersion & 0xFFu;
    if (win9xFamily) return major == 4 ? RegistryLayout::Win9x : RegistryLayout::None;
    return major >= 5 ? RegistryLayout::Nt5 : RegistryLayout::None;
}

int32_t FindBridgePortNumber(const std::string& description) {
    // The first match decides, port found or not.
    std::vector<Match> matches = FindMatches(description, true).value_or(std::vector<Match>());
    return matches.empty() ? kNoBridge : matches.front().number;
}

BridgePort FindBridgePort(const std::string& description) {
    std::optional<std::vector<Match>> matches = FindMatches(description, true);
    BridgePort bridge;
    if (!matches) bridge.status = BridgePort::kNotLookedFor;
    if (!matches || matches->empty()) return bridge;
    int32_t number = matches->front().number;
    bridge.status = number > 0 ? BridgePort::kFound : BridgePort::kNoPort;
    if (number > 0) bridge.port = PortName(number);
    return bridge;
}

std::vector<std::string> FindBridgePorts(const std::string& description) {
    std::vector<std::string> ports;
    for (const Match& match : FindMatches(description, false).value_or(std::vector<Match>()))
        if (match.number > 0) ports.push_back(PortName(match.number));
    return ports;
}

std::vector<BridgeIdentity> FindBridgeIdentities(const std::string& description) {
    std::vector<BridgeIdentity> bridges;
    for (const Match& match : FindMatches(description, false).value_or(std::vector<Match>()))
        if (match.number > 0)
            bridges.push_back({PortName(match.number), match.serial, match.usbLocation});
    return bridges;
}
