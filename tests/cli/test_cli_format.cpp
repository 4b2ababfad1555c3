// What the command-line program prints, as pure functions: CSV quoting, JSON escaping, text made
// harmless for a terminal, the time stamp, the one-decimal voltage, and the records of a read row,
// an identification and an adapter list in each format. The JSON is read back with Qt's parser.

#include "cli/format.h"
#include "cli/output.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>

using namespace rozovuv::cli;
using namespace std::chrono;

namespace {

// Comparisons run on bytes rather than on QString, so invalid UTF-8 shows up as it is. The
// conversion goes by the string's size, so an embedded NUL does not cut it short.
QByteArray qba(const std::string& s) {
    return QByteArray::fromStdString(s);
}

// Milliseconds convert to the clock's duration without a cast only because the clock ticks at
// least that finely; the conversion loses nothing.
system_clock::time_point at(long long ms) {
    return system_clock::time_point(milliseconds(ms));
}

// A sensor with readings in every column, at 2026-12-21T02:20:47.123Z.
Row sampleRow() {
    Row r;
    // Several tests spell out the text of this instant, and the row tests below also depend on the
    // other values here, so a change to one means changing the expected strings with it.
    r.time = at(1797819647123LL);
    // Four decimals on purpose: the outputs carry three, so 12.3456 must come out as 12.346, which
    // shows rounding and not truncation.
    r.elapsedSeconds = 12.3456;
    r.device = 4711;
    r.position = -289;
    r.output = 12000;
    r.flags = "T0";
    r.supplyVolts = 24.0f;
    r.inputs = RowInputs{true, false};
    // In column order: lower_underrun, upper_exceeded, hardware_error. CSV shows them as 0,1,1 and
    // the text row as UH.
    r.errors = RowErrors{false, true, true};
    return r;
}

// On a parse error, or when the text is an array, this only warns and returns an empty object. The
// test goes on, and a caller comparing a value then fails there, with the offending text already
// in the log.
QJsonObject parseObject(const std::string& text) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(qba(text), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        qWarning("not a JSON object (%s): %s", qPrintable(error.errorString()), text.c_str());
    return doc.object();
}

} // namespace

// Qt Test calls each private slot as a test. A slot whose name ends in _data is not a test itself:
// it fills the table for the slot of the same name, which then runs once per row and fetches its
// columns with QFETCH. Column names and types in the two must agree. Several slots share their
// name with the function they test.
class TestCliFormat : public QObject {
    Q_OBJECT

private slots:
    void csvField_data();
    void csvField();
    void jsonString_data();
    void jsonString();
    void jsonStringParsesBackToTheSameText_data();
    void jsonStringParsesBackToTheSameText();
    void visible_data();
    void visible();
    void logLines_data();
    void logLines();
    void isoTimeUtc_data();
    void isoTimeUtc();
    void oneDecimal_data();
    void oneDecimal();
    void rowAsCsv();
    void rowAsJson();
    void rowAsTextLinesUpUnderTheHeader();
    void fieldsWithoutDigits();
    void rowHoldsOnlyWhatArrivedInItsCycle();
    void identification_data();
    void identification();
    void scanDocuments();
    void rowWriterPutsOneHeaderBeforeTheRows_data();
    void rowWriterPutsOneHeaderBeforeTheRows();
    void outputFileTakesItsNameWithTheFirstRecord();
    void outputPathsInThePlatformsSpelling();
    void defaultFormatFollowsTheTerminal();
};

// A field is quoted when it holds a comma, a double quote, CR or LF, or when it begins or ends
// with a space; a space inside is no reason. Within quotes each double quote is doubled, so a"b
// becomes "a""b".
void TestCliFormat::csvField_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");

    // The QByteArray wrapper is needed in these tables: a bare literal streamed into a row arrives
    // as a QString, which does not match a QByteArray column.
    QTest::newRow("plain") << QByteArray("4711") << QByteArray("4711");
    QTest::newRow("empty") << QByteArray("") << QByteArray("");
    QTest::newRow("comma") << QByteArray("0,5 ... 4,5 V") << QByteArray("\"0,5 ... 4,5 V\"");
    QTest::newRow("double quote doubled") << QByteArray("a\"b") << QByteArray("\"a\"\"b\"");
    QTest::newRow("line feed") << QByteArray("a\nb") << QByteArray("\"a\nb\"");
    QTest::newRow("carriage return") << QByteArray("a\rb") << QByteArray("\"a\rb\"");
    QTest::newRow("leading space kept") << QByteArray(" T") << QByteArray("\" T\"");
    QTest::newRow("trailing space kept") << QByteArray("T ") << QByteArray("\"T \"");
    QTest::newRow("inner space") << QByteArray("4 ... 20 mA") << QByteArray("4 ... 20 mA");
    QTest::newRow("umlaut untouched")
        << QByteArray("Gr\xc3\xbc\xc3\x9f") << QByteArray("Gr\xc3\xbc\xc3\x9f");
}

