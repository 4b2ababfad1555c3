// The operator's commands as the session takes them, over a scripted adapter: which request
// each command control leaves, and how the two link buttons share one link.

#include "poll_rig.h"

#include <QTest>

using namespace rozovuv;
using rozovuv::test::PollRig;

using Click = void (*)(Session&);
Q_DECLARE_METATYPE(Click)

namespace {

struct Rig : PollRig {
    Rig() { adapter.replies.clear(); }

    // What a first tick does before any click can reach the link: find and open the adapter.
    void openAdapter() {
        QVERIFY(link.AdapterCheck());
        QVERIFY(link.adapterOpen());
        adapter.log.clear();
        controls.calls.clear();
        events.forget();
    }
};

} // namespace

class TestOperatorCommands : public QObject {
    Q_OBJECT

private slots:
    void linkClicksBeforeTheFirstTick_data();
    void linkClicksBeforeTheFirstTick();
    void commandControlsLeaveTheirRequest_data();
    void commandControlsLeaveTheirRequest();
    void rangeBoxRequestsTheChosenRange_data();
    void rangeBoxRequestsTheChosenRange();
    void rangeBoxIgnoresIndexesOutsideTheList();
    void numbersThatAreNoRequestServeNone();
    void linkButtonsDoNothingWithTheAdapterClosed_data();
    void linkButtonsDoNothingWithTheAdapterClosed();
    void linkButtons_data();
    void linkButtons();
    void connectThenPowerStopsTheLinkAndKeepsDisconnect();
    void powerThenConnectKeepsPowerOffAndThePowerMode();
    void connectAfterAPowerLinkEndsOnAShortReply();
};

void TestOperatorCommands::commandControlsLeaveTheirRequest_data() {
    QTest::addColumn<Click>("click");
    QTest::addColumn<int>("request");
    QTest::addColumn<bool>("adapterOpen");

    const struct {
        const char* name;
        Click click;
        int request;
    } rows[] = {
        {"Button1 set lower limit", [](Session& s) { s.request(Request::SetLowerLimit); },
         StateSetLowerLimit},
        {"Button2 set upper limit", [](Session& s) { s.request(Request::SetUpperLimit); },
         StateSetUpperLimit},
        {"Button3 reset limits", [](Session& s) { s.request(Request::ResetLimits); },
         StateResetLimits},
        {"ComboBox2 output range", [](Session& s) { s.chooseOutputRange(4); }, StateSetOutputRange},
        {"Button4 restart", [](Session& s) { s.request(Request::Restart); }, StateRestart},
        {"Button5 clear limits and shift",
         [](Session& s) { s.request(Request::ClearLimitsAndShift); }, 261},
        {"Button6 factory defaults", [](Session& s) { s.request(Request::FactoryDefaults); },
         StateFactoryDefaults},
        {"Button7 start calibration", [](Session& s) { s.request(Request::StartCalibration); },
         StateStartCalibration},
        {"Button8 set zero point", [](Session& s) { s.request(Request::SetZeroPoint); },
         StateSetZeroPoint},
    };
    for (const auto& r : rows) {
        QTest::addRow("%s", r.name) << r.click << r.request << true;
        // The idle step drops it later; the click itself does not look at the link.
        QTest::addRow("%s, adapter closed", r.name) << r.click << r.request << false;
    }
}

void TestOperatorCommands::commandControlsLeaveTheirRequest() {
    QFETCH(Click, click);
    QFETCH(int, request);
    QFETCH(bool, adapterOpen);

    Rig rig;
    if (adapterOpen)
        rig.openAdapter();
    // An earlier request the engine has not served yet is replaced, not queued.
    rig.state.PendingRequest = request == StateResetLimits ? StateSetUpperLimit : StateResetLimits;
    rig.state.PollState = StateReadValues;
    rig.state.LinkActive = 1;

    click(rig.session);

    QCOMPARE(rig.state.PendingRequest, request);
    // A request never talks to the sensor and never moves the state machine.
    QCOMPARE(rig.state.PollState, int(StateReadValues));
    QCOMPARE(rig.state.LinkActive, 1);
    QVERIFY(rig.adapter.written.empty());
    QVERIFY(!rig.adapter.rts);
    QVERIFY(rig.controls.calls.empty());
}

void TestOperatorCommands::rangeBoxRequestsTheChosenRange_data() {
    QTest::addColumn<int>("index");
    for (int i = 0; i < 7; ++i)
        QTest::addRow("%s", kOutputRanges[static_cast<std::size_t>(i)].data()) << i;
}

void TestOperatorCommands::rangeBoxRequestsTheChosenRange() {
    QFETCH(int, index);
    Rig rig;
    rig.state.OutputRangeIndex = index == 0 ? 6 : 0;
    rig.session.chooseOutputRange(index);
    QCOMPARE(rig.state.PendingRequest, int(StateSetOutputRange));
    QCOMPARE(rig.state.OutputRangeIndex, index);
}

