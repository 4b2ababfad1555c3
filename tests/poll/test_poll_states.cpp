// The state machine: which commands each tick sends, in which order, at which timer interval, and
// where a request, a short reply or an unknown state leaves it.

#include "poll_rig.h"

#include <QTest>

using namespace rozovuv;
using namespace rozovuv::test;

// Some tests write states and requests as plain numbers: 0 is idle, 100 the values read, 101 the
// status read, 200 and 201 the lower and upper limit, 250 the output range. Qt Test runs a slot
// ending in _data first, then the slot of the same name once for each row.
class PollStatesTest : public QObject {
    Q_OBJECT

private slots:
    void connectThenIdentifyThenPoll();
    void timerAroundSteps_data();
    void timerAroundSteps();
    void requestServedAfterStatusRead_data();
    void requestServedAfterStatusRead();
    void requestWithoutLinkIsDropped();
    void laterRequestReplacesEarlier();
    void rangeChangeReidentifies();
    void rangeIndexOutsideTheListSendsNothing_data();
    void rangeIndexOutsideTheListSendsNothing();
    void restartShortReply_data();
    void restartShortReply();
    void startCalibrationNeverFails();
    void unknownStateDropsTheLink_data();
    void unknownStateDropsTheLink();
    void silentSensorTimeouts_data();
    void silentSensorTimeouts();
};

void PollStatesTest::connectThenIdentifyThenPoll() {
    PollRig r;
    r.tick(); // opens the adapter; idle without a link
    r.connect();
    r.forget();

    // The first tick after connecting sends nothing. It only sets the idle interval and moves on
    // to the identification.
    r.tick();
    QCOMPARE(r.takeWritten(), QByteArray());
    QCOMPARE(r.intervals(), QList<int>{kIdleIntervalMs});
    QCOMPARE(r.state.PollState, int(StateIdentify));

    r.forget();
    r.tick();
    QCOMPARE(r.takeWritten(), QByteArray("A0,A1,A2,A4"));
    // The timer is slowed before the first command and set to the polling rate only after the last
    // one, so both values are recorded, in this order.
    QCOMPARE(r.intervals(), (QList<int>{kIdentifyIntervalMs, kPollIntervalMs}));
    // Identification also sets the time-outs for polling; until then those from the opening of the
    // adapter apply.
    QCOMPARE(r.adapter.readTimeoutMs, kPollTimeoutMs);
    QCOMPARE(r.adapter.writeTimeoutMs, kPollTimeoutMs);
    QCOMPARE(r.events.identifications.size(), std::size_t{1});
    QCOMPARE(r.events.identifications.back().line, kFullIdentLine);
    QCOMPARE(r.engine.StatusText(), kFullIdentLine);
    QCOMPARE(r.events.identifications.back().range.index, std::optional<int>{3});
    QCOMPARE(r.state.PollState, int(StateReadValues));

    r.forget();
    // takeWritten() joins the commands with commas and empties the record, so each comparison sees
    // one tick: values on even turns, status on odd ones.
    for (int i = 0; i < 6; ++i) {
        r.tick();
        QCOMPARE(r.takeWritten(), QByteArray(i % 2 == 0 ? "z" : "G11,G12,i"));
    }
    // Polling leaves the interval alone; it still has the value the identification gave it.
    QVERIFY(r.intervals().isEmpty());
    QCOMPARE(r.timer.interval, kPollIntervalMs);
    QVERIFY(r.timer.enabled);
    QCOMPARE(r.state.LinkActive, 1);
    QVERIFY(r.adapter.rts);
}

