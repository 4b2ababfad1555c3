// The adapter link against a scripted adapter: the check at the start of every tick, opening and
// configuring, the exchange and its failure rule, the link reset, unplugging, release, and
// replies that do not fit what was awaited.

#include "link/sensor_link.h"
#include "poll_control_access.h"
#include "recording_controls.h"
#include "recording_events.h"
#include "scripted_adapter.h"
#include "session/session.h"

#include <QByteArray>
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <array>
#include <string>
#include <vector>

using namespace rozovuv;
using rozovuv::test::RecordingEvents;
using rozovuv::test::RecordingTimer;
using rozovuv::test::ScriptedAdapter;

namespace {

// Gives the enumerator's own name, so the tables can hold expected reports as plain strings. The
// switch has no default label, which lets a compiler warn about an enumerator added later; a value
// outside the cases falls through to "?".
const char* stateName(AdapterState state) {
    switch (state) {
    case AdapterState::ListingFailed:
        return "ListingFailed";
    case AdapterState::Absent:
        return "Absent";
    case AdapterState::Found:
        return "Found";
    case AdapterState::OpenFailed:
        return "OpenFailed";
    case AdapterState::Opened:
        return "Opened";
    case AdapterState::Closed:
        return "Closed";
    }
    return "?";
}

// The text ends up behind "stopped " in the log, and shortReplyResetsLink compares it literally as
// "stopped ShortReply", so renaming a string here changes expected logs.
const char* stopName(LinkStop reason) {
    switch (reason) {
    case LinkStop::ConnectButton:
        return "ConnectButton";
    case LinkStop::PowerButton:
        return "PowerButton";
    case LinkStop::ShortReply:
        return "ShortReply";
    case LinkStop::UnknownState:
        return "UnknownState";
    }
    return "?";
}

// An adapter report as one line: its state, and the description where it has one.
std::string reportLine(const AdapterReport& r) {
    // Without a description the separating space goes too, so a missing adapter gives exactly
    // "Absent", while an opened one gives "Opened FT232R USB UART".
    return std::string(stateName(r.state)) + (r.description.empty() ? "" : " " + r.description);
}

// Records the events and writes the adapter reports and link stops into the adapter's log as
// well, so one timeline shows whether the supply went off before the link was reported down.
class TimelineEvents final : public PollEvents {
public:
    // Only a reference to the log is kept, so the log's owner must be alive whenever an adapter
    // report or a link stop arrives.
    explicit TimelineEvents(std::vector<std::string>& log) : log_(log) {}

    void adapterState(const AdapterReport& report) override {
        // The "adapter " prefix, like "stopped " below, is what Rig::adapterCalls filters on; a
        // changed prefix would let events pass for adapter calls.
        log_.push_back("adapter " + reportLine(report));
        recorded.adapterState(report);
    }
    // This event and the other plain forwards leave no line in the adapter's log. A test that
    // wants to rule them out has to look at the recorded order as well.
    void idle() override { recorded.idle(); }
    void identified(const Identification& id) override { recorded.identified(id); }
    void valuesRead(const ValuesReading& v) override { recorded.valuesRead(v); }
    void inputsRead(const InputsReading& i) override { recorded.inputsRead(i); }
    void supplyRead(const SupplyReading& s) override { recorded.supplyRead(s); }
    void errorsRead(const ErrorsReading& e) override { recorded.errorsRead(e); }
    void requestServed(Request request) override { recorded.requestServed(request); }
    void calibrationLog(std::string_view utf8, bool ended) override {
        recorded.calibrationLog(utf8, ended);
    }
    void linkStarted(LinkButton button) override { recorded.linkStarted(button); }
    void linkStopped(LinkStop reason) override {
        log_.push_back(std::string("stopped ") + stopName(reason));
        recorded.linkStopped(reason);
    }

