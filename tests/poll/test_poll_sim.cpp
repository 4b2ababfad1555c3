// The whole poll engine against the in-process virtual sensor on a simulated clock: each tick
// comes one timer interval after the last, read time-outs pass without waiting, and what the
// engine reports is checked against what the sensor model holds.

#include "link/clock.h"
#include "recording_events.h"
#include "session_rig.h"
#include "sim/sensor_model.h"
#include "sim/sim_adapter.h"

#include <QByteArray>
#include <QTest>
#include <cstdio>
#include <set>
#include <string>

using namespace rozovuv;
using namespace rozovuv::sim;
using rozovuv::test::RecordingControls;
using rozovuv::test::RecordingTimer;

namespace {

// Pads with zeros to at least six characters, so 500 becomes "000500". A minus sign counts towards
// the width and a longer number keeps its digits.
std::string sixDigits(long value) {
    char text[16];
    std::snprintf(text, sizeof text, "%06ld", value);
    return text;
}

// The order of the members matters, because C++ initialises them as declared: the model needs the
// clock, the adapter needs both, and the references at the end point into the session. Moving a
// member up could bind it to something not yet built.
struct SimRig {
    SimulatedClock clock;
    SensorModel model{clock};
    RecordingControls controls;
    RecordingTimer timer;
    FormView view{controls};
    test::RecordingEvents events{view};
    std::unique_ptr<SimAdapter> owned = std::make_unique<SimAdapter>(model, clock);
    // Bound before the pointer is moved into the session. The move hands over ownership but leaves
    // the object where it is, so this reference stays good while owned itself ends up empty.
    SimAdapter& adapter = *owned;
    Session session{std::move(owned), events, test::withTimer(timer)};
    SensorLink& link = session.link();
    PollEngine& engine = session.engine();
    PollFields& state = PollControlTestAccess::fields(session.control());

    // tick() advances the clock by this interval, so it has to be set before the first tick.
    SimRig() { timer.interval = kStartIntervalMs; }

    // One tick of Timer1, one interval after the previous one.
    void tick() {
        // Time moves before the engine runs, by the interval in force since the previous tick. An
        // interval the engine sets during this tick therefore counts from the next one.
        clock.advance(timer.interval);
        engine.Timer1Timer();
    }

    // The first tick opens the adapter, then the operator connects.
    void connect() {
        tick();
        link.PowerOn();
        state.LinkActive = 1;
        state.PollState = StateIdle;
    }

    // Polling, after the identification.
    void runToPolling() {
        connect();
        // Two ticks are enough from idle, one to leave it and one to identify. The limit keeps an
        // engine that never gets there from hanging the test.
        for (int i = 0; i < 3 && state.PollState != StateReadValues; ++i)
            tick();
        QCOMPARE(state.PollState, int(StateReadValues));
    }

    // The operator's request, then ticks until it has been served.
    bool serve(int request) {
        // PendingRequest goes back to 0 on the tick that sends the command. Starting from a values
        // read that is the third tick: values, status, command. Five leaves room for an
        // identification first.
        state.PendingRequest = request;
        for (int i = 0; i < 5; ++i) {
            tick();
            if (state.PendingRequest == 0)
                return true;
        }
        return false;
    }

    // Ticks until a status read has shown the sensor's current readings.
    void pollOnce() {
        // Needs a live link, since the loop waits for polling to come round to the values read.
        // Starting there makes both the values and the status newer than any change the test has
        // just made to the model.
        while (state.PollState != StateReadValues)
            tick();
        tick();
        tick();
    }

    std::string expectedIdentLine() {
        return model.ident1() + "  -  " + model.ident2() + "  -  " + model.ident3() +
               "  -  SN:  " + model.serial();
    }
};

} // namespace

namespace QTest {
// Lets a failed QCOMPARE print both strings. The specialisation has to stand before the first
// comparison of std::string values, or the general template would already be in use.
template <> inline char* toString(const std::string& s) {
    return QTest::toString(QByteArray::fromStdString(s));
}
} // namespace QTest

class PollSimTest : public QObject {
    Q_OBJECT

private slots:
    void readoutFollowsTheSensor();
    void requestsReachTheSensor();
    void calibrationLogArrivesWhole();
    void shortRepliesEndTheLink_data();
    void shortRepliesEndTheLink();
};

