#include "poll/poll_engine.h"

#include "link/commands.h"
#include "link/text.h"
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
    const bool usable = link_.AdapterCheck();
    // Link button clicks that came before the adapter had ever been looked at.
    control_.applyKeptClicks();
    if (!usable)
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
    wentOut_ = false;
    if (link_.abandoned())
        return false;
    // From here the command is written, whatever happens to its read.
    wentOut_ = true;
    const bool complete = link_.SendCommand(command, awaited);
    // Cut short by a click or the close, not by the sensor: whatever it got is no reply, and the
    // click's own action follows.
    if (link_.abandoned())
        return false;
    if (complete)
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
    default:
        if (const RequestRow* row = requestRowAt(control_.PollState()))
            return StepRequest(*row);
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
    StatusText_.clear();

    Identification id;
    if (!Send(cmd::A0))
        return;
    const std::string ident1 = ReplyField(reply::kIdent1Pos, reply::kIdent1Len);
    if (!Send(cmd::A1))
        return;
    const std::string ident2 = ReplyField(reply::kIdent2Pos, reply::kIdent2Len);
    if (!Send(cmd::A2))
        return;
    const std::string ident3 = ReplyField(reply::kIdent3Pos, reply::kIdent3Len);
    id.range = RangeCode::of(static_cast<char>(link_.Reply()[0]));
    if (link_.abandoned())
        return;
    const std::string serial = link_.ReadSerialNumber();
    if (link_.abandoned())
        return;

    // The sensor has answered: from now on it replies promptly, so a shorter wait will do.
    link_.SetTimeouts(kPollTimeoutMs);
    timer_.setInterval(intervals_.poll);
    control_.setPollState(StateReadValues);
    // The line is cut to its length in the sensor's own characters, before they are decoded.
    StatusText_ = BuildIdentificationLine(ident1, ident2, ident3, serial);
    id.ident1 = cp1252ToUtf8(ident1);
    id.ident2 = cp1252ToUtf8(ident2);
    id.ident3 = cp1252ToUtf8(ident3);
    id.serial = cp1252ToUtf8(serial);
    id.line = cp1252ToUtf8(StatusText_);
    events_.identified(id);
}

void PollEngine::StepReadValues() {
    if (!Send(cmd::ReadValues))
        return;
    ValuesReading v;
    const std::string device = ReplyField(reply::kDeviceValuePos, reply::kDeviceValueLen);
    v.deviceValue = atolC(device);
    v.device = cp1252ToUtf8(device);
    v.position = cp1252ToUtf8(ReplyField(reply::kPositionValuePos, reply::kPositionValueLen));
    v.output = cp1252ToUtf8(ReplyField(reply::kOutputValuePos, reply::kOutputValueLen));
    v.flags = cp1252ToUtf8(flagsField(link_.Reply()));
    v.deviceArrived = ReplyFieldArrived(reply::kDeviceValuePos, reply::kDeviceValueLen);
    v.positionArrived = ReplyFieldArrived(reply::kPositionValuePos, reply::kPositionValueLen);
    v.outputArrived = ReplyFieldArrived(reply::kOutputValuePos, reply::kOutputValueLen);
    // The prompt in the field's last place is known for one only once that byte came as well.
    v.flagsArrived = ReplyFieldArrived(reply::kFlagsPos, reply::kFlagsLen);
    v.whole = link_.ReplyComplete();
    events_.valuesRead(v);
    control_.setPollState(StateReadStatus);
}

void PollEngine::StepReadStatus() {
    if (!Send(cmd::ReadInputs))
        return;
    const long inputs = atolC(ReplyField(0, reply::kInputBitsLen));
    events_.inputsRead({input1Active(inputs), input2Active(inputs),
                        ReplyFieldArrived(0, reply::kInputBitsLen), link_.ReplyComplete()});

    if (!Send(cmd::ReadSupply))
        return;
    const long raw = atolC(ReplyField(0, reply::kSupplyRawLen));
    events_.supplyRead(
        {supplyVolts(raw), ReplyFieldArrived(0, reply::kSupplyRawLen), link_.ReplyComplete()});

    if (!Send(cmd::ReadErrors))
        return;
    const long errors = atolC(ReplyField(0, reply::kErrorBitsLen));
    events_.errorsRead({(errors & kErrLowerLimit) != 0, (errors & kErrUpperLimit) != 0,
                        (errors & kErrHardware) != 0, ReplyFieldArrived(0, reply::kErrorBitsLen),
                        link_.ReplyComplete()});

    // Between two status reads is the one place a request is served; the slot is cleared only
    // once its command has gone out.
    control_.setPollState(control_.PendingRequest() >= kFirstRequest ? control_.PendingRequest()
                                                                     : StateReadValues);
}

void PollEngine::StepRequest(const RequestRow& row) {
    std::optional<std::string> ranged;
    if (row.chosenRange) {
        ranged = rangeCommand(control_.OutputRangeIndex());
        if (!ranged) {
            // No such range: nothing is sent rather than a "b" with a digit the sensor does not
            // know.
            control_.endRequest(StateReadValues);
            return;
        }
    }
    events_.requestSending(row.request, row.chosenRange
                                            ? std::optional<int>(control_.OutputRangeIndex())
                                            : std::nullopt);
    if (!(ranged ? Send(*ranged, row.command.awaited) : Send(row.command))) {
        if (wentOut_ && link_.abandoned())
            sentUnserved_ = row.request;
        return;
    }
    sentUnserved_.reset();
    if (row.startsLog)
        control_.beginCalibrationLog();
    control_.endRequest(row.next);
    events_.requestServed(row.request);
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

bool PollEngine::ReplyFieldArrived(std::size_t position, std::size_t length) const {
    return fieldArrived(link_.Reply(), link_.ReceivedCount, position, length);
}

} // namespace rozovuv