    RecordingEvents recorded;

private:
    std::vector<std::string>& log_;
};

const std::string kFound = "Found FT232R USB UART";
const std::string kOpened = "Opened FT232R USB UART";

// QCOMPARE on two string lists names the first index that differs, which says more about a wrong
// call order than a failed vector comparison.
QStringList toList(const std::vector<std::string>& v) {
    QStringList out;
    for (const auto& s : v)
        out << QString::fromStdString(s);
    return out;
}

// Goes by the stored length, not by a terminator, so scripted replies with zero bytes inside reach
// the adapter whole.
std::string str(const QByteArray& a) {
    return a.toStdString();
}
QByteArray q(const std::string& s) {
    return QByteArray::fromStdString(s);
}

// The explicit length keeps zero bytes as data; built from the pointer alone, the array would end
// at the first one.
QByteArray qba(std::span<const std::uint8_t> s) {
    return {reinterpret_cast<const char*>(s.data()), static_cast<qsizetype>(s.size())};
}

// The link as a session composes it, its events merged into the adapter's log, so the order of
// calls and events is one timeline.
struct Rig {
    // Members initialise in the order they are declared, and this order matters: `adapter` and
    // `timeline` are bound while `owned` still holds the object, then the session takes it over.
    // After that `owned` is null and the tests reach the adapter only through the reference.
    std::unique_ptr<ScriptedAdapter> owned = std::make_unique<ScriptedAdapter>();
    ScriptedAdapter& adapter = *owned;
    TimelineEvents timeline{adapter.log};
    RecordingEvents& events = timeline.recorded;
    // Declared before the session, which receives its address, so it is destroyed after the
    // session.
    RecordingTimer timer;
    Session session{std::move(owned), timeline, timerOf(timer)};
    SensorLink& link = session.link();
    // A reference to the poll control's own fields: a test writes a state here and the next tick
    // works with it, with no need to go through the buttons.
    PollFields& state = PollControlTestAccess::fields(session.control());

    static SessionOptions timerOf(Timer& t) {
        SessionOptions o;
        o.timer = &t;
        return o;
    }

    // As after Connect while polling: adapter open, supply on, a request waiting. Logs start
    // empty.
    void runLink() {
        // A failed QVERIFY returns from this helper only; the calling test carries on with a rig
        // that was not set up, so the first reported failure is the one to look at.
        QVERIFY(link.AdapterCheck());
        link.PowerOn();
        // The three values differ from the reset ones (0, StateIdle, 0), so expectStateUntouched
        // notices a reset that should not have happened.
        state.LinkActive = 1;
        state.PollState = StateReadValues;
        state.PendingRequest = StateSetLowerLimit;
        adapter.log.clear();
        events.forget();
    }

    // The adapter reports so far, one line each.
    QStringList reports() const {
        // Built from the recorded events and not from the log, so events.forget() empties it and
        // clearing the log does not.
        QStringList out;
        for (const auto& r : events.adapterReports)
            out << QString::fromStdString(reportLine(r));
        return out;
    }

    // Adapter log entries from the first one equal to `from`, inclusive.
    QStringList logFrom(const std::string& from) const {
        // If the entry never occurred, the result is an empty list, and the comparison in the test
        // then fails instead of reading past the end.
        const auto it = std::find(adapter.log.begin(), adapter.log.end(), from);
        return toList(std::vector<std::string>(it, adapter.log.end()));
    }

    // The adapter's own calls, without the events merged into its log.
    QStringList adapterCalls() const {
        // rfind with position 0 can match only at the very start, so it works as a prefix test.
        QStringList out;
        for (const auto& entry : adapter.log)
            if (entry.rfind("adapter ", 0) != 0 && entry.rfind("stopped ", 0) != 0)
                out << QString::fromStdString(entry);
        return out;
    }

    // Compares with the values set by runLink, so it makes sense only after that call. As in
    // runLink, a failure leaves this helper but not the test.
    void expectStateUntouched() const {
        QCOMPARE(state.LinkActive, 1);
        QCOMPARE(state.PollState, int(StateReadValues));
        QCOMPARE(state.PendingRequest, int(StateSetLowerLimit));
    }
};

} // namespace

// Declared ahead because the two inline _data slots in the class call it before its definition
// further down.
void shortReplyRows();

// Qt Test runs the private slots one by one; a slot ending in _data fills a table first, and its
// test then runs once per row. Each test builds a fresh Rig, so no adapter, log or poll state
// carries over from one test or row to the next.
class TestSensorLink : public QObject {
    Q_OBJECT

private slots:
    void adapterCheck_data();
    void adapterCheck();
    void openConfiguration();
    void openAdapterIsOnlyCounted();
    void failedStepsRetryNextTick_data();
    void failedStepsRetryNextTick();
    void descriptionShownAsReceived_data();
    void descriptionShownAsReceived();
    void vanishingAdapterIsClosedOnce_data();
    void vanishingAdapterIsClosedOnce();
    void replugResumesWithSupplyOff();

