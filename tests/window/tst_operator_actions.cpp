// The operator's actions on their own, over a recording window and a scripted adapter: which
// request each command control leaves, how the two link buttons share one link, and the login.

#include "fixed_code.h"
#include "link/sensor_link.h"
#include "recording_controls.h"
#include "scripted_adapter.h"
#include "window/operator_actions.h"

#include <QTest>

using namespace rozovuv;
using rozovuv::test::FixedExpertCode;
using rozovuv::test::RecordingControls;
using rozovuv::test::ScriptedAdapter;

using Click = void (*)(OperatorActions&);
// The metatype lets QTest keep a Click in a QVariant, which addColumn and QFETCH depend on.
// Captureless lambdas convert to this plain function pointer, so a test row can carry the click
// itself.
Q_DECLARE_METATYPE(Click)

namespace {

// Members are built in declaration order. The link takes the adapter, controls and state, and the
// actions take the link, so neither may move above what it is given. Tests build their own Rig, so
// no state passes from one row to the next.
struct Rig {
    ScriptedAdapter adapter;
    RecordingControls controls;
    SharedState state;
    SensorLink link{adapter, controls, state};
    FixedExpertCode code{"K7x!"};
    OperatorActions actions{controls, link, state, code};

    // What a first tick does before any click can reach the link: find and open the adapter.
    void openAdapter() {
        QVERIFY(link.AdapterCheck());
        QVERIFY(link.adapterOpen());
        // Both records start empty after this, so a test can compare the whole log with what one
        // click did, as linkButtons does with its single rts entry.
        adapter.log.clear();
        controls.calls.clear();
    }
};

} // namespace

class TestOperatorActions : public QObject {
    Q_OBJECT

private slots:
    void commandControlsLeaveTheirRequest_data();
    void commandControlsLeaveTheirRequest();
    void rangeBoxRequestsTheChosenRange_data();
    void rangeBoxRequestsTheChosenRange();
    void rangeBoxIgnoresIndexesOutsideTheList();
    void zeroPointButtonGreysItself();
    void linkButtonsDoNothingWithTheAdapterClosed_data();
    void linkButtonsDoNothingWithTheAdapterClosed();
    void linkButtons_data();
    void linkButtons();
    void connectThenPowerStopsTheLinkAndKeepsDisconnect();
    void powerThenConnectKeepsPowerOffAndThePowerMode();
    void connectAfterAPowerLinkEndsOnAShortReply();
    void login_data();
    void login();
    void wrongCodeLocksAnOpenExpertPage();
};

void TestOperatorActions::commandControlsLeaveTheirRequest_data() {
    QTest::addColumn<Click>("click");
    QTest::addColumn<int>("request");
    QTest::addColumn<bool>("adapterOpen");

    // The range box row picks index 4 but still expects 250: the request says only that a range is
    // to be set, and the index travels separately in OutputRangeIndex.
    const struct {
        const char* name;
        Click click;
        int request;
    } rows[] = {
        {"Button1 set lower limit", [](OperatorActions& a) { a.Button1Click(); }, 200},
        {"Button2 set upper limit", [](OperatorActions& a) { a.Button2Click(); }, 201},
        {"Button3 reset limits", [](OperatorActions& a) { a.Button3Click(); }, 202},
        {"ComboBox2 output range", [](OperatorActions& a) { a.ComboBox2Change(4); }, 250},
        {"Button4 restart", [](OperatorActions& a) { a.Button4Click(); }, 260},
        {"Button5 clear limits and shift", [](OperatorActions& a) { a.Button5Click(); }, 261},
        {"Button6 factory defaults", [](OperatorActions& a) { a.Button6Click(); }, 262},
        {"Button7 start calibration", [](OperatorActions& a) { a.Button7Click(); }, 300},
        {"Button8 set zero point", [](OperatorActions& a) { a.Button8Click(); }, 301},
    };
    // Each control gets two rows, one with the adapter open and one with it closed, and both
    // expect the same request.
    for (const auto& r : rows) {
        QTest::addRow("%s", r.name) << r.click << r.request << true;
        // The idle step drops it later; the click itself does not look at the link.
        QTest::addRow("%s, adapter closed", r.name) << r.click << r.request << false;
    }
}