void TestCliFormat::csvField() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    // The qualified name is required. Inside the class, plain csvField would find this slot and
    // not the function under test; the same holds for the other slots named after their function.
    QCOMPARE(qba(rozovuv::cli::csvField(text.toStdString())), expected);
}

// Escapes are for the quote, the backslash and characters below 0x20; other valid UTF-8 passes
// through raw. Bytes that are not valid UTF-8 become U+FFFD (ef bf bd), so the result can always
// be parsed.
void TestCliFormat::jsonString_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("plain") << QByteArray("VZ-40") << QByteArray("\"VZ-40\"");
    QTest::newRow("empty") << QByteArray("") << QByteArray("\"\"");
    QTest::newRow("quote") << QByteArray("a\"b") << QByteArray("\"a\\\"b\"");
    QTest::newRow("backslash") << QByteArray("a\\b") << QByteArray("\"a\\\\b\"");
    QTest::newRow("CR LF tab") << QByteArray("a\r\n\tb") << QByteArray("\"a\\r\\n\\tb\"");
    QTest::newRow("other control character")
        << QByteArray("\x01\x1b[2J") << QByteArray("\"\\u0001\\u001B[2J\"");
    QTest::newRow("DEL needs no escape") << QByteArray("\x7f") << QByteArray("\"\x7f\"");
    QTest::newRow("euro sign raw") << QByteArray("\xe2\x82\xac") << QByteArray("\"\xe2\x82\xac\"");
    QTest::newRow("lone continuation byte")
        << QByteArray("a\x80z") << QByteArray("\"a\xef\xbf\xbdz\"");
    QTest::newRow("Latin-1 byte, not UTF-8")
        << QByteArray("\xfc") << QByteArray("\"\xef\xbf\xbd\"");
    // One U+FFFD stands for each rejected byte, not for each broken sequence: c0 af gives two
    // marks, and the encoded surrogate ed a0 80 below gives three.
    QTest::newRow("overlong slash")
        << QByteArray("\xc0\xaf") << QByteArray("\"\xef\xbf\xbd\xef\xbf\xbd\"");
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80")
                               << QByteArray("\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"");
    // e2 82 is the start of a three-byte character whose last byte is missing. Both bytes are
    // replaced singly, so a decoder that merges a cut sequence into one mark would fail this row.
    QTest::newRow("cut short at the end")
        << QByteArray("ab\xe2\x82") << QByteArray("\"ab\xef\xbf\xbd\xef\xbf\xbd\"");
}

void TestCliFormat::jsonString() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(qba(rozovuv::cli::jsonString(text.toStdString())), expected);
}

void TestCliFormat::jsonStringParsesBackToTheSameText_data() {
    QTest::addColumn<QString>("text");
    // The string is built in a loop because it begins with U+0000, which would end a literal
    // passed as a C string. All 32 characters have to survive the way out and back.
    QTest::newRow("every control character") << [] {
        QString s;
        for (char16_t c = 0; c < 0x20; ++c)
            s += QChar(c);
        return s;
    }();
    QTest::newRow("quotes and backslashes") << QStringLiteral("\\\"\\\\\"");
    // Four bytes in UTF-8 but a surrogate pair in the QString, so the comparison also covers a
    // character that takes two UTF-16 units.
    QTest::newRow("beyond the BMP") << QString::fromUtf8("\xf0\x9f\x94\xa7 ok");
    // The literal is split before the b because b is a hex digit: written in one piece, \xa8b
    // would be read as a single escape that does not fit a char.
    QTest::newRow("line separators") << QString::fromUtf8("a\xe2\x80\xa8"
                                                          "b\xe2\x80\xa9");
}

void TestCliFormat::jsonStringParsesBackToTheSameText() {
    QFETCH(QString, text);
    // A one-field record is enough to put the escaped text where a JSON parser accepts it.
    // toStdString keeps the length, so the NUL from the first row reaches the function.
    const std::string object = jsonObject({{"t", Value::ofText(text.toUtf8().toStdString())}});
    QCOMPARE(parseObject(object).value("t").toString(), text);
}

// Control characters are written out as \x and two upper-case hex digits, so a terminal prints
// them and does not act on them. Printable UTF-8 stays, and an invalid byte becomes U+FFFD.
void TestCliFormat::visible_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("plain") << QByteArray("T0") << QByteArray("T0");
    QTest::newRow("escape sequence") << QByteArray("\x1b[31mX") << QByteArray("\\x1B[31mX");
    QTest::newRow("carriage return") << QByteArray("a\rb") << QByteArray("a\\x0Db");
    QTest::newRow("line feed") << QByteArray("a\n") << QByteArray("a\\x0A");
    QTest::newRow("DEL") << QByteArray("\x7f") << QByteArray("\\x7F");
    // The number shown is the code point, not the bytes: c2 9b decodes to U+009B and prints as
    // \x9B. A filter looking only at bytes below 0x20 would let this one through.
    QTest::newRow("C1 control (CSI)") << QByteArray("\xc2\x9b") << QByteArray("\\x9B");
    QTest::newRow("umlaut kept") << QByteArray("\xc3\xa4") << QByteArray("\xc3\xa4");
    QTest::newRow("invalid byte") << QByteArray("\xff") << QByteArray("\xef\xbf\xbd");
}

