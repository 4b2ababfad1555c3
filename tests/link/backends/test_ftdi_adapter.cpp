// The libftdi1 adapter against a fake chip on a simulated clock: configuration at opening, the
// read loop on a chip that sends status packets and on one that stays silent, the own receive
// queue, a device that vanishes under the link or is replugged within one tick, and why a listing
// or an opening failed.

#include "fake_ftdi_chip.h"
#include "link/backends/ftdi_adapter.h"
#include "link/clock.h"
#include "link/commands.h"
#include "link/sensor_link.h"
#include "recording_events.h"
#include "window/language_table.h"
#include "window/problem_texts.h"

#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace rozovuv;
using rozovuv::test::ChipKind;
using rozovuv::test::FakeFtdiChip;

// Calls on an FtdiAdapter are checked against what a scripted chip recorded and what the clock
// shows afterwards. Most tests take a Bench, schedule arrivals or faults on its chip, call the
// adapter, and then compare status codes, bytes, the chip's call log and the simulated time. Chip
// and adapter share that clock, so a read of 1000 ms costs no real waiting and its end can be
// checked to the millisecond. Slots ending in _data supply the rows for the slot of the same name.
// The replug test sets a SensorLink on top, to see the loss as the link reports it.
Q_DECLARE_METATYPE(ChipKind)

namespace QTest {
// Lets a failed comparison print the text itself. QTest frees the returned buffer, so it must come
// from the heap, as the QByteArray overload provides.
template <> char* toString(const std::string& s) {
    return toString(QByteArray::fromStdString(s));
}
// Prints a whole call log on a mismatch: the entries "open 0" and "rts 0" come out as [open 0, rts
// 0].
template <> char* toString(const std::vector<std::string>& v) {
    QByteArray joined;
    for (const auto& s : v)
        joined += (joined.isEmpty() ? "" : ", ") + QByteArray::fromStdString(s);
    // The joined text dies with this function, so QTest gets a copy of its own, which it releases
    // with delete[].
    return qstrdup(("[" + joined + "]").constData());
}
} // namespace QTest

namespace {

// The reason as the window says it in English.
QString inEnglish(const AdapterProblem& problem) {
    return QString::fromStdString(adapterProblemText(problem, kLanguageEnglish));
}

// One adapter on one fake chip. The adapter owns the chip, while the reference beside it lets a
// test go on scripting and inspecting it after the handover.
struct Bench {
    explicit Bench(ChipKind kind = ChipKind::Real)
        : chipOwner(std::make_unique<FakeFtdiChip>(clock, kind)), chip(*chipOwner),
          adapter(std::move(chipOwner), clock) {}

    // Helpers return values, so their checks sit in lambdas; a failure still fails the test.
    AdapterHandle openConfigured(std::uint32_t timeoutMs = 1000) {
        AdapterHandle h = 0;
        [&] { QCOMPARE_EQ(adapter.open(h), status::Ok); }();
        // Read and write get the same time-out here; a test that has to tell them apart sets them
        // again.
        [&] { QCOMPARE_EQ(adapter.setTimeouts(h, timeoutMs, timeoutMs), status::Ok); }();
        return h;
    }
    // Returns what was received even when an error status is expected, so a test can check which
    // bytes survived a failed read.
    std::string read(AdapterHandle h, std::uint32_t count, AdapterStatus expected = status::Ok) {
        // Eight spare bytes, filled with 0xEE, stand behind the requested count. A read of 4 gets
        // a buffer of 12, and bytes 4 to 11 must still be 0xEE afterwards.
        std::vector<std::uint8_t> buffer(count + 8, 0xEE);
        std::uint32_t received = 0;
        const AdapterStatus s = adapter.read(h, buffer.data(), count, received);
        [&] { QCOMPARE_EQ(s, expected); }();
        [&] { QCOMPARE_LE(received, count); }();
        // Never a byte past the count asked for.
        [&] {
            QVERIFY(std::all_of(buffer.begin() + count, buffer.end(),
                                [](std::uint8_t v) { return v == 0xEE; }));
        }();
        return std::string(buffer.begin(), buffer.begin() + received);
    }

    // The order of these members counts. The clock must exist before the chip and the adapter that
    // refer to it, and must outlive them; the reference must be bound before the adapter's
    // initialiser moves the pointer away, after which chipOwner is null.
    SimulatedClock clock;
    std::unique_ptr<FakeFtdiChip> chipOwner;
    FakeFtdiChip& chip;
    FtdiAdapter adapter;
};

// A run of letters that starts at the given one and repeats after 26, so lost or swapped bytes
// show up in a comparison: bytes(3, 'k') is "klm".
std::string bytes(int n, char first = 'a') {
    std::string s;
    for (int i = 0; i < n; ++i)
        s.push_back(static_cast<char>(first + i % 26));
    return s;
}

} // namespace