// What each kind of tick sends and how it leaves Timer1: off for the step, on again however the
// step ended, untouched when the adapter check ends the tick or the log is being captured. A step
// stops at its first short reply.
void PollStatesTest::timerAroundSteps_data() {
    QTest::addColumn<int>("pollState");
    QTest::addColumn<QByteArray>("silenced"); // a command that gets no reply
    QTest::addColumn<bool>("noAdapter");
    QTest::addColumn<bool>("logMode");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QList<bool>>("enables");
    QTest::addColumn<QList<int>>("intervals");

    using B = QList<bool>;
    using I = QList<int>;
    // Serves two columns: as silenced it means that all commands are answered, as written that
    // nothing goes out.
    const QByteArray none;
    QTest::newRow("idle") << int(StateIdle) << none << false << false << none << B{false, true}
                          << I{2000};
    QTest::newRow("identify") << int(StateIdentify) << none << false << false
                              << QByteArray("A0,A1,A2,A4") << B{false, true} << I{1000, 100};
    // The second interval is missing here because the polling rate is set only when the
    // identification completes. The timer is switched on again all the same.
    QTest::newRow("identify abandoned at A1")
        << int(StateIdentify) << QByteArray("A1") << false << false << QByteArray("A0,A1")
        << B{false, true} << I{1000};
    QTest::newRow("identify abandoned at A2")
        << int(StateIdentify) << QByteArray("A2") << false << false << QByteArray("A0,A1,A2")
        << B{false, true} << I{1000};
    QTest::newRow("read values abandoned") << int(StateReadValues) << QByteArray("z") << false
                                           << false << QByteArray("z") << B{false, true} << I{};
    QTest::newRow("status abandoned at G11") << int(StateReadStatus) << QByteArray("G11") << false
                                             << false << QByteArray("G11") << B{false, true} << I{};
    QTest::newRow("status abandoned at G12")
        << int(StateReadStatus) << QByteArray("G12") << false << false << QByteArray("G11,G12")
        << B{false, true} << I{};
    QTest::newRow("status abandoned at i")
        << int(StateReadStatus) << QByteArray("i") << false << false << QByteArray("G11,G12,i")
        << B{false, true} << I{};
    // Only PollState holds the request in this row; the command is chosen from the state, not from
    // PendingRequest.
    QTest::newRow("request") << int(StateSetLowerLimit) << none << false << false
                             << QByteArray("r1") << B{false, true} << I{};
    QTest::newRow("unknown state") << 7 << none << false << false << none << B{false, true} << I{};
    // The empty lists mean that Timer1 was not touched at all, unlike the idle row, where it is
    // switched off and on without any command.
    QTest::newRow("no adapter") << int(StateReadValues) << none << true << false << none << B{}
                                << I{};
    QTest::newRow("log capture") << int(StateReadValues) << none << false << true << none << B{}
                                 << I{};
}

void PollStatesTest::timerAroundSteps() {
    QFETCH(int, pollState);
    QFETCH(QByteArray, silenced);
    QFETCH(bool, noAdapter);
    QFETCH(bool, logMode);
    QFETCH(QByteArray, written);
    QFETCH(QList<bool>, enables);
    QFETCH(QList<int>, intervals);

    PollRig r;
    // Each row starts from a live link, so a LinkActive of 0 at the end comes from the tick under
    // test.
    r.runToPolling();
    if (!silenced.isEmpty())
        r.adapter.replies.erase(bytes(silenced));
    if (noAdapter)
        r.adapter.devices = 0;
    r.state.CalibrationLog = logMode ? 1 : 0;
    r.state.PollState = pollState;
    // Has to come after the set-up, or the commands and timer changes of runToPolling() would be
    // counted too.
    r.forget();

    r.tick();
    QCOMPARE(r.takeWritten(), written);
    QCOMPARE(r.enables(), enables);
    QCOMPARE(r.intervals(), intervals);
    // A silent command or the unknown state 7 drops the link. A missing adapter does not, and
    // neither does a running log.
    QCOMPARE(r.state.LinkActive, silenced.isEmpty() && pollState != 7 ? 1 : 0);
}

// A request made while values are read goes out right after the next status read, and polling
// resumes where that command leads.
void PollStatesTest::requestServedAfterStatusRead_data() {
    QTest::addColumn<int>("request");
    QTest::addColumn<QByteArray>("command");
    // What the tick after the command sends: "z" where polling resumes, the four identification
    // commands where the sensor has to be read afresh.
    QTest::addColumn<QByteArray>("then");

    const QByteArray identify = "A0,A1,A2,A4";
    QTest::newRow("set lower limit")
        << int(StateSetLowerLimit) << QByteArray("r1") << QByteArray("z");
    QTest::newRow("set upper limit")
        << int(StateSetUpperLimit) << QByteArray("r2") << QByteArray("z");
    QTest::newRow("reset limits") << int(StateResetLimits) << QByteArray("s11100")
                                  << QByteArray("z");
    // The digit is the list index plus one, so "b1" belongs to index 0, just as index 5 gives "b6"
    // in rangeChangeReidentifies().
    QTest::newRow("set output range") << int(StateSetOutputRange) << QByteArray("b1") << identify;
    QTest::newRow("restart") << int(StateRestart) << QByteArray("k") << identify;
    QTest::newRow("clear limits and shift")
        << int(StateClearLimitsAndShift) << QByteArray("s11101") << QByteArray("z");
    QTest::newRow("factory defaults")
        << int(StateFactoryDefaults) << QByteArray("s11102") << QByteArray("z");
    // Nothing follows, because the engine is then capturing the log and does not poll.
    QTest::newRow("start calibration")
        << int(StateStartCalibration) << QByteArray("s11103") << QByteArray();
    QTest::newRow("set zero point")
        << int(StateSetZeroPoint) << QByteArray("s11104") << QByteArray("z");
}

