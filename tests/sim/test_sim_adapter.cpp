// The in-process backend: handles, the blocking read with its time-out on the clock, RTS as the
// sensor's supply, line settings, purge, queue status, unplugging; then the sensor link itself
// running on it (identification, values, a short reply, unplug and re-plug, calibration).

#include "link/clock.h"
#include "link/commands.h"
#include "link/sensor_link.h"
#include "recording_events.h"
#include "session_rig.h"
#include "sim/sim_adapter.h"

#include <QTest>
#include <algorithm>
#include <array>
#include <chrono>
#include <string>

using namespace rozovuv;
using namespace rozovuv::sim;
using rozovuv::test::RecordingControls;
using rozovuv::test::RecordingTimer;

namespace {

// A sim adapter opened and configured as the link does it, with the sensor supplied.
struct Rig {
    // Model and adapter share this clock, and members are built in this order, so it has to stand
    // first. A blocking read moves it forward instead of sleeping, which lets tests measure
    // time-outs exactly and without delay.
    SimulatedClock clock;
    SensorModel model{clock};
    SimAdapter adapter{model, clock};
    AdapterHandle h = 0;

    // With false the adapter stays unopened, for the test that follows the handles from the start.
    // A failed QCOMPARE leaves only this constructor; the test is marked as failed but its body
    // still runs.
    explicit Rig(bool configure = true) {
        if (!configure)
            return;
        QCOMPARE(adapter.open(h), status::Ok);
        QCOMPARE(adapter.setBaudRate(h, 19200), status::Ok);
        // The sensor answers only at 19200 baud with 8 data bits, and only while RTS supplies it.
        // Leave out one of these steps and every exchange comes back empty.
        QCOMPARE(adapter.setDataCharacteristics(h, kBits8, kStopBits1, kParityNone), status::Ok);
        QCOMPARE(adapter.setTimeouts(h, 1000, 1000), status::Ok);
        QCOMPARE(adapter.setRts(h), status::Ok);
    }

    struct Result {
        AdapterStatus status;
        std::string bytes;
        std::int64_t waitedMs;
    };
    // One command and its reply. The purge comes first so that bytes left from an earlier exchange
    // are not counted as the answer. The awaited count must not exceed the 100 bytes of the
    // buffer; the string returned holds just the bytes received.
    Result exchange(const std::string& command, std::uint32_t awaited) {
        std::uint32_t written = 0;
        adapter.purge(h, kPurgeTx | kPurgeRx);
        adapter.write(h, reinterpret_cast<const std::uint8_t*>(command.data()),
                      static_cast<std::uint32_t>(command.size()), written);
        std::array<std::uint8_t, 100> buffer{};
        std::uint32_t received = 0;
        // Taken after the write, so waitedMs covers the read alone, in simulated milliseconds.
        const std::int64_t before = clock.nowMs();
        const AdapterStatus s = adapter.read(h, buffer.data(), awaited, received);
        return {s, std::string(buffer.begin(), buffer.begin() + received), clock.nowMs() - before};
    }
};

} // namespace

// The first group drives the adapter by its own calls, mostly through Rig. The tests whose names
// start with link, and the one for the serial number, put a whole session on top of the same
// adapter through LinkRig.
class TestSimAdapter : public QObject {
    Q_OBJECT

private slots:
    void handles();
    void readWaitsTheTimeoutOnlyWhenShort_data();
    void readWaitsTheTimeoutOnlyWhenShort();
    void readNeverWritesPastTheCount();
    void steadyClockReallySleeps();
    void rtsIsTheSupply();
    void sensorOnlyUnderstandsItsLineSettings();
    void purgeKeepsTheCalibrationGoing();
    void unplugAndPlug();

    void linkIdentifiesTheSensor();
    void serialNumberReadEndsWithItsText_data();
    void serialNumberReadEndsWithItsText();
    void linkReadsValuesAndStatus();
    void linkResetsOnAShortReply();
    void linkSurvivesUnplugWithoutPoweringUp();
    void linkCapturesTheCalibrationLog();
};