// Each test builds its own clock, chip and adapter, so no state passes from one to the next and
// any of them can be run alone.
class TestFtdiAdapter : public QObject {
    Q_OBJECT

private slots:
    void openingConfiguresWithoutPower();
    void choosesTheAdapterByIndexOrSerialNumber_data();
    void choosesTheAdapterByIndexOrSerialNumber();
    void lineSettings_data();
    void lineSettings();
    void descriptionIsDeviceText_data();
    void descriptionIsDeviceText();
    void readLoop_data();
    void readLoop();
    void readKeepsLateBytesForTheNextRead();
    void queueStatusCountsWhatArrived();
    void purgeEmptiesOwnQueueAndChip();
    void writeUsesStoredTimeout();
    void staleHandleNeverReachesTheChip();
    void vanishingDevice_data();
    void vanishingDevice();
    void listingFailureIsAnError();
    void replugWithinOneTick_data();
    void replugWithinOneTick();
    void problemsInWords_data();
    void problemsInWords();
};

void TestFtdiAdapter::choosesTheAdapterByIndexOrSerialNumber_data() {
    QTest::addColumn<int>("index"); // -1: none given
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("opened"); // -1: none fits
    QTest::addColumn<QString>("problem");
    QTest::newRow("the first, when nothing is chosen") << -1 << "" << 0 << "";
    QTest::newRow("by index") << 2 << "" << 2 << "";
    // Positions count from 0, so the second serial number in the list must lead to device 1.
    QTest::newRow("by serial number") << -1 << "FT0002" << 1 << "";
    // The bus has three devices, so 2 is the last valid index and 3 is the first one past the end.
    QTest::newRow("an index beyond the list")
        << 3 << "" << -1 << "no FTDI adapter with the index 3";
    QTest::newRow("a serial number nobody has")
        << -1 << "XYZ" << -1 << "no FTDI adapter with the USB serial number XYZ";
}

void TestFtdiAdapter::choosesTheAdapterByIndexOrSerialNumber() {
    QFETCH(int, index);
    QFETCH(QString, serial);
    QFETCH(int, opened);
    QFETCH(QString, problem);
    SimulatedClock clock;
    auto owned = std::make_unique<FakeFtdiChip>(clock, ChipKind::Real);
    // The reference is taken before ownership moves into the adapter; the pointer itself is empty
    // from then on.
    FakeFtdiChip& chip = *owned;
    chip.devices = 3;
    chip.serialNumbers = {"FT0001", "FT0002", "FT0003"};
    DeviceChoice choice;
    // Without an index the choice stays unset; casting -1 to size_t would ask for a huge index
    // instead.
    if (index >= 0)
        choice.index = static_cast<std::size_t>(index);
    choice.serialNumber = serial.toStdString();
    FtdiAdapter adapter(std::move(owned), clock, choice);

    // Every adapter is listed, whichever is chosen.
    const auto listed = adapter.devices();
    QCOMPARE_EQ(listed.size(), std::size_t{3});
    QCOMPARE_EQ(listed[1].serialNumber, std::string("FT0002"));
    std::uint32_t count = 0;
    QCOMPARE_EQ(adapter.deviceCount(count), status::Ok);
    AdapterHandle h = 0;
    // A choice that fits nothing is no listing error: the count comes back as 0 with Ok, the
    // reason is kept in lastProblem(), and open() answers DeviceNotFound.
    if (opened < 0) {
        QCOMPARE_EQ(count, 0u);
        // Just the beginning is compared, so the message may carry more text after the part the
        // row names.
        QCOMPARE_EQ(inEnglish(adapter.lastProblem()).left(problem.size()), problem);
        QCOMPARE_EQ(adapter.open(h), status::DeviceNotFound);
        return;
    }
    // The count covers the adapters that fit the choice: all 3 without one, 1 when an index or a
    // serial number picks a single device, although devices() still lists 3.
    QCOMPARE_EQ(count, index < 0 && serial.isEmpty() ? 3u : 1u);
    QCOMPARE_EQ(adapter.open(h), status::Ok);
    // The log entry carries the index handed to the library, which shows that the right device was
    // opened and not merely some device.
    QVERIFY(std::find(chip.log.begin(), chip.log.end(), "open " + std::to_string(opened)) !=
            chip.log.end());
}

