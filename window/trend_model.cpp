/*
 * Holds readings in a ring ordered by time and computes what a plot needs from them, without
 * drawing. Samples go in through TrendBuffer::append; range then turns a time span into an index
 * pair [first, last), which seriesRange, nearestSample and trendCsv take as their bounds.
 * autoscale, niceStep and ticks work out the value axis, timeStepMs the time axis, and TrendScale
 * maps both onto pixels. trendColumns joins the two halves, folding the samples of the scale's
 * span into pixel columns. Indices hold only until the next append or clear.
 */
#include "window/trend_model.h"

#include "poll/reading_format.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace rozovuv {

namespace {

std::string isoTime(std::int64_t ms) {
    return isoTimeUtc(std::chrono::system_clock::time_point{std::chrono::milliseconds{ms}});
}

} // namespace

// The has bit and the value move together: no number clears both, so of() gives 0 for a missing
// value and callers ask has() first.
void TrendSample::set(TrendSeries s, std::optional<long> v) {
    const auto i = static_cast<std::size_t>(s);
    if (!v) {
        flags = static_cast<std::uint8_t>(flags & ~hasBit(s));
        value[i] = 0;
        return;
    }
    constexpr long lo = std::numeric_limits<std::int32_t>::min();
    constexpr long hi = std::numeric_limits<std::int32_t>::max();
    value[i] = static_cast<std::int32_t>(std::clamp(*v, lo, hi));
    flags = static_cast<std::uint8_t>(flags | hasBit(s));
}

// Text after the digits is ignored: " -12 x" gives -12, while "-" or "+-5" gives none.
std::optional<long> readingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
        return std::nullopt;
    long value = 0;
    // Six digits at most come from the sensor; saturate well before a long would overflow.
    constexpr long kCap = 1'000'000'000L;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(kCap, value * 10 + (text[i] - '0'));
    return negative ? -value : value;
}

// At least two slots, so the modulo by the ring's size never divides by zero.
TrendBuffer::TrendBuffer(std::size_t capacity) : ring_(std::max<std::size_t>(capacity, 2)) {}

// Equal times are accepted; only an earlier one empties the ring. That clear also drops a pending
// gap, which then has nothing before it to be parted from.
void TrendBuffer::append(TrendSample sample) {
    if (count_ > 0 && sample.ms < newest().ms)
        clear();
    if (gapPending_ && count_ > 0)
        sample.flags |= TrendSample::kGapBefore;
    gapPending_ = false;
    // A full ring gives up its oldest slot: with 4 slots, start 3 and count 4, dropping leaves
    // start 0 and count 3, and the write goes to slot (0 + 3) % 4 = 3.
    if (count_ == ring_.size())
        dropOldest();
    ring_[(start_ + count_) % ring_.size()] = sample;
    ++count_;
    // A sample exactly an hour older than the new one stays. The one just added is never dropped,
    // as the loop ends at a count of 1.
    while (count_ > 1 && at(0).ms < sample.ms - kKeepMs)
        dropOldest();
}

void TrendBuffer::dropOldest() {
    start_ = (start_ + 1) % ring_.size();
    --count_;
}

void TrendBuffer::clear() {
    start_ = 0;
    count_ = 0;
    gapPending_ = false;
}

