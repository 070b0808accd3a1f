// Bridges and serial ports from sysfs through libudev.
#include <libudev.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "port_discovery.h"

namespace {

using UdevPtr = std::unique_ptr<udev, decltype(&udev_unref)>;
using DevicePtr = std::unique_ptr<udev_device, decltype(&udev_device_unref)>;
using EnumeratePtr = std::unique_ptr<udev_enumerate, decltype(&udev_enumerate_unref)>;

constexpr const char* kBridgeDriver = "cp210x";

bool Equals(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }
bool StartsWith(const char* text, const char* prefix) {
    return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Calls `visit` with every device of `subsystem` (the devices stay owned by the enumeration).
template <typename Visit>
void ForEachDevice(udev* context, const char* subsystem, Visit visit) {
    EnumeratePtr enumerate(udev_enumerate_new(context), udev_enumerate_unref);
    if (!enumerate) return;
    udev_enumerate_add_match_subsystem(enumerate.get(), subsystem);
    if (udev_enumerate_scan_devices(enumerate.get()) < 0) return;
    udev_list_entry* item;
    udev_list_entry_foreach(item, udev_enumerate_get_list_entry(enumerate.get())) {
        DevicePtr device(udev_device_new_from_syspath(context, udev_list_entry_get_name(item)),
                         udev_device_unref);
        if (device) visit(device.get());
    }
}

bool IsBridgeInterface(udev_device* device) {
    return device && Equals(udev_device_get_devtype(device), "usb_interface") &&
           Equals(udev_device_get_driver(device), kBridgeDriver);
}

// The USB interface a tty hangs below (the usb-serial port sits in between).
udev_device* InterfaceOf(udev_device* tty) {
    return udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_interface");
}

struct Bridge {
    std::string syspath;         // the interface
    std::optional<std::string> port;  // its tty's device node
    std::string description;     // the USB device's product string
};

std::string ProductOf(udev_device* interface) {
    udev_device* usbDevice = udev_device_get_parent_with_subsystem_devtype(interface, "usb", "usb_device");
    const char* product = usbDevice ? udev_device_get_sysattr_value(usbDevice, "product") : nullptr;
    return product ? product : "";
}

// Every bridge interface with its tty: those with a tty in tty-name order, then the others.
std::vector<Bridge> ListBridges(udev* context) {
    std::vector<Bridge> bridges;
    ForEachDevice(context, "usb", [&](udev_device* device) {
        if (IsBridgeInterface(device))
            bridges.push_back({udev_device_get_syspath(device), std::nullopt, ProductOf(device)});
    });
    ForEachDevice(context, "tty", [&](udev_device* tty) {
        udev_device* interface = InterfaceOf(tty);
        const char* node = udev_device_get_devnode(tty);
        if (!IsBridgeInterface(interface) || !node) return;
        for (auto& bridge : bridges)
            if (bridge.syspath == udev_device_get_syspath(interface) && !bridge.port) bridge.port = node;
    });
    std::stable_sort(bridges.begin(), bridges.end(), [](const Bridge& a, const Bridge& b) {
        if (a.port && b.port) return NaturalNameLess(*a.port, *b.port);
        if (a.port || b.port) return a.port.has_value();
        return NaturalNameLess(a.syspath, b.syspath);
    });
    return bridges;
}

// Serial ttys with hardware behind them. Virtual ttys have no parent; the kernel
// registers ttyS0..3 on the platform bus whether or not a UART is there.
bool IsHardwareSerial(udev_device* tty) {
    udev_device* parent = udev_device_get_parent(tty);
    if (!parent || !udev_device_get_devnode(tty)) return false;
    return !(StartsWith(udev_device_get_sysname(tty), "ttyS") &&
             Equals(udev_device_get_subsystem(parent), "platform"));
}

bool IsUsbPrinter(udev_device* device) {
    return StartsWith(udev_device_get_sysname(device), "lp") && udev_device_get_devnode(device);
}

}  // namespace

BridgePort FindBridgePort(const std::string& description) {
    UdevPtr context(udev_new(), udev_unref);
    if (!context) return {};
    for (const auto& bridge : ListBridges(context.get())) {
        if (bridge.description != description) continue;
        if (!bridge.port) return {BridgePort::kNoPort, {}};
        return {BridgePort::kFound, *bridge.port};
    }
    return {};
}

std::vector<std::string> EnumerateSpoolerPorts() {
    std::vector<std::string> ports;
    UdevPtr context(udev_new(), udev_unref);
    if (!context) return ports;
    ForEachDevice(context.get(), "tty", [&](udev_device* tty) {
        if (IsHardwareSerial(tty)) ports.emplace_back(udev_device_get_devnode(tty));
    });
    ForEachDevice(context.get(), "usbmisc", [&](udev_device* device) {
        if (IsUsbPrinter(device)) ports.emplace_back(udev_device_get_devnode(device));
    });
    std::sort(ports.begin(), ports.end(), NaturalNameLess);
    return ports;
}