void TestFtdiAdapter::openingConfiguresWithoutPower() {
    Bench b;
    AdapterHandle h = 0;
    QCOMPARE_EQ(b.adapter.open(h), status::Ok);
    QCOMPARE_NE(h, AdapterHandle{0});
    // The whole log is compared, so order and completeness both count: RTS is cleared directly
    // after opening, before anything else is set, and the latency is read back after it was
    // requested. It also shows that an opening without a choice takes index 0 without listing the
    // bus.
    QCOMPARE_EQ(b.chip.log,
                (std::vector<std::string>{"open 0", "rts 0", "latency 1", "get latency"}));
    QCOMPARE_EQ(b.adapter.latencyTimerMs(), std::uint8_t{1});
    QVERIFY(!b.chip.rts);

    // The device is the adapter's only while open; a second open must not take it again.
    AdapterHandle again = 0;
    QCOMPARE_EQ(b.adapter.open(again), status::DeviceNotOpened);
    QCOMPARE_EQ(b.chip.opens, 1);

    QCOMPARE_EQ(b.adapter.setBaudRate(h, 19200), status::Ok);
    QCOMPARE_EQ(b.adapter.setDataCharacteristics(h, kBits8, kStopBits1, kParityNone), status::Ok);
    QCOMPARE_EQ(b.adapter.setFlowControl(h, kFlowNone, 0, 0), status::Ok);
    QCOMPARE_EQ(std::vector<std::string>(b.chip.log.end() - 3, b.chip.log.end()),
                (std::vector<std::string>{"baud 19200", "line 800", "flow off"}));

    // A chip that keeps its own latency is still usable; the adapter reports what it said.
    Bench odd;
    // The chip accepts the request for 1 ms but answers 16 when asked, so latencyTimerMs() must
    // come from the answer and not from the request.
    odd.chip.latencyReported = 16;
    odd.openConfigured();
    QCOMPARE_EQ(odd.adapter.latencyTimerMs(), std::uint8_t{16});
}

void TestFtdiAdapter::lineSettings_data() {
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("flow");
    QTest::addColumn<AdapterStatus>("expected");
    QTest::addColumn<QString>("reachesChip");

    QTest::newRow("8N1, no handshake") << 8 << 0 << 0 << 0 << status::Ok << "line 800";
    QTest::newRow("7E2") << 7 << 2 << 2 << 0 << status::Ok << "line 722";
    QTest::newRow("6 data bits") << 6 << 0 << 0 << 0 << status::InvalidParameter << "";
    QTest::newRow("1.5 stop bits") << 8 << 1 << 0 << 0 << status::InvalidParameter << "";
    QTest::newRow("parity 5") << 8 << 0 << 5 << 0 << status::InvalidParameter << "";
    // RTS/CTS handshake would take the supply switch away from the link.
    QTest::newRow("RTS/CTS") << 8 << 0 << 0 << 0x0100 << status::NotSupported << "";
}

void TestFtdiAdapter::lineSettings() {
    QFETCH(int, bits);
    QFETCH(int, stopBits);
    QFETCH(int, parity);
    QFETCH(int, flow);
    QFETCH(AdapterStatus, expected);
    QFETCH(QString, reachesChip);

    Bench b;
    const AdapterHandle h = b.openConfigured();
    // Opening has already logged its own calls; clearing them leaves just what the two calls below
    // cause.
    b.chip.log.clear();
    const AdapterStatus line = b.adapter.setDataCharacteristics(h, static_cast<std::uint8_t>(bits),
                                                                static_cast<std::uint8_t>(stopBits),
                                                                static_cast<std::uint8_t>(parity));
    const AdapterStatus handshake =
        b.adapter.setFlowControl(h, static_cast<std::uint16_t>(flow), 0, 0);
    // Both calls are made in every row, but one result is judged: the handshake's when the row
    // asks for one, otherwise the line's. The RTS/CTS row has valid line settings, so its refusal
    // comes from the handshake.
    QCOMPARE_EQ(flow == 0 ? line : handshake, expected);
    const bool sent = std::find(b.chip.log.begin(), b.chip.log.end(), reachesChip.toStdString()) !=
                      b.chip.log.end();
    QCOMPARE_EQ(sent, !reachesChip.isEmpty());
    // A refused handshake must not be quietly turned into "no handshake" at the chip.
    if (flow != 0)
        QVERIFY(std::find(b.chip.log.begin(), b.chip.log.end(), "flow off") == b.chip.log.end());
}