std::pair<std::size_t, std::size_t> TrendBuffer::range(std::int64_t from, std::int64_t to) const {
    // Binary searches over the ring in time order.
    const auto lowerBound = [this](std::int64_t ms, bool upper) {
        // Finds the first index at or after ms, or with upper set the first one after it. For
        // times 100, 200, 200, 300, range(200, 200) gives {1, 3}.
        std::size_t lo = 0, hi = count_;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            const bool before = upper ? at(mid).ms <= ms : at(mid).ms < ms;
            if (before)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    if (to < from)
        return {0, 0};
    const std::size_t first = lowerBound(from, false);
    const std::size_t last = lowerBound(to, true);
    return {first, std::max(first, last)};
}

// The bounds must lie within the buffer: at() wraps round the ring and may otherwise hand back a
// slot that holds no current sample.
std::optional<ValueRange> seriesRange(const TrendBuffer& buffer, std::size_t first,
                                      std::size_t last, TrendSeries series) {
    std::optional<ValueRange> r;
    for (std::size_t i = first; i < last; ++i) {
        const TrendSample& s = buffer.at(i);
        if (!s.has(series))
            continue;
        const double v = s.of(series);
        if (!r)
            r = ValueRange{v, v};
        r->low = std::min(r->low, v);
        r->high = std::max(r->high, v);
    }
    return r;
}

// Walks 1, 2, 5 up from the power of ten at or below the raw step. A span of 35 in 5 steps has a
// raw step of 7: 1, 2 and 5 are too small, so it is 10. A span that is zero, negative or NaN gives
// 1.
double niceStep(double span, int maxSteps) {
    if (!(span > 0) || maxSteps < 1)
        return 1;
    const double raw = span / maxSteps;
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (;;) {
        for (const double m : {1.0, 2.0, 5.0}) {
            // A hair of tolerance: 0.1 * 3 is not quite 0.3 in binary.
            if (m * power >= raw * (1 - 1e-9))
                return m * power;
        }
        power *= 10;
    }
}

ValueRange autoscale(ValueRange data, int maxSteps) {
    if (data.high < data.low)
        std::swap(data.low, data.high);
    // A flat line has no span to divide, so it gets one: 500 becomes 450 to 550, 0 becomes -1 to
    // 1.
    if (data.high == data.low) {
        const double room = std::max(1.0, std::abs(data.low) / 10);
        data.low -= room;
        data.high += room;
    }
    // Room for one step beyond the data at either end keeps the line off the frame.
    const double step = niceStep(data.high - data.low, std::max(1, maxSteps - 2));
    // Data from 12 to 47 with 7 steps: step 10, range 10 to 50. Data starting at exactly 10 would
    // lie on the frame, so low then goes on to 0.
    ValueRange r{std::floor(data.low / step) * step, std::ceil(data.high / step) * step};
    if (r.low == data.low)
        r.low -= step;
    if (r.high == data.high)
        r.high += step;
    return r;
}

std::vector<double> ticks(ValueRange range, double step) {
    std::vector<double> out;
    if (!(step > 0) || range.high < range.low)
        return out;
    const double first = std::ceil(range.low / step - 1e-9);
    // Multiplying a counter instead of adding the step keeps rounding errors from piling up. The
    // size check ends the loop when the step is tiny against the range.
    for (double k = first;; ++k) {
        const double v = k * step;
        if (v > range.high + step * 1e-9 || out.size() > 1000)
            break;
        // -0 would print as "-0".
        out.push_back(v == 0 ? 0.0 : v);
    }
    return out;
}

std::int64_t timeStepMs(std::int64_t spanMs, int maxSteps) {
    constexpr std::array<std::int64_t, 14> kSteps{
        1'000,   2'000,   5'000,   10'000,  15'000,    30'000,    60'000,
        120'000, 300'000, 600'000, 900'000, 1'800'000, 3'600'000, 7'200'000,
    };
    // Five minutes in at most 7 steps: 30 s covers only 210 s, so 1 min is taken. A span too long
    // for the table gets its largest step, 2 h.
    for (const std::int64_t step : kSteps)
        if (spanMs <= step * std::max(1, maxSteps))
            return step;
    return kSteps.back();
}

// t1 lands on left + width, one pixel past the last column: with left 64 and width 600, the middle
// of the span is at 364 and its end at 664.
double TrendScale::x(std::int64_t ms) const {
    const double span = static_cast<double>(std::max<std::int64_t>(1, t1 - t0));
    return left + static_cast<double>(ms - t0) * width / span;
}

// Pixel rows grow downwards, so the high value sits at top.
double TrendScale::y(double value) const {
    const double span = v.high > v.low ? v.high - v.low : 1;
    return top + (v.high - value) * height / span;
}

std::int64_t TrendScale::timeAt(double px) const {
    const double span = static_cast<double>(t1 - t0);
    return t0 + static_cast<std::int64_t>(std::llround((px - left) * span / std::max(1, width)));
}

double TrendScale::valueAt(double py) const {
    const double span = v.high > v.low ? v.high - v.low : 1;
    return v.high - (py - top) * span / std::max(1, height);
}

// Relies on the samples' time order: x never falls, so a column is finished as soon as x changes.
std::vector<TrendColumn> trendColumns(const TrendBuffer& buffer, const TrendScale& scale,
                                      TrendSeries series) {
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    std::vector<TrendColumn> out;
    const auto [first, last] = buffer.range(scale.t0, scale.t1);
    out.reserve(std::min<std::size_t>(last - first, static_cast<std::size_t>(scale.width) + 2));
    bool broken = true; // nothing drawn yet, a gap, or the last sample had no value
    bool open = false;
    TrendColumn c;
    for (std::size_t i = first; i < last; ++i) {
        const TrendSample& s = buffer.at(i);
        // The newest reading lies on the right edge itself: it belongs to the last column.
        const int x = std::min(static_cast<int>(std::floor(scale.x(s.ms))),
                               scale.left + std::max(1, scale.width) - 1);
        if (open && x != c.x)
            out.push_back(c);
        if (!open || x != c.x) {
            c = TrendColumn{x, kNone, kNone, kNone, kNone, false, false, false};
            open = true;
        }
        if ((s.flags & TrendSample::kGapBefore) != 0)
            broken = true;
        c.lowerUnderrun = c.lowerUnderrun || (s.flags & TrendSample::kLowerUnderrun) != 0;
        c.upperExceeded = c.upperExceeded || (s.flags & TrendSample::kUpperExceeded) != 0;
        if (!s.has(series)) {
            // Carried over into the next column, so a value there does not join across this hole.
            broken = true;
            continue;
        }
        const double v = s.of(series);
        if (std::isnan(c.first)) {
            c.first = c.low = c.high = v;
            c.joinsPrevious = !broken;
        }
        // A break inside one column is drawn over by the column's own stroke.
        c.last = v;
        c.low = std::min(c.low, v);
        c.high = std::max(c.high, v);
        broken = false;
    }
    if (open)
        out.push_back(c);
    return out;
}

std::optional<std::size_t> nearestSample(const TrendBuffer& buffer, std::size_t first,
                                         std::size_t last, std::int64_t ms, TrendSeries series) {
    last = std::min(last, buffer.size());
    if (first >= last)
        return std::nullopt;
    // The first sample after `ms`, then outwards to the nearest one with a value; of samples
    // with the same time the newest wins.
    std::size_t lo = first, hi = last;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (buffer.at(mid).ms <= ms)
            lo = mid + 1;
        else
            hi = mid;
    }
    // lo is now the first index past ms, so one search runs down from lo - 1 and the other up from
    // lo. At equal distance the earlier sample is returned.
    std::optional<std::size_t> before, after;
    for (std::size_t i = lo; i > first; --i)
        if (buffer.at(i - 1).has(series)) {
            before = i - 1;
            break;
        }
    for (std::size_t i = lo; i < last; ++i)
        if (buffer.at(i).has(series)) {
            after = i;
            break;
        }
    if (!before)
        return after;
    if (!after)
        return before;
    return ms - buffer.at(*before).ms <= buffer.at(*after).ms - ms ? before : after;
}

std::string_view seriesColumn(TrendSeries series) {
    switch (series) {
    case TrendSeries::Device:
        return "device";
    case TrendSeries::Position:
        return "position";
    case TrendSeries::Output:
        return "output";
    }
    return "device";
}

std::string trendCsv(const TrendBuffer& buffer, std::size_t first, std::size_t last,
                     TrendSeries series) {
    std::string out = "time,";
    out.append(seriesColumn(series)).append(",lower_underrun,upper_exceeded\n");
    last = std::min(last, buffer.size());
    for (std::size_t i = first; i < last; ++i) {
        const TrendSample& s = buffer.at(i);
        out += isoTime(s.ms);
        out += ',';
        if (s.has(series))
            out += std::to_string(s.of(series));
        // Three commas in all keep the row at the header's four columns.
        if ((s.flags & TrendSample::kShortReplies) != 0) {
            out += ",,\n";
            continue;
        }
        out += (s.flags & TrendSample::kLowerUnderrun) != 0 ? ",1" : ",0";
        out += (s.flags & TrendSample::kUpperExceeded) != 0 ? ",1\n" : ",0\n";
    }
    return out;
}

} // namespace rozovuv
