// The trend's data and scaling as pure functions: the buffer keeps an hour and no more, in a ring
// that never grows; spans cut out by time; the autoscaled range and its round steps; pixels and
// back; an hour reduced to one column per pixel with its breaks and limit marks; the cursor's
// nearest sample; the CSV of what is shown.

#include "window/trend_model.h"

#include <QTest>
#include <cmath>

using namespace rozovuv;

Q_DECLARE_METATYPE(TrendSeries)

namespace {

// Builds a reading whose only series with a value is Device, which nearestSample relies on when it
// asks for Output. The flags are joined with OR after set(), so the marks a test asks for add to
// what the sample already carries instead of replacing it. Passing nullopt makes a cycle that has
// a time but no number.
TrendSample sample(std::int64_t ms, std::optional<long> device, std::uint8_t flags = 0) {
    TrendSample s;
    s.ms = ms;
    s.set(TrendSeries::Device, device);
    s.flags |= flags;
    return s;
}

// Leaves left and top at their defaults; a test that needs the plot shifted sets them itself.
TrendScale scaleOf(std::int64_t t0, std::int64_t t1, ValueRange v, int width, int height) {
    TrendScale s;
    s.t0 = t0;
    s.t1 = t1;
    s.v = v;
    s.width = width;
    s.height = height;
    return s;
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills a table, and
// the slot of the same name then runs once per row, fetching by column name, so names and types
// must agree in both. Each test builds its own buffer, so none depends on another having run.
// Where a slot shares its name with the function under test, it hides that function inside the
// class, and the call must be written with rozovuv::.
class TestTrendModel : public QObject {
    Q_OBJECT

private slots:
    void readingNumber_data();
    void readingNumber();
    void bufferKeepsTheLastHourOnly();
    void fullRingOverwritesTheOldestAndKeepsItsCapacity();
    void clockSetBackStartsAfresh();
    void rangeCutsBySpan_data();
    void rangeCutsBySpan();
    void niceStep_data();
    void niceStep();
    void autoscale_data();
    void autoscale();
    void timeStep_data();
    void timeStep();
    void scaleMapsBothWays();
    void anHourBecomesOneColumnAPixel();
    void columnsBreakAtGapsAndMissingValues();
    void columnsKeepTheLimitMarks();
    void nearestSample_data();
    void nearestSample();
    void csvOfWhatIsShown();
};

void TestTrendModel::readingNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("has");
    QTest::addColumn<long>("value");
    // Leading zeros must not turn the number octal, which would give 668.
    QTest::newRow("plain") << "001234" << true << 1234L;
    QTest::newRow("blanks and sign") << "  -0042" << true << -42L;
    QTest::newRow("plus sign") << "+17" << true << 17L;
    QTest::newRow("digits then garbage") << "12ab" << true << 12L;
    QTest::newRow("no digit") << "------" << false << 0L;
    // The sign counts only when a digit follows it directly; the blank between them leaves no
    // number.
    QTest::newRow("sign without digit") << "- 12" << false << 0L;
    QTest::newRow("empty") << "" << false << 0L;
}

void TestTrendModel::readingNumber() {
    QFETCH(QString, text);
    QFETCH(bool, has);
    QFETCH(long, value);
    const auto n = rozovuv::readingNumber(text.toStdString());
    QCOMPARE(n.has_value(), has);
    // Reading an empty optional is undefined, so the value is compared only where one is expected.
    if (has)
        QCOMPARE(*n, value);
}

void TestTrendModel::bufferKeepsTheLastHourOnly() {
    // The capacity is far above the 16801 readings appended, so only the age limit can drop any.
    TrendBuffer b(100'000);
    // 70 minutes at four readings a second.
    for (std::int64_t ms = 0; ms <= 70 * 60'000; ms += 250)
        b.append(sample(ms, ms / 250));
    QCOMPARE(b.newest().ms, 70 * 60'000);
    QCOMPARE(b.at(0).ms, 10 * 60'000); // exactly an hour before the newest
    // 3600 s at four a second makes 14400 intervals, and so 14401 readings with both ends kept.
    QCOMPARE(b.size(), static_cast<std::size_t>(60 * 60 * 4 + 1));
}

void TestTrendModel::fullRingOverwritesTheOldestAndKeepsItsCapacity() {
    TrendBuffer b(8);
    for (int i = 0; i < 20; ++i)
        b.append(sample(i, i));
    QCOMPARE(b.size(), std::size_t{8});
    QCOMPARE(b.capacity(), std::size_t{8});
    // Index 0 is the oldest reading kept, wherever it lies in the ring: of 0 ... 19 the last eight
    // remain, so at(0) is 12 and at(7) is 19.
    for (std::size_t i = 0; i < b.size(); ++i)
        QCOMPARE(b.at(i).of(TrendSeries::Device), static_cast<int>(12 + i));
}

void TestTrendModel::clockSetBackStartsAfresh() {
    TrendBuffer b(16);
    b.append(sample(10'000, 1));
    b.append(sample(11'000, 2));
    // A time earlier than the newest drops everything held before it, so the times in the buffer
    // never run backwards.
    b.append(sample(5'000, 3));
    QCOMPARE(b.size(), std::size_t{1});
    QCOMPARE(b.newest().of(TrendSeries::Device), 3);
}

void TestTrendModel::rangeCutsBySpan_data() {
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    // Samples at 0, 1000, ..., 9000.
    QTest::newRow("all") << qint64(-5) << qint64(20'000) << 0 << 10;
    // Both ends of the span are inclusive, but the result is half-open: 2000, 3000 and 4000 are
    // indices 2 to 4, so last is 5.
    QTest::newRow("edges included") << qint64(2000) << qint64(4000) << 2 << 5;
    QTest::newRow("between samples") << qint64(2500) << qint64(4500) << 3 << 5;
    QTest::newRow("before all") << qint64(-900) << qint64(-1) << 0 << 0;
    QTest::newRow("after all") << qint64(9001) << qint64(12'000) << 10 << 10;
    // A span that ends before it starts gives an empty range, not a failure.
    QTest::newRow("reversed") << qint64(5000) << qint64(1000) << 0 << 0;
}

void TestTrendModel::rangeCutsBySpan() {
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(int, first);
    QFETCH(int, last);
    // A ring that has wrapped, so the search runs over the seam.
    TrendBuffer b(10);
    // Fifteen readings go into ten places; the five negative times are overwritten, and index i
    // then holds the time i * 1000.
    for (std::int64_t ms = -5000; ms < 10'000; ms += 1000)
        b.append(sample(ms, 0));
    const auto [f, l] = b.range(from, to);
    QCOMPARE(static_cast<int>(f), first);
    QCOMPARE(static_cast<int>(l), last);
}

void TestTrendModel::niceStep_data() {
    QTest::addColumn<double>("span");
    QTest::addColumn<int>("steps");
    QTest::addColumn<double>("step");
    // The expected steps are 1, 2 or 5 times a power of ten, the smallest that covers the span in
    // the steps allowed: 5000 / 4 = 1250 goes up to 2000, and 37 / 5 = 7.4 to 10.
    QTest::newRow("5000 in 10") << 5000.0 << 10 << 500.0;
    QTest::newRow("5000 in 4") << 5000.0 << 4 << 2000.0;
    QTest::newRow("37 in 5") << 37.0 << 5 << 10.0;
    QTest::newRow("3 in 10") << 3.0 << 10 << 0.5;
    // A rounding error in the quotient must not push the step on to 0.2.
    QTest::newRow("0.3 in 3 (binary inexact)") << 0.3 << 3 << 0.1;
    QTest::newRow("exactly 2 a step") << 20.0 << 10 << 2.0;
    // With no span to divide, the step falls back to 1, so callers never get zero.
    QTest::newRow("no span") << 0.0 << 5 << 1.0;
}

void TestTrendModel::niceStep() {
    QFETCH(double, span);
    QFETCH(int, steps);
    QFETCH(double, step);
    QCOMPARE(rozovuv::niceStep(span, steps), step);
}

void TestTrendModel::autoscale_data() {
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<double>("scaledLow");
    QTest::addColumn<double>("scaledHigh");
    // The values fit a step chosen for ten of the twelve steps, leaving one for room at each end:
    // 2222 / 10 = 222 goes up to 500, giving 1000 to 3500. Dividing by all twelve would give 185,
    // a step of 200 and the range 1200 to 3600.
    QTest::newRow("inside whole steps") << 1234.0 << 3456.0 << 1000.0 << 3500.0;
    // Here the step is 200 and both ends are multiples of it, so each moves out by one whole step
    // and all twelve are used.
    QTest::newRow("on a step: one more of room") << 1000.0 << 3000.0 << 800.0 << 3200.0;
    QTest::newRow("negative") << -40.0 << 5100.0 << -1000.0 << 6000.0;
    QTest::newRow("flat line") << 2500.0 << 2500.0 << 2200.0 << 2800.0;
    QTest::newRow("flat zero") << 0.0 << 0.0 << -1.2 << 1.2;
}

void TestTrendModel::autoscale() {
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(double, scaledLow);
    QFETCH(double, scaledHigh);
    const ValueRange r = rozovuv::autoscale({low, high}, 12);
    QCOMPARE(r.low, scaledLow);
    QCOMPARE(r.high, scaledHigh);
    // The comparison is strict, so the curve never lies on the edge of the plot, even when flat.
    QVERIFY(r.low < low && r.high > high);
}

void TestTrendModel::timeStep_data() {
    QTest::addColumn<qint64>("span");
    QTest::addColumn<int>("steps");
    QTest::addColumn<qint64>("step");
    QTest::newRow("1 min in 8") << qint64(60'000) << 8 << qint64(10'000);
    QTest::newRow("5 min in 8") << qint64(300'000) << 8 << qint64(60'000);
    QTest::newRow("60 min in 8") << qint64(3'600'000) << 8 << qint64(600'000);
    // 20 minutes would fit exactly three times, yet 30 is expected: the steps come from a fixed
    // choice of clock intervals, not from the division.
    QTest::newRow("60 min in 3") << qint64(3'600'000) << 3 << qint64(1'800'000);
    QTest::newRow("1 min in 60") << qint64(60'000) << 60 << qint64(1'000);
}

void TestTrendModel::timeStep() {
    QFETCH(qint64, span);
    QFETCH(int, steps);
    QFETCH(qint64, step);
    QCOMPARE(timeStepMs(span, steps), step);
}

void TestTrendModel::scaleMapsBothWays() {
    TrendScale s = scaleOf(10'000, 70'000, {0, 5000}, 600, 250);
    s.left = 50;
    s.top = 10;
    QCOMPARE(s.x(10'000), 50.0);
    QCOMPARE(s.x(70'000), 650.0);
    // 30 of 60 seconds is half of the 600 pixels, 300, plus the left margin of 50.
    QCOMPARE(s.x(40'000), 350.0);
    QCOMPARE(s.y(5000), 10.0); // the top is the highest value
    QCOMPARE(s.y(0), 260.0);
    QCOMPARE(s.timeAt(350), std::int64_t{40'000});
    // Pixels count downwards while values rise: 135 less the top of 10 is 125, half of the 250
    // pixels, so half of 5000.
    QCOMPARE(s.valueAt(135), 2500.0);
}

void TestTrendModel::anHourBecomesOneColumnAPixel() {
    TrendBuffer b;
    // An hour at 4.3 readings a second: a sawtooth 0 ... 99.
    int n = 0;
    // 6000 ms a column over 233 ms a reading gives 25 or 26 readings in each.
    for (std::int64_t ms = 0; ms <= 3'600'000; ms += 233, ++n)
        b.append(sample(ms, n % 100));
    const TrendScale s = scaleOf(0, 3'600'000, {0, 100}, 600, 200);
    const auto columns = trendColumns(b, s, TrendSeries::Device);
    // Every column within the plot, the newest reading on the right edge in the last one.
    QCOMPARE(columns.size(), std::size_t{600});
    QCOMPARE(columns.back().x, 599);
    QCOMPARE(columns.front().x, 0);
    // Every column of six seconds holds a run of 25 readings of the sawtooth.
    for (std::size_t i = 0; i + 1 < columns.size(); ++i) {
        QVERIFY(columns[i].x < columns[i + 1].x);
        QVERIFY(columns[i].low <= columns[i].first && columns[i].first <= columns[i].high);
        QVERIFY(columns[i].low <= columns[i].last && columns[i].last <= columns[i].high);
        // A run of 25 rising values spans 24, and one that crosses the drop from 99 to 0 spans 99.
        // A column that kept only a single reading would fail here.
        QVERIFY(columns[i].high - columns[i].low >= 20);
    }
    QVERIFY(!columns.front().joinsPrevious);
    QVERIFY(columns[1].joinsPrevious);
}

void TestTrendModel::columnsBreakAtGapsAndMissingValues() {
    TrendBuffer b;
    b.append(sample(0, 10));
    b.append(sample(1000, 20));
    // The call must stand between the two appends, as the break falls on the reading that comes
    // next.
    b.markGap(); // the link stopped
    b.append(sample(2000, 30));
    b.append(sample(3000, std::nullopt)); // a value without a digit
    b.append(sample(4000, 50));
    b.append(sample(5000, 60));
    // One pixel covers 1000 ms, so each reading gets a column of its own and c[i] is the reading
    // at i * 1000.
    const TrendScale s = scaleOf(0, 6000, {0, 100}, 6, 100);
    const auto c = trendColumns(b, s, TrendSeries::Device);
    QCOMPARE(c.size(), std::size_t{6});
    QCOMPARE(c[0].joinsPrevious, false);
    QCOMPARE(c[1].joinsPrevious, true);
    QCOMPARE(c[2].joinsPrevious, false); // after the gap
    // A column whose readings have no number is still returned, with NaN in place of values, so
    // whoever draws it must test for that first.
    QVERIFY(std::isnan(c[3].first));     // nothing to draw
    QCOMPARE(c[4].joinsPrevious, false); // after the value without digits
    QCOMPARE(c[5].joinsPrevious, true);
    QCOMPARE(c[5].first, 60.0);
}

void TestTrendModel::columnsKeepTheLimitMarks() {
    TrendBuffer b;
    b.append(sample(0, 10, TrendSample::kLowerUnderrun));
    b.append(sample(100, 12));
    b.append(sample(1000, std::nullopt, TrendSample::kUpperExceeded));
    b.append(sample(2000, 14));
    const TrendScale s = scaleOf(0, 3000, {0, 100}, 3, 100);
    const auto c = trendColumns(b, s, TrendSeries::Device);
    QCOMPARE(c.size(), std::size_t{3});
    // The mark belongs to the first of two readings in this column and must survive the second,
    // which has none.
    QVERIFY(c[0].lowerUnderrun && !c[0].upperExceeded);
    // A mark is kept even where the reading has no number.
    QVERIFY(!c[1].lowerUnderrun && c[1].upperExceeded);
    QVERIFY(!c[2].lowerUnderrun && !c[2].upperExceeded);
    QCOMPARE(c[0].low, 10.0);
    QCOMPARE(c[0].high, 12.0);
}

void TestTrendModel::nearestSample_data() {
    QTest::addColumn<qint64>("at");
    QTest::addColumn<int>("index");
    // Values at 0, 1000, (none at 2000), 3000.
    QTest::newRow("exact") << qint64(1000) << 1;
    QTest::newRow("nearer the earlier") << qint64(1400) << 1;
    // 2000 is closest but has no value; of its neighbours 3000 is 900 away and 1000 is 1100 away.
    // The index still counts the skipped sample, hence 3.
    QTest::newRow("over the sample without value") << qint64(2100) << 3;
    QTest::newRow("before all") << qint64(-500) << 0;
    QTest::newRow("after all") << qint64(9000) << 3;
}

void TestTrendModel::nearestSample() {
    QFETCH(qint64, at);
    QFETCH(int, index);
    TrendBuffer b;
    b.append(sample(0, 1));
    b.append(sample(1000, 2));
    b.append(sample(2000, std::nullopt));
    b.append(sample(3000, 4));
    const auto found = rozovuv::nearestSample(b, 0, b.size(), at, TrendSeries::Device);
    QVERIFY(found.has_value());
    QCOMPARE(static_cast<int>(*found), index);
    // No sample has a value for Output, so the search ends with nothing instead of some index.
    QVERIFY(!rozovuv::nearestSample(b, 0, b.size(), at, TrendSeries::Output).has_value());
}

void TestTrendModel::csvOfWhatIsShown() {
    TrendBuffer b;
    b.append(sample(1'766'283'647'123, 1234, TrendSample::kLowerUnderrun));
    b.append(sample(1'766'283'648'000, std::nullopt, TrendSample::kUpperExceeded));
    // A cycle whose replies came up short, with the numbers and marks the buffer still held.
    TrendSample cut = sample(1'766'283'649'000, 1234, TrendSample::kLowerUnderrun);
    // Blanks the number and both marks in the row, unlike a mere missing number, whose marks are
    // still written as 0 or 1.
    cut.repliesCameShort();
    b.append(cut);
    QCOMPARE(QString::fromStdString(trendCsv(b, 0, b.size(), TrendSeries::Device)),
             QStringLiteral("time,device,lower_underrun,upper_exceeded\n"
                            "2025-12-21T02:20:47.123Z,1234,1,0\n"
                            "2025-12-21T02:20:48.000Z,,0,1\n"
                            "2025-12-21T02:20:49.000Z,,,\n"));
    // An empty range still gives the header, whose second column is named after the series.
    QCOMPARE(QString::fromStdString(trendCsv(b, 1, 1, TrendSeries::Position)),
             QStringLiteral("time,position,lower_underrun,upper_exceeded\n"));
}

QTEST_APPLESS_MAIN(TestTrendModel)
#include "test_trend_model.moc"