void TestFtdiAdapter::descriptionIsDeviceText_data() {
    QTest::addColumn<QByteArray>("product");
    QTest::addColumn<int>("productStatus");
    QTest::addColumn<AdapterStatus>("expected");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("emulated chip")
        << QByteArray("QEMU USB SERIAL") << 0 << status::Ok << QByteArray("QEMU USB SERIAL");
    QTest::newRow("markup stays text")
        << QByteArray("<b>FT232R</b> %s") << 0 << status::Ok << QByteArray("<b>FT232R</b> %s");
    // 70 characters go in and the first 63 come out, still with status Ok.
    QTest::newRow("cut to 63") << QByteArray(70, 'x') << 0 << status::Ok << QByteArray(63, 'x');
    // The explicit length of 11 keeps the zero and the four characters behind it in the array. The
    // description has to end at the zero.
    QTest::newRow("stray zero") << QByteArray("FT232R\0junk", 11) << 0 << status::Ok
                                << QByteArray("FT232R");
    // On failure the caller's string must stay as it was; "unchanged" is what the test puts there
    // before the call.
    QTest::newRow("strings unreadable")
        << QByteArray("FT232R") << -7 << status::DeviceNotFound << QByteArray("unchanged");
}

void TestFtdiAdapter::descriptionIsDeviceText() {
    QFETCH(QByteArray, product);
    QFETCH(int, productStatus);
    QFETCH(AdapterStatus, expected);
    QFETCH(QByteArray, text);

    Bench b;
    b.chip.product = product.toStdString();
    b.chip.productStatus = productStatus;
    std::string description = "unchanged";
    QCOMPARE_EQ(b.adapter.description(description), expected);
    QCOMPARE_EQ(description, text.toStdString());
    // The adapter was not opened here, so a description can be had from the bus alone, and with no
    // choice given it is that of device 0.
    QCOMPARE_EQ(b.chip.log.back(), std::string("product 0"));
}

void TestFtdiAdapter::readLoop_data() {
    // ChipKind can be a column because it is declared as a metatype at the top.
    QTest::addColumn<ChipKind>("kind");
    QTest::addColumn<QList<int>>("arrivals"); // pairs: time in ms, bytes arriving then
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("received");
    QTest::addColumn<int>("returnsAtMs");

    const QList<int> whole{13, 25};
    // 10 bytes at 3 ms, 10 more at 9 ms and the last 5 at 15 ms. The read wants 25, so it must go
    // on past the first two pieces and end at 15.
    const QList<int> pieces{3, 10, 9, 10, 15, 5};
    const QList<int> shortByOne{13, 24};
    // The same six cases run on all three kinds of chip with the same expected results: how the
    // chip waits must not show in what the adapter returns or when.
    for (const auto& [name, kind] : {std::pair{"real chip", ChipKind::Real},
                                     std::pair{"silent when idle", ChipKind::SilentWhenIdle},
                                     std::pair{"answers at once", ChipKind::Instant}}) {
        const std::string n = name;
        QTest::newRow((n + ", whole reply").c_str()) << kind << whole << 25 << 1000 << 25 << 13;
        QTest::newRow((n + ", reply in pieces").c_str())
            << kind << pieces << 25 << 1000 << 25 << 15;
        // One missing byte costs the whole time-out: 24 bytes are there at 13 ms, but the read
        // ends at 1000 and hands over those 24.
        QTest::newRow((n + ", one byte short").c_str())
            << kind << shortByOne << 25 << 1000 << 24 << 1000;
        QTest::newRow((n + ", silent sensor").c_str())
            << kind << QList<int>{} << 25 << 1500 << 0 << 1500;
        // The reply comes at 1001 ms, one past the deadline, so the read must end empty at 1000.
        QTest::newRow((n + ", reply after the deadline").c_str())
            << kind << QList<int>{1001, 25} << 25 << 1000 << 0 << 1000;
        QTest::newRow((n + ", time-out 0 takes what is there").c_str())
            << kind << QList<int>{0, 4} << 25 << 0 << 4 << 0;
    }
    // A read of 0 bytes has nothing to wait for and returns at 0 ms, even though a reply is due at
    // 13 ms and the time-out is 1000.
    QTest::newRow("nothing awaited") << ChipKind::SilentWhenIdle << whole << 0 << 1000 << 0 << 0;
}

