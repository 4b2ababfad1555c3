#pragma once

// The virtual Veze sensor: what a real one does with the bytes the tool sends, minus the
// electronics. One model serves the in-process backend, the pseudo-terminal program and the tests.
//
// The sensor has no command terminator. It recognises its commands because no command is the
// start of another one, so the byte stream is cut as soon as the bytes read so far form a command;
// bytes that cannot start any command are dropped one at a time until the stream makes sense again.
//
// Every reply byte carries the time it reaches the tool. Without pacing a reply is there at once;
// with pacing each byte takes its wire time at 19200 baud (10 bits: start, 8 data, stop) after a
// think time, and the calibration log comes out line by line over a few seconds in either case.

#include "link/clock.h"

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rozovuv::sim {

// The commands the sensor knows, in no particular order.
inline constexpr std::array<std::string_view, 23> kCommands{
    "A0",     "A1",     "A2",     "A4", "z",  "G11", "G12", "i",  "r1", "r2", "s11100", "s11101",
    "s11102", "s11103", "s11104", "b1", "b2", "b3",  "b4",  "b5", "b6", "b7", "k",
};

// Faults a test or the operator of the pseudo-terminal program can switch on.
enum class Fault {
    None,
    Silent,  // receives and acts, answers nothing
    Short,   // every reply one byte short
    Garbage, // every reply replaced by as many arbitrary bytes
};

// The readings of one instant, as "z", "G11", "G12" and "i" report them.
struct Readings {
    long deviceValue = 0;   // 0 ... 5000 is the full scale of the tool's level bar
    long positionValue = 0; // device value minus the zero point
    long outputValue = 0;   // analogue output in mV or uA, as the output range has it
    long errorBits = 0;     // 1 lower limit under-run, 2 upper limit exceeded, 4 hardware error
    bool inTolerance = true;
    long inputBits = 0; // 0x10 input 1, 0x20 input 2
    long supplyRaw = 0; // volts = raw * 0.037434896 + 0.2
};

struct Pacing {
    bool wire = false;        // 19200 baud wire time for every byte, both ways
    std::int64_t thinkMs = 0; // between the last command byte and the first reply byte
};

class SensorModel {
public:
    static constexpr long kFullScale = 5000;
    static constexpr long kSupplyRaw24V = 637;
    static constexpr int kDefaultRangeCode = 4; // 4 ... 20 mA, as the factory sets it
    static constexpr std::size_t kRestartBannerLength = 40;
    static constexpr std::size_t kBufferedInputMax = 6; // the longest command

    explicit SensorModel(const Clock& clock);

    // --- the wire ---
    // Bytes the tool wrote, arriving now. Returns the commands recognised, in order (for traces).
    std::vector<std::string> receive(std::span<const std::uint8_t> bytes);
    std::vector<std::string> receive(std::string_view bytes);
    // Reply bytes that have reached the tool by now.
    std::size_t available();
    // Takes up to buffer.size() bytes that have arrived; returns how many.
    std::size_t take(std::span<std::uint8_t> buffer);
    // When the first byte not yet taken arrives (in the past if it is already there; the clock
    // may have moved since the last take), or -1 if none is on its way.
    std::int64_t nextArrivalMs();
    // Drops the bytes that have arrived (a receive purge); bytes still on their way stay.
    void dropArrived();

    // RTS: the sensor answers only while supplied. Losing the supply forgets a half-received
    // command and stops a running calibration.
    void setSupply(bool on);
    bool supplied() const { return supplied_; }
    // A real sensor boots for a while after its supply comes on and ignores what it is sent
    // meanwhile. The bare model answers at once; the demo backend and the pty program start at
    // kDefaultStartupMs unless told otherwise.
    static constexpr std::int64_t kDefaultStartupMs = 300;
    void setStartupMs(std::int64_t ms) { startupMs_ = ms; }
    std::int64_t startupMs() const { return startupMs_; }
    // Supplied and done booting.
    bool ready() const;
    // Commands that arrived while the sensor was still booting, ignored.
    int ignoredWhileStarting() const { return ignoredWhileStarting_; }

    void setFault(Fault f) { fault_ = f; }
    Fault fault() const { return fault_; }
    void setPacing(Pacing p) { pacing_ = p; }
    Pacing pacing() const { return pacing_; }

    // --- what the sensor holds ---
    Readings readings() const;
    long lowerLimit() const { return lower_; }
    long upperLimit() const { return upper_; }
    long zeroPoint() const { return zero_; }
    int rangeCode() const { return rangeCode_; } // 1 ... 7
    const std::string& serial() const { return serial_; }
    const std::string& ident1() const { return ident1_; } // 5 characters
    const std::string& ident2() const { return ident2_; } // 5 characters
    std::string ident3() const;                           // 13 characters, the range code first
    bool calibrating() const { return calibrating_; }
    int restarts() const { return restarts_; }

    // --- what a test may change ---
    // Holds the device value at `value` instead of letting it move; nothing releases it again.
    void holdDeviceValue(long value);
    void setInputBits(long bits) { inputOverride_ = bits; }
    void setSupplyRaw(long raw) { supplyRaw_ = raw; }
    void setHardwareError(bool on) { hardwareError_ = on; }
    void setSerial(std::string serial) { serial_ = std::move(serial); }
    // Bytes of the test's own that reach the tool at `atMs`, after everything already on its way
    // (a reply in pieces with pauses between them, from a silent sensor).
    void arriveAt(std::int64_t atMs, std::string_view bytes);

    // The exact reply a command gets from a healthy sensor right now, before any fault.
    // Empty for "s11103" and for anything that is not a command.
    std::string replyFor(std::string_view command);

    // The calibration log, line by line, ending with the final "A".
    static std::vector<std::string> calibrationLog();
    // Milliseconds between two lines of the calibration log.
    static constexpr std::int64_t kCalibrationLineMs = 400;

private:
    struct Byte {
        std::int64_t atUs;
        std::uint8_t value;
    };

    void execute(std::string_view command);
    void send(std::string_view reply, std::int64_t startUs);
    void pumpCalibration();
    void clearLimits();
    long deviceValueNow() const;
    std::int64_t nowUs() const { return clock_.nowMs() * 1000; }
    static bool isPrefixOfCommand(std::string_view bytes);
    static bool isCommand(std::string_view bytes);

    const Clock& clock_;
    std::deque<Byte> out_; // in order of arrival
    std::size_t calibrationNext_ = 0;
    bool calibrating_ = false;
    std::int64_t wireFreeUs_ = 0; // when the last byte on its way reaches the tool
    std::int64_t calibrationStartMs_ = 0;
    std::string input_;
    bool supplied_ = false;
    std::int64_t startupMs_ = 0;
    std::int64_t suppliedAtMs_ = 0;
    int ignoredWhileStarting_ = 0;
    Fault fault_ = Fault::None;
    Pacing pacing_{};
    std::uint32_t garbageSeed_ = 0x2545F491u;

    std::int64_t startMs_;
    bool held_ = false;
    long heldValue_ = 0;
    long lower_ = 0;
    long upper_ = kFullScale;
    long zero_ = 0;
    int rangeCode_ = kDefaultRangeCode;
    long inputOverride_ = -1;
    long supplyRaw_ = kSupplyRaw24V;
    bool hardwareError_ = false;
    int restarts_ = 0;
    std::string serial_ = "20417734";
    std::string ident1_ = "VZ-40";
    std::string ident2_ = "V1.07";
    std::string ident3Tail_ = " 0500mm IP67"; // 12 characters after the range code
};

} // namespace rozovuv::sim