void TestSimAdapter::handles() {
    Rig rig(false);
    std::uint32_t n = 0;
    QCOMPARE(rig.adapter.deviceCount(n), status::Ok);
    QCOMPARE(n, 1u);
    std::string text;
    QCOMPARE(rig.adapter.description(text), status::Ok);
    QCOMPARE(text, std::string("FT232R USB UART"));

    AdapterHandle first = 0, second = 0;
    QCOMPARE(rig.adapter.setRts(first), status::InvalidHandle); // nothing open yet
    QCOMPARE(rig.adapter.open(first), status::Ok);
    QVERIFY(rig.adapter.open(second) != status::Ok); // one user at a time
    // A number that was never handed out, while the adapter is open: the handle must match, being
    // open is not enough.
    QCOMPARE(rig.adapter.setBaudRate(first + 1, 19200), status::InvalidHandle);
    QCOMPARE(rig.adapter.close(first), status::Ok);
    QCOMPARE(rig.adapter.open(second), status::Ok);
    // Each open hands out a new handle. If the number were reused, the stale handle in the checks
    // below would reach the reopened device.
    QVERIFY(second != first);
    // The old handle reaches nothing, not even the reopened device.
    std::uint32_t waiting = 0;
    QCOMPARE(rig.adapter.queueStatus(first, waiting), status::InvalidHandle);
    QCOMPARE(rig.adapter.setRts(first), status::InvalidHandle);
    // The stale setRts just above must not have switched the sensor on.
    QVERIFY(!rig.model.supplied());
    // A second close with the same handle is refused and leaves the newer one open, as the next
    // line shows.
    QCOMPARE(rig.adapter.close(first), status::InvalidHandle);
    QCOMPARE(rig.adapter.close(second), status::Ok);
}

void TestSimAdapter::readWaitsTheTimeoutOnlyWhenShort_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("paced");
    QTest::addColumn<int>("received");
    QTest::addColumn<bool>("waitsTimeout");
    QTest::newRow("whole reply") << int(Fault::None) << false << 25 << false;
    QTest::newRow("whole reply, paced") << int(Fault::None) << true << 25 << false;
    QTest::newRow("one byte short") << int(Fault::Short) << false << 24 << true;
    QTest::newRow("one byte short, paced") << int(Fault::Short) << true << 24 << true;
    QTest::newRow("silent") << int(Fault::Silent) << false << 0 << true;
}

// A read returns as soon as the count is reached, otherwise when the time-out has run down. It
// then still reports Ok, and only the number of bytes tells that the reply was short.
void TestSimAdapter::readWaitsTheTimeoutOnlyWhenShort() {
    QFETCH(int, fault);
    QFETCH(bool, paced);
    QFETCH(int, received);
    QFETCH(bool, waitsTimeout);
    Rig rig;
    rig.model.setFault(static_cast<Fault>(fault));
    rig.model.setPacing({.wire = paced, .thinkMs = paced ? 3 : 0});
    // Differs from the 1000 ms set by the Rig, so a wait of exactly 700 proves that the latest
    // setting is in force.
    QCOMPARE(rig.adapter.setTimeouts(rig.h, 700, 700), status::Ok);
    const auto r = rig.exchange("z", 25);
    QCOMPARE(r.status, status::Ok);
    QCOMPARE(static_cast<int>(r.bytes.size()), received);
    // The paced short reply also takes exactly 700 ms: the time-out counts from the start of the
    // read and is not renewed by each byte that arrives.
    if (waitsTimeout)
        QCOMPARE(r.waitedMs, std::int64_t{700});
    else if (paced) // the wire time of 26 bytes and the think time, well inside the time-out
        QVERIFY(r.waitedMs > 13 && r.waitedMs < 30);
    else
        QCOMPARE(r.waitedMs, std::int64_t{0});
}