// Besides the bytes, this checks the cost of waiting. With the latency at 1 ms the real chip
// answers an empty read after 1 ms, so a whole reply at 13 ms takes about 13 looks, within the
// limit of 13 + 1 + 1 = 15. The instant chip returns without moving the clock, so the adapter has
// to let time pass itself or it would exceed that limit.
void TestFtdiAdapter::readLoop() {
    QFETCH(ChipKind, kind);
    QFETCH(QList<int>, arrivals);
    QFETCH(int, count);
    QFETCH(int, timeoutMs);
    QFETCH(int, received);
    QFETCH(int, returnsAtMs);

    Bench b(kind);
    const AdapterHandle h = b.openConfigured(static_cast<std::uint32_t>(timeoutMs));
    std::string sent;
    for (qsizetype i = 0; i + 1 < arrivals.size(); i += 2) {
        // Each piece goes on in the alphabet where the last one stopped: after 10 bytes the next
        // begins with 'k', after 20 with 'u'. The joined text runs from a to y, so a piece lost or
        // out of order shows.
        const std::string piece = bytes(arrivals[i + 1], static_cast<char>('a' + sent.size()));
        b.chip.arrive(arrivals[i], piece);
        sent += piece;
    }

    const std::string got = b.read(h, static_cast<std::uint32_t>(count));
    // With 0 bytes expected this compares against an empty string, so a late reply must not leak
    // into the result.
    QCOMPARE_EQ(got, sent.substr(0, static_cast<std::size_t>(received)));
    // The deadline is the read time-out: not before, and at most one millisecond after.
    QCOMPARE_GE(b.clock.nowMs(), returnsAtMs);
    // The lower bound catches a read that gives up early, this one a read that overstays.
    QCOMPARE_LE(b.clock.nowMs(), returnsAtMs + 1);
    // No single wait handed to the library reaches past the deadline.
    QCOMPARE_LE(b.chip.latestWaitEndMs, std::max(timeoutMs, 1));
    // Waiting without spinning: at most one empty look at the chip per millisecond.
    QCOMPARE_LE(b.chip.reads, returnsAtMs + 1 + static_cast<int>(arrivals.size() / 2));
}

void TestFtdiAdapter::readKeepsLateBytesForTheNextRead() {
    Bench b(ChipKind::SilentWhenIdle);
    const AdapterHandle h = b.openConfigured(1000);
    b.chip.arrive(5, "abc");
    b.chip.arrive(1200, "defg");
    // Seven bytes are wanted but three come in time, so this read lasts until 1000 ms. The second
    // piece, due at 1200, is not part of it.
    QCOMPARE_EQ(b.read(h, 7), std::string("abc"));
    b.clock.advance(500);
    QCOMPARE_EQ(b.read(h, 4), std::string("defg"));
    // The clock was at 1500 before the second read and still is: bytes that arrived between the
    // reads are handed over without waiting.
    QCOMPARE_EQ(b.clock.nowMs(), 1500);
}

void TestFtdiAdapter::queueStatusCountsWhatArrived() {
    Bench b(ChipKind::SilentWhenIdle);
    const AdapterHandle h = b.openConfigured(1000);
    // Starts at a value the chip cannot give, so a call that leaves the count untouched is
    // noticed.
    std::uint32_t waiting = 99;
    QCOMPARE_EQ(b.adapter.queueStatus(h, waiting), status::Ok);
    QCOMPARE_EQ(waiting, 0u);
    // A look at the queue waits only a moment, not the read time-out.
    QCOMPARE_LE(b.clock.nowMs(), 1);

    b.chip.arrive(b.clock.nowMs(), "LOG 1\r\n");
    QCOMPARE_EQ(b.adapter.queueStatus(h, waiting), status::Ok);
    // The library has no call that counts waiting bytes, so the adapter has to read them out and
    // keep them. The chip then no longer has them, and the reads below depend on that queue.
    QCOMPARE_EQ(waiting, 7u);
    QCOMPARE_EQ(b.read(h, 4), std::string("LOG "));
    QCOMPARE_EQ(b.adapter.queueStatus(h, waiting), status::Ok);
    QCOMPARE_EQ(waiting, 3u);

    // Bytes already queued come first, the chip's next ones after them.
    b.chip.arrive(b.clock.nowMs() + 2, "LOG 2\r\n");
    // Ten bytes from two places: the 3 left in the adapter's queue, and 7 that reach the chip 2 ms
    // later.
    QCOMPARE_EQ(b.read(h, 10), std::string("1\r\nLOG 2\r\n"));
    QCOMPARE_EQ(b.adapter.queueStatus(h, waiting), status::Ok);
    QCOMPARE_EQ(waiting, 0u);

    // More than one drain chunk waiting: all of it is counted and kept in order.
    const std::string flood = bytes(1500);
    b.chip.arrive(b.clock.nowMs(), flood);
    QCOMPARE_EQ(b.adapter.queueStatus(h, waiting), status::Ok);
    QCOMPARE_EQ(waiting, 1500u);
    QCOMPARE_EQ(b.read(h, 1500), flood);
}