    void exchange();
    // Both tests run over the same short replies and expect opposite outcomes: a link reset in
    // normal polling, acceptance with PowerOnMode set.
    void shortReplyResetsLink_data() { shortReplyRows(); }
    void shortReplyResetsLink();
    void shortReplyAcceptedInPowerOnMode_data() { shortReplyRows(); }
    void shortReplyAcceptedInPowerOnMode();
    void exchangeAwaitingNothing_data();
    void exchangeAwaitingNothing();
    void replyLandsInBuffer_data();
    void replyLandsInBuffer();
    void awaitedLengthBeyondBuffer();
    void commandLongerThanTxBuffer();
    void misreportedCountStaysInsideBuffers();
    void serialNumberExchange_data();
    void serialNumberExchange();
    void queueReadTakesAtMostTheBuffer();

    void releaseOrder();
    void releaseWhenClosedDoesNothing();
};

void TestSensorLink::adapterCheck_data() {
    QTest::addColumn<uint>("devices");
    QTest::addColumn<uint>("listStatus");
    QTest::addColumn<uint>("descriptionStatus");
    QTest::addColumn<uint>("openStatus");
    QTest::addColumn<bool>("goesOn");
    QTest::addColumn<QStringList>("reports");
    QTest::addColumn<QStringList>("calls");

    // Table cells must have exactly the type of their column, so the status codes are brought to
    // uint here and DeviceNotOpened is cast in its row.
    const uint ok = status::Ok;
    const uint io = status::IoError;
    const auto found = QString::fromStdString(kFound);
    const auto opened = QString::fromStdString(kOpened);
    // The full sequence of a successful opening. The failing rows list only its beginning, which
    // shows that the check stops at the step that failed.
    const QStringList opening{"count", "description", "open",         "baud",
                              "data",  "flow",        "timeouts 1500"};

    QTest::newRow("listing fails")
        << 1u << io << ok << ok << false << QStringList{"ListingFailed"} << QStringList{"count"};
    QTest::newRow("no adapter") << 0u << ok << ok << ok << false << QStringList{"Absent"}
                                << QStringList{"count"};
    // The one failure without any report: the count succeeded, so the adapter is not absent, and
    // without a description there is no "Found" line either.
    QTest::newRow("description not readable, silent")
        << 1u << ok << io << ok << false << QStringList{} << QStringList{"count", "description"};
    QTest::newRow("open fails") << 1u << ok << ok << uint(status::DeviceNotOpened) << false
                                << QStringList{found, "OpenFailed"}
                                << QStringList{"count", "description", "open"};
    QTest::newRow("opens") << 1u << ok << ok << ok << true << QStringList{found, opened} << opening;
    // The calls are the same as for one adapter, so the second device is neither described nor
    // opened.
    QTest::newRow("two adapters, the first is taken")
        << 2u << ok << ok << ok << true << QStringList{found, opened} << opening;
}

void TestSensorLink::adapterCheck() {
    QFETCH(uint, devices);
    QFETCH(uint, listStatus);
    QFETCH(uint, descriptionStatus);
    QFETCH(uint, openStatus);
    QFETCH(bool, goesOn);
    QFETCH(QStringList, reports);
    QFETCH(QStringList, calls);

    Rig rig;
    rig.adapter.devices = devices;
    rig.adapter.listStatus = listStatus;
    rig.adapter.descriptionStatus = descriptionStatus;
    rig.adapter.openStatus = openStatus;

    QCOMPARE(rig.link.AdapterCheck(), goesOn);
    QCOMPARE(rig.reports(), reports);
    QCOMPARE(rig.adapterCalls(), calls);
    QCOMPARE(rig.link.adapterOpen(), goesOn);
    QCOMPARE(rig.link.AdapterOpen, goesOn ? 1 : 0);
    // The check never touches the supply, and reports nothing but the adapter.
    QVERIFY(!rig.adapter.rts);
    // In the row where the description fails the list is empty and the loop checks nothing; the
    // comparison of the reports covers that case.
    for (const auto& event : rig.events.order)
        QCOMPARE(event, std::string("adapter"));
}

void TestSensorLink::openConfiguration() {
    Rig rig;
    QVERIFY(rig.link.AdapterCheck());
    QCOMPARE(rig.adapter.baud, 19200u);
    QCOMPARE(rig.adapter.dataBits, std::uint8_t{8});
    QCOMPARE(rig.adapter.stopBits, std::uint8_t{0}); // one stop bit
    QCOMPARE(rig.adapter.parity, std::uint8_t{0});
    QCOMPARE(rig.adapter.flow, std::uint16_t{0});
    QCOMPARE(rig.adapter.readTimeoutMs, 1500u);
    QCOMPARE(rig.adapter.writeTimeoutMs, 1500u);
    QCOMPARE(rig.link.Handle, rig.adapter.handle);
    QVERIFY(!rig.adapter.rts);

    // After an identification the poll engine shortens both time-outs.
    rig.link.SetTimeouts(kPollTimeoutMs);
    // One call has to change both directions; the 1500 ms checked above apply from opening until
    // then.
    QCOMPARE(rig.adapter.readTimeoutMs, 1000u);
    QCOMPARE(rig.adapter.writeTimeoutMs, 1000u);
}

