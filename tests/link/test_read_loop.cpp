// The one read loop against a fake port on a simulated clock: when a read ends (count, time-out,
// end byte, a quiet line after a ">", the abandon flag, a gone device), that the quiet counts from
// the last arrival, and that the loop neither oversleeps its slices nor spins.

#include "link/clock.h"
#include "link/read_loop.h"

#include <QList>
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

using namespace rozovuv;

namespace {

// 19200 baud 8N1 and a 1 ms latency timer: a quiet line after a ">" is 2 × 521 + 1000 µs.
constexpr std::int64_t kCharacterUs = 521;
constexpr std::int64_t kLatencyUs = 1000;

// Bytes arrive at given milliseconds. A wait sleeps the simulated clock until the next arrival
// or the end of the wait, or, with `wakeEveryMs`, returns that often with nothing, as a real
// FTDI chip sends an empty status packet once per latency period.
class FakePort final : public ReadPort {
public:
    explicit FakePort(SimulatedClock& clock) : clock_(clock) {}

    struct Arrival {
        std::int64_t atMs;
        std::string bytes;
    };
    std::vector<Arrival> arrivals;
    std::int64_t wakeEveryMs = 0;
    bool answersAtOnce = false; // a wait returns at once with nothing
    std::int64_t goneAtMs = -1;
    AbandonFlag* raiseAt = nullptr;
    std::int64_t raiseAtMs = -1;

    int waits = 0;
    std::int64_t longestWaitUs = 0;

