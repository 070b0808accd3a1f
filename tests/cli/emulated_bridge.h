// One emulated USB bridge for the tests that run veldrane-flash under umockdev-run: the
// machine's description, and the command line that links its tty to the simulated printer.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

// A machine with one CP210x bridge whose product text is `product` and whose tty is
// /dev/ttyUSB0. Its device number is of this test process alone: the port's lock is named
// by it, and tests running at once must not share one lock (umockdev says 0:0 untold).
inline std::string OneBridgeMachine(
    const std::string& product = "Corvane Corp. Dunvarre / Veldrane USB") {
    return "P: /devices/pci0000:00/0000:00:14.0/usb1/1-2\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n"
           "L: driver=../../../../bus/usb/drivers/usb\nA: idVendor=10c4\nA: idProduct=ea60\n"
           "A: serial=0001\nA: product=" +
           product +
           "\n\n"
           "P: /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0\nE: SUBSYSTEM=usb\n"
           "E: DEVTYPE=usb_interface\nE: DRIVER=cp210x\n"
           "L: driver=../../../../../bus/usb/drivers/cp210x\n\n"
           "P: /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0\nE: SUBSYSTEM=usb-serial\n"
           "E: DRIVER=cp210x\nL: driver=../../../../../../bus/usb-serial/drivers/cp210x\n\n"
           "P: /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0\n"
           "N: ttyUSB0\nE: SUBSYSTEM=tty\nE: DEVNAME=/dev/ttyUSB0\n"
           "A: dev=188:" +
           std::to_string(1000 + getpid() % 1000000) + "\n";
}

// `command` run on the machine described in `machineFile`, its /dev/ttyUSB0 being the
// simulated printer's pty `printerPty`.
inline std::vector<std::string> UnderEmulatedBridge(const std::string& machineFile,
                                                    const std::string& printerPty,
                                                    std::vector<std::string> command) {
    std::vector<std::string> argv = {UMOCKDEV_RUN,
                                     "-d",
                                     machineFile,
                                     "--",
                                     "/bin/sh",
                                     "-c",
                                     "ln -sfn \"$0\" \"$UMOCKDEV_DIR/dev/ttyUSB0\" && exec \"$@\"",
                                     printerPty};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}