// The restart banner is 40 bytes long. Reading 8 of them must leave 32 queued and the marker byte
// behind the eighth untouched.
void TestSimAdapter::readNeverWritesPastTheCount() {
    Rig rig;
    std::uint32_t written = 0;
    rig.adapter.write(rig.h, reinterpret_cast<const std::uint8_t*>("k"), 1, written);
    std::array<std::uint8_t, 16> buffer{};
    buffer.fill(0xEE);
    std::uint32_t received = 0;
    QCOMPARE(rig.adapter.read(rig.h, buffer.data(), 8, received), status::Ok);
    QCOMPARE(received, 8u);
    QCOMPARE(buffer[8], std::uint8_t{0xEE});
    // The rest of the banner is still queued.
    std::uint32_t waiting = 0;
    QCOMPARE(rig.adapter.queueStatus(rig.h, waiting), status::Ok);
    QCOMPARE(waiting, 32u);
}

// Runs on real time, so it builds its own objects instead of a Rig. RTS is never set, the sensor
// stays without supply, and the read has nothing to end on but its time-out. Only a lower bound is
// checked, since a sleep may last longer than asked.
void TestSimAdapter::steadyClockReallySleeps() {
    SteadyClock clock;
    SensorModel model(clock);
    SimAdapter adapter(model, clock);
    AdapterHandle h = 0;
    QCOMPARE(adapter.open(h), status::Ok);
    QCOMPARE(adapter.setTimeouts(h, 60, 60), status::Ok);
    std::array<std::uint8_t, 4> buffer{};
    std::uint32_t received = 0;
    const auto before = std::chrono::steady_clock::now();
    QCOMPARE(adapter.read(h, buffer.data(), 4, received), status::Ok);
    QCOMPARE(received, 0u);
    QVERIFY(std::chrono::steady_clock::now() - before >= std::chrono::milliseconds(60));
}

void TestSimAdapter::rtsIsTheSupply() {
    Rig rig;
    QCOMPARE(rig.exchange("i", 3).bytes.size(), std::size_t{3});
    QCOMPARE(rig.adapter.clrRts(rig.h), status::Ok);
    QVERIFY(!rig.model.supplied());
    QVERIFY(rig.exchange("i", 3).bytes.empty());
    // Supplied again before the close, so that the last check covers both halves: closing takes
    // the supply away and opening does not bring it back.
    QCOMPARE(rig.adapter.setRts(rig.h), status::Ok);
    QCOMPARE(rig.exchange("i", 3).bytes.size(), std::size_t{3});
    // Opening alone never powers the sensor.
    QCOMPARE(rig.adapter.close(rig.h), status::Ok);
    QCOMPARE(rig.adapter.open(rig.h), status::Ok);
    QVERIFY(!rig.model.supplied());
}

void TestSimAdapter::sensorOnlyUnderstandsItsLineSettings() {
    Rig rig;
    // At the wrong speed the sensor hears no command, so the read runs into its time-out and stays
    // empty. The second half does the same with 7 data bits, and the last exchange shows that the
    // right settings are enough to recover.
    QCOMPARE(rig.adapter.setBaudRate(rig.h, 9600), status::Ok);
    QVERIFY(rig.exchange("z", 25).bytes.empty());
    QCOMPARE(rig.adapter.setBaudRate(rig.h, 19200), status::Ok);
    QCOMPARE(rig.adapter.setDataCharacteristics(rig.h, 7, kStopBits1, kParityNone), status::Ok);
    QVERIFY(rig.exchange("z", 25).bytes.empty());
    QCOMPARE(rig.adapter.setDataCharacteristics(rig.h, kBits8, kStopBits1, kParityNone),
             status::Ok);
    QCOMPARE(rig.exchange("z", 25).bytes.size(), std::size_t{25});
}