void PollSimTest::readoutFollowsTheSensor() {
    SimRig r;
    r.connect();
    int identified = 0, valueReads = 0, statusReads = 0;
    std::set<long> deviceValues;
    std::set<long> inputStates;
    for (int i = 0; i < 400; ++i) {
        // The tick moves PollState on, so the state before it tells which step ran and which
        // events to expect.
        const int before = r.state.PollState;
        // Emptying the record first makes each size check below count the reports of this tick
        // alone.
        r.events.forget();
        r.tick();
        const Readings now = r.model.readings();
        if (before == StateIdentify) {
            ++identified;
            QCOMPARE(r.events.identifications.size(), std::size_t{1});
            const Identification& id = r.events.identifications.back();
            QCOMPARE(id.line, r.expectedIdentLine());
            // The sensor counts its ranges from 1 and the list from 0, so code 1 is index 0.
            QCOMPARE(id.range.index, std::optional<int>{r.model.rangeCode() - 1});
            QCOMPARE(r.adapter.readTimeoutMs(), kPollTimeoutMs);
        } else if (before == StateReadValues) {
            ++valueReads;
            deviceValues.insert(now.deviceValue);
            QCOMPARE(r.events.values.size(), std::size_t{1});
            const ValuesReading& v = r.events.values.back();
            QVERIFY(v.whole);
            QCOMPARE(v.device, sixDigits(now.deviceValue));
            QCOMPARE(v.deviceValue, now.deviceValue);
            QCOMPARE(v.position, sixDigits(now.positionValue));
            QCOMPARE(v.output, sixDigits(now.outputValue));
            // The flags are the error bits as a decimal number followed by the tolerance digit: no
            // errors and in tolerance gives "01", error bits 2 and out of tolerance gives "20".
            QCOMPARE(v.flags, std::to_string(now.errorBits) + (now.inTolerance ? "1" : "0"));
        } else if (before == StateReadStatus) {
            ++statusReads;
            inputStates.insert(now.inputBits);
            QCOMPARE(r.events.inputs.size(), std::size_t{1});
            QCOMPARE(r.events.inputs.back().input1, (now.inputBits & 0x10) != 0);
            QCOMPARE(r.events.inputs.back().input2, (now.inputBits & 0x20) != 0);
            QCOMPARE(r.events.errors.size(), std::size_t{1});
            const ErrorsReading& e = r.events.errors.back();
            // Each error has its own bit, so they can be reported together: 5 means a lower
            // underrun and a hardware error.
            QCOMPARE(e.lowerUnderrun, (now.errorBits & 1) != 0);
            QCOMPARE(e.upperExceeded, (now.errorBits & 2) != 0);
            QCOMPARE(e.hardwareError, (now.errorBits & 4) != 0);
            QCOMPARE(e.any(), now.errorBits != 0);
            QCOMPARE(r.events.supplies.size(), std::size_t{1});
            // 24.0 V to a tenth, as the window shows it.
            QCOMPARE(qRound(r.events.supplies.back().volts * 10), 240);
        }
        QVERIFY(r.timer.enabled);
    }
    // Of the 400 ticks one is idle and one identifies. The other 398 alternate, 199 values reads
    // and 199 status reads. The two counts match only because 398 is even; an odd number of ticks
    // would leave one values read more.
    QCOMPARE(identified, 1);
    QVERIFY(valueReads > 150);
    QCOMPARE(statusReads, valueReads);
    QCOMPARE(r.state.LinkActive, 1);
    // The readout really moved: the device value sweeps, the inputs blink.
    QVERIFY(deviceValues.size() > 40);
    QVERIFY(inputStates.size() >= 3);
}