    AdapterStatus waitReadable(std::int64_t waitUs, std::uint32_t) override {
        ++waits;
        longestWaitUs = std::max(longestWaitUs, waitUs);
        if (waitUs < 0 || waits > 10'000)
            return status::OtherError; // the loop ran away or asked for a wait into the past
        if (goneAtMs >= 0 && clock_.nowMs() >= goneAtMs)
            return status::IoError;
        if (due() > 0)
            return status::Ok;
        std::int64_t ms = answersAtOnce ? 0 : (waitUs + 999) / 1000;
        if (wakeEveryMs > 0)
            ms = std::min(ms, wakeEveryMs);
        for (const std::int64_t at : {nextArrivalMs(), goneAtMs, raiseAtMs})
            if (at >= clock_.nowMs())
                ms = std::min(ms, at - clock_.nowMs());
        clock_.advance(ms);
        if (raiseAt != nullptr && raiseAtMs >= 0 && clock_.nowMs() >= raiseAtMs)
            raiseAt->raise();
        if (goneAtMs >= 0 && clock_.nowMs() >= goneAtMs)
            return status::IoError;
        return status::Ok;
    }
    AdapterStatus readWaiting(std::span<std::uint8_t> into, std::uint32_t& got) override {
        got = 0;
        while (got < into.size() && due() > 0) {
            into[got++] = static_cast<std::uint8_t>(arrivals.front().bytes.front());
            arrivals.front().bytes.erase(0, 1);
            if (arrivals.front().bytes.empty())
                arrivals.erase(arrivals.begin());
        }
        return status::Ok;
    }
    std::int64_t characterUs() const override { return kCharacterUs; }
    std::int64_t latencyUs() const override { return kLatencyUs; }

private:
    std::size_t due() const {
        return !arrivals.empty() && arrivals.front().atMs <= clock_.nowMs()
                   ? arrivals.front().bytes.size()
                   : 0;
    }
    std::int64_t nextArrivalMs() const { return arrivals.empty() ? -1 : arrivals.front().atMs; }

    SimulatedClock& clock_;
};

struct Read {
    AdapterStatus status;
    std::string bytes;
};

Read readFrom(FakePort& port, Clock& clock, const ReadEnd& end, std::uint32_t count,
              std::uint32_t timeoutMs) {
    std::vector<std::uint8_t> buffer(count, 0);
    std::uint32_t received = 0;
    const AdapterStatus s = readLoop(port, clock, end, timeoutMs, buffer, received);
    return {s, std::string(buffer.begin(), buffer.begin() + received)};
}

} // namespace

class TestReadLoop : public QObject {
    Q_OBJECT

private slots:
    void endsAsTheRulesSay_data();
    void endsAsTheRulesSay();
    void abandonFlagEndsTheReadWithinOneSlice();
    void goneDeviceKeepsWhatArrived();
    void portThatAnswersAtOnceDoesNotSpin();
    void characterTime();
};

void TestReadLoop::endsAsTheRulesSay_data() {
    QTest::addColumn<QList<int>>("times"); // one arrival time (ms) per piece
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<int>("wakeEveryMs");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("received");
    QTest::addColumn<int>("endsAtMs");
    QTest::addColumn<QString>("left"); // what the next read finds

    // The count, the time-out, or the first carriage return.
    QTest::newRow("count complete") << QList<int>{4, 9} << QStringList{"1234", "5678"} << 0 << 8
                                    << 1000 << "12345678" << 9 << "";
    QTest::newRow("one byte short waits out the time-out")
        << QList<int>{4} << QStringList{"1234567"} << 0 << 8 << 1000 << "1234567" << 1000 << "";
    QTest::newRow("silent port") << QList<int>{} << QStringList{} << 0 << 8 << 1500 << "" << 1500
                                 << "";
    QTest::newRow("reply after the time-out") << QList<int>{1001} << QStringList{"12345678"} << 0
                                              << 8 << 1000 << "" << 1000 << "12345678";
    QTest::newRow("time-out 0 takes what is there")
        << QList<int>{0, 3} << QStringList{"12", "34"} << 0 << 8 << 0 << "12" << 0 << "34";
    QTest::newRow("carriage return ends at once")
        << QList<int>{6, 7} << QStringList{"12345678\r", "junk"} << 0 << 12 << 1000 << "12345678\r"
        << 6 << "junk";
    // A ">": the line must then stay quiet for 2.042 ms, counted from the last arrival, on a clock
    // of whole milliseconds the first millisecond after it.
    QTest::newRow("quiet after a prompt")
        << QList<int>{5} << QStringList{"12345678>"} << 0 << 12 << 1000 << "12345678>" << 8 << "";
    QTest::newRow("quiet counts from the last arrival, not from each wake")
        << QList<int>{5} << QStringList{"12345678>"} << 1 << 12 << 1000 << "12345678>" << 8 << "";
    QTest::newRow("each piece after the prompt restarts the quiet")
        << QList<int>{5, 7, 9} << QStringList{"1234>", "56", "78"} << 1 << 12 << 1000 << "1234>5678"
        << 12 << "";
    QTest::newRow("a carriage return after the prompt ends at once")
        << QList<int>{5, 6} << QStringList{"12345678>", "\r"} << 1 << 12 << 1000 << "12345678>\r"
        << 6 << "";
    QTest::newRow("a tail after the quiet is the next read's")
        << QList<int>{5, 20} << QStringList{"12345678>", "x"} << 0 << 12 << 1000 << "12345678>" << 8
        << "x";
}

void TestReadLoop::endsAsTheRulesSay() {
    QFETCH(QList<int>, times);
    QFETCH(QStringList, pieces);
    QFETCH(int, wakeEveryMs);
    QFETCH(int, count);
    QFETCH(int, timeoutMs);
    QFETCH(QString, received);
    QFETCH(int, endsAtMs);
    QFETCH(QString, left);

    SimulatedClock clock;
    FakePort port(clock);
    port.wakeEveryMs = wakeEveryMs;
    for (qsizetype i = 0; i < times.size(); ++i)
        port.arrivals.push_back({times[i], pieces[i].toStdString()});
    AbandonFlag abandon;
    const ReadEnd end{.abandon = &abandon, .endAtOnce = "\r", .endWhenQuiet = ">"};

    const Read r = readFrom(port, clock, end, static_cast<std::uint32_t>(count),
                            static_cast<std::uint32_t>(timeoutMs));
    QCOMPARE_EQ(r.status, status::Ok);
    QCOMPARE_EQ(QString::fromStdString(r.bytes), received);
    QCOMPARE_EQ(clock.nowMs(), endsAtMs);
    // The abandon flag is looked at every slice at the least.
    QCOMPARE_LE(port.longestWaitUs, std::int64_t{kReadSliceMs} * 1000);

    clock.advance(2000);
    const Read next = readFrom(port, clock, {}, 12, 0);
    QCOMPARE_EQ(QString::fromStdString(next.bytes), left);
}

void TestReadLoop::abandonFlagEndsTheReadWithinOneSlice() {
    for (const std::int64_t raisedAtMs : {0, 1, 37, 999}) {
        SimulatedClock clock;
        FakePort port(clock);
        AbandonFlag abandon;
        port.raiseAt = &abandon;
        port.raiseAtMs = raisedAtMs;
        port.arrivals.push_back({0, "12"}); // already there: taken all the same
        port.arrivals.push_back({2000, "rest"});
        const Read r = readFrom(
            port, clock, {.abandon = &abandon, .endAtOnce = {}, .endWhenQuiet = {}}, 25, 5000);
        QCOMPARE_EQ(r.status, status::Ok);
        QCOMPARE_EQ(r.bytes, std::string("12"));
        QCOMPARE_GE(clock.nowMs(), raisedAtMs);
        QCOMPARE_LE(clock.nowMs(), raisedAtMs + kReadSliceMs);
    }
    // Raised before the read began: no wait at all.
    SimulatedClock clock;
    FakePort port(clock);
    AbandonFlag abandon;
    abandon.raise();
    const Read r =
        readFrom(port, clock, {.abandon = &abandon, .endAtOnce = {}, .endWhenQuiet = {}}, 25, 1000);
    QCOMPARE_EQ(r.bytes, std::string());
    QCOMPARE_EQ(port.waits, 0);
    QCOMPARE_EQ(clock.nowMs(), 0);
}

void TestReadLoop::goneDeviceKeepsWhatArrived() {
    SimulatedClock clock;
    FakePort port(clock);
    port.arrivals.push_back({3, "1234"});
    port.goneAtMs = 10;
    const Read r = readFrom(port, clock, {}, 25, 1000);
    QCOMPARE_EQ(r.status, status::IoError);
    QCOMPARE_EQ(r.bytes, std::string("1234"));
    // Noticed at the next wait: within one slice.
    QCOMPARE_GE(clock.nowMs(), 10);
    QCOMPARE_LE(clock.nowMs(), 10 + kReadSliceMs);
}

void TestReadLoop::portThatAnswersAtOnceDoesNotSpin() {
    SimulatedClock clock;
    FakePort port(clock);
    port.answersAtOnce = true;
    port.arrivals.push_back({40, "12345678"});
    const Read r = readFrom(port, clock, {}, 8, 1000);
    QCOMPARE_EQ(r.bytes, std::string("12345678"));
    QCOMPARE_GE(clock.nowMs(), 40);
    QCOMPARE_LE(clock.nowMs(), 41);
    // One look a millisecond at the most.
    QCOMPARE_LE(port.waits, 42);
}

void TestReadLoop::characterTime() {
    QCOMPARE_EQ(characterTimeUs(19200, 8, false, 1), 521); // 10 bits: 520.8 µs, rounded up
    QCOMPARE_EQ(characterTimeUs(9600, 7, true, 2), 1146);  // 11 bits
    QCOMPARE_EQ(characterTimeUs(0, 8, false, 1), 0);
}

QTEST_GUILESS_MAIN(TestReadLoop)
#include "test_read_loop.moc"