void TestSimAdapter::purgeKeepsTheCalibrationGoing() {
    Rig rig;
    // Awaiting 0 bytes lets the read return at once; the log lines come later, one per
    // kCalibrationLineMs.
    QVERIFY(rig.exchange("s11103", 0).bytes.empty());
    rig.clock.advance(SensorModel::kCalibrationLineMs);
    std::uint32_t waiting = 0;
    QCOMPARE(rig.adapter.queueStatus(rig.h, waiting), status::Ok);
    QVERIFY(waiting > 0);
    // Empties only the receive queue. The calibration belongs to the sensor and goes on, so the
    // next line arrives an interval later.
    QCOMPARE(rig.adapter.purge(rig.h, kPurgeRx), status::Ok);
    QCOMPARE(rig.adapter.queueStatus(rig.h, waiting), status::Ok);
    QCOMPARE(waiting, 0u);
    // The sensor keeps talking after the tool dropped what it had.
    rig.clock.advance(SensorModel::kCalibrationLineMs);
    QCOMPARE(rig.adapter.queueStatus(rig.h, waiting), status::Ok);
    QVERIFY(waiting > 0);
}

void TestSimAdapter::unplugAndPlug() {
    Rig rig;
    rig.adapter.unplug();
    // Starts at a value no count here has, so reading 0 proves that deviceCount wrote it.
    std::uint32_t n = 7;
    QCOMPARE(rig.adapter.deviceCount(n), status::Ok);
    QCOMPARE(n, 0u);
    std::string text;
    QVERIFY(rig.adapter.description(text) != status::Ok);
    QVERIFY(!rig.model.supplied());
    std::array<std::uint8_t, 4> buffer{};
    std::uint32_t received = 0;
    QCOMPARE(rig.adapter.read(rig.h, buffer.data(), 3, received), status::IoError);
    AdapterHandle other = 0;
    // The old handle is still open at this point, so only the refusal is checked. Once it has been
    // closed, which works even while unplugged, the reason is plainly that there is no device.
    QVERIFY(rig.adapter.open(other) != status::Ok);
    QCOMPARE(rig.adapter.close(rig.h), status::Ok);
    QCOMPARE(rig.adapter.open(other), status::DeviceNotFound);
    rig.adapter.plug();
    QCOMPARE(rig.adapter.deviceCount(n), status::Ok);
    QCOMPARE(n, 1u);
    QCOMPARE(rig.adapter.open(other), status::Ok);
    QVERIFY(other != rig.h);
}

namespace {

// A complete session on the simulated adapter. The order of the members matters: the session is
// built from those above it, and link and state refer into the session, so they have to come last.
struct LinkRig {
    SimulatedClock clock;
    SensorModel model{clock};
    RecordingControls controls;
    RecordingTimer timer;
    FormView view{controls};
    test::RecordingEvents events{view};
    std::unique_ptr<SimAdapter> owned = std::make_unique<SimAdapter>(model, clock);
    // Taken before the pointer is moved into the session. The move hands over ownership but leaves
    // the object where it is, so the reference stays good as long as the session keeps the
    // adapter.
    SimAdapter& adapter = *owned;
    Session session{std::move(owned), events, test::withTimer(timer)};
    SensorLink& link = session.link();
    // Direct access to the poll fields, so that a test can put the poll into a given state without
    // ticking its way there.
    PollFields& state = PollControlTestAccess::fields(session.control());

    // Brings the link up by hand: AdapterCheck opens the adapter, PowerOn supplies the sensor, and
    // LinkActive is set directly. No tick runs, so the poll state stays as it was.
    void connect() {
        QVERIFY(link.AdapterCheck());
        link.PowerOn();
        state.LinkActive = 1;
    }
    // The last adapter reports: device 0 found with this description, then opened.
    bool foundAs(const std::string& description) const {
        const auto& r = events.adapterReports;
        // Searched from the end, because an adapter that was unplugged and plugged back has been
        // reported as found more than once.
        const auto found = std::find_if(r.rbegin(), r.rend(), [](const AdapterReport& a) {
            return a.state == AdapterState::Found;
        });
        return found != r.rend() && found->description == description &&
               events.lastAdapterState() == AdapterState::Opened;
    }
    std::string field(std::size_t pos, std::size_t len) const {
        // Qualified because this member hides the free function of the same name.
        return rozovuv::field(link.Reply(), pos, len);
    }
};

} // namespace

