// Stand-in bridge library for the tests. Each line of the device file is one
// attached bridge, fields separated by tabs:
//   VID PID SERIAL DESCRIPTION [FAULT...]
// with VID and PID in hexadecimal and the faults unopenable, no-vendor-id,
// no-product-id, no-serial, no-description. Without the file no device can be counted.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 0xFF;

struct Device {
    WORD vendorId = 0, productId = 0;
    std::string serial, description, faults;
    bool Has(const char* fault) const { return faults.find(fault) != std::string::npos; }
};

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    return fields;
}

bool LoadDevices(std::vector<Device>* devices) {
    char path[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("VELDRANE_BRIDGE_DEVICES", path, sizeof path);
    if (n == 0 || n >= sizeof path) return false;
    std::ifstream file(path);
    if (!file) return false;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> f = Fields(line);
        if (f.size() < 4) continue;
        Device d;
        d.vendorId = static_cast<WORD>(std::strtoul(f[0].c_str(), nullptr, 16));
        d.productId = static_cast<WORD>(std::strtoul(f[1].c_str(), nullptr, 16));
        d.serial = f[2];
        d.description = f[3];
        for (size_t i = 4; i < f.size(); ++i) d.faults += f[i] + " ";
        devices->push_back(d);
    }
    return true;
}

bool DeviceAt(DWORD index, Device* device) {
    std::vector<Device> devices;
    if (!LoadDevices(&devices) || index >= devices.size()) return false;
    *device = devices[index];
    return true;
}

// A handle is the device's index plus one.
bool DeviceOf(HANDLE handle, Device* device) {
    auto value = reinterpret_cast<uintptr_t>(handle);
    return value != 0 && DeviceAt(static_cast<DWORD>(value - 1), device);
}

void CopyText(const std::string& text, char* out, size_t size) {
    std::snprintf(out, size, "%s", text.c_str());
}

}  // namespace

extern "C" {

int WINAPI CountDevices(DWORD* count) {
    std::vector<Device> devices;
    if (!count || !LoadDevices(&devices)) return kFailed;
    *count = static_cast<DWORD>(devices.size());
    return kOk;
}

int WINAPI OpenDevice(DWORD index, HANDLE* handle) {
    Device d;
    if (!handle || !DeviceAt(index, &d) || d.Has("unopenable")) return kFailed;
    *handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(index) + 1);
    return kOk;
}

int WINAPI CloseDevice(HANDLE handle) {
    Device d;
    return DeviceOf(handle, &d) ? kOk : kFailed;
}

int WINAPI ReadVendorId(HANDLE handle, WORD* id) {
    Device d;
    if (!id || !DeviceOf(handle, &d) || d.Has("no-vendor-id")) return kFailed;
    *id = d.vendorId;
    return kOk;
}

int WINAPI ReadProductId(HANDLE handle, WORD* id) {
    Device d;
    if (!id || !DeviceOf(handle, &d) || d.Has("no-product-id")) return kFailed;
    *id = d.productId;
    return kOk;
}

// The text goes into a 64-byte buffer; the length says how many characters it holds.
int WINAPI ReadSerialNumber(HANDLE handle, void* text, BYTE* length, BOOL ascii) {
    Device d;
    if (!text || !length || !ascii || !DeviceOf(handle, &d) || d.Has("no-serial")) return kFailed;
    std::string serial = d.serial.substr(0, 63);
    std::memcpy(text, serial.data(), serial.size());
    *length = static_cast<BYTE>(serial.size());
    return kOk;
}

// Selector 1 is the product description, into a 256-byte buffer.
int WINAPI ReadDeviceText(DWORD index, void* text, DWORD selector) {
    Device d;
    if (!text || selector != 1 || !DeviceAt(index, &d) || d.Has("no-description")) return kFailed;
    CopyText(d.description, static_cast<char*>(text), 256);
    return kOk;
}

}  // extern "C"
