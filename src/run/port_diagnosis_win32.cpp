#include <windows.h>

#include "port_diagnosis.h"

namespace {

// "COM5:" and "\\.\COM5" name the device COM5.
std::string DeviceNameOf(std::string port) {
    if (port.rfind("\\\\.\\", 0) == 0) port.erase(0, 4);
    while (!port.empty() && port.back() == ':') port.pop_back();
    return port;
}

// Asks the object manager, so that a missing port is told without opening anything.
bool DeviceExists(const std::string& device) {
    char target[1024];
    return !device.empty() && QueryDosDeviceA(device.c_str(), target, sizeof target) != 0;
}

std::string MissingText(const std::string& port) {
    return "No such device: " + port + " is not there. Is the printer plugged in and on?";
}

std::string BusyText(const std::string& port) {
    return "Busy: " + port +
           " is in use by another program (Windows names the program only to administrator "
           "tools). Close that program (a terminal program, another loader) and try again.";
}

}  // namespace

std::string DescribePortOpenFailure(const std::string& port, int) {
    std::string device = DeviceNameOf(port);
    if (!DeviceExists(device)) return MissingText(port);
    // A port opened without sharing refuses every other opener with "access denied".
    // Opened as the port itself is (COM10 and up open only as \\.\COM10).
    std::string path = "\\\\.\\" + device;
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return "Busy: " + port +
               " opens now, so another program probably held it for a moment. Try again.";
    }
    DWORD error = GetLastError();
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return MissingText(port);
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return BusyText(port);
        default:
            return port + " could not be opened (Windows error " + std::to_string(error) + ").";
    }
}

// Windows tells no one but administrator tools which program holds a port, so a run of
// ours is never seen holding one.
int PortRunOfOurs(const std::string&, RunLook) {
    return 0;
}

bool IsPortOpenFailure(const std::string& text, const std::string& port) {
    return text == "Can't open " + port;
}