void TestOperatorActions::commandControlsLeaveTheirRequest() {
    QFETCH(Click, click);
    QFETCH(int, request);
    QFETCH(bool, adapterOpen);

    Rig rig;
    if (adapterOpen)
        rig.openAdapter();
    // An earlier request the engine has not served yet is replaced, not queued.
    rig.state.PendingRequest = request == 202 ? 201 : 202;
    rig.state.PollState = StateReadValues;
    rig.state.LinkActive = 1;

    click(rig.actions);

    QCOMPARE(rig.state.PendingRequest, request);
    // A request never talks to the sensor and never moves the state machine.
    QCOMPARE(rig.state.PollState, int(StateReadValues));
    QCOMPARE(rig.state.LinkActive, 1);
    QVERIFY(rig.adapter.written.empty());
    // LinkActive was set directly in the state, not through a link button, so rts is still off
    // here and would show a click that touched the line.
    QVERIFY(!rig.adapter.rts);
    // The loop also passes with no calls at all, which is the case for the controls that change
    // nothing on the form.
    for (const auto& call : rig.controls.calls)
        QCOMPARE(call.control, Control::Button8); // only the zero point button greys itself
}

void TestOperatorActions::rangeBoxRequestsTheChosenRange_data() {
    QTest::addColumn<int>("index");
    for (int i = 0; i < 7; ++i)
        QTest::addRow("%s", kOutputRanges[static_cast<std::size_t>(i)].data()) << i;
}

void TestOperatorActions::rangeBoxRequestsTheChosenRange() {
    QFETCH(int, index);
    Rig rig;
    // Start from an index other than the chosen one, so that an unwritten index is noticed:
    // choosing 0 starts from 6, and choosing 1 to 6 starts from 0.
    rig.state.OutputRangeIndex = index == 0 ? 6 : 0;
    rig.actions.ComboBox2Change(index);
    QCOMPARE(rig.state.PendingRequest, int(StateSetOutputRange));
    QCOMPARE(rig.state.OutputRangeIndex, index);
}

void TestOperatorActions::rangeBoxIgnoresIndexesOutsideTheList() {
    // A cleared selection is no choice; no range command exists for it.
    for (const int index : {-1, 7}) {
        Rig rig;
        rig.state.PendingRequest = 201;
        rig.state.OutputRangeIndex = 2;
        rig.actions.ComboBox2Change(index);
        QCOMPARE(rig.state.PendingRequest, 201);
        QCOMPARE(rig.state.OutputRangeIndex, 2);
    }
}

void TestOperatorActions::zeroPointButtonGreysItself() {
    Rig rig;
    // Enabled explicitly, so the greyed check below can only pass through the click. Writing
    // through at() is not recorded, which is why the click's call is the only one counted.
    rig.controls.at(Control::Button8).enabled = true;
    rig.actions.Button8Click();
    QCOMPARE(rig.state.PendingRequest, int(StateSetZeroPoint));
    QVERIFY(!rig.controls.at(Control::Button8).enabled);
    // The request is written first, then the button greyed.
    QCOMPARE(rig.controls.calls.size(), std::size_t{1});
    QCOMPARE(rig.controls.calls[0].op, std::string("enabled"));
}

void TestOperatorActions::linkButtonsDoNothingWithTheAdapterClosed_data() {
    QTest::addColumn<bool>("power");
    QTest::addColumn<int>("linkActive");
    QTest::newRow("Connect") << false << 0;
    QTest::newRow("Disconnect") << false << 1;
    QTest::newRow("Power on") << true << 0;
    QTest::newRow("Power off") << true << 1;
}

void TestOperatorActions::linkButtonsDoNothingWithTheAdapterClosed() {
    QFETCH(bool, power);
    QFETCH(int, linkActive);
    // openAdapter is left out here, and that alone makes the adapter closed for these rows.
    Rig rig;
    rig.state.LinkActive = linkActive;
    rig.state.PollState = StateReadStatus;
    rig.state.PendingRequest = 200;

    power ? rig.actions.Button11Click() : rig.actions.Button10Click();

    QCOMPARE(rig.state.LinkActive, linkActive);
    QCOMPARE(rig.state.PollState, int(StateReadStatus));
    // With the adapter open, a click that starts a link would set this to 0. Here even that reset
    // must not happen, because the click returns before changing anything.
    QCOMPARE(rig.state.PendingRequest, 200);
    QVERIFY(rig.controls.calls.empty());
    QVERIFY(rig.adapter.log.empty());
}

