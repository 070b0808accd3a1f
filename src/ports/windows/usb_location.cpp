// Where a bridge's USB device is plugged in, from the device's SetupAPI properties: the
// location path Device Manager shows, stable across restarts and unique per socket.
#include <windows.h>
// setupapi.h after windows.h.
#include <setupapi.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "windows_ports.h"

namespace {

// Closes the device information set when it goes out of scope.
class DeviceSet {
  public:
    DeviceSet() : m_set(SetupDiCreateDeviceInfoList(nullptr, nullptr)) {}
    DeviceSet(const DeviceSet&) = delete;
    DeviceSet& operator=(const DeviceSet&) = delete;
    ~DeviceSet() {
        if (m_set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(m_set);
    }
    HDEVINFO Get() const { return m_set; }

  private:
    HDEVINFO m_set;
};

// A text property of the device, REG_SZ or REG_MULTI_SZ as stored; "" when it has none.
std::string Property(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property) {
    std::vector<BYTE> data(512);
    DWORD size = 0;
    if (!SetupDiGetDeviceRegistryPropertyA(set, device, property, nullptr, data.data(),
                                           static_cast<DWORD>(data.size()), &size)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size <= data.size()) return "";
        data.resize(size);
        if (!SetupDiGetDeviceRegistryPropertyA(set, device, property, nullptr, data.data(),
                                               static_cast<DWORD>(data.size()), &size))
            return "";
    }
    return std::string(reinterpret_cast<const char*>(data.data()),
                       std::min<size_t>(size, data.size()));
}

}  // namespace

std::string ChooseUsbLocation(const std::string& locationPaths,
                              const std::string& locationInformation) {
    // A list of texts, each ended by a terminator, the list by an empty one.
    std::string first = locationPaths.substr(0, locationPaths.find('\0'));
    if (!first.empty()) return first;
    return locationInformation.substr(0, locationInformation.find('\0'));
}

std::string FindUsbLocation(uint16_t vendorId, uint16_t productId, const std::string& serial) {
    if (serial.empty()) return "";
    char instance[300];
    std::snprintf(instance, sizeof instance, "USB\\VID_%04X&PID_%04X\\%s", vendorId, productId,
                  serial.c_str());
    DeviceSet set;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (set.Get() == INVALID_HANDLE_VALUE ||
        !SetupDiOpenDeviceInfoA(set.Get(), instance, nullptr, 0, &device))
        return "";
    return ChooseUsbLocation(Property(set.Get(), &device, SPDRP_LOCATION_PATHS),
                             Property(set.Get(), &device, SPDRP_LOCATION_INFORMATION));
}
