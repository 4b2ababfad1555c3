#pragma once

// The trend's data and its scaling as pure functions: a bounded buffer of the last hour of
// readings, the part of it a time span shows, the value range that fits it, round tick steps, the
// mapping onto pixels, one column of minimum and maximum per pixel, and the sample under a cursor.
// No widget in here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rozovuv {

enum class TrendSeries { Device, Position, Output };
inline constexpr std::size_t kTrendSeriesCount = 3;

enum class TrendSpan { OneMinute, FiveMinutes, SixtyMinutes };
constexpr std::int64_t spanMs(TrendSpan s) {
    switch (s) {
    case TrendSpan::OneMinute:
        return 60'000;
    case TrendSpan::FiveMinutes:
        return 5 * 60'000;
    case TrendSpan::SixtyMinutes:
        return 60 * 60'000;
    }
    return 60'000;
}

// One refresh cycle. A value the sensor sent without a digit has no number: the line breaks there.
// A cycle whose replies came up short (the power-on mode polls on after them) is a gap: no value,
// no limit marks, whatever the receive buffer still held.
struct TrendSample {
    std::int64_t ms = 0; // wall clock, milliseconds since the epoch
    std::array<std::int32_t, kTrendSeriesCount> value{};
    std::uint8_t flags = 0;

    static constexpr std::uint8_t kHasDevice = 1, kHasPosition = 2, kHasOutput = 4;
    static constexpr std::uint8_t kLowerUnderrun = 8, kUpperExceeded = 16;
    // The link stopped between the sample before and this one: no line joins them.
    static constexpr std::uint8_t kGapBefore = 32;
    static constexpr std::uint8_t kShortReplies = 64;

    // This sample as a gap: the cycle's replies came up short.
    void repliesCameShort() {
        value = {};
        flags = kShortReplies;
    }

    bool has(TrendSeries s) const { return (flags & hasBit(s)) != 0; }
    std::int32_t of(TrendSeries s) const { return value[static_cast<std::size_t>(s)]; }
    void set(TrendSeries s, std::optional<long> v);
    static constexpr std::uint8_t hasBit(TrendSeries s) {
        return static_cast<std::uint8_t>(kHasDevice << static_cast<int>(s));
    }
};

// The number in a reading's text as the sensor tool reads it (leading blanks, a sign, digits);
// none when no digit follows.
std::optional<long> readingNumber(std::string_view text);

// A ring of fixed capacity, oldest first, keeping at most the last hour: memory does not grow
// however long the trend runs. Samples arrive in time order; a clock set back empties it, as
// the history no longer fits one time axis.
class TrendBuffer {
public:
    static constexpr std::int64_t kKeepMs = 60 * 60'000;
    // An hour at the fastest poll interval (100 ms), with room to spare.
    static constexpr std::size_t kDefaultCapacity = 40'000;

    explicit TrendBuffer(std::size_t capacity = kDefaultCapacity);

    void append(TrendSample sample);
    // The next sample begins a new line.
    void markGap() { gapPending_ = true; }
    void clear();

    std::size_t size() const { return count_; }
    std::size_t capacity() const { return ring_.size(); }
    bool empty() const { return count_ == 0; }
    // 0 is the oldest.
    const TrendSample& at(std::size_t i) const { return ring_[(start_ + i) % ring_.size()]; }
    const TrendSample& newest() const { return at(count_ - 1); }
    // Indices [first, last) of the samples with from <= ms <= to.
    std::pair<std::size_t, std::size_t> range(std::int64_t from, std::int64_t to) const;

private:
    void dropOldest();

    std::vector<TrendSample> ring_;
    std::size_t start_ = 0;
    std::size_t count_ = 0;
    bool gapPending_ = false;
};

struct ValueRange {
    double low = 0;
    double high = 0;
    friend bool operator==(const ValueRange&, const ValueRange&) = default;
};

// Lowest and highest value of a series over [first, last); none when no sample there has one.
std::optional<ValueRange> seriesRange(const TrendBuffer& buffer, std::size_t first,
                                      std::size_t last, TrendSeries series);

// 1, 2 or 5 times a power of ten, the smallest that cuts `span` into at most `maxSteps` steps.
double niceStep(double span, int maxSteps);
// The autoscaled range: the data's range widened to whole steps of niceStep, with at least one
// step of room; a flat line gets one unit (or a tenth of its size) above and below.
ValueRange autoscale(ValueRange data, int maxSteps);
// Multiples of `step` within the range, lowest first.
std::vector<double> ticks(ValueRange range, double step);
// Time ticks: the first multiple of a round step (1, 2, 5, 10, 15, 30 s; 1, 2, 5, 10, 15, 30 min)
// that cuts the span into at most `maxSteps`.
std::int64_t timeStepMs(std::int64_t spanMs, int maxSteps);

// Time and value onto a plot area of pixels, and back: time grows to the right, value upwards.
struct TrendScale {
    std::int64_t t0 = 0, t1 = 1; // the shown span
    ValueRange v{0, 1};
    int left = 0, top = 0, width = 1, height = 1;

    double x(std::int64_t ms) const;
    double y(double value) const;
    std::int64_t timeAt(double px) const;
    double valueAt(double py) const;
};

// One pixel column of the plot: where the line enters and leaves it, how far it reaches, and the
// limit marks of any sample in it.
struct TrendColumn {
    int x = 0;
    double first = 0, last = 0, low = 0, high = 0; // values; NaN when only marks are in it
    bool joinsPrevious = false; // the line comes on from the value before, no gap between
    bool lowerUnderrun = false;
    bool upperExceeded = false;
};

// The samples of the shown span reduced to at most one column per pixel, so drawing an hour of
// readings costs the same as drawing a minute. Samples without a value of the series break the
// line; their limit marks are kept.
std::vector<TrendColumn> trendColumns(const TrendBuffer& buffer, const TrendScale& scale,
                                      TrendSeries series);

// The sample with a value of the series whose time is nearest to `ms`, within [first, last).
std::optional<std::size_t> nearestSample(const TrendBuffer& buffer, std::size_t first,
                                         std::size_t last, std::int64_t ms, TrendSeries series);

// What the trend shows as CSV: a header line, then one line a sample of [first, last): the time
// (ISO 8601, UTC, milliseconds), the series' value (empty without one), and the two limit flags
// (empty too where the replies came up short).
std::string trendCsv(const TrendBuffer& buffer, std::size_t first, std::size_t last,
                     TrendSeries series);

// "device", "position", "output": the CLI's column names.
std::string_view seriesColumn(TrendSeries series);

} // namespace rozovuv
