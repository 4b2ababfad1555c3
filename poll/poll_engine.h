#pragma once

// The poll engine: Timer1's tick, the numbered state machine that identifies the sensor, polls its
// values and status and serves the operator's one pending request, the readout, and the capture of
// the calibration log.

#include "link/controls.h"
#include "link/sensor_link.h"
#include "link/shared_state.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace rozovuv {

inline constexpr int kStartIntervalMs = 500;
inline constexpr int kIdleIntervalMs = 2000;
inline constexpr int kIdentifyIntervalMs = 1000;
inline constexpr int kPollIntervalMs = 100;

// Five characters of "A0" and "A1", thirteen of "A2", twelve of the serial number and the
// separators: the longest identification line.
inline constexpr std::size_t kMaxStatusText = 55;
inline constexpr std::string_view kIdentSeparator = "  -  ";
inline constexpr std::string_view kSerialSeparator = "  -  SN:  ";

// The level bar under the pages: a frame and a fill two pixels narrower.
inline constexpr Rect kLevelFrame{32, 500, 413, 8};
inline constexpr int kLevelFillLeft = 33;
inline constexpr int kLevelFillTop = 501;
inline constexpr int kLevelFillHeight = 6;
inline constexpr long kLevelFullScale = 5000;
inline constexpr int kLevelFillMaxWidth = kLevelFrame.width - 2;

// At most this many log bytes are taken in one tick; the rest stays queued in the adapter for the
// next tick. Every carriage return gains a line feed, so the text can grow to twice the bytes.
inline constexpr std::size_t kLogRawSize = 500;
inline constexpr std::size_t kLogTextSize = 2 * kLogRawSize;

// The identification line from the three identification fields and the serial number: the fields
// joined with their separators, carriage returns and line feeds turned into spaces (the line sits
// in a one-line label), never longer than kMaxStatusText. Bytes stay Windows-1252.
std::string BuildIdentificationLine(std::string_view ident1, std::string_view ident2,
                                    std::string_view ident3, std::string_view serial);

// Width of the level bar's fill for a device value: clamped to 0 ... full scale, then scaled to
// the fill's 411 pixels, truncated.
int LevelFillWidth(long value);

// Calibration log bytes as they go into the log box: every byte is kept in order, a line feed is
// added after each carriage return, zero bytes are dropped (they are not text and would cut the
// line short in the box). `sawA` is set when an "A" (the end of the log) is among the bytes; it is
// never cleared. Bytes stay Windows-1252.
std::string ConvertLogBytes(std::span<const std::uint8_t> bytes, bool& sawA);

class PollEngine {
public:
    PollEngine(SensorLink& link, Controls& controls, Timer& timer, SharedState& state);

    // The tick; the only entry point while the tool runs.
    void Timer1Timer();
    // Places the level bar and sizes its fill for a device value (full scale 5000).
    void ShowLevel(long value);

    // The identification line as the last identification built it (line breaks already spaces).
    const std::string& StatusText() const { return StatusText_; }

private:
    void RunStep();
    void StepIdle();
    void StepIdentify();
    void StepReadValues();
    void StepReadStatus();
    // A command whose reply is not evaluated; afterwards polling resumes at `next`.
    void StepRequest(const Command& command, int next);
    // The request slot is free again and polling goes on at `next`.
    void EndRequest(int next);
    void StepSetOutputRange();
    void StepStartCalibration();
    void StepUnknown();
    void CaptureLog();

    // A field of the last reply, copied out at its fixed position.
    std::string ReplyField(std::size_t position, std::size_t length) const;
    // Sensor text into a control: the sensor speaks Windows-1252, the window UTF-8.
    void ShowSensorText(Control c, std::string_view bytes);

    SensorLink& link_;
    Controls& controls_;
    Timer& timer_;
    SharedState& state_;
    std::string StatusText_;
    std::array<std::uint8_t, kLogRawSize> LogBuffer_{};
};

} // namespace rozovuv
