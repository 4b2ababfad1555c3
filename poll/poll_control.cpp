#include "poll/poll_control.h"

#include "link/commands.h"
#include "poll/poll_log.h"

namespace rozovuv {

bool isRequest(int s) {
    switch (s) {
    case StateSetLowerLimit:
    case StateSetUpperLimit:
    case StateResetLimits:
    case StateSetOutputRange:
    case StateRestart:
    case StateClearLimitsAndShift:
    case StateFactoryDefaults:
    case StateStartCalibration:
    case StateSetZeroPoint:
        return true;
    default:
        return false;
    }
}

PollControl::PollControl(SensorLink& link, PollEvents& events) : link_(link), events_(events) {}

void PollControl::toggleConnect() {
    if (!link_.adapterOpen())
        return;
    if (f_.LinkActive)
        dropLink(LinkStop::ConnectButton);
    else
        startLink(LinkButton::Connect);
}

void PollControl::togglePower() {
    if (!link_.adapterOpen())
        return;
    if (f_.LinkActive)
        dropLink(LinkStop::PowerButton);
    else
        startLink(LinkButton::Power);
}

bool PollControl::connect() {
    if (!link_.adapterOpen() || f_.LinkActive)
        return false;
    startLink(LinkButton::Connect);
    return true;
}

void PollControl::disconnect() {
    if (f_.LinkActive)
        dropLink(LinkStop::ConnectButton);
}

void PollControl::request(int pollState) {
    if (!isRequest(pollState))
        return;
    qCDebug(lcPoll, "request %d (replaces %d)", pollState, f_.PendingRequest);
    f_.PendingRequest = pollState;
}

void PollControl::chooseOutputRange(int index) {
    // The list only offers the seven ranges; anything else would make the engine send a range
    // command the sensor does not know.
    if (!rangeCommand(index))
        return;
    request(StateSetOutputRange);
    f_.OutputRangeIndex = index;
}

void PollControl::endRequest(int next) {
    f_.PollState = next;
    f_.PendingRequest = 0;
}

void PollControl::startLink(LinkButton button) {
    f_.LinkActive = 1;
    link_.PowerOn();
    f_.PollState = StateIdle;
    f_.PendingRequest = 0;
    // A link the Connect button starts is never in the power-on mode, even when the power
    // button's link was stopped with Connect and left its mark: short replies must end it again.
    link_.PowerOnMode = button == LinkButton::Power;
    qCDebug(lcPoll, "link started by the %s button",
            button == LinkButton::Power ? "power" : "connect");
    events_.linkStarted(button);
}

void PollControl::dropLink(LinkStop reason) {
    f_.LinkActive = 0;
    link_.PowerOff();
    f_.PollState = StateIdle;
    // An unserved request goes with the link; the idle step would drop it anyway.
    f_.PendingRequest = 0;
    if (reason == LinkStop::PowerButton)
        link_.PowerOnMode = false;
    qCDebug(lcPoll, "link stopped (%d)", static_cast<int>(reason));
    events_.linkStopped(reason);
}

} // namespace rozovuv
