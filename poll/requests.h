#pragma once

// The poll states, and the operator's requests in one table: the state that serves each, the
// command it sends, the reply bytes awaited and what polling does once it was answered. The
// engine's steps, the poll control and the front ends all read this table.

#include "link/commands.h"

#include <array>
#include <cstddef>
#include <optional>

namespace rozovuv {

// Poll states; a request is served in a state of its own, and the one request slot holds that
// state's number.
enum PollStates : int {
    StateIdle = 0,
    StateIdentify = 1,
    StateReadValues = 100,
    StateReadStatus = 101,
    StateSetLowerLimit = 200,
    StateSetUpperLimit = 201,
    StateResetLimits = 202,
    StateSetOutputRange = 250,
    StateRestart = 260,
    StateClearLimitsAndShift = 261,
    StateFactoryDefaults = 262,
    StateStartCalibration = 300,
    StateSetZeroPoint = 301,
};

// Every request's state number is this or more; anything lower in the slot is no request.
inline constexpr int kFirstRequest = 200;

// In the order of the table below.
enum class Request {
    SetLowerLimit,
    SetUpperLimit,
    ResetLimits,
    SetOutputRange,
    Restart,
    ClearLimitsAndShift,
    FactoryDefaults,
    StartCalibration,
    SetZeroPoint,
};

struct RequestRow {
    Request request;
    int state; // the poll state that serves it
    // What is sent and the reply bytes awaited. With `chosenRange` the text is built from the
    // range the operator chose ("b" + its code) and only the awaited length is taken from here.
    Command command;
    int next; // the poll state once the command was answered
    bool chosenRange = false;
    // The sensor answers with its free-running calibration log, which is captured from the next
    // tick on instead of polling.
    bool startsLog = false;
};

inline constexpr std::array<RequestRow, 9> kRequests{{
    {Request::SetLowerLimit, StateSetLowerLimit, cmd::SetLowerLimit, StateReadValues},
    {Request::SetUpperLimit, StateSetUpperLimit, cmd::SetUpperLimit, StateReadValues},
    {Request::ResetLimits, StateResetLimits, cmd::ResetLimits, StateReadValues},
    // Identifying again reads the range the sensor now reports back from "A2".
    {Request::SetOutputRange, StateSetOutputRange, {"b", cmd::kRangeAwaited}, StateIdentify, true},
    // The sensor comes back with its start-up defaults: identify it again.
    {Request::Restart, StateRestart, cmd::Restart, StateIdentify},
    {Request::ClearLimitsAndShift, StateClearLimitsAndShift, cmd::ClearLimitsAndShift,
     StateReadValues},
    {Request::FactoryDefaults, StateFactoryDefaults, cmd::FactoryDefaults, StateReadValues},
    {Request::StartCalibration, StateStartCalibration, cmd::StartCalibration, StateReadValues,
     false, true},
    {Request::SetZeroPoint, StateSetZeroPoint, cmd::SetZeroPoint, StateReadValues},
}};

constexpr const RequestRow& requestRow(Request request) {
    return kRequests[static_cast<std::size_t>(request)];
}

// The row of the request served in `pollState`; none for a state that serves no request.
constexpr const RequestRow* requestRowAt(int pollState) {
    for (const RequestRow& row : kRequests)
        if (row.state == pollState)
            return &row;
    return nullptr;
}

constexpr std::optional<Request> requestAt(int pollState) {
    if (const RequestRow* row = requestRowAt(pollState))
        return row->request;
    return std::nullopt;
}

namespace detail {
constexpr bool requestTableInOrder() {
    for (std::size_t i = 0; i < kRequests.size(); ++i)
        if (static_cast<std::size_t>(kRequests[i].request) != i ||
            kRequests[i].state < kFirstRequest)
            return false;
    return true;
}
} // namespace detail
static_assert(
    detail::requestTableInOrder(),
    "kRequests is indexed by Request, and every request's state is kFirstRequest or more");

} // namespace rozovuv
