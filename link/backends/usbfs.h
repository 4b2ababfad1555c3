#pragma once

// What the kernel's USB file system (usbfs, /dev/bus/usb/BBB/DDD) offers beyond libusb: a supply
// switched off from a crash handler, and ftdi_sio given back an interface that a killed program
// took from it.

#include "link/adapter_problem.h"

#include <filesystem>
#include <string>
#include <vector>

namespace rozovuv::usbfs {

// While one exists, a crash (SIGSEGV, SIGBUS, SIGABRT, SIGFPE) first clears RTS on the FTDI chip at
// `node` (its channel `index`, 1 for a single-channel chip), then takes its course: the previous
// handler, by default the end of the process with a core dump.
//
// A handler may call only async-signal-safe functions, and libusb's are none of them (locks,
// allocation, its event thread). So the request is made ready here, and the handler only hands it
// to one ioctl(USBDEVFS_CONTROL) on a descriptor of its own for the device: a raw system call,
// with nothing to lock or allocate. The descriptor is not the one libusb holds, which libusb may
// close or replace at any time; a vendor request on the control endpoint needs no claimed
// interface, so a second descriptor of the same device may make it.
class CrashRtsGuard {
public:
    CrashRtsGuard(const std::string& node, int index);
    ~CrashRtsGuard();
    CrashRtsGuard(const CrashRtsGuard&) = delete;
    CrashRtsGuard& operator=(const CrashRtsGuard&) = delete;

private:
    int fd_ = -1;
};

// An FTDI chip's interface as sysfs shows it.
struct FtdiInterface {
    std::string name; // "1-1:1.0"
    int bus = 0;
    int address = 0;
    int number = 0;     // bInterfaceNumber
    std::string driver; // empty when none is bound; "usbfs" while a program holds it over libusb
};

std::vector<FtdiInterface> ftdiInterfaces(const std::filesystem::path& sysRoot = "/sys");

// Asks the kernel to bind its driver (ftdi_sio) to an interface that has none, through the
// device's usbfs node as the udev rule gives it to the user. 0, or the errno of the failure.
int reattachKernelDriver(const FtdiInterface& interface);

// Gives ftdi_sio back every FTDI interface that has no driver: a program that took one over USB
// and was killed cannot hand it back itself. Empty when all went well or there was nothing to do.
AdapterProblem reattachOrphans(const std::filesystem::path& sysRoot = "/sys");

} // namespace rozovuv::usbfs