void TestSensorLink::openAdapterIsOnlyCounted() {
    Rig rig;
    rig.runLink();
    QVERIFY(rig.link.AdapterCheck());
    QCOMPARE(toList(rig.adapter.log), QStringList{"count"});
    QVERIFY(rig.events.order.empty());
    QVERIFY(rig.adapter.rts);
    // The counter is not cleared by runLink, so the 1 is the opening done there and a second one
    // would show as 2.
    QCOMPARE(rig.adapter.opens, 1);
}

void TestSensorLink::failedStepsRetryNextTick_data() {
    QTest::addColumn<bool>("descriptionFails");
    QTest::addColumn<QStringList>("reports");

    const auto found = QString::fromStdString(kFound);
    const auto opened = QString::fromStdString(kOpened);
    QTest::newRow("description") << true << QStringList{found, opened};
    // "Found" appears twice because the second check starts again from the count and the
    // description, not from the open that failed.
    QTest::newRow("open") << false << QStringList{found, "OpenFailed", found, opened};
}

void TestSensorLink::failedStepsRetryNextTick() {
    QFETCH(bool, descriptionFails);
    QFETCH(QStringList, reports);

    Rig rig;
    (descriptionFails ? rig.adapter.descriptionStatus : rig.adapter.openStatus) = status::IoError;
    QVERIFY(!rig.link.AdapterCheck());
    QVERIFY(!rig.link.adapterOpen());
    // Clears both statuses, so the same lines serve either row.
    rig.adapter.descriptionStatus = rig.adapter.openStatus = status::Ok;
    QVERIFY(rig.link.AdapterCheck());
    QVERIFY(rig.link.adapterOpen());
    QCOMPARE(rig.reports(), reports);
    // In the "open" row the link tries to open twice, yet 1 is expected: the scripted adapter
    // counts only the successful opening.
    QCOMPARE(rig.adapter.opens, 1);
}

// Descriptor text comes from the device: it is passed on as it is, never interpreted, ends where
// the listing's zero-terminated buffer would have ended it, and always reaches the window as
// UTF-8.
void TestSensorLink::descriptionShownAsReceived_data() {
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QByteArray>("shown");

    QTest::newRow("markup and percent signs")
        << QByteArray("<b>FT</b> %s %n &amp;") << QByteArray("<b>FT</b> %s %n &amp;");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    // The length is given because the constructor would otherwise stop at the zero byte itself: 6
    // + 1 + 6 = 13 bytes.
    QTest::newRow("zero byte ends it") << QByteArray("FT232R\0hidden", 13) << QByteArray("FT232R");
    QTest::newRow("longer than the listing's buffer")
        << QByteArray(80, 'x') << QByteArray(int(kMaxDescription), 'x');
    // The literal is split because a hex escape takes in every hex digit that follows: written in
    // one piece, the "f" of "fger" would become part of \xBC.
    QTest::newRow("UTF-8 kept") << QByteArray("Pr\xC3\xBC"
                                              "fger\xC3\xA4t \xE2\x82\xAC")
                                << QByteArray("Pr\xC3\xBC"
                                              "fger\xC3\xA4t \xE2\x82\xAC");
    // Byte 0x80 tells the code pages apart: in Windows-1252 it is the euro sign, E2 82 AC in
    // UTF-8, while Latin-1 has a control character there.
    QTest::newRow("8-bit text read as Windows-1252") << QByteArray("Pr\xFC"
                                                                   "fger\xE4t \x80")
                                                     << QByteArray("Pr\xC3\xBC"
                                                                   "fger\xC3\xA4t \xE2\x82\xAC");
    // 62 letters and a two-byte character make 64 bytes. A cut after 63 leaves the lead byte 0xC3
    // alone; it has to be dropped, and must not make the whole text count as 8-bit and turn into a
    // letter.
    QTest::newRow("UTF-8 cut by the buffer loses the broken character")
        << QByteArray(62, 'x') + "\xC3\xA4" << QByteArray(62, 'x');
    // C0 AF is a forbidden two-byte form of "/". Being invalid UTF-8 it is read as two
    // Windows-1252 characters, C0 giving C3 80 and AF giving C2 AF.
    QTest::newRow("overlong UTF-8 is no UTF-8")
        << QByteArray("\xC0\xAF") << QByteArray("\xC3\x80\xC2\xAF");
}