void TestSimAdapter::linkIdentifiesTheSensor() {
    LinkRig rig;
    QVERIFY(rig.link.AdapterCheck());
    QVERIFY(rig.foundAs("FT232R USB UART"));
    QVERIFY(!rig.model.supplied()); // finding and opening leave the supply alone
    rig.link.PowerOn();
    QVERIFY(rig.model.supplied());
    QCOMPARE(rig.adapter.readTimeoutMs(), kOpenTimeoutMs);

    QVERIFY(rig.link.SendCommand(cmd::A0));
    QCOMPARE(rig.field(reply::kIdent1Pos, reply::kIdent1Len), rig.model.ident1());
    QVERIFY(rig.link.SendCommand(cmd::A1));
    QCOMPARE(rig.field(reply::kIdent2Pos, reply::kIdent2Len), rig.model.ident2());
    // The range command is plain text without a length of its own, so the awaited count is passed
    // along. Index 2 is code 3, which the first byte of the A2 reply has to show afterwards.
    QVERIFY(rig.link.SendCommand(*rangeCommand(2), cmd::kRangeAwaited));
    QVERIFY(rig.link.SendCommand(cmd::A2));
    QCOMPARE(rig.field(reply::kIdent3Pos, reply::kIdent3Len), rig.model.ident3());
    QCOMPARE(rangeIndexFromCode(static_cast<char>(rig.link.Reply()[0])), std::optional<int>(2));

    // Ten of twelve bytes, ended by ">" and a carriage return: the read ends with the carriage
    // return instead of sitting out its time-out, and the short reply is accepted.
    const std::int64_t before = rig.clock.nowMs();
    QCOMPARE(rig.link.ReadSerialNumber(), rig.model.serial());
    QVERIFY(rig.clock.nowMs() - before < 10);
    QCOMPARE(rig.state.LinkActive, 0); // untouched: nothing was reset
    QVERIFY(rig.model.supplied());
}

// The "A4" read against the in-process sensor, which answers with the serial number followed by
// ">" and a carriage return: it ends at the first end mark, on the wire's own time or at once,
// and shows what the whole read would.
void TestSimAdapter::serialNumberReadEndsWithItsText_data() {
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("wire"); // bytes arrive one by one at 19200 baud
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("tookMs"); // on the simulated clock

    // "A4" goes out in 2 byte times; "20417734>\r" takes 10 more; 0.52 ms a byte.
    QTest::newRow("digits > CR") << "20417734" << false << false << "20417734" << 0;
    // (2 + 10) bytes at 0.52 ms are 6.25 ms, and times are rounded up to whole milliseconds: 7.
    // The ">" alone does not end the read, or it would be 6.
    QTest::newRow("digits > CR on the wire") << "20417734" << true << false << "20417734" << 7;
    // The serial brings its own carriage return, and the read stops there: (2 + 5) * 0.52 = 3.65
    // ms, rounded up to 4. The ">" and carriage return that the sensor adds are not waited for.
    QTest::newRow("digits CR") << "2041\r" << true << false << "2041" << 4;
    // An empty serial leaves just the two closing bytes: (2 + 2) * 0.52 = 2.08 ms, rounded up to
    // 3.
    QTest::newRow("> alone") << "" << true << false << "" << 3;
    QTest::newRow("nothing") << "20417734" << true << true << "" << int(kPollTimeoutMs);
    // Twelve bytes are the full count, so the read ends there with no mark seen: (2 + 12) * 0.52 =
    // 7.29 ms, rounded up to 8.
    QTest::newRow("12 bytes without an end mark")
        << "204177341234" << true << false << "204177341234" << 8;
    // The text stops at the first ">", but the read goes on to the carriage return: (2 + 7) * 0.52
    // = 4.69 ms, rounded up to 5.
    QTest::newRow("bytes after the end mark") << "20>41" << true << false << "20" << 5;
}