void TestOperatorActions::linkButtons_data() {
    QTest::addColumn<bool>("power");
    QTest::addColumn<int>("linkActive");
    QTest::addColumn<bool>("rts");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("pendingAfter");
    QTest::addColumn<bool>("label1Cleared");

    // Every click sends the state machine back to idle. Starting a link drops an old request;
    // stopping one leaves it to the idle step.
    QTest::newRow("Connect") << false << 0 << true << "Disconnect" << 0 << false;
    QTest::newRow("Disconnect") << false << 1 << false << "Connect" << 200 << true;
    QTest::newRow("Power on") << true << 0 << true << "Power Veze off" << 0 << false;
    QTest::newRow("Power off") << true << 1 << false << "Power Veze on" << 200 << true;
}

void TestOperatorActions::linkButtons() {
    QFETCH(bool, power);
    QFETCH(int, linkActive);
    QFETCH(bool, rts);
    QFETCH(QString, caption);
    QFETCH(int, pendingAfter);
    QFETCH(bool, label1Cleared);

    Rig rig;
    rig.openAdapter();
    // The link state is set directly instead of by an earlier click, so the adapter log holds only
    // this click's rts entry and both captions are still empty.
    rig.state.LinkActive = linkActive;
    rig.state.PollState = StateReadStatus;
    rig.state.PendingRequest = 200;
    rig.controls.at(Control::Label1).text = "VZ-40  -  V1.07";
    rig.controls.at(Control::CheckBox1).checked = linkActive != 0;

    power ? rig.actions.Button11Click() : rig.actions.Button10Click();

    QCOMPARE(rig.state.LinkActive, 1 - linkActive);
    QCOMPARE(rig.adapter.rts, rts);
    // Comparing the whole log also catches a second switch of the line or a command sent by the
    // click.
    QCOMPARE(rig.adapter.log, std::vector<std::string>{rts ? "rts on" : "rts off"});
    QCOMPARE(rig.state.PollState, int(StateIdle));
    QCOMPARE(rig.state.PendingRequest, pendingAfter);
    const Control own = power ? Control::Button11 : Control::Button10;
    const Control other = power ? Control::Button10 : Control::Button11;
    QCOMPARE(QString::fromStdString(rig.controls.text(own)), caption);
    // A link button relabels only itself, so the two captions can disagree about the shared link.
    // The two tests that follow build on this.
    QVERIFY(rig.controls.text(other).empty());
    QCOMPARE(rig.controls.text(Control::Label1),
             std::string(label1Cleared ? " " : "VZ-40  -  V1.07"));
    // The power-on mode belongs to the power button alone.
    const bool powerMode = power ? rts : linkActive != 0;
    // Expected per row: Connect stays unticked, Disconnect keeps its tick, Power on sets it, Power
    // off clears it. The Connect row starts unticked, so that Connect also clears a leftover tick
    // is covered by connectAfterAPowerLinkEndsOnAShortReply.
    QCOMPARE(rig.controls.isChecked(Control::CheckBox1), powerMode);
}

void TestOperatorActions::connectThenPowerStopsTheLinkAndKeepsDisconnect() {
    Rig rig;
    rig.openAdapter();
    rig.actions.Button10Click();
    rig.actions.Button11Click();

    // LinkActive went 0, 1, 0: the second click found the link running and stopped it, although
    // the other button had started it.
    QCOMPARE(rig.state.LinkActive, 0);
    QVERIFY(!rig.adapter.rts);
    QCOMPARE(rig.controls.text(Control::Button10), std::string(kDisconnect));
    QCOMPARE(rig.controls.text(Control::Button11), std::string(kPowerOn));
    QVERIFY(!rig.controls.isChecked(Control::CheckBox1));

    // Button10 still reads "Disconnect" but the link is off, so its click starts one.
    rig.actions.Button10Click();
    QCOMPARE(rig.state.LinkActive, 1);
    QVERIFY(rig.adapter.rts);
    QCOMPARE(rig.controls.text(Control::Button10), std::string(kDisconnect));
}