void TestSensorLink::descriptionShownAsReceived() {
    QFETCH(QByteArray, description);
    QFETCH(QByteArray, shown);

    Rig rig;
    rig.adapter.descriptionText = str(description);
    QVERIFY(rig.link.AdapterCheck());
    // What the adapter line makes of it is the readout test's.
    QCOMPARE(rig.events.adapterReports.size(), std::size_t{2});
    // The size check before this makes the indexing valid, since a failed QCOMPARE leaves the
    // test.
    QCOMPARE(rig.events.adapterReports[0].state, AdapterState::Found);
    QCOMPARE(q(rig.events.adapterReports[0].description), shown);
    QCOMPARE(rig.events.adapterReports[1].state, AdapterState::Opened);
    QCOMPARE(q(rig.events.adapterReports[1].description), shown);
}

void TestSensorLink::vanishingAdapterIsClosedOnce_data() {
    QTest::addColumn<bool>("listingFails");
    QTest::addColumn<QString>("report");

    QTest::newRow("listing fails") << true << QString("ListingFailed");
    QTest::newRow("no adapter") << false << QString("Absent");
}

void TestSensorLink::vanishingAdapterIsClosedOnce() {
    QFETCH(bool, listingFails);
    QFETCH(QString, report);

    Rig rig;
    rig.adapter.strictHandles = true;
    rig.runLink();
    if (listingFails)
        rig.adapter.listStatus = status::IoError;
    else
        rig.adapter.devices = 0;

    // The first check finds the adapter missing and closes it; the second has nothing left to
    // close and adds just a count and a report to the log.
    QVERIFY(!rig.link.AdapterCheck());
    QVERIFY(!rig.link.AdapterCheck());
    // Supply off before the close, then nothing more for the missing adapter.
    QCOMPARE(toList(rig.adapter.log),
             (QStringList{"count", "adapter " + report, "rts off", "close", "adapter Closed",
                          "count", "adapter " + report}));
    QVERIFY(!rig.link.adapterOpen());
    QVERIFY(!rig.adapter.rts);
    QVERIFY(!rig.adapter.open_);
    QCOMPARE(rig.reports(), (QStringList{report, "Closed", report}));
    // Losing the adapter is no link stop: the poll step and the waiting request stay as they were,
    // so polling can go on after a replug.
    rig.expectStateUntouched();
}

void TestSensorLink::replugResumesWithSupplyOff() {
    Rig rig;
    rig.adapter.strictHandles = true;
    rig.runLink();
    // Copied now, because reopening replaces the link's handle and the test has to show that the
    // two differ.
    const AdapterHandle first = rig.link.Handle;

    rig.adapter.devices = 0;
    QVERIFY(!rig.link.AdapterCheck());
    QVERIFY(!rig.adapter.rts);
    rig.adapter.devices = 1;
    rig.adapter.log.clear();
    rig.events.forget();
    QVERIFY(rig.link.AdapterCheck());

    QCOMPARE(rig.reports(),
             (QStringList{QString::fromStdString(kFound), QString::fromStdString(kOpened)}));
    QCOMPARE(rig.adapter.opens, 2);
    QVERIFY(rig.link.Handle != first);
    // A reopened adapter starts with the opening time-outs again, whatever was set on the old
    // handle.
    QCOMPARE(rig.adapter.readTimeoutMs, 1500u);
    QVERIFY(!rig.adapter.rts);
    QVERIFY(!rig.adapter.log.empty());
    // The supply flag shows only the final state; the log also rules out that the supply was
    // switched on for a moment during the reopening.
    QVERIFY(std::find(rig.adapter.log.begin(), rig.adapter.log.end(), "rts on") ==
            rig.adapter.log.end());
    rig.expectStateUntouched();

    // The next exchange goes to the new handle.
    rig.adapter.replies["z"] = std::string(25, '0');
    QVERIFY(rig.link.SendCommand(cmd::ReadValues));
    for (const auto& entry : rig.adapter.log)
        QVERIFY2(entry.rfind("stale", 0) != 0, entry.c_str());
}

