#include "poll/poll_control.h"

#include "link/commands.h"
#include "poll/poll_log.h"

namespace rozovuv {

PollControl::PollControl(SensorLink& link, PollEvents& events) : link_(link), events_(events) {}

void PollControl::toggleConnect() {
    if (!link_.adapterChecked()) {
        keptClicks_.push_back(LinkButton::Connect);
        return;
    }
    if (!link_.adapterOpen())
        return;
    if (f_.LinkActive)
        dropLink(LinkStop::ConnectButton);
    else
        startLink(LinkButton::Connect);
}

void PollControl::togglePower() {
    if (!link_.adapterChecked()) {
        keptClicks_.push_back(LinkButton::Power);
        return;
    }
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

void PollControl::request(Request request) {
    const int state = requestRow(request).state;
    qCDebug(lcPoll, "request %d (replaces %d)", state, f_.PendingRequest);
    f_.PendingRequest = state;
}

void PollControl::chooseOutputRange(int index) {
    // The list only offers the seven ranges; anything else would make the engine send a range
    // command the sensor does not know.
    if (!rangeCommand(index))
        return;
    request(Request::SetOutputRange);
    f_.OutputRangeIndex = index;
}

void PollControl::endRequest(int next) {
    f_.PollState = next;
    f_.PendingRequest = 0;
}

void PollControl::applyKeptClicks() {
    if (keptClicks_.empty())
        return;
    // The window shows well before the first tick; a click in between is served like any other,
    // as though the adapter had been looked at when it came.
    const std::vector<LinkButton> clicks = std::move(keptClicks_);
    keptClicks_.clear();
    for (const LinkButton b : clicks) {
        qCDebug(lcPoll, "a %s click from before the first tick",
                b == LinkButton::Power ? "power" : "connect");
        if (b == LinkButton::Power)
            togglePower();
        else
            toggleConnect();
    }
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