void TestSimAdapter::serialNumberReadEndsWithItsText() {
    QFETCH(QString, serial);
    QFETCH(bool, wire);
    QFETCH(bool, silent);
    QFETCH(QString, text);
    QFETCH(int, tookMs);

    LinkRig rig;
    rig.model.setSerial(serial.toStdString());
    rig.model.setPacing({.wire = wire, .thinkMs = 0});
    if (silent)
        rig.model.setFault(Fault::Silent);
    rig.connect();
    // PowerOn leaves the longer-lived opening time-out in force; the row without an answer expects
    // the one used for polling.
    rig.link.SetTimeouts(kPollTimeoutMs);
    const std::int64_t before = rig.clock.nowMs();
    const std::string got = rig.link.ReadSerialNumber();
    QCOMPARE(QString::fromStdString(got), text);
    // What the sensor sends in full. Decoding all of it must give the same text as the read that
    // stopped early.
    const std::string reply = serial.toStdString() + ">\r";
    QCOMPARE(got, silent ? std::string{}
                         : serialNumber(std::span(
                               reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size())));
    QCOMPARE(rig.clock.nowMs() - before, std::int64_t{tookMs});
    // Holds for the silent row as well: a missing serial number yields an empty text and leaves
    // the link up.
    QCOMPARE(rig.state.LinkActive, 1); // never a reset
    QVERIFY(rig.model.supplied());
}

// Reply holds the latest answer only, so all fields of one command are checked before the next is
// sent.
void TestSimAdapter::linkReadsValuesAndStatus() {
    LinkRig rig;
    rig.connect();
    rig.model.holdDeviceValue(4711);
    rig.model.setInputBits(0x10);
    rig.link.SetTimeouts(kPollTimeoutMs);

    QVERIFY(rig.link.SendCommand(cmd::ReadValues));
    // The held device value makes these readings the same ones the reply above was built from.
    const Readings r = rig.model.readings();
    QCOMPARE(atolC(rig.field(reply::kDeviceValuePos, reply::kDeviceValueLen)), r.deviceValue);
    QCOMPARE(atolC(rig.field(reply::kPositionValuePos, reply::kPositionValueLen)), r.positionValue);
    QCOMPARE(atolC(rig.field(reply::kOutputValuePos, reply::kOutputValueLen)), r.outputValue);
    QCOMPARE(flagsField(rig.link.Reply()), std::string("01"));

    QVERIFY(rig.link.SendCommand(cmd::ReadInputs));
    const long bits = atolC(rig.field(0, reply::kInputBitsLen));
    QVERIFY(input1Active(bits));
    QVERIFY(!input2Active(bits));
    QVERIFY(rig.link.SendCommand(cmd::ReadSupply));
    QCOMPARE(formatVolts(supplyVolts(atolC(rig.field(0, reply::kSupplyRawLen)))),
             std::string(" +24.0 V"));
    QVERIFY(rig.link.SendCommand(cmd::ReadErrors));
    QCOMPARE(atolC(rig.field(0, reply::kErrorBitsLen)), 0L);
    // The clock started at 0 and only a waiting read would have moved it.
    QCOMPARE(rig.clock.nowMs(), std::int64_t{0}); // whole replies never wait
}