void TestFtdiAdapter::purgeEmptiesOwnQueueAndChip() {
    Bench b;
    const AdapterHandle h = b.openConfigured(100);
    b.chip.arrive(0, "stale reply");
    std::uint32_t waiting = 0;
    QCOMPARE_EQ(b.adapter.queueStatus(h, waiting), status::Ok);
    QCOMPARE_EQ(waiting, 11u);
    b.chip.arrive(b.clock.nowMs(), "more stale");

    // Purging the transmit side must leave received bytes alone: the 11 counted before and the 10
    // that came since make 21.
    QCOMPARE_EQ(b.adapter.purge(h, kPurgeTx), status::Ok);
    QCOMPARE_EQ(b.chip.flushedRx, 0);
    QCOMPARE_EQ(b.adapter.queueStatus(h, waiting), status::Ok);
    QCOMPARE_EQ(waiting, 21u);

    // The count above has already drawn all 21 bytes into the adapter's queue, so the 0 that
    // follows shows this queue was emptied. The chip's own flush is seen in flushedRx.
    QCOMPARE_EQ(b.adapter.purge(h, kPurgeRx), status::Ok);
    QCOMPARE_EQ(b.chip.flushedRx, 1);
    QCOMPARE_EQ(b.adapter.queueStatus(h, waiting), status::Ok);
    QCOMPARE_EQ(waiting, 0u);
    // Bytes that come after the purge belong to the next reply and must get through.
    b.chip.arrive(b.clock.nowMs() + 3, "fresh");
    QCOMPARE_EQ(b.read(h, 5), std::string("fresh"));

    b.chip.log.clear();
    QCOMPARE_EQ(b.adapter.purge(h, kPurgeRx | kPurgeTx), status::Ok);
    QCOMPARE_EQ(b.chip.log, (std::vector<std::string>{"flush rx", "flush tx"}));
}

void TestFtdiAdapter::writeUsesStoredTimeout() {
    Bench b;
    const AdapterHandle h = b.openConfigured();
    // Different values for reading and writing, so that 1500 in the check below can come from the
    // write time-out alone.
    QCOMPARE_EQ(b.adapter.setTimeouts(h, 1000, 1500), status::Ok);
    const std::string command = "s11100";
    std::uint32_t written = 0;
    QCOMPARE_EQ(
        b.adapter.write(h, reinterpret_cast<const std::uint8_t*>(command.data()), 6, written),
        status::Ok);
    QCOMPARE_EQ(written, 6u);
    QCOMPARE_EQ(b.chip.written, command);
    QCOMPARE_EQ(b.chip.lastWriteTimeoutMs, 1500);
}

void TestFtdiAdapter::staleHandleNeverReachesTheChip() {
    Bench b;
    const AdapterHandle first = b.openConfigured();
    QCOMPARE_EQ(b.adapter.close(first), status::Ok);
    const AdapterHandle second = b.openConfigured();
    // A new opening gets a new handle. If the number were reused, the old handle would work on the
    // new connection.
    QCOMPARE_NE(first, second);
    b.chip.log.clear();

    std::uint8_t buffer[4]{};
    // A failed write must report 0 bytes written; the 7 shows whether it sets the count at all.
    std::uint32_t n = 7;
    QCOMPARE_EQ(b.adapter.setRts(first), status::InvalidHandle);
    QCOMPARE_EQ(b.adapter.purge(first, kPurgeRx), status::InvalidHandle);
    QCOMPARE_EQ(b.adapter.write(first, buffer, 4, n), status::InvalidHandle);
    QCOMPARE_EQ(n, 0u);
    QCOMPARE_EQ(b.adapter.read(first, buffer, 4, n), status::InvalidHandle);
    QCOMPARE_EQ(b.adapter.close(first), status::InvalidHandle);
    QVERIFY(b.chip.log.empty());
    // The one close is that of the first handle. Closing it a second time must not shut the device
    // that is open under the second.
    QCOMPARE_EQ(b.chip.closes, 1);

    QCOMPARE_EQ(b.adapter.close(second), status::Ok);
    QCOMPARE_EQ(b.adapter.setRts(second), status::InvalidHandle);
    QCOMPARE_EQ(b.chip.closes, 2);
}

void TestFtdiAdapter::vanishingDevice_data() {
    QTest::addColumn<ChipKind>("kind");
    QTest::addColumn<int>("vanishAtMs");
    QTest::addColumn<QByteArray>("beforeVanishing");

    QTest::newRow("real chip, mid-reply") << ChipKind::Real << 300 << QByteArray("0123456789");
    QTest::newRow("silent when idle, mid-reply")
        << ChipKind::SilentWhenIdle << 300 << QByteArray("0123456789");
    // The device goes at 5 ms and the reply was due at 10, so the read fails with no bytes at all.
    QTest::newRow("real chip, before the reply") << ChipKind::Real << 5 << QByteArray();
}