void PollStatesTest::requestServedAfterStatusRead() {
    QFETCH(int, request);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, then);

    PollRig r;
    r.runToPolling();
    r.state.PendingRequest = request;

    // A waiting request does not displace the read that is due: values and status go out first.
    r.tick();
    QCOMPARE(r.takeWritten(), QByteArray("z"));
    QCOMPARE(r.state.PendingRequest, request);
    r.tick();
    QCOMPARE(r.takeWritten(), QByteArray("G11,G12,i"));
    // The status read hands over by making the request the next state. PendingRequest is cleared
    // only on the tick that sends the command.
    QCOMPARE(r.state.PollState, request);
    QCOMPARE(r.state.PendingRequest, request); // still waiting to be served
    r.tick();
    QCOMPARE(r.takeWritten(), command);
    QCOMPARE(r.state.PendingRequest, 0);
    QCOMPARE(r.state.LinkActive, 1);
    r.tick();
    QCOMPARE(r.takeWritten(), then);
}

void PollStatesTest::requestWithoutLinkIsDropped() {
    PollRig r;
    r.tick(); // adapter open, no link
    // With no link the idle tick clears the request, so it cannot be carried over into a later
    // connection.
    r.state.PendingRequest = 200;
    r.tick();
    QCOMPARE(r.state.PendingRequest, 0);
    QCOMPARE(r.state.PollState, int(StateIdle));

    r.connect();
    // Eight ticks cover idle, identification and three full rounds of values and status. A request
    // that had survived would have gone out after the first round.
    for (int i = 0; i < 8; ++i)
        r.tick();
    // Without this check the loop below would also pass if nothing had been sent at all.
    QVERIFY(!r.adapter.written.empty());
    for (const auto& c : r.adapter.written)
        QVERIFY2(c != "r1", "a request made without a link was served later");
}

void PollStatesTest::laterRequestReplacesEarlier() {
    PollRig r;
    r.runToPolling();
    r.state.PendingRequest = 200;
    r.tick(); // "z"
    // There is a single place for a waiting request, and it is read at the end of the status step.
    // Writing 201 before that step overwrites 200, so "r1" never goes out.
    r.state.PendingRequest = 201;
    r.tick(); // status
    r.tick();
    QCOMPARE(r.takeWritten(), QByteArray("z,G11,G12,i,r2"));
    // One more full round shows that the earlier request was not kept for later.
    r.tick();
    r.tick();
    QCOMPARE(r.takeWritten(), QByteArray("z,G11,G12,i"));
}

void PollStatesTest::rangeChangeReidentifies() {
    PollRig r;
    // Stops just short of the identification, so that the next tick performs it and its report can
    // be checked.
    r.runToIdentify();
    r.tick();
    QCOMPARE(r.events.identifications.back().range.index, std::optional<int>{3});
    r.forget();
    // The index has to be in place before the command tick, where 5 becomes "b6".
    r.state.OutputRangeIndex = 5;
    r.state.PendingRequest = 250;
    r.tick();
    r.tick();
    r.takeWritten();
    r.tick();
    QCOMPARE(r.takeWritten(), QByteArray("b6"));
    QCOMPARE(r.state.PollState, int(StateIdentify));

    // Changed only after "b6" has gone out, as with a real sensor. The leading 6 is the range
    // code, which becomes index 5.
    r.adapter.replies["A2"] = "6A0500-123456\r\n"; // what the sensor now reports
    r.tick();
    QCOMPARE(r.takeWritten(), QByteArray("A0,A1,A2,A4"));
    QCOMPARE(r.events.identifications.size(), std::size_t{1});
    QCOMPARE(r.events.identifications.back().range.index, std::optional<int>{5});
    QCOMPARE(r.state.PendingRequest, 0);
    QCOMPARE(r.state.PollState, int(StateReadValues));
}

