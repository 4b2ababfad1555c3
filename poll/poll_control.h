#pragma once

// The poll control: the one owner of the state that the poll engine and the operator's commands
// share — the poll state, the one pending request, the link, the log mode and the chosen output
// range. The operator's commands arrive here; the engine steps it.

#include "link/sensor_link.h"
#include "poll/poll_events.h"
#include "poll/requests.h"

#include <vector>

namespace rozovuv {

// The poll control's numbers; a session snapshot copies them, tests set them up directly.
struct PollFields {
    int PollState = StateIdle;
    int PendingRequest = 0;
    int LinkActive = 0;
    int CalibrationLog = 0;
    int OutputRangeIndex = 0;
};

class PollControl {
public:
    PollControl(SensorLink& link, PollEvents& events);

    int PollState() const { return f_.PollState; }
    int PendingRequest() const { return f_.PendingRequest; }
    int LinkActive() const { return f_.LinkActive; }
    int CalibrationLog() const { return f_.CalibrationLog; }
    int OutputRangeIndex() const { return f_.OutputRangeIndex; }
    bool PowerOnMode() const { return link_.PowerOnMode; }

    // --- The operator's commands. None exchanges bytes with the sensor but for the supply. ---
    // The Connect/Disconnect button: starts a link, or stops the one that runs, whichever button
    // started it. With the adapter closed there is no supply to switch: nothing happens. A click
    // before the first adapter check cannot know yet: it is kept and applied right after it.
    void toggleConnect();
    // The power button: the same, with short replies accepted while its link runs.
    void togglePower();
    // A link started as Connect starts it; false when the adapter is closed or a link runs.
    bool connect();
    // One slot: a later request replaces one the engine has not served yet.
    void request(Request request);
    // The output range list: index 0 ... 6 asks for "b1" ... "b7"; anything else is ignored.
    void chooseOutputRange(int index);

    // --- The engine's steps. ---
    void setPollState(int state) { f_.PollState = state; }
    // The request slot is free again and polling goes on at `next`.
    void endRequest(int next);
    // The idle step without a link: a request left over has nobody to serve it.
    void dropRequest() { f_.PendingRequest = 0; }
    void beginCalibrationLog() { f_.CalibrationLog = 1; }
    void endCalibrationLog() { f_.CalibrationLog = 0; }
    // The one way a link ends: supply off, back to idle, the slot emptied, then reported.
    void dropLink(LinkStop reason);
    // After the tick's adapter check: the clicks kept until the first one are applied, in order.
    void applyKeptClicks();

private:
    void startLink(LinkButton button);

    // Tests set up a state directly, as no operator could, to step the engine from there.
    friend class PollControlTestAccess;

    SensorLink& link_;
    PollEvents& events_;
    PollFields f_;
    std::vector<LinkButton> keptClicks_;
};

} // namespace rozovuv