void TestCliFormat::visible() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(qba(rozovuv::cli::visible(text.toStdString())), expected);
    // Lines of text keep their line feeds and nothing else.
    QCOMPARE(qba(visibleLines(text.toStdString())), QByteArray(expected).replace("\\x0A", "\n"));
}

// Each line end becomes one LF, whether it came as CR LF, as CR or as LF. The order matters: CR LF
// is one end, but LF CR is two, so a\n\rb gives a\n\nb.
void TestCliFormat::logLines_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("CR LF as the engine gives it")
        << QByteArray("a\r\nb\r\n") << QByteArray("a\nb\n");
    QTest::newRow("a lone CR") << QByteArray("a\rb") << QByteArray("a\nb");
    // A CR that ends the text is turned at once, without waiting to see whether an LF follows.
    QTest::newRow("CR at the end of a chunk") << QByteArray("a\r") << QByteArray("a\n");
    QTest::newRow("LF alone stays") << QByteArray("a\nb") << QByteArray("a\nb");
    QTest::newRow("LF CR is two lines") << QByteArray("a\n\rb") << QByteArray("a\n\nb");
    QTest::newRow("the closing A and what follows")
        << QByteArray("ok\r\nAx") << QByteArray("ok\nAx");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestCliFormat::logLines() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(qba(rozovuv::cli::logLines(text.toStdString())), expected);
}

// The instants are in microseconds, finer than the three decimals printed, so that cutting and
// rounding give different results: .123999 must stay .123 and not become .124.
void TestCliFormat::isoTimeUtc_data() {
    QTest::addColumn<qlonglong>("us");
    QTest::addColumn<QString>("expected");

    QTest::newRow("epoch") << 0LL << "1970-01-01T00:00:00.000Z";
    QTest::newRow("milliseconds truncated, not rounded")
        << 1797819647123999LL << "2026-12-21T02:20:47.123Z";
    QTest::newRow("leap day, last millisecond") << 1709251199999000LL << "2024-02-29T23:59:59.999Z";
    // One millisecond before zero. The seconds have to be rounded down, to -1 with 999 ms left
    // over; division towards zero would give second 0 and a negative fraction.
    QTest::newRow("before the epoch") << -1000LL << "1969-12-31T23:59:59.999Z";
}

void TestCliFormat::isoTimeUtc() {
    QFETCH(qlonglong, us);
    QFETCH(QString, expected);
    // The explicit cast compiles whatever the clock's tick is, also where it is coarser than a
    // microsecond and an implicit conversion would be refused.
    const system_clock::time_point t{duration_cast<system_clock::duration>(microseconds(us))};
    QCOMPARE(QString::fromStdString(rozovuv::cli::isoTimeUtc(t)), expected);
}

// The cases cover the carry into the whole part (23.96 gives 24.0) and the sign: -0.174 keeps it
// as -0.2, but -0.04 rounds to zero and must not print as -0.0.
void TestCliFormat::oneDecimal_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("24 V") << 24.0 << "24.0";
    QTest::newRow("rounds half up") << 23.96 << "24.0";
    QTest::newRow("small negative") << -0.174 << "-0.2";
    QTest::newRow("negative rounding to zero has no sign") << -0.04 << "0.0";
    QTest::newRow("zero") << 0.0 << "0.0";
    QTest::newRow("three digits") << 123.44 << "123.4";
}

void TestCliFormat::oneDecimal() {
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(rozovuv::cli::oneDecimal(value)), expected);
}

void TestCliFormat::rowAsCsv() {
    const Record record = rowRecord(sampleRow());
    QCOMPARE(qba(csvHeader(record)),
             QByteArray("time,elapsed_s,device,position,output,flags,supply_v,input1,input2,"
                        "lower_underrun,upper_exceeded,hardware_error,replies\n"));
    // The header can be had without a row. It must be identical to the one built from a record, or
    // names and values would no longer match column by column.
    QCOMPARE(qba(csvRowHeader()), qba(csvHeader(record)));
    // Booleans appear as 1 and 0, and the last column, replies, says whether the replies of the
    // cycle were complete.
    QCOMPARE(
        qba(csvRow(sampleRow())),
        QByteArray("2026-12-21T02:20:47.123Z,12.346,4711,-289,12000,T0,24.0,1,0,0,1,1,whole\n"));

    Row awkward = sampleRow();
    // The flags are text from the sensor and so can hold CSV's own characters. The field a,"
    // becomes "a,""" and the next column still begins after the comma.
    awkward.flags = "a,\"";
    QVERIFY(qba(csvLine(rowRecord(awkward))).contains(",\"a,\"\"\",24.0,"));
}

