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

std::string UsbDevice(const std::string& usbPort, const std::string& product,
                      const std::string& serial = "0001") {
    // ID_MODEL is what udev would make of the product string; it must not be used.
    return Block(kUsbRoot + usbPort,
                 "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: ID_MODEL=mangled_model\n"
                 "L: driver=../../../../bus/usb/drivers/usb\n"
                 "A: idVendor=10c4\nA: idProduct=ea60\nA: serial=" + serial + "\nA: product=" +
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

// Each tty its own device number, as the kernel gives them: the preload shows the node
// with this number, and runs lock their port by it. Test processes running side by side
// each have a testbed of their own but share the machine's lock folder, so the number
// also carries the process: two testbeds' ttyUSB1 are two devices.
std::string Minor(const std::string& tty) {
    size_t digits = tty.find_first_of("0123456789");
    int number = digits == std::string::npos ? 0 : std::stoi(tty.substr(digits));
    return std::to_string((getpid() % 4096) * 256 + number);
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

std::string DeviceTestbed::PlugBridge(const std::string& usbPort, const std::string& product,
                                      const std::string& serial, const std::string& tty,
                                      const std::string& line) {
    std::string interface = kUsbRoot + usbPort + "/" + usbPort + ":1.0";
    std::string port = interface + "/" + tty;
    Add(UsbDevice(usbPort, product, serial) + UsbInterface(usbPort, "cp210x") +
        Block(port, "E: SUBSYSTEM=usb-serial\nE: DRIVER=cp210x\n"
                    "L: driver=../../../../../../bus/usb-serial/drivers/cp210x\n") +
        // A node with content, not one of umockdev's ptys: a pty of its own would be kept
        // by umockdev after removal and refuse the same tty plugged in again.
        Block(port + "/tty/" + tty, "N: " + tty + "=00\nE: SUBSYSTEM=tty\nE: DEVNAME=/dev/" + tty +
                                         "\nA: dev=188:" + Minor(tty) + "\n"));
    // The node umockdev made becomes a link to the simulated printer's line, in one step: a
    // station that acts on umockdev's own "add" must never find the node missing.
    std::string node = RootDir() + "/dev/" + tty, fresh = node + ".new";
    unlink(fresh.c_str());
    if (symlink(line.c_str(), fresh.c_str()) != 0 || rename(fresh.c_str(), node.c_str()) != 0)
        throw std::runtime_error("cannot link " + node);
    std::string sysPath = "/sys" + port + "/tty/" + tty;
    SendEvent(sysPath, "add");
    return sysPath;
}

void DeviceTestbed::UnplugBridge(const std::string& usbPort, const std::string& tty) {
    std::string device = "/sys" + kUsbRoot + usbPort;
    SendEvent(device + "/" + usbPort + ":1.0/" + tty + "/tty/" + tty, "remove");
    umockdev_testbed_remove_device(m_testbed, device.c_str());
    // umockdev leaves the bus and class links behind, and they would refuse the same device again.
    std::string sys = RootDir() + "/sys/";
    for (const std::string& link :
         {"bus/usb/devices/" + usbPort, "bus/usb/devices/" + usbPort + ":1.0",
          "bus/usb-serial/devices/" + tty, "class/tty/" + tty})
        unlink((sys + link).c_str());
    std::string dev = RootDir() + "/dev/";
    unlink((dev + ".node/" + tty).c_str());
    unlink((dev + tty).c_str());
}

std::string DeviceTestbed::RootDir() const {
    gchar* root = umockdev_testbed_get_root_dir(m_testbed);  // ours to free
    std::string path = root ? root : "";
    g_free(root);
    return path;
}

void DeviceTestbed::SendEvent(const std::string& sysPath, const std::string& action) {
    umockdev_testbed_uevent(m_testbed, sysPath.c_str(), action.c_str());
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