void PollSimTest::requestsReachTheSensor() {
    SimRig r;
    r.runToPolling();

    // The limit commands carry no number: the sensor stores its present device value. Holding that
    // value before the request gives the test a known limit to compare with.
    r.model.holdDeviceValue(1000);
    QVERIFY(r.serve(StateSetLowerLimit));
    QCOMPARE(r.model.lowerLimit(), 1000L);
    r.model.holdDeviceValue(3000);
    QVERIFY(r.serve(StateSetUpperLimit));
    QCOMPARE(r.model.upperLimit(), 3000L);

    r.model.holdDeviceValue(500); // under the lower limit
    r.pollOnce();
    QVERIFY(r.events.errors.back().lowerUnderrun);
    QVERIFY(!r.events.errors.back().upperExceeded);
    QVERIFY(r.events.errors.back().any());
    QCOMPARE(r.events.values.back().device, std::string("000500"));
    QCOMPARE(r.events.values.back().deviceValue, 500L);

    // The device value is still held at 500, so the underrun can only go away because the limit
    // did.
    QVERIFY(r.serve(StateResetLimits));
    r.pollOnce();
    QVERIFY(!r.events.errors.back().lowerUnderrun);
    QVERIFY(!r.events.errors.back().any());

    r.state.OutputRangeIndex = 0;
    QVERIFY(r.serve(StateSetOutputRange));
    QCOMPARE(r.model.rangeCode(), 1);
    // serve() returns on the very tick that sent the command, so the new identification has not
    // run yet and the next tick must bring it.
    QCOMPARE(r.state.PollState, int(StateIdentify));
    r.events.forget();
    r.tick();
    QCOMPARE(r.events.identifications.size(), std::size_t{1});
    QCOMPARE(r.events.identifications.back().range.index, std::optional<int>{0});
    QCOMPARE(r.events.identifications.back().line, r.expectedIdentLine());

    r.model.holdDeviceValue(1234);
    QVERIFY(r.serve(StateSetZeroPoint));
    QCOMPARE(r.model.zeroPoint(), 1234L);
    // With the device value still held at the new zero point, 1234, the position has to read zero.
    r.pollOnce();
    QCOMPARE(r.events.values.back().position, std::string("000000"));

    QVERIFY(r.serve(StateRestart));
    QCOMPARE(r.model.restarts(), 1);
    r.events.forget();
    r.tick();
    QCOMPARE(r.events.identifications.size(), std::size_t{1});
    QCOMPARE(r.events.identifications.back().line, r.expectedIdentLine());

    // The zero point is still 1234 here, so finding it at 0 shows that the command took effect.
    QVERIFY(r.serve(StateFactoryDefaults));
    QCOMPARE(r.model.rangeCode(), SensorModel::kDefaultRangeCode);
    QCOMPARE(r.model.zeroPoint(), 0L);
    QCOMPARE(r.state.LinkActive, 1);
}

void PollSimTest::calibrationLogArrivesWhole() {
    SimRig r;
    r.runToPolling();
    QVERIFY(r.serve(StateStartCalibration));
    QCOMPARE(r.state.CalibrationLog, 1);

    int logTicks = 0;
    // The limit of 100 ticks turns a log that never ends into a failed comparison below instead of
    // an endless loop.
    while (r.state.CalibrationLog == 1 && logTicks < 100) {
        r.tick();
        ++logTicks;
    }
    QCOMPARE(r.state.CalibrationLog, 0);
    QVERIFY(r.events.logEnded);
    // The lines come 400 ms apart and ticks every 100 ms: many ticks bring nothing.
    QVERIFY(logTicks > 20);
    // The engine reports a log tick each time, including those that bring no text and the one that
    // ends the capture.
    QCOMPARE(r.events.logTicks, logTicks);

    std::string expected;
    // The engine adds a line feed after each carriage return, so the expected text is built from
    // the model's lines in the same way.
    for (const std::string& line : SensorModel::calibrationLog())
        for (const char c : line) {
            expected.push_back(c);
            if (c == '\r')
                expected.push_back('\n');
        }
    QCOMPARE(r.events.logText, expected);

    // Polling takes up again with a values read, and the tick after the log already moves on to
    // the status.
    const int before = r.state.PollState;
    r.tick();
    QCOMPARE(before, int(StateReadValues));
    QCOMPARE(r.state.PollState, int(StateReadStatus));
}

void PollSimTest::shortRepliesEndTheLink_data() {
    QTest::addColumn<bool>("powerMode");
    QTest::newRow("connected") << false;
    QTest::newRow("power-on mode") << true;
}

void PollSimTest::shortRepliesEndTheLink() {
    QFETCH(bool, powerMode);

    SimRig r;
    r.runToPolling();
    r.link.PowerOnMode = powerMode;
    // Set only after the identification, so the short replies hit a link that was polling
    // normally.
    r.model.setFault(Fault::Short);
    for (int i = 0; i < 20; ++i)
        r.tick();
    QCOMPARE(r.state.LinkActive, powerMode ? 1 : 0);
    QCOMPARE(r.adapter.rts(), powerMode);
    QCOMPARE(r.model.supplied(), powerMode);
    // Exactly one stop is expected although many ticks follow, since an idle engine has no reply
    // left to find short. In power-on mode the same replies cause none.
    QCOMPARE(r.events.stops,
             powerMode ? std::vector<LinkStop>{} : std::vector<LinkStop>{LinkStop::ShortReply});
    // Compares two truth values, so it also demands that power-on mode keeps the engine out of
    // idle.
    QCOMPARE(r.state.PollState == StateIdle, !powerMode);
}

QTEST_GUILESS_MAIN(PollSimTest)
#include "test_poll_sim.moc"