void TestCliFormat::rowAsJson() {
    Row row = sampleRow();
    // Both characters need an escape: the control character and the quote that would otherwise end
    // the string early.
    row.flags = "\x1b\"";
    const std::string text = jsonObject(rowRecord(row));
    // A row must stay on one line, because in JSON output every line is parsed as an object of its
    // own.
    QVERIFY(text.find('\n') == std::string::npos);
    const QJsonObject o = parseObject(text);
    QCOMPARE(o.keys().size(), qsizetype(kRowColumns.size()));
    QCOMPARE(o.value("time").toString(), "2026-12-21T02:20:47.123Z");
    // The rounded value, as in CSV: an unrounded 12.3456 would fail this comparison.
    QCOMPARE(o.value("elapsed_s").toDouble(), 12.346);
    QCOMPARE(o.value("device").toInteger(), 4711);
    QCOMPARE(o.value("position").toInteger(), -289);
    QCOMPARE(o.value("output").toInteger(), 12000);
    QCOMPARE(o.value("flags").toString(), QString::fromUtf8("\x1b\""));
    QVERIFY(o.value("supply_v").isDouble());
    QCOMPARE(o.value("supply_v").toDouble(), 24.0);
    // A number and not true: toInteger falls back to 0 for a JSON boolean, so the inputs and
    // errors expected as 1 would fail if they were written as booleans.
    QCOMPARE(o.value("input1").toInteger(), 1);
    QCOMPARE(o.value("input2").toInteger(), 0);
    QCOMPARE(o.value("lower_underrun").toInteger(), 0);
    QCOMPARE(o.value("upper_exceeded").toInteger(), 1);
    QCOMPARE(o.value("hardware_error").toInteger(), 1);
    QCOMPARE(o.value("replies").toString(), "whole");
    // The keys in column order, as a script reading the raw text would see them.
    std::size_t previous = 0;
    for (const auto key : kRowColumns) {
        // The order is checked on the raw text because QJsonObject sorts its keys. The quotes and
        // the colon tie the match to a key, so a value of the same spelling does not count.
        const std::size_t at = text.find("\"" + std::string(key) + "\":");
        QVERIFY2(at != std::string::npos && at >= previous, std::string(key).c_str());
        previous = at;
    }
}

void TestCliFormat::rowAsTextLinesUpUnderTheHeader() {
    const QByteArray header = qba(textRowHeader());
    const QByteArray line = qba(textRow(sampleRow()));
    QVERIFY(header.endsWith('\n') && line.endsWith('\n'));
    // Right-aligned numbers end where their column name ends.
    for (const char* column : {"elapsed_s", "device", "position", "output", "supply_v", "in2"}) {
        // The index just past the name. With the sample row, 12 characters of time, four blanks
        // and 12.346 end at 22, so elapsed_s must end at 22 too: a digit at 21, a blank at 22.
        const qsizetype end = header.indexOf(column) + qsizetype(std::strlen(column));
        QVERIFY2(line.at(end - 1) != ' ' && (line.at(end) == ' ' || line.at(end) == '\n'), column);
    }
    // The text row gives the time of day only, without the date and the Z that CSV and JSON carry.
    QVERIFY(line.startsWith("02:20:47.123    12.346   4711     -289  12000 T0"));
    // One letter for each error that is set: the sample has upper_exceeded and hardware_error but
    // not lower_underrun, hence UH.
    QVERIFY2(line.endsWith(" UH\n"), line.constData());
    // A terminal's 80 columns, also with the widest values the sensor sends.
    Row wide = sampleRow();
    wide.elapsedSeconds = 99999.999;
    wide.device = -99999;
    wide.position = -99999;
    wide.output = -99999;
    wide.flags = "ABC";
    wide.supplyVolts = 153.5f;
    wide.errors = RowErrors{true, true, true};
    // 80 columns and the line feed. Sizes are in bytes, which equal columns here because the test
    // values are plain ASCII.
    QVERIFY(header.size() <= 81);
    QVERIFY2(qba(textRow(wide)).size() <= 81, qba(textRow(wide)).constData());

    Row hostile = sampleRow();
    // Flags go to the terminal, so a sequence that would clear the screen must come out as visible
    // characters.
    hostile.flags = "\x1b[2J";
    QVERIFY(qba(textRow(hostile)).contains("\\x1B[2J"));
}