void TestSensorLink::exchange() {
    Rig rig;
    rig.runLink();
    // Exactly the 25 characters awaited for this command: three fields of six, three spaces, two
    // hex digits, the prompt and the carriage return.
    rig.adapter.replies["z"] = "004711 001234 -00010 0A>\r";
    QVERIFY(rig.link.SendCommand(cmd::ReadValues));
    // Both purges come before the write. Old bytes would otherwise count towards the 25, and a
    // purge after the write could throw away the start of the reply.
    QCOMPARE(toList(rig.adapter.log), (QStringList{"purge 2", "purge 1", "write z", "read 25"}));
    QCOMPARE(rig.link.ExpectedCount, 25u);
    QCOMPARE(rig.link.ReceivedCount, 25u);
    // Reply() spans the whole receive buffer, not just what arrived, so the awaited part has to be
    // cut out.
    QCOMPARE(qba(rig.link.Reply().first(25)), QByteArray("004711 001234 -00010 0A>\r"));
    QCOMPARE(rig.link.TxBuffer[0], std::uint8_t('z'));
    QVERIFY(rig.events.order.empty());
    rig.expectStateUntouched();
}

// Step and command of a row belong together: shortReplyResetsLink sets the step and lets a tick
// send the command, while the power-on test sends the command itself. The awaited count must be
// the one the step uses, as the log is searched for "read" with that number.
void shortReplyRows() {
    QTest::addColumn<int>("step");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<uint>("awaited");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("z one byte short")
        << int(StateReadValues) << QByteArray("z") << 25u << QByteArray(24, '1');
    QTest::newRow("z silent") << int(StateReadValues) << QByteArray("z") << 25u << QByteArray();
    QTest::newRow("r1 one of two")
        << int(StateSetLowerLimit) << QByteArray("r1") << 2u << QByteArray(">");
    QTest::newRow("k 39 of 40") << int(StateRestart) << QByteArray("k") << 40u
                                << QByteArray(39, 'k');
    // Three bytes with a zero in the middle, so the length is stated; the reply falls short of 15
    // whatever its content.
    QTest::newRow("A2 garbled and short")
        << int(StateIdentify) << QByteArray("A2") << 15u << QByteArray("\xFF\0\x80", 3);
}

// The link only reports the short reply; the step that sent it resets the link at once.
void TestSensorLink::shortReplyResetsLink() {
    QFETCH(int, step);
    QFETCH(QByteArray, command);
    QFETCH(uint, awaited);
    QFETCH(QByteArray, reply);

    Rig rig;
    rig.runLink();
    // This replaces the whole reply table, so it has to precede the row's own reply. The full
    // answers to A0 and A1 let the identification get as far as A2, where that row is meant to
    // fail.
    rig.adapter.replies = {{"A0", "VEZE1\r\n"}, {"A1", "R2.05\r\n"}};
    rig.adapter.replies[str(command)] = str(reply);
    rig.state.PollState = step;
    rig.session.tick();

    // The supply goes off before the link is reported down; what the window then clears is the
    // readout test's.
    QCOMPARE(rig.logFrom("read " + std::to_string(awaited)).mid(1),
             (QStringList{"rts off", "stopped ShortReply"}));
    QVERIFY(!rig.adapter.rts);
    QCOMPARE(rig.state.PollState, int(StateIdle));
    QCOMPARE(rig.state.PendingRequest, 0);
    QCOMPARE(rig.state.LinkActive, 0);
    QCOMPARE(rig.events.stops, std::vector{LinkStop::ShortReply});
    // The poll state is now StateIdle, but the reset itself must not raise the idle event.
    QCOMPARE(rig.events.idles, 0);
    // The adapter stays open for the next Connect.
    QVERIFY(rig.link.adapterOpen());
    // The reset leaves the counts of the failed exchange in place, for the first row 24 received
    // of 25 expected.
    QCOMPARE(rig.link.ReceivedCount, uint(reply.size()));
    QCOMPARE(rig.link.ExpectedCount, awaited);
}

void TestSensorLink::shortReplyAcceptedInPowerOnMode() {
    QFETCH(int, step);
    Q_UNUSED(step);
    QFETCH(QByteArray, command);
    QFETCH(uint, awaited);
    QFETCH(QByteArray, reply);

    Rig rig;
    rig.runLink();
    rig.link.PowerOnMode = true;
    // The filler makes untouched positions visible: a "#" in the comparison below is a byte the
    // exchange did not write.
    rig.link.RxBuffer.fill('#');
    rig.adapter.replies[str(command)] = str(reply);
    QVERIFY(rig.link.SendCommand(str(command), awaited));

    // One entry means the read was the last thing in the log: no supply switched off and no stop
    // reported after it.
    QCOMPARE(rig.logFrom("read " + std::to_string(awaited)).size(), 1);
    QVERIFY(rig.events.order.empty());
    QVERIFY(rig.adapter.rts);
    rig.expectStateUntouched();
    // What arrived is in place; behind it the buffer holds what was there before.
    QByteArray expected = reply + QByteArray(int(kRxBufferSize) - reply.size(), '#');
    QCOMPARE(qba(rig.link.Reply()), expected);
}