// The range box can have no selection (after a code the list does not know): no "b" with a digit
// the sensor does not know goes out, and polling simply resumes.
void PollStatesTest::rangeIndexOutsideTheListSendsNothing_data() {
    QTest::addColumn<int>("index");
    // By the index plus one rule these rows would give "b0" and "b8".
    QTest::newRow("no selection") << -1;
    QTest::newRow("past the last range") << 7;
}

void PollStatesTest::rangeIndexOutsideTheListSendsNothing() {
    QFETCH(int, index);

    PollRig r;
    r.runToPolling();
    r.state.OutputRangeIndex = index;
    r.state.PollState = StateSetOutputRange;
    r.state.PendingRequest = StateSetOutputRange;
    r.tick();
    QCOMPARE(r.takeWritten(), QByteArray());
    // The request counts as served although nothing was sent. Left in place, it would come back
    // after each status read.
    QCOMPARE(r.state.PendingRequest, 0);
    QCOMPARE(r.state.LinkActive, 1);
    // The range has not changed, so polling goes on with the values and not with a new
    // identification.
    r.tick();
    QCOMPARE(r.takeWritten(), QByteArray("z"));
}

void PollStatesTest::restartShortReply_data() {
    QTest::addColumn<int>("replyLength");
    QTest::addColumn<bool>("powerMode");
    QTest::addColumn<bool>("reset");

    // The restart reply is whole at 40 bytes, and one byte less already counts as short.
    QTest::newRow("40 bytes") << 40 << false << false;
    QTest::newRow("39 bytes") << 39 << false << true;
    QTest::newRow("silent") << 0 << false << true;
    // In power-on mode a short or missing reply is accepted, and the engine goes on to identify as
    // if the reply had been whole.
    QTest::newRow("39 bytes in power mode") << 39 << true << false;
    QTest::newRow("silent in power mode") << 0 << true << false;
}

void PollStatesTest::restartShortReply() {
    QFETCH(int, replyLength);
    QFETCH(bool, powerMode);
    QFETCH(bool, reset);

    PollRig r;
    r.runToPolling();
    r.setPowerMode(powerMode);
    // Only the length matters here, so dots will do; a length of 0 stands for a silent sensor.
    r.adapter.replies["k"] = std::string(static_cast<std::size_t>(replyLength), '.');
    // State and request are set together, as the status read would have left them, which saves the
    // test two ticks.
    r.state.PollState = StateRestart;
    r.state.PendingRequest = StateRestart;
    r.tick();
    QCOMPARE(r.takeWritten(), QByteArray("k"));
    QCOMPARE(r.state.PendingRequest, 0);
    QCOMPARE(r.state.PollState, reset ? int(StateIdle) : int(StateIdentify));
    QCOMPARE(r.state.LinkActive, reset ? 0 : 1);
    QCOMPARE(r.adapter.rts, !reset);
    QCOMPARE(r.events.stops,
             reset ? std::vector<LinkStop>{LinkStop::ShortReply} : std::vector<LinkStop>{});
}

void PollStatesTest::startCalibrationNeverFails() {
    PollRig r;
    r.runToPolling();
    r.adapter.replies.erase("s11103"); // the sensor answers with its log, not a reply
    r.state.PollState = StateStartCalibration;
    r.state.PendingRequest = StateStartCalibration;
    r.tick();
    QCOMPARE(r.takeWritten(), QByteArray("s11103"));
    QCOMPARE(r.state.CalibrationLog, 1);
    QCOMPARE(r.state.LinkActive, 1);
    QCOMPARE(r.state.PendingRequest, 0);
    // The state already names the values read, but while CalibrationLog is 1 the capture comes
    // first and "z" is held back.
    QCOMPARE(r.state.PollState, int(StateReadValues));

    const QByteArray step = "step 1\r";
    // These bytes arrive without a command before them. The carriage return in the text comes out
    // followed by a line feed.
    r.adapter.queue.assign(step.begin(), step.end());
    r.tick();
    QCOMPARE(r.takeWritten(), QByteArray()); // no polling while the log runs
    QCOMPARE(r.events.logText, std::string("step 1\r\n"));
    QCOMPARE(r.state.CalibrationLog, 1);

    // A single 'A' ends the capture. The tick that reads it still sends nothing, and polling
    // starts on the one after.
    r.adapter.queue = {'A'};
    r.tick();
    QCOMPARE(r.takeWritten(), QByteArray());
    QCOMPARE(r.state.CalibrationLog, 0);
    r.tick();
    QCOMPARE(r.takeWritten(), QByteArray("z"));
}