void TestCliFormat::fieldsWithoutDigits() {
    // What a sensor sending other bytes than digits in a number field leaves.
    QCOMPARE(numberIn("  4711"), std::optional<long>(4711));
    // Leading zeros do not mean octal. Read as octal, 0289 would stop at the 8 and give -2.
    QCOMPARE(numberIn("-0289"), std::optional<long>(-289));
    QCOMPARE(numberIn("12x4"), std::optional<long>(12)); // read as the C library reads it
    QCOMPARE(numberIn(""), std::optional<long>());
    // Without a single digit the result is empty and not 0, because 0 would look like a real
    // reading.
    QCOMPARE(numberIn(" -  "), std::optional<long>());
    QCOMPARE(numberIn("\xe4\xf6\xfc"), std::optional<long>());

    Row row = sampleRow();
    row.device = std::nullopt;
    row.rawDevice = "\xc3\xa4\xc3\xb6"; // "äö", as the sensor's text decodes
    row.output = std::nullopt;
    row.rawOutput = " - ";
    // CSV leaves both cells empty and keeps the commas, so the later columns stay in place; the
    // raw text is not put in the cell.
    QVERIFY(qba(csvRow(row)).startsWith("2026-12-21T02:20:47.123Z,12.346,,-289,,T0,"));
    const QJsonObject o = parseObject(jsonRow(row));
    QVERIFY(o.value("device").isNull());
    QCOMPARE(o.value("position").toInteger(), -289);
    QVERIFY(o.value("output").isNull());
    const QJsonObject raw = o.value("raw").toObject();
    // Just the fields that failed to give a number appear in raw; position was read and is absent.
    // QJsonObject returns the keys sorted, so the list is in alphabetical order.
    QCOMPARE(raw.keys(), (QStringList{"device", "output"}));
    QCOMPARE(raw.value("device").toString(), QString::fromUtf8("\xc3\xa4\xc3\xb6"));
    QCOMPARE(raw.value("output").toString(), " - ");
    // A row whose numbers are all numbers has no raw field.
    QVERIFY(!parseObject(jsonRow(sampleRow())).contains("raw"));
    QVERIFY(qba(textRow(row)).contains(" - "));
}

void TestCliFormat::rowHoldsOnlyWhatArrivedInItsCycle() {
    // The texts stand for what the receive buffer holds: after a short reply, an earlier reply's.
    const rozovuv::ValuesReading values{.device = "004711",
                                        .position = "-00289",
                                        .output = "012000",
                                        .flags = "T0",
                                        .deviceValue = 4711};
    const rozovuv::InputsReading inputs{.input1 = true};
    const rozovuv::SupplyReading supply{.volts = 24.0f};
    const rozovuv::ErrorsReading errors{.upperExceeded = true, .hardwareError = true};
    // Takes the reading by value and returns the changed copy, so the complete originals can be
    // used in every case. The old contents stay in it on purpose: the arrived flag alone must keep
    // them out of the row.
    const auto cut = [](auto reading, bool arrived) {
        reading.arrived = arrived;
        reading.whole = false;
        return reading;
    };
    // The values reply carries four fields with a flag each, because a reply cut short can still
    // have brought the first ones.
    const auto valuesCut = [&](bool device, bool position, bool output, bool flags) {
        rozovuv::ValuesReading v = values;
        v.deviceArrived = device;
        v.positionArrived = position;
        v.outputArrived = output;
        v.flagsArrived = flags;
        v.whole = false;
        return v;
    };
    struct Case {
        const char* name;
        rozovuv::ValuesReading v;
        rozovuv::InputsReading in;
        rozovuv::SupplyReading supply;
        rozovuv::ErrorsReading errors;
        QByteArray after; // the row after its time and elapsed_s
    };
    // A single incomplete reply makes the whole row short, even when every field arrived. A
    // missing reply empties just its own columns: without supply and errors, the inputs still show
    // 1,0.
    const std::array<Case, 5> cases{{
        {"whole", values, inputs, supply, errors, "4711,-289,12000,T0,24.0,1,0,0,1,1,whole\n"},
        {"silent", valuesCut(false, false, false, false), cut(inputs, false), cut(supply, false),
         cut(errors, false), ",,,,,,,,,,short\n"},
        {"a byte short, every field there", valuesCut(true, true, true, true), cut(inputs, true),
         cut(supply, true), cut(errors, true), "4711,-289,12000,T0,24.0,1,0,0,1,1,short\n"},
        {"values cut after the device", valuesCut(true, false, false, false), inputs, supply,
         errors, "4711,,,,24.0,1,0,0,1,1,short\n"},
        {"silent from the supply on", values, inputs, cut(supply, false), cut(errors, false),
         "4711,-289,12000,T0,,1,0,,,,short\n"},
    }};
    for (const Case& c : cases) {
        // A new object for each case, so nothing carries over from the one before and elapsed_s is
        // 0.000, this being its first row.
        rozovuv::CycleRows rows;
        rows.valuesRead(c.v, at(1797819647123LL));
        rows.inputsRead(c.in);
        rows.supplyRead(c.supply);
        // The errors are the last of the four readings, and handing them over yields the finished
        // row. Its time is the one given with the values.
        const std::optional<Row> row = rows.errorsRead(c.errors);
        QVERIFY2(row, c.name);
        QCOMPARE(qba(csvRow(*row)), "2026-12-21T02:20:47.123Z,0.000," + c.after);
        // JSON: null where CSV is empty, and no stale text passed off as the sensor's in "raw".
        const QJsonObject o = parseObject(jsonRow(*row));
        // trimmed takes off the line feed, and split keeps empty cells, so there are 11 cells for
        // the 13 columns less time and elapsed_s.
        const QList<QByteArray> cells = c.after.trimmed().split(',');
        // Starts at 2 to skip time and elapsed_s, which c.after leaves out; column k is therefore
        // cell k - 2.
        for (std::size_t k = 2; k < kRowColumns.size(); ++k) {
            const QString key = QString::fromUtf8(kRowColumns[k].data(), kRowColumns[k].size());
            // Checked before isNull, because a key that is absent gives an undefined value, for
            // which isNull is false; a lost column with a filled cell would pass unnoticed.
            QVERIFY2(o.contains(key), qPrintable(key));
            QCOMPARE(o.value(key).isNull(), cells.at(static_cast<qsizetype>(k - 2)).isEmpty());
        }
        QVERIFY2(!o.contains("raw"), c.name);
        // For a person, a question mark where nothing came.
        const QByteArray text = qba(textRow(*row));
        // An empty cell shows as two commas in a row or as a comma at the start; the last cell,
        // replies, is never empty. A reply that is short but has all its fields must bring no
        // question mark.
        QCOMPARE(text.count('?') > 0, c.after.contains(",,") || c.after.startsWith(','));
    }
}