void TestOperatorCommands::rangeBoxIgnoresIndexesOutsideTheList() {
    // A cleared selection is no choice; no range command exists for it.
    for (const int index : {-1, 7}) {
        Rig rig;
        rig.state.PendingRequest = StateSetUpperLimit;
        rig.state.OutputRangeIndex = 2;
        rig.session.chooseOutputRange(index);
        QCOMPARE(rig.state.PendingRequest, int(StateSetUpperLimit));
        QCOMPARE(rig.state.OutputRangeIndex, 2);
    }
}

void TestOperatorCommands::numbersThatAreNoRequestServeNone() {
    // The slot is written with a Request only; read back, a number is a request's only where the
    // table has a row for it, and each row's state leads back to its own request.
    for (const int number : {0, 1, 100, 101, 199, 203, 251, 302, -1})
        QVERIFY2(!requestAt(number), qPrintable(QString::number(number)));
    for (const RequestRow& row : kRequests)
        QVERIFY2(requestAt(row.state) == row.request, qPrintable(QString::number(row.state)));
}

void TestOperatorCommands::linkButtonsDoNothingWithTheAdapterClosed_data() {
    QTest::addColumn<bool>("power");
    QTest::addColumn<int>("linkActive");
    QTest::newRow("Connect") << false << 0;
    QTest::newRow("Disconnect") << false << 1;
    QTest::newRow("Power on") << true << 0;
    QTest::newRow("Power off") << true << 1;
}

void TestOperatorCommands::linkButtonsDoNothingWithTheAdapterClosed() {
    QFETCH(bool, power);
    QFETCH(int, linkActive);
    Rig rig;
    rig.state.LinkActive = linkActive;
    rig.state.PollState = StateReadStatus;
    rig.state.PendingRequest = StateSetLowerLimit;

    power ? rig.session.togglePower() : rig.session.toggleConnect();

    QCOMPARE(rig.state.LinkActive, linkActive);
    QCOMPARE(rig.state.PollState, int(StateReadStatus));
    QCOMPARE(rig.state.PendingRequest, int(StateSetLowerLimit));
    QVERIFY(rig.controls.calls.empty());
    QVERIFY(rig.adapter.log.empty());
    QCOMPARE(rig.timer.restarts, 0); // nothing changed, so the tick goes on as it was
}

void TestOperatorCommands::linkButtons_data() {
    QTest::addColumn<bool>("power");
    QTest::addColumn<int>("linkActive");
    QTest::addColumn<bool>("rts");
    QTest::addColumn<bool>("starts"); // a link started; otherwise the one running stopped

    // Every click sends the state machine back to idle and drops an unserved request.
    QTest::newRow("Connect") << false << 0 << true << true;
    QTest::newRow("Disconnect") << false << 1 << false << false;
    QTest::newRow("Power on") << true << 0 << true << true;
    QTest::newRow("Power off") << true << 1 << false << false;
}

void TestOperatorCommands::linkButtons() {
    QFETCH(bool, power);
    QFETCH(int, linkActive);
    QFETCH(bool, rts);
    QFETCH(bool, starts);

    Rig rig;
    rig.openAdapter();
    rig.state.LinkActive = linkActive;
    rig.state.PollState = StateReadStatus;
    rig.state.PendingRequest = StateSetLowerLimit;
    rig.link.PowerOnMode = linkActive != 0;

    power ? rig.session.togglePower() : rig.session.toggleConnect();

    QCOMPARE(rig.state.LinkActive, 1 - linkActive);
    QCOMPARE(rig.adapter.rts, rts);
    QCOMPARE(rig.adapter.log, std::vector<std::string>{rts ? "rts on" : "rts off"});
    QCOMPARE(rig.state.PollState, int(StateIdle));
    QCOMPARE(rig.state.PendingRequest, 0);
    // The idle step comes at once, not when the tick under way would have come.
    QCOMPARE(rig.timer.restarts, 1);
    // What the window makes of a start and a stop is the readout test's.
    const auto button = power ? LinkButton::Power : LinkButton::Connect;
    const auto stop = power ? LinkStop::PowerButton : LinkStop::ConnectButton;
    QCOMPARE(rig.events.starts, starts ? std::vector{button} : std::vector<LinkButton>{});
    QCOMPARE(rig.events.stops, starts ? std::vector<LinkStop>{} : std::vector{stop});
    // The power-on mode belongs to the power button alone.
    const bool powerMode = power ? rts : linkActive != 0;
    QCOMPARE(rig.control.PowerOnMode(), powerMode);
}