void TestSensorLink::exchangeAwaitingNothing_data() {
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("sensor silent") << QByteArray();
    QTest::newRow("sensor starts its log at once") << QByteArray("Calibration...\r");
}

void TestSensorLink::exchangeAwaitingNothing() {
    QFETCH(QByteArray, reply);

    Rig rig;
    rig.runLink();
    rig.link.RxBuffer.fill('#');
    rig.adapter.replies["s11103"] = str(reply);
    QVERIFY(rig.link.SendCommand(cmd::StartCalibration));
    QCOMPARE(rig.link.ExpectedCount, 0u);
    // Zero even in the row where the sensor answers at once: the exchange does not read those
    // bytes, and the untouched buffer below confirms it.
    QCOMPARE(rig.link.ReceivedCount, 0u);
    QVERIFY(rig.adapter.waitedMs.empty()); // no read time-out was waited for
    QCOMPARE(qba(rig.link.Reply()), QByteArray(int(kRxBufferSize), '#'));
    QVERIFY(rig.events.order.empty());
    QVERIFY(rig.adapter.rts);
    rig.expectStateUntouched();
}

void TestSensorLink::replyLandsInBuffer_data() {
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("exact") << QByteArray("004711 001234 -00010 0A>\r");
    QTest::newRow("zero bytes") << QByteArray(25, '\0');
    // Split so that the digits after each \0 are not taken into an octal escape. The pieces hold 5
    // + 12 + 8 = 25 bytes, the awaited number, so the zeros are the only thing unusual here.
    QTest::newRow("zero bytes inside") << QByteArray("0047\0"
                                                     "1 001234 -0\0"
                                                     "010 0A>\r",
                                                     25);
    QTest::newRow("bytes 0x80 and over") << QByteArray(25, '\xFF');
    // Between the two limits: more than the 25 awaited, but still less than the buffer holds, so
    // only the awaited count can stop the read.
    QTest::newRow("more than awaited") << QByteArray(70, '7');
    QTest::newRow("far more than the buffer") << QByteArray(1000, '9');
}

// Whatever the bytes, an exchange fills exactly the awaited positions and nothing behind them.
void TestSensorLink::replyLandsInBuffer() {
    QFETCH(QByteArray, reply);

    Rig rig;
    rig.runLink();
    rig.link.RxBuffer.fill('#');
    rig.adapter.replies["z"] = str(reply);
    QVERIFY(rig.link.SendCommand(cmd::ReadValues));
    QCOMPARE(rig.link.ReceivedCount, 25u);
    const QByteArray expected = reply.left(25) + QByteArray(int(kRxBufferSize) - 25, '#');
    QCOMPARE(qba(rig.link.Reply()), expected);
    rig.expectStateUntouched();
}

void TestSensorLink::awaitedLengthBeyondBuffer() {
    Rig rig;
    rig.runLink();
    rig.adapter.replies["k"] = std::string(300, 'k');
    // The adapter has 300 bytes ready and 250 are asked for, so the 100 in the log can only be the
    // link's own limit. The return value is left open on purpose by not being checked.
    rig.link.SendCommand("k", 250);
    QCOMPARE(rig.logFrom("write k"), (QStringList{"write k", "read 100"}));
    QVERIFY(rig.link.ExpectedCount <= kRxBufferSize);
    QVERIFY(rig.link.ReceivedCount <= kRxBufferSize);
}

void TestSensorLink::commandLongerThanTxBuffer() {
    Rig rig;
    rig.runLink();
    // Ten characters go in and the first six come out; the rest is dropped, not sent in a second
    // write.
    rig.link.SendCommand("s111030000", 2);
    QCOMPARE(toList(rig.adapter.written), QStringList{"s11103"});
}

