// A umockdev sysfs tree for discovery tests: USB serial bridges, other serial
// devices and printers, each tty backed by a pty at its /dev node.
#pragma once

#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;

class DeviceTestbed {
  public:
    DeviceTestbed();
    ~DeviceTestbed();
    DeviceTestbed(const DeviceTestbed&) = delete;
    DeviceTestbed& operator=(const DeviceTestbed&) = delete;

    // A USB device at `usbPort` (e.g. "1-2") with one interface bound to `driver`;
    // `tty` empty means the interface has no tty (yet).
    void AddUsbSerial(const std::string& usbPort, const std::string& product,
                      const std::string& driver, const std::string& tty);
    // A CDC ACM modem: the tty hangs directly below the interface.
    void AddAcm(const std::string& usbPort, const std::string& product, const std::string& tty);
    // Legacy 8250 ports the kernel registers whether or not a UART is there.
    void AddPhantomUarts(const std::vector<std::string>& ttys);
    // A UART the firmware describes, so one that is really there.
    void AddBoardUart(const std::string& tty);
    // A USB printer class device (/dev/usb/lpN).
    void AddUsbPrinter(const std::string& usbPort, const std::string& lp);
    // A virtual terminal: no hardware behind it.
    void AddVirtualTty(const std::string& tty);

    // A printer bridge at `usbPort` with serial number `serial` whose tty `tty` is the
    // pty `line` (a simulated printer), announced with an "add" event as udev would.
    // Returns the tty's sysfs path.
    std::string PlugBridge(const std::string& usbPort, const std::string& product,
                           const std::string& serial, const std::string& tty,
                           const std::string& line);
    // Announces the tty's removal, then takes the USB device away with all below it.
    void UnplugBridge(const std::string& usbPort, const std::string& tty);
    // Sends a uevent for a device of the tree ("add", "remove", "change").
    void SendEvent(const std::string& sysPath, const std::string& action);

  private:
    std::string RootDir() const;
    void Add(const std::string& description);
    UMockdevTestbed* m_testbed;
};

// Makes the process run under the umockdev preload library (re-executing itself
// once when needed) so that DeviceTestbed can redirect /sys and /dev.
void EnterMockEnvironment(int argc, char** argv);