void TestFtdiAdapter::vanishingDevice() {
    QFETCH(ChipKind, kind);
    QFETCH(int, vanishAtMs);
    QFETCH(QByteArray, beforeVanishing);

    Bench b(kind);
    const AdapterHandle h = b.openConfigured(1000);
    b.chip.arrive(10, "0123456789");
    b.chip.vanishAtMs = vanishAtMs;

    // The bytes that came are kept, the read ends at the loss, not at the time-out.
    QCOMPARE_EQ(b.read(h, 25, status::IoError), beforeVanishing.toStdString());
    // In the rows with a reply, 10 of 25 bytes come at 10 ms and the device goes at 300. The read
    // ends there with IoError instead of waiting until 1000.
    QCOMPARE_EQ(b.clock.nowMs(), vanishAtMs);

    std::uint32_t n = 0;
    const std::uint8_t z = 'z';
    QCOMPARE_EQ(b.adapter.write(h, &z, 1, n), status::IoError);
    QCOMPARE_EQ(b.adapter.setRts(h), status::IoError);
    QCOMPARE_EQ(b.adapter.clrRts(h), status::IoError);
    QCOMPARE_EQ(b.adapter.queueStatus(h, n), status::IoError);
    // An empty bus is a valid answer and not an error: status Ok with a count of 0.
    QCOMPARE_EQ(b.adapter.deviceCount(n), status::Ok);
    QCOMPARE_EQ(n, 0u);
    std::string description = "unchanged";
    QCOMPARE_NE(b.adapter.description(description), status::Ok);
    // Released even though the device cannot hear it any more.
    QCOMPARE_EQ(b.adapter.close(h), status::Ok);
    // The library's close was called, and although it reports the missing device, the adapter
    // still answers Ok and lets the handle go.
    QCOMPARE_EQ(b.chip.closes, 1);
    AdapterHandle none = 0;
    QCOMPARE_EQ(b.adapter.open(none), status::DeviceNotOpened);

    // Back again: reopened, and the supply is not switched on by opening.
    b.chip.present = true;
    // Setting present is not enough: the clock is already past the vanishing time, so the chip
    // would declare itself gone again at the next call.
    b.chip.vanishAtMs = -1;
    b.chip.log.clear();
    QCOMPARE_EQ(b.adapter.deviceCount(n), status::Ok);
    QCOMPARE_EQ(n, 1u);
    const AdapterHandle again = b.openConfigured();
    QCOMPARE_NE(again, h);
    QVERIFY(!b.chip.rts);
    // The log was cleared before the reopening, so this covers the new connection and not just the
    // final state of RTS.
    QVERIFY(std::find(b.chip.log.begin(), b.chip.log.end(), "rts 1") == b.chip.log.end());
    b.chip.arrive(b.clock.nowMs() + 2, "ok");
    QCOMPARE_EQ(b.read(again, 2), std::string("ok"));
}

void TestFtdiAdapter::listingFailureIsAnError() {
    Bench b;
    b.chip.listStatus = -99;
    std::uint32_t n = 5;
    // A listing that fails must not look like an empty bus, which would return Ok with 0.
    QCOMPARE_EQ(b.adapter.deviceCount(n), status::IoError);
    b.chip.listStatus = 0;
    b.chip.devices = 3;
    QCOMPARE_EQ(b.adapter.deviceCount(n), status::Ok);
    QCOMPARE_EQ(n, 3u);
}

// The fourth combination is left out: if neither the bus shows the replug nor a transfer runs into
// it, there is nothing to notice it by.
void TestFtdiAdapter::replugWithinOneTick_data() {
    QTest::addColumn<bool>("busShowsIt");
    QTest::addColumn<bool>("exchangeBetween");
    QTest::newRow("new address, next tick") << true << false;
    QTest::newRow("new address, an exchange first") << true << true;
    QTest::newRow("same address, an exchange finds it") << false << true;
}

