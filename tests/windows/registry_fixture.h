// Registry and device fixtures for the discovery tests: what the bridge's driver, the
// spooler and the stand-in bridge library would show on a real machine.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "win_temp_dir.h"

namespace fixture {

constexpr const char* kNt5Usb = "SYSTEM\\CurrentControlSet\\Enum\\USB";
constexpr const char* kWin9xBridges = "Enum\\SLABCR";
constexpr const char* kSpoolerPorts = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Ports";
constexpr const char* kPrinters = "System\\CurrentControlSet\\Control\\Print\\Printers";

inline void SetText(HKEY root, const std::string& key, const char* name, const std::string& value) {
    HKEY k;
    if (RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(k);
}

inline void SetNumber(HKEY root, const std::string& key, const char* name, DWORD value) {
    HKEY k;
    if (RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(k);
}

inline void Remove(HKEY root, const std::string& key) {
    RegDeleteTreeA(root, key.c_str());
    RegDeleteKeyA(root, key.c_str());
}

// The NT layout: ...\Enum\USB\Vid_xxxx&Pid_xxxx&Mi_00\<serial>_00\Device Parameters.
inline void Nt5Bridge(const std::string& device, const std::string& portName) {
    SetText(HKEY_LOCAL_MACHINE, std::string(kNt5Usb) + "\\" + device + "\\Device Parameters",
            "PortName", portName);
}

// A USB device's own key, ...\Enum\USB\VID_xxxx&PID_xxxx\<serial>, as the system keeps it:
// its class (without one it is no device) and where it is plugged in.
inline void UsbDevice(const std::string& device, const std::string& locationInformation) {
    std::string key = std::string(kNt5Usb) + "\\" + device;
    SetText(HKEY_LOCAL_MACHINE, key, "ClassGUID", "{36fc9e60-c465-11cf-8056-444553540000}");
    SetText(HKEY_LOCAL_MACHINE, key, "LocationInformation", locationInformation);
}

// The 95/98/Me layout: Enum\SLABCR\guid\NNNN.
inline void Win9xBridge(const char* number, const std::string& deviceId,
                        const std::string& portName) {
    std::string key = std::string(kWin9xBridges) + "\\guid\\" + number;
    SetText(HKEY_LOCAL_MACHINE, key, "CRLowerDeviceID", deviceId);
    SetText(HKEY_LOCAL_MACHINE, key, "Portname", portName);
}

inline void SpoolerPorts(const std::vector<std::string>& ports) {
    Remove(HKEY_LOCAL_MACHINE, kSpoolerPorts);
    for (const auto& port : ports) SetText(HKEY_LOCAL_MACHINE, kSpoolerPorts, port.c_str(), "");
}

inline void Printers(const std::vector<std::pair<std::string, std::string>>& namesAndPorts) {
    Remove(HKEY_LOCAL_MACHINE, kPrinters);
    for (const auto& [name, port] : namesAndPorts) {
        std::string key = std::string(kPrinters) + "\\" + name;
        SetText(HKEY_LOCAL_MACHINE, key, "Name", name);
        SetText(HKEY_LOCAL_MACHINE, key, "Port", port);
        SetText(HKEY_LOCAL_MACHINE, key, "Printer Driver", "Generic / Text Only");
        SetNumber(HKEY_LOCAL_MACHINE, key, "Attributes", PRINTER_ATTRIBUTE_LOCAL);
    }
}

// The attached bridges as the stand-in library reports them, one tab-separated line
// each (VID PID SERIAL DESCRIPTION [FAULT...]).
class Bridges {
  public:
    explicit Bridges(const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& line : lines) text += line + "\n";
        SetEnvironmentVariableA("VELDRANE_BRIDGE_DEVICES",
                                m_dir.Write("bridges.txt", text).c_str());
    }
    ~Bridges() { SetEnvironmentVariableA("VELDRANE_BRIDGE_DEVICES", nullptr); }

  private:
    WinTempDir m_dir;
};

inline void ClearBridgeRegistry() {
    Remove(HKEY_LOCAL_MACHINE, kNt5Usb);
    Remove(HKEY_LOCAL_MACHINE, kWin9xBridges);
}

}  // namespace fixture
