/*
 * Turns the session's events into writes on the window's controls and keeps the little state that
 * outlives a single event. Readings pass straight through to memos, lamps and the level bar. The
 * adapter's problem and the last link stop are stored instead, because their tooltips must be
 * worded again when the language changes. The start and stop of the link, idling and
 * identification also move the flags that other parts of the window query, and a range picked by
 * the operator holds back the one an identification reports.
 */
#include "window/form_view.h"

#include "link/commands.h"
#include "window/problem_texts.h"

#include <QDateTime>
#include <algorithm>

namespace rozovuv {

namespace {

Colour lamp(bool on, Colour onColour) {
    return on ? onColour : clGray;
}

} // namespace

std::string adapterNameLine(std::string_view description) {
    std::string line = " USB adapter device name:   ";
    line.append(description);
    line.push_back(' ');
    return line;
}

// Clamping first keeps the product small and the bar inside its frame. 2500 gives 2500 * 411 /
// 5000 = 205, 12 still gives 0, 13 gives the first pixel, and 6000 is cut to 5000 and fills all
// 411.
int LevelFillWidth(long value) {
    const long clamped = std::clamp(value, 0L, kLevelFullScale);
    return static_cast<int>(clamped * kLevelFillMaxWidth / kLevelFullScale);
}

void ClearReadout(Controls& controls) {
    for (const Control c : {Control::Memo1, Control::Memo9, Control::Memo3, Control::Memo4,
                            Control::Memo5, Control::Memo6, Control::Memo10})
        controls.setText(c, " ");
    for (const Control c :
         {Control::Shape1, Control::Shape2, Control::Shape3, Control::Shape4, Control::Shape5})
        controls.setColour(c, clGray);
}

// Sets geometry only; the fill's colour comes from errorsRead, so a new value does not reset a red
// bar.
void FormView::ShowLevel(long value) {
    controls_.setGeometry(Control::Shape6, kLevelFrame);
    controls_.setGeometry(Control::Shape7, Rect{kLevelFillLeft, kLevelFillTop,
                                                LevelFillWidth(value), kLevelFillHeight});
}

void FormView::setLanguage(int languageIndex) {
    language_ = languageIndex;
    // With no problem stored there is no text to word again. The link stop needs no such test, as
    // showLinkStop writes an empty tooltip when there was none.
    if (!adapterProblem_.empty())
        showAdapterProblem();
    showLinkStop();
}

// Words the stored stop afresh from its reason and clock text, so a later language change still
// shows the time at which the link stopped.
void FormView::showLinkStop() {
    controls_.setToolTip(Control::Button10,
                         lastStop_ ? linkStopText(*lastStop_, lastStopClock_, language_) : "");
}

void FormView::showAdapterProblem() {
    const std::string text = adapterProblemText(adapterProblem_, language_);
    controls_.setToolTip(Control::Label100, text);
    controls_.setToolTip(Control::GroupBox1, text);
}

void FormView::adapterState(const AdapterReport& report) {
    // Only Opened and Closed change the flag; a failed listing, a missing or found adapter and a
    // failed opening leave it as it was.
    if (report.state == AdapterState::Opened || report.state == AdapterState::Closed)
        adapterOpen_ = report.state == AdapterState::Opened;
    // The reason stays until the adapter opens or the backend gives another one.
    const AdapterProblem problem =
        report.state == AdapterState::Opened ? AdapterProblem{} : report.problem;
    // Opened passes with an empty problem, which clears the stored reason. In other states an
    // empty problem is ignored, so a Closed without a reason keeps the earlier tooltip. An
    // unchanged problem writes nothing.
    if ((report.state == AdapterState::Opened || !problem.empty()) && problem != adapterProblem_) {
        adapterProblem_ = problem;
        showAdapterProblem();
    }
    switch (report.state) {
    case AdapterState::ListingFailed:
        return controls_.setText(Control::Label100, kMsgUsbError);
    case AdapterState::Absent:
        return controls_.setText(Control::Label100, kMsgNoAdapter);
    case AdapterState::Found:
        return controls_.setText(Control::Label100, adapterNameLine(report.description));
    case AdapterState::OpenFailed:
        return controls_.setText(Control::Label100, kMsgOpenFailed);
    // Label100 keeps its last text here, such as the device name written by Found.
    case AdapterState::Opened:
    case AdapterState::Closed:
        return;
    }
}

void FormView::idle() {
    polling_ = false;
    controls_.setText(Control::Label1, "");
    ClearReadout(controls_);
}

void FormView::identified(const Identification& id) {
    polling_ = true;
    // An identification may arrive while the operator's choice is still waiting to be served;
    // overwriting the box would lose that choice from the screen. Without a range index the
    // selection becomes -1.
    if (!rangeChosen_)
        controls_.setSelection(Control::ComboBox2, id.range.index.value_or(-1));
    controls_.setText(Control::Label1, id.line);
}

// The device text goes to two memos, Memo1 and Memo3, while the bar takes the numeric value.
void FormView::valuesRead(const ValuesReading& v) {
    controls_.setText(Control::Memo1, v.device);
    ShowLevel(v.deviceValue);
    controls_.setText(Control::Memo3, v.device);
    controls_.setText(Control::Memo4, v.position);
    controls_.setText(Control::Memo5, v.output);
    controls_.setText(Control::Memo6, v.flags);
}

void FormView::inputsRead(const InputsReading& inputs) {
    controls_.setColour(Control::Shape1, lamp(inputs.input1, clLime));
    controls_.setColour(Control::Shape2, lamp(inputs.input2, clLime));
}

void FormView::supplyRead(const SupplyReading& supply) {
    controls_.setText(Control::Memo9, formatVolts(supply.volts));
}

void FormView::errorsRead(const ErrorsReading& errors) {
    controls_.setColour(Control::Shape3, lamp(errors.lowerUnderrun, clRed));
    controls_.setColour(Control::Shape4, lamp(errors.upperExceeded, clRed));
    controls_.setColour(Control::Shape5, lamp(errors.hardwareError, clRed));
    // One error of any kind turns the level bar's fill red; it goes back to lime with the next
    // report that has none.
    controls_.setColour(Control::Shape7, errors.any() ? clRed : clLime);
}

void FormView::calibrationLog(std::string_view utf8, bool ended) {
    // The end may come with no text, so the button is enabled independently of whether there is
    // anything to append.
    if (ended)
        controls_.setEnabled(Control::Button8, true);
    if (!utf8.empty())
        controls_.appendText(Control::Memo10, utf8);
    controls_.scrollToLastLine(Control::Memo10);
}

void FormView::linkStarted(LinkButton button) {
    rangeChosen_ = false;
    // The stop must be forgotten before showLinkStop runs, since that writes whatever is stored;
    // in the other order the old reason would stay on the button.
    lastStop_.reset();
    showLinkStop();
    if (button == LinkButton::Connect) {
        controls_.setText(Control::Button10, kDisconnect);
        controls_.setChecked(Control::CheckBox1, false);
    } else {
        controls_.setText(Control::Button11, kPowerOff);
        controls_.setChecked(Control::CheckBox1, true);
    }
}

void FormView::linkStopped(LinkStop reason) {
    polling_ = false;
    rangeChosen_ = false;
    lastStop_ = reason;
    // The injected clock's time is reduced to milliseconds since the epoch, which Qt then turns
    // into local time of day.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now_().time_since_epoch());
    lastStopClock_ = QDateTime::fromMSecsSinceEpoch(ms.count())
                         .toString(QStringLiteral("HH:mm:ss"))
                         .toStdString();
    showLinkStop();
    controls_.setText(Control::Label1, " ");
    // The caption goes back on the button that belongs to the reason. Only a short reply also
    // clears the readout; after the other stops the last readings stay on screen.
    switch (reason) {
    case LinkStop::PowerButton:
        controls_.setText(Control::Button11, kPowerOn);
        controls_.setChecked(Control::CheckBox1, false);
        return;
    case LinkStop::ConnectButton:
    case LinkStop::UnknownState:
        controls_.setText(Control::Button10, kConnect);
        return;
    case LinkStop::ShortReply:
        controls_.setText(Control::Button10, kConnect);
        ClearReadout(controls_);
        return;
    }
}

} // namespace rozovuv
