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

bool Equals(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0;
}
bool StartsWith(const char* text, const char* prefix) {
    return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Calls `visit` with every device of `subsystem`, below `parent` when given. Virtual
// devices (consoles, ptys) are never ports, and skipping them early keeps the scan fast.
template <typename Visit>
void ForEachDevice(udev* context, const char* subsystem, udev_device* parent, Visit visit) {
    EnumeratePtr enumerate(udev_enumerate_new(context), udev_enumerate_unref);
    if (!enumerate) return;
    udev_enumerate_add_match_subsystem(enumerate.get(), subsystem);
    if (parent) udev_enumerate_add_match_parent(enumerate.get(), parent);
    if (udev_enumerate_scan_devices(enumerate.get()) < 0) return;
    udev_list_entry* item;
    udev_list_entry_foreach(item, udev_enumerate_get_list_entry(enumerate.get())) {
        const char* syspath = udev_list_entry_get_name(item);
        if (std::strstr(syspath, "/devices/virtual/")) continue;
        DevicePtr device(udev_device_new_from_syspath(context, syspath), udev_device_unref);
        if (device) visit(device.get());
    }
}

bool IsBridgeInterface(udev_device* device) {
    return device && Equals(udev_device_get_devtype(device), "usb_interface") &&
           Equals(udev_device_get_driver(device), kBridgeDriver);
}

struct Bridge {
    std::string syspath;              // the interface
    std::optional<std::string> port;  // its tty's device node
    std::string description;          // the USB device's product string
};

std::string ProductOf(udev_device* interface) {
    udev_device* usbDevice =
        udev_device_get_parent_with_subsystem_devtype(interface, "usb", "usb_device");
    const char* product = usbDevice ? udev_device_get_sysattr_value(usbDevice, "product") : nullptr;
    return product ? product : "";
}

// The device node of the first tty below `interface`.
std::optional<std::string> TtyBelow(udev* context, udev_device* interface) {
    std::optional<std::string> node;
    ForEachDevice(context, "tty", interface, [&](udev_device* tty) {
        if (!node && udev_device_get_devnode(tty)) node = udev_device_get_devnode(tty);
    });
    return node;
}

// Every bridge interface with its tty: those with a tty in tty-name order, then the others.
std::vector<Bridge> ListBridges(udev* context) {
    std::vector<Bridge> bridges;
    ForEachDevice(context, "usb", nullptr, [&](udev_device* device) {
        if (IsBridgeInterface(device))
            bridges.push_back(
                {udev_device_get_syspath(device), TtyBelow(context, device), ProductOf(device)});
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
    if (!context) return {BridgePort::kNotLookedFor, {}};
    for (const auto& bridge : ListBridges(context.get())) {
        if (bridge.description != description) continue;
        if (!bridge.port) return {BridgePort::kNoPort, {}};
        return {BridgePort::kFound, *bridge.port};
    }
    return {};
}

std::vector<std::string> FindBridgePorts(const std::string& description) {
    std::vector<std::string> ports;
    UdevPtr context(udev_new(), udev_unref);
    if (!context) return ports;
    for (const auto& bridge : ListBridges(context.get()))
        if (bridge.description == description && bridge.port) ports.push_back(*bridge.port);
    return ports;
}

std::vector<std::string> EnumerateSpoolerPorts() {
    std::vector<std::string> ports;
    UdevPtr context(udev_new(), udev_unref);
    if (!context) return ports;
    ForEachDevice(context.get(), "tty", nullptr, [&](udev_device* tty) {
        if (IsHardwareSerial(tty)) ports.emplace_back(udev_device_get_devnode(tty));
    });
    ForEachDevice(context.get(), "usbmisc", nullptr, [&](udev_device* device) {
        if (IsUsbPrinter(device)) ports.emplace_back(udev_device_get_devnode(device));
    });
    std::sort(ports.begin(), ports.end(), NaturalNameLess);
    return ports;
}
