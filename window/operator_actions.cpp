#include "window/operator_actions.h"

#include "link/commands.h"

namespace rozovuv {

OperatorActions::OperatorActions(Controls& controls, SensorLink& link, SharedState& state,
                                 const ExpertCodeCheck& expertCode)
    : controls_(controls), link_(link), state_(state), expertCode_(expertCode) {}

// One slot: a later click replaces a request the engine has not served yet.
void OperatorActions::request(int pollState) {
    state_.PendingRequest = pollState;
}

void OperatorActions::Button1Click() {
    request(StateSetLowerLimit);
}
void OperatorActions::Button2Click() {
    request(StateSetUpperLimit);
}
void OperatorActions::Button3Click() {
    request(StateResetLimits);
}

void OperatorActions::ComboBox2Change(int selectedIndex) {
    // The list only offers the seven ranges; anything else would make the engine send a range
    // command the sensor does not know.
    if (!rangeCommand(selectedIndex))
        return;
    request(StateSetOutputRange);
    state_.OutputRangeIndex = selectedIndex;
}

void OperatorActions::Button4Click() {
    request(StateRestart);
}
void OperatorActions::Button5Click() {
    request(StateClearLimitsAndShift);
}
void OperatorActions::Button6Click() {
    request(StateFactoryDefaults);
}
void OperatorActions::Button7Click() {
    request(StateStartCalibration);
}

void OperatorActions::Button8Click() {
    request(StateSetZeroPoint);
    controls_.setEnabled(Control::Button8, false);
}

void OperatorActions::Button9Click(std::string_view enteredCode) {
    ExpertMode = expertCode_.matches(enteredCode) ? 1 : 0;
    controls_.setTabVisible(Control::TabSheet2, ExpertMode == 1);
}

void OperatorActions::stopLink() {
    state_.LinkActive = 0;
    link_.PowerOff();
    controls_.setText(Control::Label1, " ");
    state_.PollState = StateIdle;
}

void OperatorActions::startLink() {
    state_.LinkActive = 1;
    link_.PowerOn();
    state_.PollState = StateIdle;
    state_.PendingRequest = 0;
}

// With the adapter closed there is no supply line to switch: the click does nothing.
void OperatorActions::Button10Click() {
    if (!link_.adapterOpen())
        return;
    if (state_.LinkActive != 0) {
        stopLink();
        controls_.setText(Control::Button10, kConnect);
    } else {
        startLink();
        controls_.setText(Control::Button10, kDisconnect);
        // A link this button starts is never in the power-on mode, even when the power button's
        // link was stopped here and left its mark: short replies must end it again.
        controls_.setChecked(Control::CheckBox1, false);
    }
}

void OperatorActions::Button11Click() {
    if (!link_.adapterOpen())
        return;
    if (state_.LinkActive != 0) {
        stopLink();
        controls_.setText(Control::Button11, kPowerOn);
        controls_.setChecked(Control::CheckBox1, false);
    } else {
        startLink();
        controls_.setText(Control::Button11, kPowerOff);
        controls_.setChecked(Control::CheckBox1, true);
    }
}

} // namespace rozovuv