void TestOperatorCommands::connectThenPowerStopsTheLinkAndKeepsDisconnect() {
    Rig rig;
    rig.openAdapter();
    rig.session.toggleConnect();
    rig.session.togglePower();

    QCOMPARE(rig.state.LinkActive, 0);
    QVERIFY(!rig.adapter.rts);
    // The power button stopped the Connect link (what the buttons then read: the readout test).
    QCOMPARE(rig.events.starts, std::vector{LinkButton::Connect});
    QCOMPARE(rig.events.stops, std::vector{LinkStop::PowerButton});
    QVERIFY(!rig.control.PowerOnMode());

    // Button10 still reads "Disconnect" but the link is off, so its click starts one.
    rig.session.toggleConnect();
    QCOMPARE(rig.state.LinkActive, 1);
    QVERIFY(rig.adapter.rts);
    QCOMPARE(rig.events.starts, (std::vector{LinkButton::Connect, LinkButton::Connect}));
    QCOMPARE(rig.events.stops, std::vector{LinkStop::PowerButton});
}

void TestOperatorCommands::powerThenConnectKeepsPowerOffAndThePowerMode() {
    Rig rig;
    rig.openAdapter();
    rig.session.togglePower();
    rig.session.toggleConnect();

    QCOMPARE(rig.state.LinkActive, 0);
    QVERIFY(!rig.adapter.rts);
    QCOMPARE(rig.events.starts, std::vector{LinkButton::Power});
    QCOMPARE(rig.events.stops, std::vector{LinkStop::ConnectButton});
    // Stopping the link leaves the power-on mode alone; only starting one decides it.
    QVERIFY(rig.control.PowerOnMode());
}

// Power on, stopped with Button10, started again with Button10: a Connect link, so a short
// reply resets it instead of being taken for an answer.
void TestOperatorCommands::connectAfterAPowerLinkEndsOnAShortReply() {
    Rig rig;
    rig.openAdapter();
    rig.session.togglePower();
    rig.session.toggleConnect();
    rig.session.toggleConnect();
    QCOMPARE(rig.state.LinkActive, 1);
    QCOMPARE(rig.events.starts, (std::vector{LinkButton::Power, LinkButton::Connect}));
    QVERIFY(!rig.control.PowerOnMode());

    rig.adapter.replies["z"] = "0012";
    rig.state.PollState = StateReadValues;
    rig.tick();
    QCOMPARE(rig.state.LinkActive, 0);
    QVERIFY(!rig.adapter.rts);
    QCOMPARE(rig.events.stops, (std::vector{LinkStop::ConnectButton, LinkStop::ShortReply}));
}

// The window shows well before Timer1's first tick: a link button clicked in between cannot know
// yet whether there is an adapter. It is kept and served right after that tick's adapter check,
// every click its own toggle, in order; without an adapter it does nothing, as any click then.
void TestOperatorCommands::linkClicksBeforeTheFirstTick_data() {
    QTest::addColumn<QString>("clicks"); // c: Connect, p: Power
    QTest::addColumn<bool>("adapter");
    QTest::addColumn<int>("linkActive");
    QTest::addColumn<bool>("rts");
    QTest::addColumn<int>("pollState"); // after the first tick

    QTest::newRow("Connect") << "c" << true << 1 << true << int(StateIdentify);
    QTest::newRow("Power on") << "p" << true << 1 << true << int(StateIdentify);
    QTest::newRow("Connect twice: started, stopped")
        << "cc" << true << 0 << false << int(StateIdle);
    QTest::newRow("Connect, Power: started, stopped")
        << "cp" << true << 0 << false << int(StateIdle);
    QTest::newRow("Connect without an adapter") << "c" << false << 0 << false << int(StateIdle);
}

void TestOperatorCommands::linkClicksBeforeTheFirstTick() {
    QFETCH(QString, clicks);
    QFETCH(bool, adapter);
    QFETCH(int, linkActive);
    QFETCH(bool, rts);
    QFETCH(int, pollState);

    Rig rig;
    rig.adapter.devices = adapter ? 1 : 0;
    for (const QChar c : clicks)
        c == QLatin1Char('p') ? rig.session.togglePower() : rig.session.toggleConnect();
    QCOMPARE(rig.state.LinkActive, 0); // nothing yet: no adapter has been looked at
    QCOMPARE(rig.adapter.rts, false);
    QCOMPARE(rig.timer.restarts, 0); // served in the first tick, whose step follows them

    rig.tick();
    QCOMPARE(rig.state.LinkActive, linkActive);
    QCOMPARE(rig.adapter.rts, rts);
    QCOMPARE(rig.state.PollState, pollState);
    QCOMPARE(rig.link.PowerOnMode, clicks == QStringLiteral("p"));
}

QTEST_MAIN(TestOperatorCommands)
#include "test_operator_commands.moc"
