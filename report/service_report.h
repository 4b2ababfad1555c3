#pragma once

// What a service report says, gathered before it is drawn: the sensor as last identified, the
// readings and the trend at the moment of the report (the window's; none from the history
// alone), this visit's changes with their outcomes, the last calibration, and who made it. Sensor
// text is kept as the sensor sent it (UTF-8) and drawn as plain text.

#include "history/history_event.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rozovuv {

// The readout as the window shows it when the report is made.
struct ReportReadings {
    std::string device; // the device value's field as the sensor sent it
    long deviceValue = 0;
    std::optional<float> supplyVolts;
    bool input1 = false, input2 = false;
    bool lowerUnderrun = false, upperExceeded = false, hardwareError = false;
};

// The level bar's share of full scale (5000), 0 ... 1: a negative value leaves it empty.
double reportLevel(long deviceValue);

// One reading of the trend; no value where the sensor sent none or the replies came up short.
struct ReportTrendPoint {
    std::int64_t ms = 0;
    std::optional<double> value;
    bool gapBefore = false; // no line joins it to the point before
};

struct ReportTrend {
    std::int64_t fromMs = 0, toMs = 0;
    std::vector<ReportTrendPoint> points; // oldest first
};

struct ServiceReport {
    int language = 0; // 0 German, 1 English
    std::string serial, identification;
    std::optional<int> rangeCode; // 1 ... 7, as last read back
    std::optional<ReportReadings> readings;
    std::optional<ReportTrend> trend;
    std::int64_t visitFromMs = 0, visitToMs = 0;
    std::vector<HistoryEvent> changes;       // this visit's requests, oldest first
    std::optional<HistoryEvent> calibration; // the last calibration log, with the log
    std::optional<std::int64_t> zeroPointMs; // the zero point served after it
    std::string technician, remark;
    std::int64_t madeMs = 0; // UTC milliseconds since 1970
    std::string version;     // the program's
};

// A visit: the sensor's events back to the first pause of this length between two of them.
inline constexpr std::int64_t kVisitPauseMs = 4 * 3600'000LL;

// Fills the sensor, the visit's changes and the last calibration of `serial` from `events` (the
// sensor's, oldest first). The visit starts at `sinceMs` where given, else after the last pause
// of kVisitPauseMs. False when no event is the sensor's.
bool fillFromHistory(ServiceReport& report, const std::vector<HistoryEvent>& events,
                     const std::string& serial, std::optional<std::int64_t> sinceMs);

enum class ReportGathering { Done, NoSuchSensor, CannotRead };
// The same from the history file at `path`; `error` says why it cannot be read.
ReportGathering gatherFromHistory(ServiceReport& report, const std::string& path,
                                  const std::string& serial, std::optional<std::int64_t> sinceMs,
                                  std::string& error);

} // namespace rozovuv