void TestCliFormat::identification_data() {
    QTest::addColumn<int>("code"); // 0: the sensor gave a character outside "1" ... "7"
    QTest::addColumn<QString>("range");

    QTest::newRow("code 1") << 1 << "0 ... 10 V";
    QTest::newRow("code 4") << 4 << "4 ... 20 mA";
    QTest::newRow("code 7") << 7 << "1,0 ... 4,9 V";
    QTest::newRow("no code") << 0 << QString();
}

void TestCliFormat::identification() {
    QFETCH(int, code);
    QFETCH(QString, range);
    rozovuv::Identification id;
    id.ident1 = "VZ-40";
    id.ident2 = "V1.07";
    id.ident3 = "4 0500mm IP67";
    id.serial = "20417734";
    // The code is passed as the character the sensor sends: 4 becomes '4'. The 'x' lies outside
    // the accepted characters and gives the unknown range.
    id.range = rozovuv::RangeCode::of(code > 0 ? static_cast<char>('0' + code) : 'x');
    id.line = "VZ-40  -  V1.07  -  4 0500mm IP67  -  SN:  20417734";
    const Record record = identificationRecord(id);

    const QJsonObject o = parseObject(jsonObject(record));
    // Seven keys also when the range is unknown: range_code and range are then null and not left
    // out.
    QCOMPARE(o.keys().size(), 7);
    QCOMPARE(o.value("ident1").toString(), "VZ-40");
    QCOMPARE(o.value("ident2").toString(), "V1.07");
    QCOMPARE(o.value("ident3").toString(), "4 0500mm IP67");
    QCOMPARE(o.value("serial").toString(), "20417734");
    QCOMPARE(o.value("line").toString(), QString::fromStdString(id.line));
    if (code > 0) {
        QCOMPARE(o.value("range_code").toInteger(), code);
        QCOMPARE(o.value("range").toString(), range);
    } else {
        QVERIFY(o.value("range_code").isNull());
        QVERIFY(o.value("range").isNull());
    }

    QCOMPARE(qba(csvHeader(record)),
             QByteArray("ident1,ident2,ident3,serial,range_code,range,line\n"));
    const QByteArray text = qba(textKeyValues(record));
    QCOMPARE(text.count('\n'), 7);
    // Values start two blanks after the longest key, range_code, which is column 12; ident1 is
    // therefore followed by six blanks. A null value prints as a dash.
    QVERIFY(text.contains("range_code  " + (code > 0 ? QByteArray::number(code) : "-") + "\n"));
    QVERIFY(text.contains("ident1      VZ-40\n"));
}

