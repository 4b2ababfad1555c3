#include "poll/poll_engine.h"

#include "link/commands.h"
#include "poll/poll_log.h"

#include <algorithm>

namespace rozovuv {

namespace {

// Timer1 stays off while a step runs: a step blocks on up to four reads, and a tick must never
// start inside another. It is switched on again however the step ends.
class TimerOffDuringStep {
public:
    explicit TimerOffDuringStep(Timer& timer) : timer_(timer) { timer_.setEnabled(false); }
    ~TimerOffDuringStep() { timer_.setEnabled(true); }
    TimerOffDuringStep(const TimerOffDuringStep&) = delete;
    TimerOffDuringStep& operator=(const TimerOffDuringStep&) = delete;

private:
    Timer& timer_;
};

} // namespace

std::string BuildIdentificationLine(std::string_view ident1, std::string_view ident2,
                                    std::string_view ident3, std::string_view serial) {
    std::string line;
    line.reserve(kMaxStatusText);
    line.append(ident1);
    line.append(kIdentSeparator);
    line.append(ident2);
    line.append(kIdentSeparator);
    line.append(ident3);
    line.append(kSerialSeparator);
    line.append(serial);
    if (line.size() > kMaxStatusText)
        line.resize(kMaxStatusText);
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return line;
}

std::string ConvertLogBytes(std::span<const std::uint8_t> bytes, bool& sawA) {
    std::string text;
    text.reserve(2 * bytes.size());
    for (const std::uint8_t b : bytes) {
        if (b == 0)
            continue;
        text.push_back(static_cast<char>(b));
        if (b == 'A')
            sawA = true;
        else if (b == '\r')
            text.push_back('\n');
    }
    return text;
}

Q_LOGGING_CATEGORY(lcPoll, "rozovuv.poll", QtWarningMsg)

PollEngine::PollEngine(SensorLink& link, PollControl& control, PollEvents& events, Timer& timer,
                       PollIntervals intervals)
    : link_(link), control_(control), events_(events), timer_(timer), intervals_(intervals) {}

void PollEngine::Timer1Timer() {
    if (!link_.AdapterCheck())
        return;
    // The log text is free-running: it is taken at whatever pace the timer was last given, and
    // the timer is left running so the sensor's output keeps flowing into the box.
    if (control_.CalibrationLog()) {
        CaptureLog();
        return;
    }
    const TimerOffDuringStep timerOff(timer_);
    const int before = control_.PollState();
    RunStep();
    if (control_.PollState() != before)
        qCDebug(lcPoll, "state %d -> %d", before, control_.PollState());
}

bool PollEngine::Send(std::string_view command, std::uint32_t awaited) {
    if (abandoned_)
        return false;
    if (link_.SendCommand(command, awaited))
        return true;
    control_.dropLink(LinkStop::ShortReply);
    return false;
}

void PollEngine::RunStep() {
    switch (control_.PollState()) {
    case StateIdle:
        return StepIdle();
    case StateIdentify:
        return StepIdentify();
    case StateReadValues:
        return StepReadValues();
    case StateReadStatus:
        return StepReadStatus();
    case StateSetLowerLimit:
        return StepRequest(cmd::SetLowerLimit, StateReadValues);
    case StateSetUpperLimit:
        return StepRequest(cmd::SetUpperLimit, StateReadValues);
    case StateResetLimits:
        return StepRequest(cmd::ResetLimits, StateReadValues);
    case StateSetOutputRange:
        return StepSetOutputRange();
    case StateRestart:
        // The sensor comes back with its start-up defaults: identify it again.
        return StepRequest(cmd::Restart, StateIdentify);
    case StateClearLimitsAndShift:
        return StepRequest(cmd::ClearLimitsAndShift, StateReadValues);
    case StateFactoryDefaults:
        return StepRequest(cmd::FactoryDefaults, StateReadValues);
    case StateStartCalibration:
        return StepStartCalibration();
    case StateSetZeroPoint:
        return StepRequest(cmd::SetZeroPoint, StateReadValues);
    default:
        return StepUnknown();
    }
}

void PollEngine::StepIdle() {
    timer_.setInterval(intervals_.idle);
    events_.idle();
    if (control_.LinkActive())
        control_.setPollState(StateIdentify);
    else
        control_.dropRequest(); // nobody is connected to serve it
}

void PollEngine::StepIdentify() {
    // Should an exchange fail, this interval is the one the next (idle) tick comes at.
    timer_.setInterval(intervals_.identify);
    timer_.setEnabled(false);
    StatusText_.clear();

    Identification id;
    if (!Send(cmd::A0))
        return;
    id.ident1 = ReplyField(reply::kIdent1Pos, reply::kIdent1Len);
    if (!Send(cmd::A1))
        return;
    id.ident2 = ReplyField(reply::kIdent2Pos, reply::kIdent2Len);
    if (!Send(cmd::A2))
        return;
    id.ident3 = ReplyField(reply::kIdent3Pos, reply::kIdent3Len);
    id.rangeCode = static_cast<char>(link_.Reply()[0]);
    id.rangeIndex = rangeIndexFromCode(id.rangeCode);
    if (abandoned_)
        return;
    id.serial = link_.ReadSerialNumber();
    if (abandoned_)
        return;

    // The sensor has answered: from now on it replies promptly, so a shorter wait will do.
    link_.SetTimeouts(kPollTimeoutMs);
    timer_.setInterval(intervals_.poll);
    control_.setPollState(StateReadValues);
    StatusText_ = BuildIdentificationLine(id.ident1, id.ident2, id.ident3, id.serial);
    id.line = StatusText_;
    events_.identified(id);
    timer_.setEnabled(true);
}

void PollEngine::StepReadValues() {
    if (!Send(cmd::ReadValues))
        return;
    ValuesReading v;
    v.device = ReplyField(reply::kDeviceValuePos, reply::kDeviceValueLen);
    v.deviceValue = atolC(v.device);
    v.position = ReplyField(reply::kPositionValuePos, reply::kPositionValueLen);
    v.output = ReplyField(reply::kOutputValuePos, reply::kOutputValueLen);
    v.flags = flagsField(link_.Reply());
    events_.valuesRead(v);
    control_.setPollState(StateReadStatus);
}

void PollEngine::StepReadStatus() {
    if (!Send(cmd::ReadInputs))
        return;
    const long inputs = atolC(ReplyField(0, reply::kInputBitsLen));
    events_.inputsRead({input1Active(inputs), input2Active(inputs)});

    if (!Send(cmd::ReadSupply))
        return;
    const long raw = atolC(ReplyField(0, reply::kSupplyRawLen));
    events_.supplyRead({raw, supplyVolts(raw)});

    if (!Send(cmd::ReadErrors))
        return;
    const long errors = atolC(ReplyField(0, reply::kErrorBitsLen));
    events_.errorsRead({errors, (errors & kErrLowerLimit) != 0, (errors & kErrUpperLimit) != 0,
                        (errors & kErrHardware) != 0});

    // Between two status reads is the one place a request is served; the slot is cleared only
    // once its command has gone out.
    control_.setPollState(control_.PendingRequest() >= kFirstRequest ? control_.PendingRequest()
                                                                     : StateReadValues);
}

void PollEngine::StepRequest(const Command& command, int next) {
    if (!Send(command))
        return;
    Served(next);
}

void PollEngine::Served(int next) {
    const int served = control_.PollState();
    control_.endRequest(next);
    events_.requestServed(served);
}

void PollEngine::StepSetOutputRange() {
    const auto command = rangeCommand(control_.OutputRangeIndex());
    if (!command) {
        // No such range: nothing is sent rather than a "b" with a digit the sensor does not know.
        control_.endRequest(StateReadValues);
        return;
    }
    if (!Send(*command, cmd::kRangeAwaited))
        return;
    // Identifying again reads the range the sensor now reports back from "A2".
    Served(StateIdentify);
}

void PollEngine::StepStartCalibration() {
    // Nothing is awaited: the sensor answers with its free-running log instead.
    if (!Send(cmd::StartCalibration))
        return;
    control_.beginCalibrationLog();
    Served(StateReadValues);
}

void PollEngine::StepUnknown() {
    control_.dropLink(LinkStop::UnknownState);
}

void PollEngine::CaptureLog() {
    const std::uint32_t waiting = link_.QueueStatus();
    bool sawA = false;
    std::string text;
    if (waiting > 0) {
        const std::size_t take = std::min<std::size_t>(waiting, LogBuffer_.size());
        const std::uint32_t received = link_.ReadInto(std::span(LogBuffer_).first(take));
        // Only what this read delivered: the rest of the buffer still holds an earlier tick's
        // bytes.
        text = ConvertLogBytes(std::span<const std::uint8_t>(LogBuffer_).first(received), sawA);
        if (sawA)
            control_.endCalibrationLog();
    }
    events_.calibrationLog(cp1252ToUtf8(text), sawA);
}

std::string PollEngine::ReplyField(std::size_t position, std::size_t length) const {
    return field(link_.Reply(), position, length);
}

} // namespace rozovuv
