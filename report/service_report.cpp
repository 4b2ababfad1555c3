/*
 * Turns a sensor's stored history events into the sensor, visit and calibration parts of a service
 * report. gatherFromHistory reads the events from a file and hands them to fillFromHistory, which
 * does the selecting. That scans backwards for the newest known values and the start of the visit,
 * and forwards for the changes, so the events must come oldest first.
 */
#include "report/service_report.h"

#include "history/history_store.h"

#include <algorithm>

namespace rozovuv {

// 2500 gives 0.5, -20 gives 0 and 6000 gives 1.
double reportLevel(long deviceValue) {
    return static_cast<double>(std::clamp(deviceValue, 0L, 5000L)) / 5000.0;
}

bool fillFromHistory(ServiceReport& report, const std::vector<HistoryEvent>& events,
                     const std::string& serial, std::optional<std::int64_t> sinceMs) {
    std::vector<const HistoryEvent*> own;
    for (const HistoryEvent& e : events)
        if (e.serial == serial)
            own.push_back(&e);
    if (own.empty())
        return false;
    report.serial = serial;
    // The sensor as it was last seen, the range as it was last read back.
    for (auto it = own.rbegin(); it != own.rend(); ++it) {
        // A value the caller has already filled in stays; otherwise the newest event that carries
        // one supplies it.
        if (report.identification.empty() && !(*it)->identification.empty())
            report.identification = (*it)->identification;
        if (!report.rangeCode && (*it)->rangeRead)
            report.rangeCode = (*it)->rangeRead;
    }
    std::size_t first = own.size() - 1;
    if (sinceMs) {
        // Starting past the end lets the changes come out empty when every event is older than
        // sinceMs.
        first = own.size();
        while (first > 0 && own[first - 1]->timeMs >= *sinceMs)
            --first;
    } else {
        // With events at 0, 5 and 6 hours, 5 to 6 is a short pause and 0 to 5 is not, so the visit
        // begins at 5.
        while (first > 0 && own[first]->timeMs - own[first - 1]->timeMs < kVisitPauseMs)
            --first;
    }
    report.visitFromMs = sinceMs ? *sinceMs : own[first]->timeMs;
    report.visitToMs = own.back()->timeMs;
    report.changes.clear();
    for (std::size_t i = first; i < own.size(); ++i)
        if (own[i]->what != HistoryWhat::Identified)
            report.changes.push_back(*own[i]);
    // The last calibration of any visit: the log's row carries the log.
    report.calibration.reset();
    report.zeroPointMs.reset();
    for (auto it = own.rbegin(); it != own.rend(); ++it) {
        if ((*it)->what == HistoryWhat::CalibrationLog) {
            report.calibration = **it;
            break;
        }
    }
    // Goes forward through the events of all visits, so the latest zero point served at or after
    // the log wins.
    if (report.calibration)
        for (const HistoryEvent* e : own)
            if (e->what == historyWhatOf(Request::SetZeroPoint) &&
                e->outcome == HistoryOutcome::Served && e->timeMs >= report.calibration->timeMs)
                report.zeroPointMs = e->timeMs;
    return true;
}

ReportGathering gatherFromHistory(ServiceReport& report, const std::string& path,
                                  const std::string& serial, std::optional<std::int64_t> sinceMs,
                                  std::string& error) {
    std::vector<HistoryEvent> events;
    // All of the sensor's events: its last calibration may be from an earlier visit.
    const bool read = readHistory(
        path, HistoryQuery{serial, std::nullopt, std::nullopt},
        [&](HistoryEvent& e) {
            events.push_back(std::move(e));
            return true;
        },
        error);
    if (!read)
        return ReportGathering::CannotRead;
    return fillFromHistory(report, events, serial, sinceMs) ? ReportGathering::Done
                                                            : ReportGathering::NoSuchSensor;
}

} // namespace rozovuv
