#include "poll/poll_engine.h"

#include "link/commands.h"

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

Colour lamp(bool on, Colour onColour) {
    return on ? onColour : clGray;
}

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

int LevelFillWidth(long value) {
    const long clamped = std::clamp(value, 0L, kLevelFullScale);
    return static_cast<int>(clamped * kLevelFillMaxWidth / kLevelFullScale);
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

PollEngine::PollEngine(SensorLink& link, Controls& controls, Timer& timer, SharedState& state)
    : link_(link), controls_(controls), timer_(timer), state_(state) {}

void PollEngine::Timer1Timer() {
    if (!link_.AdapterCheck())
        return;
    // The log text is free-running: it is taken at whatever pace the timer was last given, and
    // the timer is left running so the sensor's output keeps flowing into the box.
    if (state_.CalibrationLog != 0) {
        CaptureLog();
        return;
    }
    const TimerOffDuringStep timerOff(timer_);
    RunStep();
}

void PollEngine::RunStep() {
    switch (state_.PollState) {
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
    timer_.setInterval(kIdleIntervalMs);
    controls_.setText(Control::Label1, "");
    ClearReadout(controls_);
    if (state_.LinkActive != 0)
        state_.PollState = StateIdentify;
    else
        state_.PendingRequest = 0; // nobody is connected to serve it
}

void PollEngine::StepIdentify() {
    // Should an exchange fail, this interval is the one the next (idle) tick comes at.
    timer_.setInterval(kIdentifyIntervalMs);
    timer_.setEnabled(false);
    StatusText_.clear();

    if (!link_.SendCommand(cmd::A0))
        return;
    const std::string ident1 = ReplyField(reply::kIdent1Pos, reply::kIdent1Len);
    if (!link_.SendCommand(cmd::A1))
        return;
    const std::string ident2 = ReplyField(reply::kIdent2Pos, reply::kIdent2Len);
    if (!link_.SendCommand(cmd::A2))
        return;
    const std::string ident3 = ReplyField(reply::kIdent3Pos, reply::kIdent3Len);
    const auto range = rangeIndexFromCode(static_cast<char>(link_.Reply()[0]));
    controls_.setSelection(Control::ComboBox2, range.value_or(-1));
    const std::string serial = link_.ReadSerialNumber();

    // The sensor has answered: from now on it replies promptly, so a shorter wait will do.
    link_.SetTimeouts(kPollTimeoutMs);
    timer_.setInterval(kPollIntervalMs);
    state_.PollState = StateReadValues;
    StatusText_ = BuildIdentificationLine(ident1, ident2, ident3, serial);
    ShowSensorText(Control::Label1, StatusText_);
    timer_.setEnabled(true);
}

void PollEngine::StepReadValues() {
    if (!link_.SendCommand(cmd::ReadValues))
        return;
    const std::string device = ReplyField(reply::kDeviceValuePos, reply::kDeviceValueLen);
    ShowSensorText(Control::Memo1, device);
    ShowLevel(atolC(device));
    ShowSensorText(Control::Memo3, device);
    ShowSensorText(Control::Memo4, ReplyField(reply::kPositionValuePos, reply::kPositionValueLen));
    ShowSensorText(Control::Memo5, ReplyField(reply::kOutputValuePos, reply::kOutputValueLen));
    ShowSensorText(Control::Memo6, flagsField(link_.Reply()));
    state_.PollState = StateReadStatus;
}

void PollEngine::StepReadStatus() {
    if (!link_.SendCommand(cmd::ReadInputs))
        return;
    const long inputs = atolC(ReplyField(0, reply::kInputBitsLen));
    controls_.setColour(Control::Shape1, lamp(input1Active(inputs), clLime));
    controls_.setColour(Control::Shape2, lamp(input2Active(inputs), clLime));

    if (!link_.SendCommand(cmd::ReadSupply))
        return;
    const long raw = atolC(ReplyField(0, reply::kSupplyRawLen));
    controls_.setText(Control::Memo9, formatVolts(supplyVolts(raw)));

    if (!link_.SendCommand(cmd::ReadErrors))
        return;
    const long errors = atolC(ReplyField(0, reply::kErrorBitsLen));
    controls_.setColour(Control::Shape3, lamp((errors & kErrLowerLimit) != 0, clRed));
    controls_.setColour(Control::Shape4, lamp((errors & kErrUpperLimit) != 0, clRed));
    controls_.setColour(Control::Shape5, lamp((errors & kErrHardware) != 0, clRed));
    const bool anyError = (errors & (kErrLowerLimit | kErrUpperLimit | kErrHardware)) != 0;
    controls_.setColour(Control::Shape7, anyError ? clRed : clLime);

    // Between two status reads is the one place a request is served; the slot is cleared only
    // once its command has gone out.
    state_.PollState =
        state_.PendingRequest >= kFirstRequest ? state_.PendingRequest : StateReadValues;
}

void PollEngine::StepRequest(const Command& command, int next) {
    if (!link_.SendCommand(command))
        return;
    EndRequest(next);
}

void PollEngine::EndRequest(int next) {
    state_.PollState = next;
    state_.PendingRequest = 0;
}

void PollEngine::StepSetOutputRange() {
    const auto command = rangeCommand(state_.OutputRangeIndex);
    if (!command) {
        // No such range: nothing is sent rather than a "b" with a digit the sensor does not know.
        EndRequest(StateReadValues);
        return;
    }
    if (!link_.SendCommand(*command, cmd::kRangeAwaited))
        return;
    // Identifying again reads the range the sensor now reports back from "A2".
    EndRequest(StateIdentify);
}

void PollEngine::StepStartCalibration() {
    // Nothing is awaited: the sensor answers with its free-running log instead.
    if (!link_.SendCommand(cmd::StartCalibration))
        return;
    state_.CalibrationLog = 1;
    EndRequest(StateReadValues);
}

void PollEngine::StepUnknown() {
    state_.PollState = StateIdle;
    state_.PendingRequest = 0;
    state_.LinkActive = 0;
    link_.PowerOff();
    controls_.setText(Control::Label1, " ");
    controls_.setText(Control::Button10, "Connect");
}

void PollEngine::CaptureLog() {
    const std::uint32_t waiting = link_.QueueStatus();
    if (waiting > 0) {
        const std::size_t take = std::min<std::size_t>(waiting, LogBuffer_.size());
        const std::uint32_t received = link_.ReadInto(std::span(LogBuffer_).first(take));
        // Only what this read delivered: the rest of the buffer still holds an earlier tick's
        // bytes.
        bool sawA = false;
        const std::string text =
            ConvertLogBytes(std::span<const std::uint8_t>(LogBuffer_).first(received), sawA);
        if (sawA) {
            state_.CalibrationLog = 0;
            controls_.setEnabled(Control::Button8, true);
        }
        if (!text.empty())
            controls_.appendText(Control::Memo10, cp1252ToUtf8(text));
    }
    controls_.scrollToLastLine(Control::Memo10);
}

void PollEngine::ShowLevel(long value) {
    controls_.setGeometry(Control::Shape6, kLevelFrame);
    controls_.setGeometry(Control::Shape7, Rect{kLevelFillLeft, kLevelFillTop,
                                                LevelFillWidth(value), kLevelFillHeight});
}

std::string PollEngine::ReplyField(std::size_t position, std::size_t length) const {
    return field(link_.Reply(), position, length);
}

void PollEngine::ShowSensorText(Control c, std::string_view bytes) {
    controls_.setText(c, cp1252ToUtf8(bytes));
}

} // namespace rozovuv