void TestSimAdapter::linkResetsOnAShortReply() {
    LinkRig rig;
    rig.connect();
    rig.model.setFault(Fault::Short);
    rig.link.PowerOnMode = true; // the power-on mode takes anything
    QVERIFY(rig.link.SendCommand(cmd::ReadValues));
    // The reply to ReadValues is one byte short of its 25, yet counted and accepted in this mode.
    // With the mode off, the same 24 bytes make SendCommand fail.
    QCOMPARE(rig.link.ReceivedCount, 24u);
    rig.link.PowerOnMode = false;
    QVERIFY(!rig.link.SendCommand(cmd::ReadValues));
    // The link only reports it; the poll step that sent it resets the link.
    QVERIFY(rig.model.supplied());
    // Puts the poll into the step that sends ReadValues, so that the tick meets the short reply
    // itself and carries out the reset.
    rig.state.PollState = StateReadValues;
    rig.session.tick();
    QCOMPARE(rig.link.ReceivedCount, 24u);
    QVERIFY(!rig.model.supplied());
    QVERIFY(!rig.adapter.rts());
    QCOMPARE(rig.state.LinkActive, 0);
    // One stop and no more: the two direct calls to SendCommand above reported none.
    QCOMPARE(rig.events.stops, std::vector<LinkStop>{LinkStop::ShortReply});
}

void TestSimAdapter::linkSurvivesUnplugWithoutPoweringUp() {
    LinkRig rig;
    rig.connect();
    rig.state.PollState = StateReadValues;
    const AdapterHandle first = rig.link.Handle;
    rig.adapter.unplug();
    // Drops the reports from connecting, so the list below holds only what the unplugging caused:
    // first that the device is absent, then that the adapter was closed.
    rig.events.forget();
    QVERIFY(!rig.link.AdapterCheck());
    QCOMPARE(rig.events.adapterStates(),
             (std::vector<AdapterState>{AdapterState::Absent, AdapterState::Closed}));
    QVERIFY(!rig.adapter.isOpen());
    QVERIFY(!rig.link.AdapterCheck()); // every tick says the same, nothing else happens

    rig.adapter.plug();
    QVERIFY(rig.link.AdapterCheck());
    // Plugging back in does not revive the old handle; the check has opened the adapter anew.
    QVERIFY(rig.link.Handle != first);
    QVERIFY(rig.foundAs("FT232R USB UART"));
    // Neither the unplugging nor the reopening touches the poll, which still believes in a running
    // link. The supply is off all the same, because opening does not raise RTS.
    QCOMPARE(rig.state.PollState, int(StateReadValues));
    QCOMPARE(rig.state.LinkActive, 1);
    QVERIFY(!rig.model.supplied());
    // Unpowered, the sensor is silent: the next exchange comes up short and resets the link.
    rig.session.tick();
    QCOMPARE(rig.link.ReceivedCount, 0u);
    QCOMPARE(rig.state.LinkActive, 0);
}

void TestSimAdapter::linkCapturesTheCalibrationLog() {
    LinkRig rig;
    rig.connect();
    // Awaits no bytes, so it succeeds at once; the log is then collected from the queue.
    QVERIFY(rig.link.SendCommand(cmd::StartCalibration));
    std::string log;
    std::array<std::uint8_t, 500> raw{};
    // At most 200 ticks of 100 ms, 20 simulated seconds, so a log without its final A fails the
    // checks below instead of looping for ever.
    for (int tick = 0; tick < 200 && log.find('A') == std::string::npos; ++tick) {
        rig.clock.advance(100);
        // Asks for no more than is already queued, so the read never waits, and no more than the
        // buffer holds; a surplus stays queued for the next tick.
        const std::uint32_t n = std::min<std::uint32_t>(rig.link.QueueStatus(), raw.size());
        if (n > 0) {
            QCOMPARE(rig.link.ReadInto(std::span(raw).first(n)), n);
            log.append(raw.begin(), raw.begin() + n);
        }
    }
    QVERIFY(!log.empty());
    // The first A is the last byte, so nothing followed the end mark in the chunk that brought it.
    QCOMPARE(log.find('A'), log.size() - 1);
    // Polling resumes afterwards as if nothing happened.
    QVERIFY(rig.link.SendCommand(cmd::ReadValues));
}

// No application object is needed: the session is given a recording timer, and the tests call tick
// themselves.
QTEST_APPLESS_MAIN(TestSimAdapter)
#include "test_sim_adapter.moc"