// A backend that reports more bytes than it was asked for must not make the link read past its
// buffers.
void TestSensorLink::misreportedCountStaysInsideBuffers() {
    Rig rig;
    rig.runLink();
    rig.adapter.overReport = 1000;

    // Four real bytes against a hugely inflated count: the link has to limit the reported number
    // to the 25 it asked for.
    rig.adapter.replies["z"] = "0047";
    rig.link.SendCommand(cmd::ReadValues);
    QVERIFY(rig.link.ReceivedCount <= rig.link.ExpectedCount);

    rig.adapter.replies["A4"] = "1234";
    const auto serial = rig.link.ReadSerialNumber();
    QVERIFY(rig.link.ReceivedCount <= reply::kSerialMax);
    QVERIFY(serial.size() <= reply::kSerialMax);

    rig.adapter.queue.assign(10, 'x');
    std::array<std::uint8_t, 16> raw{};
    // A caller uses this result as the length of valid data in its array, so it must never exceed
    // the array, whatever the adapter claims.
    QVERIFY(rig.link.ReadInto(raw) <= raw.size());
    QVERIFY(rig.link.ReceivedCount <= raw.size());
}

void TestSensorLink::serialNumberExchange_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("serial");

    // The prompt ends the serial number, so neither it nor the carriage return is part of the
    // result.
    QTest::newRow("eight digits, prompt, CR")
        << QByteArray("12345678>\r") << QByteArray("12345678");
    QTest::newRow("silent") << QByteArray() << QByteArray();
    QTest::newRow("twelve, no terminator")
        << QByteArray("123456789012") << QByteArray("123456789012");
    QTest::newRow("more than twelve")
        << QByteArray("12345678901234567890") << QByteArray("123456789012");
    // Six bytes, split so that \0 and "77" do not merge into one octal escape. The number ends at
    // the zero byte, while the high byte before it is kept.
    QTest::newRow("zero and high bytes") << QByteArray("\xFFSN\0"
                                                       "77",
                                                       6)
                                         << QByteArray("\xFFSN");
}

void TestSensorLink::serialNumberExchange() {
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, serial);

    Rig rig;
    rig.runLink();
    rig.adapter.replies["A4"] = str(reply);
    QCOMPARE(q(rig.link.ReadSerialNumber()), serial);
    QCOMPARE(toList(rig.adapter.log), (QStringList{"purge 2", "purge 1", "write A4", "read 12"}));
    // Counts everything received and not just the serial number: the first row gives 10, eight
    // digits plus prompt and carriage return.
    QCOMPARE(rig.link.ReceivedCount, uint(std::min<qsizetype>(reply.size(), 12)));
    // Never a reset, also outside the power-on mode.
    QVERIFY(rig.events.order.empty());
    QVERIFY(rig.adapter.rts);
    rig.expectStateUntouched();
}

void TestSensorLink::queueReadTakesAtMostTheBuffer() {
    Rig rig;
    rig.runLink();
    rig.adapter.queue.assign(600, 'L');
    QCOMPARE(rig.link.QueueStatus(), 600u);
    QCOMPARE(rig.link.ExpectedCount, 600u);
    std::array<std::uint8_t, 500> raw{};
    // The read is limited by the array, not by the 600 waiting; the remaining 100 stay queued for
    // the next call, as the last line checks.
    QCOMPARE(rig.link.ReadInto(raw), 500u);
    QCOMPARE(rig.link.ReceivedCount, 500u);
    QCOMPARE(rig.link.QueueStatus(), 100u);
}

void TestSensorLink::releaseOrder() {
    Rig rig;
    rig.runLink();
    // The supply must go off while the adapter is still open, as it can't be switched after the
    // close. The two purges run in the opposite order to those of an exchange.
    rig.link.Release();
    QCOMPARE(toList(rig.adapter.log),
             (QStringList{"rts off", "purge 1", "purge 2", "close", "adapter Closed"}));
    QVERIFY(!rig.link.adapterOpen());
    QVERIFY(!rig.adapter.rts);
    rig.link.Release();
    // Still the five entries of the first release, so releasing twice is harmless to the log and
    // closes nothing a second time.
    QCOMPARE(rig.adapter.log.size(), std::size_t{5});
}

void TestSensorLink::releaseWhenClosedDoesNothing() {
    Rig rig;
    rig.adapter.devices = 0;
    QVERIFY(!rig.link.AdapterCheck());
    // Removes the count and the "Absent" report of the check, so anything found afterwards comes
    // from Release.
    rig.adapter.log.clear();
    rig.link.Release();
    QVERIFY(rig.adapter.log.empty());
}

// No application object and so no event loop: nothing runs by itself, and the tests drive the link
// by direct calls or by session.tick().
QTEST_APPLESS_MAIN(TestSensorLink)
#include "test_sensor_link.moc"
