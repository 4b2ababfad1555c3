#pragma once

// The poll engine: Timer1's tick, the numbered state machine that identifies the sensor, polls its
// values and status and serves the operator's one pending request, the readout, and the capture of
// the calibration log.

#include "link/sensor_link.h"
#include "poll/poll_control.h"
#include "poll/poll_events.h"
#include "poll/requests.h"
#include "poll/timer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rozovuv {

inline constexpr int kStartIntervalMs = 500;
inline constexpr int kIdleIntervalMs = 2000;
inline constexpr int kIdentifyIntervalMs = 1000;
inline constexpr int kPollIntervalMs = 100;

// Timer1's intervals. The window keeps the ones above; a script may want its readings sooner.
struct PollIntervals {
    int start = kStartIntervalMs;
    int idle = kIdleIntervalMs;
    int identify = kIdentifyIntervalMs;
    int poll = kPollIntervalMs;
};

// Five characters of "A0" and "A1", thirteen of "A2", twelve of the serial number and the
// separators: the longest identification line.
inline constexpr std::size_t kMaxStatusText = 55;
inline constexpr std::string_view kIdentSeparator = "  -  ";
inline constexpr std::string_view kSerialSeparator = "  -  SN:  ";

// At most this many log bytes are taken in one tick; the rest stays queued in the adapter for the
// next tick. Every carriage return gains a line feed, so the text can grow to twice the bytes.
inline constexpr std::size_t kLogRawSize = 500;
inline constexpr std::size_t kLogTextSize = 2 * kLogRawSize;

// The identification line from the three identification fields and the serial number: the fields
// joined with their separators, carriage returns and line feeds turned into spaces (the line sits
// in a one-line label), never longer than kMaxStatusText. Bytes stay Windows-1252.
std::string BuildIdentificationLine(std::string_view ident1, std::string_view ident2,
                                    std::string_view ident3, std::string_view serial);

// Calibration log bytes as they go into the log box: every byte is kept in order, a line feed is
// added after each carriage return, zero bytes are dropped (they are not text and would cut the
// line short in the box). `sawA` is set when an "A" (the end of the log) is among the bytes; it is
// never cleared. Bytes stay Windows-1252.
std::string ConvertLogBytes(std::span<const std::uint8_t> bytes, bool& sawA);

class PollEngine {
public:
    PollEngine(SensorLink& link, PollControl& control, PollEvents& events, Timer& timer,
               PollIntervals intervals = {});

    // The tick; the only entry point while the tool runs.
    void Timer1Timer();

    // May be called from any thread: the step that runs ends at its current read, within a read
    // slice. No step sends anything after it.
    void abandonSteps() { link_.abandonFlag().raiseForGood(); }
    // The same for one step, from any thread: a link button's click is about to be applied. Each
    // call is matched by stepAbandoned() on the engine's thread once the click has been applied;
    // steps run as usual from then on. An abandoned step is no short reply: it resets nothing.
    void abandonStep() { link_.abandonFlag().raise(); }
    void stepAbandoned() { link_.abandonFlag().lower(); }

    // The identification line as the last identification built it (line breaks already spaces),
    // in the sensor's own Windows-1252 bytes; the event carries it decoded.
    const std::string& StatusText() const { return StatusText_; }
    const PollIntervals& intervals() const { return intervals_; }
    // The request whose command went out in a step that was then abandoned, before its reply had
    // come: the sensor may act on it, yet it was never served. None once a step serves one.
    std::optional<Request> requestSentUnserved() const { return sentUnserved_; }

private:
    void RunStep();
    void StepIdle();
    void StepIdentify();
    void StepReadValues();
    void StepReadStatus();
    // The operator's request served in this state; its reply is not evaluated.
    void StepRequest(const RequestRow& row);
    void StepUnknown();
    void CaptureLog();

    // SendCommand, and the link reset when the reply came up short: the step must stop then.
    bool Send(std::string_view command, std::uint32_t awaited);
    bool Send(const Command& c) { return Send(c.text, c.awaited); }

    // A field of the last reply, copied out at its fixed position.
    std::string ReplyField(std::size_t position, std::size_t length) const;
    // Whether that field's text came with the last reply.
    bool ReplyFieldArrived(std::size_t position, std::size_t length) const;

    SensorLink& link_;
    PollControl& control_;
    PollEvents& events_;
    Timer& timer_;
    PollIntervals intervals_;
    std::string StatusText_;
    std::array<std::uint8_t, kLogRawSize> LogBuffer_{};
    bool wentOut_ = false; // whether the last Send wrote its command
    std::optional<Request> sentUnserved_;
};

} // namespace rozovuv