void TestOperatorActions::powerThenConnectKeepsPowerOffAndThePowerMode() {
    Rig rig;
    rig.openAdapter();
    rig.actions.Button11Click();
    rig.actions.Button10Click();

    QCOMPARE(rig.state.LinkActive, 0);
    QVERIFY(!rig.adapter.rts);
    // Button10 did the stopping, so it shows the caption for a stopped link, while Button11 keeps
    // the one from its own start.
    QCOMPARE(rig.controls.text(Control::Button10), std::string(kConnect));
    QCOMPARE(rig.controls.text(Control::Button11), std::string(kPowerOff));
    // Stopping the link leaves the power-on mode alone; only starting one decides it.
    QVERIFY(rig.controls.isChecked(Control::CheckBox1));
}

// Power on, stopped with Button10, started again with Button10: a Connect link, so a short
// reply resets it instead of being taken for an answer.
void TestOperatorActions::connectAfterAPowerLinkEndsOnAShortReply() {
    Rig rig;
    rig.openAdapter();
    // The three clicks take LinkActive through 1, 0 and 1. The tick set by the first survives the
    // second, and the third clears it because it starts a link.
    rig.actions.Button11Click();
    rig.actions.Button10Click();
    rig.actions.Button10Click();
    QCOMPARE(rig.state.LinkActive, 1);
    QVERIFY(!rig.controls.isChecked(Control::CheckBox1));

    // Four characters are short of the 25 passed to SendCommand. Without the power-on mode that
    // fails the command and drops the link, with rts off and Button10 relabelled.
    rig.adapter.replies["z"] = "0012";
    QVERIFY(!rig.link.SendCommand("z", 25));
    QCOMPARE(rig.state.LinkActive, 0);
    QVERIFY(!rig.adapter.rts);
    QCOMPARE(rig.controls.text(Control::Button10), std::string(kConnect));
}

// The near misses differ in case, by a missing last character or by an extra one, so a comparison
// that ignores case or checks only a prefix would fail a row.
void TestOperatorActions::login_data() {
    QTest::addColumn<QString>("entered");
    QTest::addColumn<int>("expertMode");
    QTest::newRow("right code") << "K7x!" << 1;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("wrong code") << "0000" << 0;
    QTest::newRow("other case") << "k7X!" << 0;
    QTest::newRow("first three characters") << "K7x" << 0;
    QTest::newRow("one character more") << "K7x!!" << 0;
}

void TestOperatorActions::login() {
    QFETCH(QString, entered);
    QFETCH(int, expertMode);
    Rig rig;
    // Start from the opposite mode, so the login has to write the result: the right code must turn
    // 0 into 1, and a wrong one must turn 1 into 0.
    rig.actions.ExpertMode = 1 - expertMode;
    rig.actions.Button9Click(entered.toStdString());
    QCOMPARE(rig.actions.ExpertMode, expertMode);
    QCOMPARE(rig.controls.at(Control::TabSheet2).tabVisible, expertMode == 1);
    QCOMPARE(rig.controls.calls.size(), std::size_t{1});
    QCOMPARE(rig.controls.calls[0].op, std::string("tab"));
}

void TestOperatorActions::wrongCodeLocksAnOpenExpertPage() {
    Rig rig;
    rig.actions.Button9Click("K7x!");
    QVERIFY(rig.controls.at(Control::TabSheet2).tabVisible);
    // Same length, only the last character differs. The page was opened by a real login before
    // this, so the lock is tested on the path an operator takes.
    rig.actions.Button9Click("K7x?");
    QCOMPARE(rig.actions.ExpertMode, 0);
    QVERIFY(!rig.controls.at(Control::TabSheet2).tabVisible);
}

// The guiless main needs no display, since the controls here are only recorded. The moc include
// must follow because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestOperatorActions)
#include "tst_operator_actions.moc"