void TestFtdiAdapter::replugWithinOneTick() {
    QFETCH(bool, busShowsIt);
    QFETCH(bool, exchangeBetween);
    Bench b;
    test::RecordingEvents events;
    SensorLink link(b.adapter, events);
    QVERIFY(link.AdapterCheck());
    link.PowerOn();
    // A reply of exactly the length the command awaits, 5 ms ahead, makes the first exchange
    // succeed, so later failures come from the replug.
    b.chip.arrive(b.clock.nowMs() + 5, std::string(cmd::ReadErrors.awaited, '0'));
    QVERIFY(link.SendCommand(cmd::ReadErrors));

    // Gone and back before the next tick: the bus lists one device, as before.
    b.chip.replugged = true;
    b.chip.busShowsReplug = busShowsIt;
    if (exchangeBetween)
        QVERIFY(!link.SendCommand(cmd::ReadErrors)); // the dead device answers nothing
    // Drops the states from the opening, so that the comparison below holds just what the next
    // check reports.
    events.forget();
    // This check lets go of the dead device and returns false, although the bus lists one. Opening
    // the new device is left to the check after it.
    QVERIFY(!link.AdapterCheck());
    QCOMPARE(events.adapterStates(),
             (std::vector<AdapterState>{AdapterState::Absent, AdapterState::Closed}));
    QVERIFY(!link.adapterOpen());
    QCOMPARE_EQ(b.chip.closes, 1);
    QCOMPARE_EQ(inEnglish(b.adapter.lastProblem()),
                QStringLiteral("the adapter left the USB bus (unplugged)"));

    // The tick after opens the new one, and it answers.
    QVERIFY(link.AdapterCheck());
    QVERIFY(link.adapterOpen());
    // The second opening is what revives the fake: its openDevice clears the replugged flag, and
    // until then every transfer fails.
    QCOMPARE_EQ(b.chip.opens, 2);
    QVERIFY(b.adapter.lastProblem().empty());
    // Opening leaves the supply off, so it has to be switched on again before the sensor can
    // answer.
    link.PowerOn();
    b.chip.arrive(b.clock.nowMs() + 5, std::string(cmd::ReadErrors.awaited, '0'));
    QVERIFY(link.SendCommand(cmd::ReadErrors));
}

// Each row breaks one stage: the listing, the number of devices, or the opening. A text that ends
// in ": " is a prefix, followed by words that are not fixed here; the others must match in full.
void TestFtdiAdapter::problemsInWords_data() {
    QTest::addColumn<int>("listStatus");
    QTest::addColumn<int>("devices");
    QTest::addColumn<int>("openStatus");
    QTest::addColumn<QString>("problem");
    // libusb's own numbers.
    constexpr int io = -1, access = -3, busy = -6;
    QTest::newRow("listing fails") << io << 1 << 0 << "listing the USB devices failed: ";
    QTest::newRow("nothing on the bus")
        << 0 << 0 << 0 << "no FTDI adapter (USB vendor 0403) on the bus";
    QTest::newRow("no access to the device")
        << 0 << 1 << access
        << "opening the FTDI adapter failed: access denied to the USB device (the package's "
           "udev rule gives it to the user at the seat; replug the adapter after installing it)";
    QTest::newRow("claimed by another program")
        << 0 << 1 << busy << "opening the FTDI adapter failed: in use by another program";
}

void TestFtdiAdapter::problemsInWords() {
    QFETCH(int, listStatus);
    QFETCH(int, devices);
    QFETCH(int, openStatus);
    QFETCH(QString, problem);
    Bench b;
    b.chip.listStatus = listStatus;
    b.chip.devices = devices;
    b.chip.openStatus = openStatus;
    std::uint32_t n = 0;
    const AdapterStatus listed = b.adapter.deviceCount(n);
    // An opening is tried only when the listing found something. The other rows have their reason
    // from deviceCount() already.
    if (listed == status::Ok && n > 0) {
        // The listing went well, so no reason may be set yet; the one read further down then comes
        // from the failed opening.
        QVERIFY(b.adapter.lastProblem().empty());
        AdapterHandle h = 0;
        QCOMPARE_EQ(b.adapter.open(h), status::DeviceNotOpened);
    }
    // libusb's words for an I/O error follow the prefix.
    const QString said = inEnglish(b.adapter.lastProblem());
    // For a prefix the message must also be longer than the prefix, so a missing explanation fails
    // the row.
    QVERIFY2(problem.endsWith(": ") ? said.startsWith(problem) && said.size() > problem.size()
                                    : said == problem,
             qPrintable(said));

    // Once the cause is gone, the reason goes with it.
    b.chip.listStatus = 0;
    b.chip.devices = 1;
    b.chip.openStatus = 0;
    // The same adapter is used again without being rebuilt, so an old reason left standing would
    // still be found at the end.
    QCOMPARE_EQ(b.adapter.deviceCount(n), status::Ok);
    AdapterHandle h = 0;
    QCOMPARE_EQ(b.adapter.open(h), status::Ok);
    QVERIFY(b.adapter.lastProblem().empty());
}

QTEST_GUILESS_MAIN(TestFtdiAdapter)
#include "test_ftdi_adapter.moc"
