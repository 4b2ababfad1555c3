/*
 * Simulates a sensor on a serial line, with time taken solely from the injected clock. receive()
 * cuts the incoming bytes into commands and hands each to execute(), which gets the answer from
 * replyFor(), changes the settings and lets send() queue the bytes in out_, each stamped with its
 * arrival time. Nothing runs in the background: available(), take() and nextArrivalMs() first let
 * pumpCalibration() queue the log lines that have fallen due. The supply must be on and the
 * start-up time over before receive() accepts anything.
 */
#include "sim/sensor_model.h"

#include <algorithm>
#include <cstdio>

namespace rozovuv::sim {

namespace {

// 10 bits a byte at 19200 baud, in microseconds times the byte count, without drift.
std::int64_t wireUs(std::int64_t bytes) {
    // Multiplying before dividing keeps the rounding loss below one microsecond for the whole
    // count: 25 bytes give 13020, where 25 times a rounded 520 would give 13000.
    return bytes * 10'000'000 / 19200;
}

// The device value walks up and down the scale, so limits, errors and the level bar all move.
constexpr long kSweepLow = 250;
constexpr long kSweepHigh = 4750;
constexpr std::int64_t kSweepPeriodMs = 20'000;

// Analogue output span of each range code "1" ... "7", in mV or uA.
struct Span {
    long low;
    long high;
};
constexpr std::array<Span, 7> kRangeSpans{{
    {0, 10000},
    {500, 4500},
    {0, 5000},
    {4000, 20000},
    {0, 20000},
    {250, 4750},
    {1000, 4900},
}};

// A number as the sensor prints it: zero-padded to `width` characters, clamped so it never
// grows wider.
std::string padded(long value, int width) {
    long high = 1;
    for (int i = 0; i < width; ++i)
        high *= 10;
    // The minus sign takes up one character, so the negative bound has one digit fewer: width 6
    // allows -99999 to 999999, and -42 prints as "-00042".
    const long low = -(high / 10 - 1);
    value = std::clamp(value, low, high - 1);
    std::array<char, 24> text{};
    std::snprintf(text.data(), text.size(), "%0*ld", width, value);
    return text.data();
}

constexpr std::string_view kPromptEnd = ">\r";

} // namespace

SensorModel::SensorModel(const Clock& clock) : clock_(clock), startMs_(clock.nowMs()) {}

bool SensorModel::isCommand(std::string_view bytes) {
    return std::find(kCommands.begin(), kCommands.end(), bytes) != kCommands.end();
}

bool SensorModel::isPrefixOfCommand(std::string_view bytes) {
    return std::any_of(kCommands.begin(), kCommands.end(),
                       [bytes](std::string_view c) { return c.starts_with(bytes); });
}

std::vector<std::string> SensorModel::receive(std::string_view bytes) {
    return receive(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::vector<std::string> SensorModel::receive(std::span<const std::uint8_t> bytes) {
    std::vector<std::string> recognised;
    if (!supplied_)
        return recognised; // an unpowered sensor hears nothing
    if (!ready()) {
        // Still booting: the bytes are lost, the tool's read times out.
        ++ignoredWhileStarting_;
        return recognised;
    }
    for (const std::uint8_t b : bytes) {
        input_.push_back(static_cast<char>(b));
        // Resynchronise: drop from the front until what is left can still become a command.
        while (!input_.empty()) {
            // Tested before the prefix check, because a whole command is also a prefix of itself
            // and would just stay in input_. With "s1z", "s1" is kept, "s1z" fits nothing, "s" and
            // "1" are dropped, and "z" runs.
            if (isCommand(input_)) {
                recognised.push_back(input_);
                execute(input_);
                // Must follow execute(), whose argument is a view into this string.
                input_.clear();
                break;
            }
            if (isPrefixOfCommand(input_))
                break;
            input_.erase(0, 1);
        }
    }
    return recognised;
}

long SensorModel::deviceValueNow() const {
    if (held_)
        return heldValue_;
    // A triangle wave: phases 5000 and 15000 both give along = 5000, so 250 + 5000 * 4500 / 10000
    // = 2500; the top, 4750, comes at phase 10000.
    const std::int64_t phase = (clock_.nowMs() - startMs_) % kSweepPeriodMs;
    const std::int64_t half = kSweepPeriodMs / 2;
    const std::int64_t along = phase < half ? phase : kSweepPeriodMs - phase;
    return kSweepLow + static_cast<long>(along * (kSweepHigh - kSweepLow) / half);
}

void SensorModel::holdDeviceValue(long value) {
    held_ = true;
    heldValue_ = value;
}

Readings SensorModel::readings() const {
    Readings r;
    r.deviceValue = deviceValueNow();
    r.positionValue = r.deviceValue - zero_;
    const Span span = kRangeSpans[static_cast<std::size_t>(rangeCode_ - 1)];
    const long width = upper_ - lower_;
    // Limits 0 and 5000, device value 2500 and range code 4 give 4000 + 16000 * 2500 / 5000 =
    // 12000. If the limits coincide or cross, along is 0 or 1 and the divisor 1, so the output
    // jumps between the two ends of the span.
    const long along =
        width > 0 ? std::clamp(r.deviceValue - lower_, 0L, width) : (r.deviceValue >= upper_);
    r.outputValue = span.low + (span.high - span.low) * along / std::max(width, 1L);
    if (r.deviceValue < lower_)
        r.errorBits |= 1;
    if (r.deviceValue > upper_)
        r.errorBits |= 2;
    if (hardwareError_)
        r.errorBits |= 4;
    // The hardware error bit is masked out, so it shows in errorBits without affecting the
    // tolerance flag.
    r.inTolerance = (r.errorBits & 3) == 0;
    if (inputOverride_ >= 0) {
        r.inputBits = inputOverride_;
    } else {
        // Input 1 follows a 6 s cycle, input 2 a 10 s one, so both lamps blink in the demo.
        const std::int64_t t = clock_.nowMs() - startMs_;
        r.inputBits = ((t % 6000) < 3000 ? 0x10 : 0) | ((t % 10000) < 5000 ? 0 : 0x20);
    }
    r.supplyRaw = supplyRaw_;
    return r;
}

std::string SensorModel::ident3() const {
    return std::string(1, static_cast<char>('0' + rangeCode_)) + ident3Tail_;
}

void SensorModel::clearLimits() {
    lower_ = 0;
    upper_ = kFullScale;
}

std::string SensorModel::replyFor(std::string_view command) {
    const Readings r = readings();
    std::string reply;
    if (command == "A0") {
        reply = ident1_;
    } else if (command == "A1") {
        reply = ident2_;
    } else if (command == "A2" || (command.size() == 2 && command[0] == 'b')) {
        reply = ident3();
    } else if (command == "A4") {
        reply = serial_;
    } else if (command == "z") {
        reply = padded(r.deviceValue, 6) + ' ' + padded(r.positionValue, 6) + ' ' +
                padded(r.outputValue, 6) + ' ' + static_cast<char>('0' + r.errorBits) +
                (r.inTolerance ? '1' : '0');
    } else if (command == "G11") {
        reply = padded(r.inputBits, 6);
    } else if (command == "G12") {
        reply = padded(r.supplyRaw, 6);
    } else if (command == "i") {
        reply = std::string(1, static_cast<char>('0' + r.errorBits));
    } else if (command == "k") {
        reply = "\rVeze " + ident1_ + ' ' + ident2_ + " SN " + serial_ + " ready";
        // Pads or cuts the text so that banner and prompt make exactly 40 characters: the default
        // texts give 35, padded to 38, plus 2 for the prompt.
        reply.resize(kRestartBannerLength - kPromptEnd.size(), ' ');
    } else if (command == "s11103" || !isCommand(command)) {
        return {};
    }
    // "r1", "r2" and the "s111xx" settings answer with the bare prompt.
    return reply.append(kPromptEnd);
}

void SensorModel::execute(std::string_view command) {
    // The reply reports the state from before the command, except where the command changes
    // what it reports ("b1" ... "b7" answer with the new range).
    const std::int64_t doneUs =
        nowUs() + (pacing_.wire ? wireUs(static_cast<std::int64_t>(command.size())) : 0);
    const long device = deviceValueNow();
    // Has to come before replyFor(), since ident3() reads rangeCode_. receive() passes on known
    // commands only, so the digit is 1 to 7, as the index into kRangeSpans requires.
    if (command.size() == 2 && command[0] == 'b')
        rangeCode_ = command[1] - '0';
    const std::string reply = replyFor(command);
    if (command == "r1")
        lower_ = device;
    else if (command == "r2")
        upper_ = device;
    else if (command == "s11100")
        clearLimits();
    else if (command == "s11101") {
        clearLimits();
        zero_ = 0;
    } else if (command == "s11102") {
        clearLimits();
        zero_ = 0;
        rangeCode_ = kDefaultRangeCode;
    } else if (command == "s11104")
        zero_ = device;
    else if (command == "k") {
        ++restarts_;
        calibrating_ = false;
    } else if (command == "s11103") {
        // Sent again during a running calibration, the command starts the log over from its first
        // line.
        calibrating_ = true;
        calibrationNext_ = 0;
        calibrationStartMs_ = clock_.nowMs();
    }
    // Starting a calibration has no immediate answer. Past this point the reply is non-empty,
    // which pop_back() below needs.
    if (reply.empty())
        return;
    std::string sent = reply;
    switch (fault_) {
    case Fault::Silent:
        return;
    case Fault::Short:
        sent.pop_back();
        break;
    case Fault::Garbage:
        for (char& c : sent) {
            // A xorshift step never turns a non-zero seed into zero, and the fixed initial seed
            // makes the garbage repeatable from one new model to the next.
            garbageSeed_ ^= garbageSeed_ << 13;
            garbageSeed_ ^= garbageSeed_ >> 17;
            garbageSeed_ ^= garbageSeed_ << 5;
            c = static_cast<char>(garbageSeed_ & 0xFF);
        }
        break;
    case Fault::None:
        break;
    }
    // With wire pacing and thinkMs 2, a "z" received at 0 is complete at 520 us, its reply starts
    // at 2520, and the last of 25 bytes arrives at 15540.
    send(sent, doneUs + pacing_.thinkMs * 1000);
}

void SensorModel::send(std::string_view reply, std::int64_t startUs) {
    // A reply waits for the previous one to finish, so two commands in one receive() call are
    // answered one after the other.
    const std::int64_t first = std::max(startUs, wireFreeUs_);
    std::int64_t n = 0;
    for (const char c : reply) {
        ++n;
        const std::int64_t at = pacing_.wire ? first + wireUs(n) : first;
        out_.push_back({at, static_cast<std::uint8_t>(c)});
        wireFreeUs_ = at;
    }
}

std::vector<std::string> SensorModel::calibrationLog() {
    // Free text of the sensor's own; it must hold no capital A before the last line, because the
    // tool ends its log capture at the first one.
    return {
        "\rcal: start\r",         "cal: zero search ... ok\r",
        "cal: span 1/3 ... ok\r", "cal: span 2/3 ... ok\r",
        "cal: span 3/3 ... ok\r", "cal: linearity 0.02 %\r",
        "cal: stored\r",          "A",
    };
}

void SensorModel::pumpCalibration() {
    if (!calibrating_)
        return;
    static const std::vector<std::string> lines = calibrationLog();
    const std::int64_t now = clock_.nowMs();
    while (calibrationNext_ < lines.size()) {
        // Counted from the start of the calibration, not from the last poll, so a late poll still
        // stamps each line with its proper time. The first line is due after 400 ms, the eighth
        // after 3200.
        const std::int64_t due =
            calibrationStartMs_ +
            static_cast<std::int64_t>(calibrationNext_ + 1) * kCalibrationLineMs;
        if (due > now)
            return;
        // Short and Garbage leave the log intact. The index advances even under Silent, so
        // suppressed lines do not turn up later.
        if (fault_ != Fault::Silent)
            send(lines[calibrationNext_], due * 1000);
        ++calibrationNext_;
    }
    calibrating_ = false;
}

std::size_t SensorModel::available() {
    pumpCalibration();
    const std::int64_t now = nowUs();
    return static_cast<std::size_t>(
        std::find_if(out_.begin(), out_.end(), [now](const Byte& b) { return b.atUs > now; }) -
        out_.begin());
}

std::size_t SensorModel::take(std::span<std::uint8_t> buffer) {
    const std::size_t n = std::min(available(), buffer.size());
    for (std::size_t i = 0; i < n; ++i) {
        buffer[i] = out_.front().value;
        out_.pop_front();
    }
    return n;
}

std::int64_t SensorModel::nextArrivalMs() {
    pumpCalibration();
    // Rounded up because the clock counts whole milliseconds: a byte due at 3040 us is not yet
    // visible at 3 ms, only at 4.
    std::int64_t next = out_.empty() ? -1 : (out_.front().atUs + 999) / 1000;
    if (calibrating_) {
        const std::int64_t due =
            calibrationStartMs_ +
            static_cast<std::int64_t>(calibrationNext_ + 1) * kCalibrationLineMs;
        next = next < 0 ? due : std::min(next, due);
    }
    return next;
}

void SensorModel::arriveAt(std::int64_t atMs, std::string_view bytes) {
    std::int64_t atUs = atMs * 1000;
    // available() stops at the first byte still in the future, so a stamp earlier than the one
    // before it would be hidden behind that byte.
    if (!out_.empty())
        atUs = std::max(atUs, out_.back().atUs);
    for (const char c : bytes)
        out_.push_back({atUs, static_cast<std::uint8_t>(c)});
}

void SensorModel::dropArrived() {
    out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(available()));
}

void SensorModel::setSupply(bool on) {
    if (supplied_ && !on) {
        input_.clear();
        // Cleared before available() is called below, which would otherwise queue log lines that
        // have fallen due.
        calibrating_ = false;
        // Bytes still on the wire die with the supply; those already in the adapter stay.
        out_.erase(out_.begin() + static_cast<std::ptrdiff_t>(available()), out_.end());
        // Otherwise the first reply after power-up could wait for bytes that were just erased.
        wireFreeUs_ = 0;
    }
    // Only the change from off to on restarts the boot time; switching on a supply that is already
    // on does not make the sensor deaf again.
    if (!supplied_ && on)
        suppliedAtMs_ = clock_.nowMs();
    supplied_ = on;
}

bool SensorModel::ready() const {
    return supplied_ && clock_.nowMs() - suppliedAtMs_ >= startupMs_;
}

} // namespace rozovuv::sim
