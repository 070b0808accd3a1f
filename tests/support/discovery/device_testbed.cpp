#include "device_testbed.h"

#include <umockdev.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

const std::string kUsbRoot = "/devices/pci0000:00/0000:00:14.0/usb1/";

std::string Block(const std::string& path, const std::string& lines) {
    return "P: " + path + "\n" + lines + "\n";
}

std::string UsbDevice(const std::string& usbPort, const std::string& product) {
    // ID_MODEL is what udev would make of the product string; it must not be used.
    return Block(kUsbRoot + usbPort,
                 "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: ID_MODEL=mangled_model\n"
                 "L: driver=../../../../bus/usb/drivers/usb\n"
                 "A: idVendor=10c4\nA: idProduct=ea60\nA: serial=0001\nA: product=" +
                     product + "\n");
}

std::string UsbInterface(const std::string& usbPort, const std::string& driver) {
    return Block(kUsbRoot + usbPort + "/" + usbPort + ":1.0",
                 "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: DRIVER=" + driver +
                     "\nL: driver=../../../../../bus/usb/drivers/" + driver + "\n");
}

std::string Tty(const std::string& path, const std::string& name) {
    return Block(path, "N: " + name + "\nE: SUBSYSTEM=tty\nE: DEVNAME=/dev/" + name + "\n");
}

}  // namespace

DeviceTestbed::DeviceTestbed() : m_testbed(umockdev_testbed_new()) {
    if (!umockdev_in_mock_environment()) throw std::runtime_error("not under the umockdev preload");
}

DeviceTestbed::~DeviceTestbed() {
    g_object_unref(m_testbed);
}

void DeviceTestbed::Add(const std::string& description) {
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(m_testbed, description.c_str(), &error)) {
        std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("umockdev: " + message);
    }
}

void DeviceTestbed::AddUsbSerial(const std::string& usbPort, const std::string& product,
                                 const std::string& driver, const std::string& tty) {
    std::string description = UsbDevice(usbPort, product) + UsbInterface(usbPort, driver);
    if (!tty.empty()) {
        std::string port = kUsbRoot + usbPort + "/" + usbPort + ":1.0/" + tty;
        description += Block(port, "E: SUBSYSTEM=usb-serial\nE: DRIVER=" + driver +
                                       "\nL: driver=../../../../../../bus/usb-serial/drivers/" +
                                       driver + "\n");
        description += Tty(port + "/tty/" + tty, tty);
    }
    Add(description);
}

void DeviceTestbed::AddAcm(const std::string& usbPort, const std::string& product,
                           const std::string& tty) {
    Add(UsbDevice(usbPort, product) + UsbInterface(usbPort, "cdc_acm") +
        Tty(kUsbRoot + usbPort + "/" + usbPort + ":1.0/tty/" + tty, tty));
}

void DeviceTestbed::AddPhantomUarts(const std::vector<std::string>& ttys) {
    std::string description = Block("/devices/platform/serial8250", "E: SUBSYSTEM=platform\n");
    for (const auto& tty : ttys) description += Tty("/devices/platform/serial8250/tty/" + tty, tty);
    Add(description);
}

void DeviceTestbed::AddBoardUart(const std::string& tty) {
    Add(Block("/devices/pnp0/00:01", "E: SUBSYSTEM=pnp\n") +
        Tty("/devices/pnp0/00:01/tty/" + tty, tty));
}

void DeviceTestbed::AddUsbPrinter(const std::string& usbPort, const std::string& lp) {
    Add(UsbDevice(usbPort, "Some Printer") + UsbInterface(usbPort, "usblp") +
        Block(kUsbRoot + usbPort + "/" + usbPort + ":1.0/usbmisc/" + lp,
              "N: usb/" + lp + "\nE: SUBSYSTEM=usbmisc\nE: DEVNAME=/dev/usb/" + lp + "\n"));
}

void DeviceTestbed::AddVirtualTty(const std::string& tty) {
    Add(Tty("/devices/virtual/tty/" + tty, tty));
}

bool PreloadActive() {
    const char* preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, "libumockdev-preload");
}

void EnterMockEnvironment(int argc, char** argv) {
    (void)argc;
    if (PreloadActive()) return;
    std::string preload = "libumockdev-preload.so.0";
    if (const char* old = std::getenv("LD_PRELOAD"); old && *old) preload += std::string(":") + old;
    setenv("LD_PRELOAD", preload.c_str(), 1);
    // The sanitizer runtime cannot come first in the list once the preload is there.
    std::string asan = "verify_asan_link_order=0";
    if (const char* old = std::getenv("ASAN_OPTIONS"); old && *old)
        asan = std::string(old) + ":" + asan;
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
    execv("/proc/self/exe", argv);
    std::perror("re-executing under the umockdev preload");
    std::exit(127);
}
