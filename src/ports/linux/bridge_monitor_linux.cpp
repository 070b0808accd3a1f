// Bridge arrivals through libudev's monitor: the process sleeps in the kernel until udev
// has set up a device, no polling. Only ttys are watched; a bridge is the tty below a
// USB interface bound to the bridge driver.
#include <fcntl.h>
#include <libudev.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "bridge_monitor.h"
#include "port_discovery.h"

namespace {

using UdevPtr = std::unique_ptr<udev, decltype(&udev_unref)>;
using MonitorPtr = std::unique_ptr<udev_monitor, decltype(&udev_monitor_unref)>;
using DevicePtr = std::unique_ptr<udev_device, decltype(&udev_device_unref)>;
using EnumeratePtr = std::unique_ptr<udev_enumerate, decltype(&udev_enumerate_unref)>;

constexpr const char* kBridgeDriver = "cp210x";

bool Equals(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0;
}

std::string Text(const char* value) {
    return value ? value : "";
}

// The bridge a tty belongs to, when it is one with `description`.
bool DescribeBridge(udev_device* tty, const std::string& description, BridgeInfo* bridge) {
    const char* node = udev_device_get_devnode(tty);
    udev_device* interface = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_interface");
    if (!node || !interface || !Equals(udev_device_get_driver(interface), kBridgeDriver))
        return false;
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device");
    if (!usb || Text(udev_device_get_sysattr_value(usb, "product")) != description) return false;
    bridge->port = node;
    bridge->serial = Text(udev_device_get_sysattr_value(usb, "serial"));
    bridge->usbLocation = Text(udev_device_get_sysname(usb));
    return true;
}

class UdevBridgeMonitor : public BridgeMonitor {
  public:
    UdevBridgeMonitor(UdevPtr context, MonitorPtr monitor, std::string description)
        : m_context(std::move(context)),
          m_monitor(std::move(monitor)),
          m_description(std::move(description)) {}

    std::vector<BridgeInfo> Present() override {
        std::vector<BridgeInfo> bridges;
        EnumeratePtr enumerate(udev_enumerate_new(m_context.get()), udev_enumerate_unref);
        if (!enumerate) return bridges;
        udev_enumerate_add_match_subsystem(enumerate.get(), "tty");
        if (udev_enumerate_scan_devices(enumerate.get()) < 0) return bridges;
        udev_list_entry* item;
        udev_list_entry_foreach(item, udev_enumerate_get_list_entry(enumerate.get())) {
            const char* syspath = udev_list_entry_get_name(item);
            if (std::strstr(syspath, "/devices/virtual/")) continue;
            DevicePtr tty(udev_device_new_from_syspath(m_context.get(), syspath), udev_device_unref);
            BridgeInfo bridge;
            if (tty && DescribeBridge(tty.get(), m_description, &bridge)) {
                m_known[syspath] = bridge;
                bridges.push_back(bridge);
            }
        }
        std::sort(bridges.begin(), bridges.end(), [](const BridgeInfo& a, const BridgeInfo& b) {
            return NaturalNameLess(a.port, b.port);
        });
        return bridges;
    }

    int WaitDescriptor() const override { return udev_monitor_get_fd(m_monitor.get()); }
    int PollIntervalMs() const override { return -1; }

    std::vector<BridgeEvent> TakeEvents() override {
        std::vector<BridgeEvent> events;
        // The descriptor is non-blocking: null once nothing is pending.
        while (udev_device* received = udev_monitor_receive_device(m_monitor.get())) {
            DevicePtr device(received, udev_device_unref);
            OnDevice(device.get(), &events);
        }
        return events;
    }

  private:
    void OnDevice(udev_device* tty, std::vector<BridgeEvent>* events) {
        std::string syspath = Text(udev_device_get_syspath(tty));
        const char* action = udev_device_get_action(tty);
        auto known = m_known.find(syspath);
        if (Equals(action, "remove")) {
            // Its parents are gone from sysfs by now: what it was is what we kept.
            if (known == m_known.end()) return;
            events->push_back({BridgeEvent::kGone, known->second});
            m_known.erase(known);
            return;
        }
        BridgeInfo bridge;
        if (!Equals(action, "add") || known != m_known.end() ||
            !DescribeBridge(tty, m_description, &bridge))
            return;
        m_known[syspath] = bridge;
        events->push_back({BridgeEvent::kArrived, bridge});
    }

    UdevPtr m_context;
    MonitorPtr m_monitor;
    std::string m_description;
    std::map<std::string, BridgeInfo> m_known;  // by the tty's syspath
};

}  // namespace

std::unique_ptr<BridgeMonitor> OpenBridgeMonitor(const std::string& description,
                                                 std::string* why) {
    UdevPtr context(udev_new(), udev_unref);
    if (!context) {
        *why = "udev is not available";
        return nullptr;
    }
    // "udev", not "kernel": a device announced by udev has its node and permissions set up.
    MonitorPtr monitor(udev_monitor_new_from_netlink(context.get(), "udev"), udev_monitor_unref);
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor.get()) < 0) {
        *why = "cannot listen to udev's device events";
        return nullptr;
    }
    // Taking events must never block; not every socket behind the monitor starts that way.
    int fd = udev_monitor_get_fd(monitor.get());
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return std::make_unique<UdevBridgeMonitor>(std::move(context), std::move(monitor), description);
}
