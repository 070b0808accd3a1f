// The bridge's COM port number from the device registry, in the two layouts that
// the bridge's driver writes (NT family, and the Windows 95/98/Me family).
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

#include "windows_ports.h"

namespace {

constexpr DWORD kNt5PortNameBuffer = 100;  // a longer value counts as unreadable

// Closes the key when it goes out of scope.
class Key {
  public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (m_key) RegCloseKey(m_key);
    }
    HKEY* Out() { return &m_key; }
    HKEY Get() const { return m_key; }

  private:
    HKEY m_key = nullptr;
};

// A registry text up to its first terminator; stored values need not carry one.
std::string TextOf(const std::vector<char>& data, DWORD size) {
    size = std::min<DWORD>(size, static_cast<DWORD>(data.size()));
    auto end = std::find(data.begin(), data.begin() + size, '\0');
    return std::string(data.begin(), end);
}

// Reads a value in full: a buffer found too small is grown to the size reported.
bool ReadWholeValue(HKEY key, const char* name, std::string* value) {
    std::vector<char> data(64);
    for (;;) {
        auto size = static_cast<DWORD>(data.size());
        LONG rc = RegQueryValueExA(key, name, nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(data.data()), &size);
        if (rc == ERROR_SUCCESS) {
            *value = TextOf(data, size);
            return true;
        }
        // The value may grow between the two reads: ask again with the new size.
        if (rc != ERROR_MORE_DATA || size <= data.size()) return false;
        data.resize(size);
    }
}

std::string Replaced(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

std::string UpperCased(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

int32_t PortNumberOf(const std::string& portName) {
    if (portName.size() < 3) return kNoPortNumber;
    int64_t number = 0;
    size_t i = 3;
    for (; i < portName.size() && portName[i] >= '0' && portName[i] <= '9'; ++i) {
        number = number * 10 + (portName[i] - '0');
        if (number > INT32_MAX) return kNoPortNumber;
    }
    // No digits, or COM0: no port that a bridge could have.
    return number > 0 ? static_cast<int32_t>(number) : kNoPortNumber;
}

int32_t LookupPortNumberNt5(uint16_t vendorId, uint16_t productId, const std::string& serial) {
    char device[300];
    std::snprintf(device, sizeof device, "Vid_%04x&Pid_%04x&Mi_00\\%s_00\\Device Parameters\\",
                  vendorId, productId, Replaced(serial, ' ', '_').c_str());
    // Read access is all the lookup needs; asking for more fails for every user
    // without administrator rights.
    Key controlSet, usb, parameters;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\", 0, KEY_READ,
                      controlSet.Out()) != ERROR_SUCCESS ||
        RegOpenKeyA(controlSet.Get(), "Enum\\USB\\", usb.Out()) != ERROR_SUCCESS ||
        RegOpenKeyA(usb.Get(), device, parameters.Out()) != ERROR_SUCCESS)
        return kNoPortNumber;
    std::vector<char> value(kNt5PortNameBuffer);
    DWORD size = kNt5PortNameBuffer;
    if (RegQueryValueExA(parameters.Get(), "PortName", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS)
        return kNoPortNumber;
    return PortNumberOf(TextOf(value, size));
}

int32_t LookupPortNumber9x(uint16_t vendorId, uint16_t productId, const std::string& serial) {
    char wanted[300];
    std::snprintf(wanted, sizeof wanted, "USB\\VID_%04X&PID_%04X&MI_00\\%s_00", vendorId, productId,
                  UpperCased(Replaced(serial, ' ', '_')).c_str());
    int32_t number = kNoPortNumber;
    for (int n = 0; n < INT_MAX; ++n) {
        char path[64];
        std::snprintf(path, sizeof path, "Enum\\SLABCR\\guid\\%.4d", n);
        Key key;
        if (RegOpenKeyA(HKEY_LOCAL_MACHINE, path, key.Out()) != ERROR_SUCCESS) break;
        std::string deviceId, portName;
        // The last matching key decides.
        if (ReadWholeValue(key.Get(), "CRLowerDeviceID", &deviceId) && deviceId == wanted &&
            ReadWholeValue(key.Get(), "Portname", &portName))
            number = PortNumberOf(portName);
    }
    return number;
}
