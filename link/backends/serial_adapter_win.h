#pragma once

// The adapter through Windows' serial driver (the FTDI VCP driver gives COMn), on plain Win32
// calls: CreateFile, SetCommState, SetCommTimeouts, PurgeComm, blocking ReadFile and WriteFile,
// EscapeCommFunction for RTS. Devices are the COM ports whose USB vendor is FTDI (0403), as
// SetupAPI lists them, in the order of their names, or the one port fixed on the command line.
//
// The write time-out is the driver's own (SetCommTimeouts); a read waits in slices of the same
// time-outs, so that it can end early as the link's read loop says.
//
// A port that was never listed (a port fixed by name that SetupAPI does not know, as in wine)
// counts as present; whether it exists shows when it is opened.

#include "link/adapter.h"
#include "link/adapter_handles.h"
#include "link/backends/port_names.h"
#include "link/backends/serial_backend.h"
#include "link/clock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rozovuv {

// "COM5", "com5" and "\\.\COM5" name the same port; the device path CreateFile takes.
std::string comDevicePath(const std::string& port);

class Win32SerialAdapter final : public Adapter {
public:
    explicit Win32SerialAdapter(std::string fixedPort = {});
    ~Win32SerialAdapter() override;
    Win32SerialAdapter(const Win32SerialAdapter&) = delete;
    Win32SerialAdapter& operator=(const Win32SerialAdapter&) = delete;

    AdapterStatus deviceCount(std::uint32_t& count) override;
    AdapterStatus description(std::string& text) override;
    AdapterStatus open(AdapterHandle& handle) override;
    AdapterStatus setBaudRate(AdapterHandle h, std::uint32_t baud) override;
    AdapterStatus setDataCharacteristics(AdapterHandle h, std::uint8_t bits, std::uint8_t stopBits,
                                         std::uint8_t parity) override;
    AdapterStatus setFlowControl(AdapterHandle h, std::uint16_t flow, std::uint8_t xon,
                                 std::uint8_t xoff) override;
    AdapterStatus setTimeouts(AdapterHandle h, std::uint32_t readMs,
                              std::uint32_t writeMs) override;
    AdapterStatus purge(AdapterHandle h, std::uint32_t mask) override;
    AdapterStatus write(AdapterHandle h, const std::uint8_t* data, std::uint32_t length,
                        std::uint32_t& written) override;
    AdapterStatus read(AdapterHandle h, std::uint8_t* buffer, std::uint32_t count,
                       std::uint32_t& received) override;
    void setReadEnd(const ReadEnd& end) override { readEnd_ = end; }
    AdapterStatus queueStatus(AdapterHandle h, std::uint32_t& waiting) override;
    AdapterStatus setRts(AdapterHandle h) override;
    AdapterStatus clrRts(AdapterHandle h) override;
    AdapterStatus close(AdapterHandle h) override;
    AdapterProblem lastProblem() const override { return problem_; }

    // Whether the last open could drop RTS at all (false where the port has no modem lines).
    bool lastOpenHadRts() const { return openHadRts_; }
    // The port the last open used ("COM5").
    const std::string& openedPath() const { return openedPath_; }

    struct Device {
        std::string path; // "COM5"
        std::string description;
        bool ftdi = false;
        std::string driver; // the service that serves the port ("FTSER2K"); empty when unknown
        int latencyMs = -1; // the FTDI driver's LatencyTimer in the port's device parameters
    };
    // Every FTDI port (or the fixed one).
    std::vector<Device> ports() const;
    std::vector<AdapterDevice> devices() const override;

private:
    struct Port;

    AdapterStatus check(AdapterHandle h) const;
    AdapterStatus applyState(); // the DCB kept in port_
    AdapterStatus switchRts(AdapterHandle h, bool on);
    // After a failed read or write: closes the port if the device is gone.
    AdapterStatus ioFailed();
    class ComReadPort;
    // The driver's read time-outs for one wait of the read loop: whatever is there once a byte
    // has come, within `sliceMs`.
    bool setReadTimeouts(std::uint32_t sliceMs);

    std::string fixedPort_;
    std::unique_ptr<Port> port_;
    AdapterHandles handles_;
    ReadEnd readEnd_;
    SteadyClock clock_;
    int latencyMs_ = -1; // the opened port's, from its listing
    std::uint32_t readTimeoutMs_ = 1000;
    std::uint32_t writeTimeoutMs_ = 1000;
    std::uint32_t timeoutsSetMs_ = 0;
    bool openHadRts_ = false;
    bool gone_ = false;
    std::string openedPath_;
    AdapterProblem problem_;
};

// Every COM port Windows lists as present, FTDI's or not, in SetupAPI's order.
std::vector<Win32SerialAdapter::Device> listComPorts();

// The USB devices of vendor 0403 that are present, by their device instance ids
// ("USB\\VID_0403&PID_6001\\A50285BI"), whether or not a COM port came of them.
std::vector<std::string> ftdiUsbDevices();

} // namespace rozovuv
