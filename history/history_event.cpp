#include "history/history_event.h"

#include <array>
#include <utility>

namespace rozovuv {

namespace {

constexpr std::array<std::pair<HistoryWhat, std::string_view>, 11> kWhatWords{{
    {HistoryWhat::Identified, "identified"},
    {HistoryWhat::SetLowerLimit, "set lower limit"},
    {HistoryWhat::SetUpperLimit, "set upper limit"},
    {HistoryWhat::ResetLimits, "reset limits"},
    {HistoryWhat::SetOutputRange, "output range"},
    {HistoryWhat::Restart, "restart"},
    {HistoryWhat::ClearLimitsAndShift, "clear limits and shift"},
    {HistoryWhat::FactoryDefaults, "factory defaults"},
    {HistoryWhat::StartCalibration, "calibration start"},
    {HistoryWhat::CalibrationLog, "calibration log"},
    {HistoryWhat::SetZeroPoint, "zero point"},
}};

constexpr std::array<std::pair<HistoryOutcome, std::string_view>, 5> kOutcomeWords{{
    {HistoryOutcome::Sent, "sent, outcome unknown"},
    {HistoryOutcome::Served, "served"},
    {HistoryOutcome::ShortReply, "short reply"},
    {HistoryOutcome::Interrupted, "interrupted"},
    {HistoryOutcome::Refused, "refused"},
}};

template <typename E, std::size_t N>
std::string_view wordOf(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
    for (const auto& [v, word] : table)
        if (v == value)
            return word;
    return {};
}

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