void PollStatesTest::unknownStateDropsTheLink_data() {
    QTest::addColumn<int>("pollState");
    // The numbers probe the gaps: 150 lies between the status read, 101, and the first request,
    // 200, while 203 lies among the requests.
    QTest::newRow("between read status and the first request") << 150;
    QTest::newRow("request number with no command") << 203;
    QTest::newRow("negative") << -1;
    QTest::newRow("large") << 100000;
}

void PollStatesTest::unknownStateDropsTheLink() {
    QFETCH(int, pollState);

    PollRig r;
    r.runToPolling();
    r.tick();
    r.tick(); // the readout now holds values
    // Clears the reports of the two reads, so that the stop and the idle count below belong to the
    // unknown state alone.
    r.forget();
    r.state.PollState = pollState;
    r.state.PendingRequest = pollState;
    r.tick();
    QCOMPARE(r.takeWritten(), QByteArray());
    QCOMPARE(r.state.PollState, int(StateIdle));
    QCOMPARE(r.state.PendingRequest, 0);
    QCOMPARE(r.state.LinkActive, 0);
    QVERIFY(!r.adapter.rts);
    QCOMPARE(r.events.stops, std::vector<LinkStop>{LinkStop::UnknownState});
    // Unlike a short reply, this leaves the readout to the idle step that follows.
    QCOMPARE(r.events.idles, 0);

    // The drop left the engine idle, and this tick runs the idle step, which reports once and
    // sends nothing.
    r.tick();
    QCOMPARE(r.takeWritten(), QByteArray());
    QCOMPARE(r.events.idles, 1);
    QCOMPARE(r.state.PollState, int(StateIdle));
}

// Outside the power-on mode the first short reply ends the step; inside it every exchange of the
// step waits its full read time-out. Counted from the waits the adapter was asked for.
void PollStatesTest::silentSensorTimeouts_data() {
    QTest::addColumn<int>("pollState");
    QTest::addColumn<bool>("powerMode");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QList<quint32>>("waits");
    QTest::addColumn<int>("nextState");

    using W = QList<quint32>;
    // Three silent commands cost 3000 ms in this mode, against 1000 ms in the next row, where the
    // step gives up after "G11".
    QTest::newRow("status, power mode")
        << int(StateReadStatus) << true << QByteArray("G11,G12,i") << W{1000, 1000, 1000} << 100;
    QTest::newRow("status") << int(StateReadStatus) << false << QByteArray("G11") << W{1000} << 0;
    QTest::newRow("values, power mode")
        << int(StateReadValues) << true << QByteArray("z") << W{1000} << 101;
    // Four waits of 1500 ms make 6000 ms. The engine still goes on to the values read, although no
    // reply came.
    QTest::newRow("identify, power mode") << int(StateIdentify) << true << QByteArray("A0,A1,A2,A4")
                                          << W{1500, 1500, 1500, 1500} << 100;
    QTest::newRow("identify") << int(StateIdentify) << false << QByteArray("A0") << W{1500} << 0;
}

void PollStatesTest::silentSensorTimeouts() {
    QFETCH(int, pollState);
    QFETCH(bool, powerMode);
    QFETCH(QByteArray, written);
    QFETCH(QList<quint32>, waits);
    QFETCH(int, nextState);

    PollRig r;
    // The way here decides the time-outs. Before the identification each wait is 1500 ms;
    // runToPolling() has been through it, and each wait is 1000 ms.
    if (pollState == StateIdentify)
        r.runToIdentify(); // time-outs still those of the opening
    else
        r.runToPolling();
    r.setPowerMode(powerMode);
    // With no replies left every command meets silence, so the number of waits equals the number
    // of commands sent.
    r.adapter.replies.clear();
    r.state.PollState = pollState;
    r.forget();
    r.tick();
    QCOMPARE(r.takeWritten(), written);
    QCOMPARE(r.waited(), waits);
    QCOMPARE(r.state.PollState, nextState);
}

QTEST_GUILESS_MAIN(PollStatesTest)
#include "test_poll_states.moc"