void TestCliFormat::scanDocuments() {
    // The entries give index, description, port and serial number, while the output puts the
    // serial number second. The second entry has neither description nor serial number, to show
    // how each format fills the gap.
    const std::vector<ScanEntry> entries{{0, "FT232R USB UART", "/dev/ttyUSB0", "A10K3XYZ"},
                                         {1, "", "/dev/ttyUSB10", ""}};
    std::vector<Record> records;
    for (const auto& e : entries)
        records.push_back(scanRecord(e, true));

    const QJsonDocument doc = QJsonDocument::fromJson(qba(document(Format::Json, records, {})));
    QVERIFY(doc.isArray());
    QCOMPARE(doc.array().size(), 2);
    QCOMPARE(doc.array().at(0).toObject().value("description").toString(), "FT232R USB UART");
    QCOMPARE(doc.array().at(1).toObject().value("port").toString(), "/dev/ttyUSB10");
    QCOMPARE(doc.array().at(1).toObject().value("index").toInteger(), 1);
    QCOMPARE(doc.array().at(0).toObject().value("serial_number").toString(), "A10K3XYZ");
    // With no adapters the output is still a valid JSON document, an empty array.
    QCOMPARE(qba(document(Format::Json, std::vector<Record>{}, {})), QByteArray("[]\n"));

    QCOMPARE(qba(document(Format::Csv, records, {})),
             QByteArray("index,serial_number,description,port\n0,A10K3XYZ,FT232R USB "
                        "UART,/dev/ttyUSB0\n1,,,/dev/ttyUSB10\n"));
    // Columns are padded to their widest entry and an empty text becomes a dash: A10K3XYZ has 8
    // characters, so the dash below it is followed by 7 blanks and the 2 between columns. The last
    // column gets no padding.
    QCOMPARE(qba(textScan(entries, true)),
             QByteArray("0  A10K3XYZ  FT232R USB UART  /dev/ttyUSB0\n"
                        "1  -         -                /dev/ttyUSB10\n"));
    QCOMPARE(qba(textScan({{0, "FT232R USB UART", "", ""}}, false)),
             QByteArray("0  -  FT232R USB UART\n"));
    // With false the port is left out of the record altogether, leaving index, serial_number and
    // description.
    QCOMPARE(scanRecord(entries[0], false).size(), std::size_t(3));
}

void TestCliFormat::rowWriterPutsOneHeaderBeforeTheRows_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("headerLines");
    // JSON has no header line, since each of its lines has to parse as an object; for CSV and text
    // the header comes with the first row and is not repeated.
    QTest::newRow("csv") << int(Format::Csv) << 1;
    QTest::newRow("json lines") << int(Format::Json) << 0;
    QTest::newRow("text") << int(Format::Text) << 1;
}

void TestCliFormat::rowWriterPutsOneHeaderBeforeTheRows() {
    QFETCH(int, format);
    QFETCH(int, headerLines);
    QTemporaryDir dir;
    const std::string path = dir.filePath("rows").toStdString();
    std::string error;
    auto output = DataOutput::open(path, error);
    QVERIFY2(output, error.c_str());
    RowWriter writer(*output, Format(format));
    for (int i = 0; i < 3; ++i) {
        Row row = sampleRow();
        row.device = i;
        QCOMPARE(writer.write(row), DataOutput::Result::Ok);
        // Flushed row by row: what is in the file now is all a crash would leave.
        QFile file(QString::fromStdString(path));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Row i leaves the header and i + 1 rows. For CSV that is 2, 3 and 4 lines, so a header
        // written again would show at the second row.
        QCOMPARE(file.readAll().count('\n'), headerLines + i + 1);
    }
    QCOMPARE(writer.rows(), 3L);
    // Closes the file before it is read as a whole. The writer was built on this object, so it
    // must not write after this point.
    output.reset();
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (Format(format) == Format::Json) {
        // Without a header, line i is row i, and its device was set to i.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(parseObject(lines[i].toStdString()).value("device").toInteger(), i);
    }
    if (Format(format) == Format::Csv)
        QVERIFY(lines[0].startsWith("time,elapsed_s,device,"));
}

