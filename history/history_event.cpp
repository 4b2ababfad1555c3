/*
 * Translates history values to fixed words and back by linear search in two constant tables. Both
 * directions read the same table, so a word written for a value reads back as that value while the
 * words in a table stay distinct. A miss is an ordinary result, an empty view or nullopt, which
 * callers must check.
 */
#include "history/history_event.h"

#include <array>
#include <utility>

namespace rozovuv {

namespace {

// The rows must number kHistoryWhatCount: one more does not compile, one fewer leaves a
// zero-valued pair whose empty word an empty string would match.
constexpr std::array<std::pair<HistoryWhat, std::string_view>, kHistoryWhatCount> kWhatWords{{
    {historyWhatOf(Request::SetLowerLimit), "set lower limit"},
    {historyWhatOf(Request::SetUpperLimit), "set upper limit"},
    {historyWhatOf(Request::ResetLimits), "reset limits"},
    {historyWhatOf(Request::SetOutputRange), "output range"},
    {historyWhatOf(Request::Restart), "restart"},
    {historyWhatOf(Request::ClearLimitsAndShift), "clear limits and shift"},
    {historyWhatOf(Request::FactoryDefaults), "factory defaults"},
    {historyWhatOf(Request::StartCalibration), "calibration start"},
    {historyWhatOf(Request::SetZeroPoint), "zero point"},
    {HistoryWhat::Identified, "identified"},
    {HistoryWhat::CalibrationLog, "calibration log"},
}};

constexpr std::array<std::pair<HistoryOutcome, std::string_view>, 5> kOutcomeWords{{
    {HistoryOutcome::Sent, "sent, outcome unknown"},
    {HistoryOutcome::Served, "served"},
    {HistoryOutcome::ShortReply, "short reply"},
    {HistoryOutcome::Interrupted, "interrupted"},
    {HistoryOutcome::Refused, "refused"},
}};

// The view points into a string literal, so it stays valid for the whole run.
template <typename E, std::size_t N>
std::string_view wordOf(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
    for (const auto& [v, word] : table)
        if (v == value)
            return word;
    return {};
}

// The whole word must match, case included: "served" gives Served, while "Served" or "sent" alone
// gives nullopt.
template <typename E, std::size_t N>
std::optional<E> valueOf(const std::array<std::pair<E, std::string_view>, N>& table,
                         std::string_view word) {
    for (const auto& [v, w] : table)
        if (w == word)
            return v;
    return std::nullopt;
}

} // namespace

std::string_view historyWord(HistoryWhat what) {
    return wordOf(kWhatWords, what);
}
std::string_view historyWord(HistoryOutcome outcome) {
    return wordOf(kOutcomeWords, outcome);
}
std::optional<HistoryWhat> historyWhat(std::string_view word) {
    return valueOf(kWhatWords, word);
}
std::optional<HistoryOutcome> historyOutcome(std::string_view word) {
    return valueOf(kOutcomeWords, word);
}

} // namespace rozovuv