void TestCliFormat::outputFileTakesItsNameWithTheFirstRecord() {
    QTemporaryDir dir;
    const QString path = dir.filePath("run.csv");
    // Opens the file afresh at each call, so it sees what the path leads to at that moment. The
    // marker keeps a missing file apart from an empty one.
    const auto contents = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
    };
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old\n");
    }
    std::string error;
    {
        auto output = DataOutput::open(path.toStdString(), error);
        QVERIFY2(output, error.c_str());
        // Opening alone must not touch an existing file: the old contents stay under the name
        // until the first record is written.
        QCOMPARE(contents(), QByteArray("old\n"));
        QCOMPARE(output->write("new\n"), DataOutput::Result::Ok);
        QCOMPARE(contents(), QByteArray("new\n"));
        QCOMPARE(output->write("more\n"), DataOutput::Result::Ok);
        // Only the first write replaces the file; later ones add to it.
        QCOMPARE(contents(), QByteArray("new\nmore\n"));
    }
    {
        // Nothing written and no commit: the file stays, the temporary file goes.
        auto output = DataOutput::open(path.toStdString(), error);
        QVERIFY(output);
    }
    QCOMPARE(contents(), QByteArray("new\nmore\n"));
    // Hidden files are counted too, since the temporary file's name begins with a dot and the
    // default listing would miss it on Unix.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    {
        // A run that ends well without a record leaves an empty file.
        auto output = DataOutput::open(path.toStdString(), error);
        QCOMPARE(output->commit(), DataOutput::Result::Ok);
    }
    QCOMPARE(contents(), QByteArray());
    {
        auto output = DataOutput::open(path.toStdString(), error, DataOutput::Mode::Append);
        // The file exists but is empty after the commit above, and that counts as starting empty.
        // Once "a" is in it, the next opening must report the opposite.
        QVERIFY(output->startsEmpty());
        QCOMPARE(output->write("a\n"), DataOutput::Result::Ok);
    }
    {
        auto output = DataOutput::open(path.toStdString(), error, DataOutput::Mode::Append);
        QVERIFY(!output->startsEmpty());
        QCOMPARE(output->write("b\n"), DataOutput::Result::Ok);
    }
    QCOMPARE(contents(), QByteArray("a\nb\n"));
    // "-" is standard output, not a file of that name.
    QVERIFY(DataOutput::open("-", error));
    QCOMPARE(DataOutput::open("-", error)->name(), std::string("standard output"));
    // Both failures must show at open, as a null result, and not only at the first write; missing
    // folders are not created.
    QVERIFY(!DataOutput::open(dir.filePath("no/such/folder/x").toStdString(), error));
    QVERIFY(!DataOutput::open(dir.path().toStdString(), error)); // a folder

    // One file by two names (a hard link: on Windows QFile::link makes a shortcut, a file of
    // its own), and two files that exist, which Windows' stat cannot tell apart by inode.
    std::error_code linked;
    // The overload with an error code does not throw, so a file system without hard links fails
    // the check below with its message.
    std::filesystem::create_hard_link(path.toStdString(), dir.filePath("link").toStdString(),
                                      linked);
    QVERIFY2(!linked, linked.message().c_str());
    QVERIFY(sameFile(path.toStdString(), dir.filePath("link").toStdString()));
    {
        QFile other(dir.filePath("other.csv"));
        QVERIFY(other.open(QIODevice::WriteOnly));
    }
    QVERIFY(!sameFile(path.toStdString(), dir.filePath("other.csv").toStdString()));
#ifdef Q_OS_UNIX
    QVERIFY(QFile::link(path, dir.filePath("symlink")));
    QVERIFY(sameFile(path.toStdString(), dir.filePath("symlink").toStdString()));
#endif
    QVERIFY(sameFile(path.toStdString(), (dir.path() + "/./run.csv").toStdString()));
    // Neither new.log nor the folder x exists, so there is no file to ask: the two names must be
    // found equal by resolving the dots in the path.
    QVERIFY(sameFile(dir.filePath("new.log").toStdString(),
                     (dir.path() + "/x/../new.log").toStdString()));
    // The name without .csv does not exist. A file that exists and one that does not are never the
    // same.
    QVERIFY(!sameFile(path.toStdString(), dir.filePath("other").toStdString()));
}

void TestCliFormat::defaultFormatFollowsTheTerminal() {
    Options o;
    QCOMPARE(effectiveFormat(o, true), Format::Text);
    QCOMPARE(effectiveFormat(o, false), Format::Csv);
    // A format chosen by the user wins over the terminal in both directions.
    o.format = Format::Json;
    QCOMPARE(effectiveFormat(o, true), Format::Json);
    QCOMPARE(effectiveFormat(o, false), Format::Json);
}

// Relative to the working folder, in the platform's separators (backslashes on Windows), through
// a folder with a space and an umlaut: the file lands where the name says, and the temporary file
// beside it is gone once it has its name.
void TestCliFormat::outputPathsInThePlatformsSpelling() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Prüfstand/Messung 1")));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    // QVERIFY and QCOMPARE return from the function on failure, so the way back has to be a scope
    // guard. It is declared after dir and so runs first: the process has left the folder before
    // QTemporaryDir deletes it, which Windows would otherwise refuse.
    const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
    // Three kinds of name: one without a folder part, a relative path with folders, and an
    // absolute one.
    for (const QString& name :
         {QStringLiteral("bare.csv"),
          QDir::toNativeSeparators(QStringLiteral("Prüfstand/Messung 1/x.csv")),
          QDir::toNativeSeparators(dir.filePath("Prüfstand/abs.csv"))}) {
        std::string error;
        {
            auto output = DataOutput::open(name.toStdString(), error);
            QVERIFY2(output, error.c_str());
            QCOMPARE(output->write("row\n"), DataOutput::Result::Ok);
            // A commit after a record has been written must succeed as well, and must not empty
            // the file.
            QCOMPARE(output->commit(), DataOutput::Result::Ok);
        }
        QFile written(QDir::fromNativeSeparators(name));
        QVERIFY2(written.open(QIODevice::ReadOnly), qPrintable(name));
        QCOMPARE(written.readAll(), QByteArray("row\n"));
        const QFileInfo info(written);
        // The temporary file is looked for by its pattern, a dot, the full file name, a dot and
        // anything after it, as in .x.csv.*; the listing needs QDir::Hidden to see it.
        QCOMPARE(info.dir().entryList(QStringList{"." + info.fileName() + ".*"},
                                      QDir::Files | QDir::Hidden),
                 QStringList());
    }
}

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCliFormat)
#include "test_cli_format.moc"
