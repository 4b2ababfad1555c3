// The command set as pure functions: number conversion, fields cut from reply buffers at fixed
// positions, the supply voltage and its text, the input and error bits, output range codes and the
// reply lengths the exchange waits for.

#include "link/commands.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

using namespace rozovuv;

namespace {

// The span only borrows the array's storage, so the array has to stay alive and unmodified while
// the span is in use. The tests therefore keep the buffer in a named local. The size is taken from
// the array, not from a terminator, so zero bytes inside a reply remain visible to the code under
// test.
std::span<const std::uint8_t> bytes(const QByteArray& a) {
    return {reinterpret_cast<const std::uint8_t*>(a.constData()),
            static_cast<std::size_t>(a.size())};
}

// Copies by the string's size, so zero bytes and bytes from 0x80 up reach the comparison
// unchanged, with no text decoding in between.
QByteArray qba(const std::string& s) {
    return QByteArray::fromStdString(s);
}

// A 100-byte receive buffer holding `reply` from position 0 and `fill` behind it, as an earlier
// longer reply would have left it.
QByteArray rxBuffer(const QByteArray& reply, char fill = '#') {
    // The filler has to be a character that is neither a digit nor the prompt: '#' stops a number
    // conversion that runs past the reply and is kept when it lands in the flags, so any byte read
    // from behind the reply shows up in the result.
    QByteArray buffer(100, fill);
    // Replaces as many bytes as the reply has, so the buffer stays 100 bytes long as long as the
    // reply is no longer than that.
    buffer.replace(0, reply.size(), reply);
    return buffer;
}

} // namespace

// Qt Test runs the private slots as test functions and calls the slot with the same name plus
// _data first to fill a table; the test then runs once per row and reads its columns with QFETCH.
// Column names and types in the two slots must match exactly, since QFETCH looks them up at run
// time. Because the class with Q_OBJECT lives in a .cpp file, the moc output has to be included at
// the end.
class TestCommands : public QObject {
    Q_OBJECT

private slots:
    void atolC_data();
    void atolC();
    void field_data();
    void field();
    void valuesReply_data();
    void valuesReply();
    void flagsField_data();
    void flagsField();
    void serialNumber_data();
    void serialNumber();
    void supplyVoltage_data();
    void supplyVoltage();
    void supplyVoltsIsRoundedToSinglePrecision();
    void supplyVoltageIgnoresTheLocale();
    void inputBits_data();
    void inputBits();
    void errorBits_data();
    void errorBits();
    void rangeCode_data();
    void rangeCode();
    void rangeCommand_data();
    void rangeCommand();
    void awaitedLengths_data();
    void awaitedLengths();
};

// The rows fix the rules of C's atol: skip white space, take at most one sign, read decimal
// digits, stop at the first other byte. Input without digits gives 0, so a caller can't tell it
// from a real zero.
void TestCommands::atolC_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qlonglong>("expected");

    QTest::newRow("plain digits") << QByteArray("4711") << 4711LL;
    QTest::newRow("leading zeros") << QByteArray("004711") << 4711LL;
    QTest::newRow("leading spaces") << QByteArray("   42") << 42LL;
    // All six characters that isspace accepts in the C locale come before the sign; the carriage
    // return matters in practice, since replies contain it.
    QTest::newRow("every white space") << QByteArray(" \t\n\v\f\r-7") << -7LL;
    QTest::newRow("plus sign") << QByteArray("+15") << 15LL;
    QTest::newRow("minus sign") << QByteArray("-00010") << -10LL;
    QTest::newRow("minus zero") << QByteArray("-0") << 0LL;
    QTest::newRow("stops at first non-digit") << QByteArray("12ab34") << 12LL;
    QTest::newRow("stops at the prompt") << QByteArray("  +0042>") << 42LL;
    // The literal is split because "\02" would be read as a single octal escape, and the length 3
    // is given because the constructor would otherwise stop at the zero byte. The '2' behind the
    // zero must not turn the result into 12.
    QTest::newRow("stops at a zero byte") << QByteArray("1\0"
                                                        "2",
                                                        3)
                                          << 1LL;
    // The conversion is decimal only: the '0' is read and the 'x' ends the number.
    QTest::newRow("hex is not read") << QByteArray("0x1F") << 0LL;
    QTest::newRow("empty") << QByteArray() << 0LL;
    QTest::newRow("no digits") << QByteArray("abc") << 0LL;
    QTest::newRow("sign only") << QByteArray("-") << 0LL;
    QTest::newRow("two signs") << QByteArray("+-5") << 0LL;
    QTest::newRow("space after sign") << QByteArray("- 5") << 0LL;
    // Split for the same kind of reason: a hex escape takes every hex digit that follows, so the
    // '5' would become part of it. Where char is signed, 0xB2 is negative, and it must still not
    // count as a digit.
    QTest::newRow("high byte is no digit") << QByteArray("\xB2"
                                                         "5")
                                           << 0LL;
    // The limits are written as LONG_MAX and LONG_MIN, so the row also holds where long has 32
    // bits: there the same text is out of range and saturates to the same constant.
    QTest::newRow("largest") << QByteArray("9223372036854775807") << qlonglong(LONG_MAX);
    QTest::newRow("smallest") << QByteArray("-9223372036854775808") << qlonglong(LONG_MIN);
    QTest::newRow("one past largest saturates")
        << QByteArray("9223372036854775808") << qlonglong(LONG_MAX);
    QTest::newRow("one past smallest saturates")
        << QByteArray("-9223372036854775809") << qlonglong(LONG_MIN);
    // With 26 digits the value overflows long before the text ends, so the remaining digits must
    // not change a result that is already saturated.
    QTest::newRow("far too many digits saturates")
        << QByteArray("99999999999999999999999999") << qlonglong(LONG_MAX);
    QTest::newRow("far too many negative digits saturates")
        << QByteArray("-99999999999999999999999999") << qlonglong(LONG_MIN);
}

void TestCommands::atolC() {
    QFETCH(QByteArray, text);
    QFETCH(qlonglong, expected);
    // Built with an explicit size. A view made from the bare pointer would end at the first zero
    // byte, and the zero byte row would then pass without testing anything.
    const std::string_view view(text.constData(), static_cast<std::size_t>(text.size()));
    // The namespace is needed: inside the class the plain name finds the test slot, which hides
    // the function under test. The same applies to the other qualified calls below.
    QCOMPARE(qlonglong(rozovuv::atolC(view)), expected);
}

// A field is the bytes from position on, up to length, cut short by the first zero byte or by the
// end of the buffer. Nothing is trimmed or decoded.
void TestCommands::field_data() {
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("start of buffer") << QByteArray("ABCDE>\r") << 0 << 5 << QByteArray("ABCDE");
    QTest::newRow("middle") << QByteArray("0123456789") << 3 << 4 << QByteArray("3456");
    QTest::newRow("white space kept")
        << QByteArray(" 12 \r\n ") << 0 << 6 << QByteArray(" 12 \r\n");
    // Six bytes are requested, but the zero at index 2 leaves "12". The split literal prevents
    // "\045" from being read as one octal escape.
    QTest::newRow("zero byte ends the field") << QByteArray("12\0"
                                                            "456",
                                                            6)
                                              << 0 << 6 << QByteArray("12");
    QTest::newRow("zero byte first gives empty") << QByteArray("\0"
                                                               "23456",
                                                               6)
                                                 << 0 << 6 << QByteArray();
    // The search for a zero byte has to begin at the field, not at the start of the buffer. Here
    // index 0 is zero, and the field at 1 to 5 is still complete.
    QTest::newRow("zero byte before the field does not matter") << QByteArray("\0"
                                                                              "1234567",
                                                                              8)
                                                                << 1 << 5 << QByteArray("12345");
    QTest::newRow("high bytes kept raw") << QByteArray("\x80\xE4\xFF\x9D"
                                                       "A")
                                         << 0 << 5
                                         << QByteArray("\x80\xE4\xFF\x9D"
                                                       "A");
    // Five bytes are asked for from position 2 of a four-byte buffer, so only indexes 2 and 3 are
    // left.
    QTest::newRow("buffer ends inside the field")
        << QByteArray("0123") << 2 << 5 << QByteArray("23");
    // Position 10 lies behind the end of a four-byte buffer. In unsigned arithmetic 4 - 10 would
    // wrap to a huge count, so this case has to give an empty text rather than a read outside the
    // buffer.
    QTest::newRow("field past the buffer") << QByteArray("0123") << 10 << 3 << QByteArray();
    QTest::newRow("zero length") << QByteArray("0123") << 1 << 0 << QByteArray();
}

void TestCommands::field() {
    QFETCH(QByteArray, buffer);
    QFETCH(int, position);
    QFETCH(int, length);
    QFETCH(QByteArray, expected);
    const auto text = rozovuv::field(bytes(buffer), static_cast<std::size_t>(position),
                                     static_cast<std::size_t>(length));
    QCOMPARE(qba(text), expected);
}

// The "z" reply: device, position and output value and the flags, each from its own positions;
// positions 6, 13 and 20 separate them and belong to no field.
void TestCommands::valuesReply_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("device");
    QTest::addColumn<QByteArray>("position");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("flags");

    // The fields sit at 0-5, 7-12, 14-19 and from 21 on. The prompt at 23 is dropped from the
    // flags, and with the carriage return at 24 the reply has 25 bytes, the length awaited for
    // "z".
    QTest::newRow("typical") << QByteArray("004711 001234 -00010 0A>\r") << QByteArray("004711")
                             << QByteArray("001234") << QByteArray("-00010") << QByteArray("0A");
    // Position 23 holds '6' instead of the prompt, so the flags are three characters long here.
    QTest::newRow("separators are skipped")
        << QByteArray("111111X222222Y333333Z456\r") << QByteArray("111111") << QByteArray("222222")
        << QByteArray("333333") << QByteArray("456");
    // Zeros at 2, 8, 14 and 21 each end only their own field; the next one starts again at its
    // fixed position. The last two fields begin with the zero and come out empty.
    QTest::newRow("zero bytes end each field early")
        << QByteArray("12\0"
                      "456 7\0"
                      "9012 \0"
                      "23456 \0"
                      "BC\r",
                      25)
        << QByteArray("12") << QByteArray("7") << QByteArray() << QByteArray();
    QTest::newRow("high bytes are shown as received")
        << QByteArray("\xB1"
                      "12345 \xFF\xFE"
                      "1234 12345\x80 \xE4\xF6>\r")
        << QByteArray("\xB1"
                      "12345")
        << QByteArray("\xFF\xFE"
                      "1234")
        << QByteArray("12345\x80") << QByteArray("\xE4\xF6");
    // A short reply accepted in the power-on mode: the tail still holds an older reply.
    QTest::newRow("short reply keeps older bytes")
        << QByteArray("000100 0002") << QByteArray("000100") << QByteArray("0002##")
        << QByteArray("######") << QByteArray("###");
}

// All four fields are cut from one full receive buffer, so a reply that is too short shows filler
// instead of ending the field.
void TestCommands::valuesReply() {
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, device);
    QFETCH(QByteArray, position);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, flags);
    // The buffer needs a name: rx points into it and is used until the last comparison.
    const QByteArray buffer = rxBuffer(reply);
    const auto rx = bytes(buffer);
    QCOMPARE(qba(rozovuv::field(rx, reply::kDeviceValuePos, reply::kDeviceValueLen)), device);
    QCOMPARE(qba(rozovuv::field(rx, reply::kPositionValuePos, reply::kPositionValueLen)), position);
    QCOMPARE(qba(rozovuv::field(rx, reply::kOutputValuePos, reply::kOutputValueLen)), output);
    QCOMPARE(qba(rozovuv::flagsField(rx)), flags);
}

// The flags are up to three characters at 21 to 23. Only a prompt exactly at 23 is removed; a
// prompt at any other position counts as data.
void TestCommands::flagsField_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray head("000000 000000 000000 "); // positions 0-20
    QTest::newRow("prompt at 23 is dropped") << head + "OK>\r" << QByteArray("OK");
    QTest::newRow("other character at 23 is kept") << head + "OKX\r" << QByteArray("OKX");
    QTest::newRow("prompt at 22 is kept") << head + "O>X\r" << QByteArray("O>X");
    // Removing every trailing prompt would leave an empty text; only the one at 23 may go, which
    // leaves ">>".
    QTest::newRow("prompt at 21 and 22 kept, 23 dropped") << head + ">>>\r" << QByteArray(">>");
    // The carriage return at 23 is kept as a flag character, and the prompt at 24 is outside the
    // field.
    QTest::newRow("carriage return at 23 is kept") << head + "OK\r>" << QByteArray("OK\r");
    QTest::newRow("zero byte at 22 ends the field")
        << head + QByteArray("O\0>", 3) << QByteArray("O");
    // A buffer that ends before position 23 cannot hold the prompt.
    QTest::newRow("buffer ends at 22") << head + "OK" << QByteArray("OK");
    QTest::newRow("buffer ends before the field") << head.left(15) << QByteArray();
}

void TestCommands::flagsField() {
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, expected);
    // The reply is passed without the 100-byte buffer around it, so that the rows with a missing
    // tail really reach the end of the data.
    QCOMPARE(qba(rozovuv::flagsField(bytes(reply))), expected);
}

// The text ends at the first prompt, carriage return or zero byte, whichever comes first, and
// after twelve bytes at the latest. Other bytes, line feeds included, belong to it.
void TestCommands::serialNumber_data() {
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("eight digits, prompt, CR")
        << QByteArray("12345678>\r") << QByteArray("12345678");
    QTest::newRow("CR before the prompt") << QByteArray("12345678\r>") << QByteArray("12345678");
    QTest::newRow("CR inside") << QByteArray("1234\r5678") << QByteArray("1234");
    QTest::newRow("prompt first") << QByteArray(">12345678") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("short, no terminator") << QByteArray("1234") << QByteArray("1234");
    QTest::newRow("twelve bytes, no terminator")
        << QByteArray("123456789012") << QByteArray("123456789012");
    // Of sixteen bytes without a terminator only the first twelve are taken.
    QTest::newRow("more than twelve bytes")
        << QByteArray("1234567890123456") << QByteArray("123456789012");
    QTest::newRow("line feed does not end it") << QByteArray("12\n34>") << QByteArray("12\n34");
    QTest::newRow("zero byte ends it") << QByteArray("12\0"
                                                     "34>",
                                                     6)
                                       << QByteArray("12");
    QTest::newRow("high bytes kept") << QByteArray("S\xD6"
                                                   "N\xFF>")
                                     << QByteArray("S\xD6"
                                                   "N\xFF");
}

void TestCommands::serialNumber() {
    QFETCH(QByteArray, received);
    QFETCH(QByteArray, expected);
    // Only the received bytes are passed, with no filler behind them, so a short number without
    // terminator has to end where the data ends.
    const auto text = rozovuv::serialNumber(bytes(received));
    QCOMPARE(qba(text), expected);
    // Checked for every row, so that the longest text in the table and the constant can't drift
    // apart.
    QVERIFY(text.size() <= reply::kSerialMax);
}

// volts = raw x 0.037434896 + 0.2 in single precision, then "%+6.1f V": a sign always, one
// decimal, at least six characters right-aligned, a space and "V".
void TestCommands::supplyVoltage_data() {
    QTest::addColumn<QByteArray>("g12Reply");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("raw 0 is the offset") << QByteArray("0000000\r") << QByteArray("  +0.2 V");
    // 637 x 0.037434896 + 0.2 is about 24.046, printed as 24.0.
    QTest::newRow("raw 637 just over 24 V") << QByteArray("0000637\r") << QByteArray(" +24.0 V");
    QTest::newRow("raw -10 small negative") << QByteArray("-000010\r") << QByteArray("  -0.2 V");
    // -5 gives about +0.013 and keeps the plus, while -6 in the next row gives about -0.025. That
    // rounds to zero as well, but the sign comes from the value before rounding.
    QTest::newRow("raw -5 rounds to plus zero")
        << QByteArray("     -5\r") << QByteArray("  +0.0 V");
    QTest::newRow("raw -6 keeps the minus of -0.02")
        << QByteArray("-6     ") << QByteArray("  -0.0 V");
    QTest::newRow("raw 1000") << QByteArray("+001000") << QByteArray(" +37.6 V");
    QTest::newRow("six characters filled") << QByteArray("0005000") << QByteArray("+187.4 V");
    QTest::newRow("six characters filled, negative")
        << QByteArray("-005000") << QByteArray("-187.0 V");
    // 30000 gives about 1123.25, which needs seven characters; the width of six is a minimum.
    QTest::newRow("wider value is not cut") << QByteArray("0030000") << QByteArray("+1123.2 V");
    QTest::newRow("no digits reads as raw 0") << QByteArray("ERR\r>  ") << QByteArray("  +0.2 V");
    // Only the first seven characters are the field: the eighth digit is not part of the number.
    QTest::newRow("eighth character ignored") << QByteArray("00006379") << QByteArray(" +24.0 V");
}

void TestCommands::supplyVoltage() {
    QFETCH(QByteArray, g12Reply);
    QFETCH(QByteArray, expected);
    const QByteArray buffer = rxBuffer(g12Reply);
    // The same chain for each row: cut the fixed field, convert it, scale it to volts, format it.
    // The '#' behind a seven-character reply must not influence the number.
    const long raw = rozovuv::atolC(rozovuv::field(bytes(buffer), 0, reply::kSupplyRawLen));
    QCOMPARE(qba(formatVolts(supplyVolts(raw))), expected);
}

// Qt sets the locale from the environment; a German one writes a decimal comma with printf.
void TestCommands::supplyVoltageIgnoresTheLocale() {
    // The test builds its own German locale in a temporary directory, so it doesn't depend on
    // which locales the machine has installed.
    QTemporaryDir dir;
    QProcess localedef;
    localedef.start("localedef", {"-i", "de_DE", "-f", "UTF-8", dir.filePath("de_DE.UTF-8")});
    // waitForFinished also returns false when the program can't be started, so a machine without
    // localedef skips the test instead of failing it.
    if (!localedef.waitForFinished(60000) || localedef.exitCode() != 0)
        QSKIP("localedef could not build de_DE.UTF-8 (Debian package locales)");
    // glibc looks in LOCPATH for locale data, so this has to be set before setlocale asks for the
    // new locale.
    qputenv("LOCPATH", dir.path().toLocal8Bit());
    QVERIFY(std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr);
    char printed[16];
    // A control sample: if printf still wrote a point here, the locale would have no effect and
    // the two voltage checks would prove nothing.
    std::snprintf(printed, sizeof printed, "%.1f", 1.5);
    const QByteArray comma(printed);
    const QByteArray volts = qba(formatVolts(supplyVolts(637)));
    const QByteArray negative = qba(formatVolts(-187.0f));
    // All results are collected before this point and compared after it. A failing QCOMPARE
    // returns from the function at once, and the German locale would otherwise stay in force for
    // the tests that follow.
    std::setlocale(LC_NUMERIC, "C");
    qunsetenv("LOCPATH");
    QCOMPARE(comma, QByteArray("1,5")); // the locale is in force
    QCOMPARE(volts, QByteArray(" +24.0 V"));
    QCOMPARE(negative, QByteArray("-187.0 V"));
}

// 2304 gives 86.450000384 in double precision, "+86.5"; as a float it is 86.4499969, "+86.4".
void TestCommands::supplyVoltsIsRoundedToSinglePrecision() {
    QCOMPARE(qba(formatVolts(supplyVolts(2304))), QByteArray(" +86.4 V"));
    // The second value on the edge: in double precision it is 143.95000064 and would print as
    // "+144.0", while the nearest float lies just below 143.95 and prints as "+143.9".
    QCOMPARE(qba(formatVolts(supplyVolts(3840))), QByteArray("+143.9 V"));
    QCOMPARE(supplyVolts(0), 0.2f);
}

// Each input is active when any bit of its mask is set, 0x11 for input 1 and 0x22 for input 2. The
// rows try each bit alone, then both masks together, then the bits outside them.
void TestCommands::inputBits_data() {
    QTest::addColumn<QByteArray>("g11Reply");
    QTest::addColumn<bool>("input1");
    QTest::addColumn<bool>("input2");

    QTest::newRow("16 is bit 4 of 0x11") << QByteArray("0000016\r") << true << false;
    QTest::newRow("32 is bit 5 of 0x22") << QByteArray("0000032\r") << false << true;
    QTest::newRow("1 is bit 0 of 0x11") << QByteArray("      1\r") << true << false;
    QTest::newRow("2 is bit 1 of 0x22") << QByteArray("2\r>    ") << false << true;
    // 51 is 0x33, which contains both masks completely; 68 and 136 in the next rows are 0x44 and
    // 0x88 and touch neither.
    QTest::newRow("0x33 both") << QByteArray("0000051\r") << true << true;
    QTest::newRow("0x44 neither") << QByteArray("0000068\r") << false << false;
    QTest::newRow("0x88 neither") << QByteArray("0000136\r") << false << false;
    QTest::newRow("zero") << QByteArray("0000000\r") << false << false;
    QTest::newRow("garbage reads as zero") << QByteArray("?\r>    ") << false << false;
    // In two's complement -1 has all bits set, so a negative number is not treated as invalid and
    // both inputs read as active.
    QTest::newRow("minus one has every bit") << QByteArray("-000001") << true << true;
}

void TestCommands::inputBits() {
    QFETCH(QByteArray, g11Reply);
    QFETCH(bool, input1);
    QFETCH(bool, input2);
    const QByteArray buffer = rxBuffer(g11Reply);
    const long bits = rozovuv::atolC(rozovuv::field(bytes(buffer), 0, reply::kInputBitsLen));
    QCOMPARE(input1Active(bits), input1);
    QCOMPARE(input2Active(bits), input2);
}

void TestCommands::errorBits_data() {
    QTest::addColumn<QByteArray>("iReply");
    QTest::addColumn<bool>("lower");
    QTest::addColumn<bool>("upper");
    QTest::addColumn<bool>("hardware");

    QTest::newRow("0 none") << QByteArray("0\r>") << false << false << false;
    QTest::newRow("1 lower limit") << QByteArray("1\r>") << true << false << false;
    QTest::newRow("2 upper limit") << QByteArray("2\r>") << false << true << false;
    QTest::newRow("4 hardware") << QByteArray("4\r>") << false << false << true;
    QTest::newRow("5 lower and hardware") << QByteArray("5\r>") << true << false << true;
    QTest::newRow("7 all") << QByteArray("7\r>") << true << true << true;
    // Only '1' is converted, which lights the lower limit. The whole number 16 has none of the
    // three bits and would light nothing.
    QTest::newRow("only the first character counts") << QByteArray("16>") << true << false << false;
    QTest::newRow("non-digit lights none") << QByteArray("X7>") << false << false << false;
    // The field holds just the minus sign, which converts to 0. Read as a whole, -7 would have bit
    // 0 set and light the lower limit.
    QTest::newRow("minus lights none") << QByteArray("-7>") << false << false << false;
    QTest::newRow("zero byte lights none") << QByteArray("\0"
                                                         "7>",
                                                         3)
                                           << false << false << false;
}

void TestCommands::errorBits() {
    QFETCH(QByteArray, iReply);
    QFETCH(bool, lower);
    QFETCH(bool, upper);
    QFETCH(bool, hardware);
    const QByteArray buffer = rxBuffer(iReply);
    const long bits = rozovuv::atolC(rozovuv::field(bytes(buffer), 0, reply::kErrorBitsLen));
    QCOMPARE((bits & kErrLowerLimit) != 0, lower);
    QCOMPARE((bits & kErrUpperLimit) != 0, upper);
    QCOMPARE((bits & kErrHardware) != 0, hardware);
}

// The list index is the digit minus '1', valid for '1' to '7'. The range texts use a decimal comma
// and are compared literally.
void TestCommands::rangeCode_data() {
    QTest::addColumn<char>("code");
    QTest::addColumn<int>("index"); // -1: no entry
    QTest::addColumn<QString>("range");

    QTest::newRow("1") << '1' << 0 << QString("0 ... 10 V");
    QTest::newRow("2") << '2' << 1 << QString("0,5 ... 4,5 V");
    QTest::newRow("3") << '3' << 2 << QString("0 ... 5 V");
    QTest::newRow("4") << '4' << 3 << QString("4 ... 20 mA");
    QTest::newRow("5") << '5' << 4 << QString("0 ... 20 mA");
    QTest::newRow("6") << '6' << 5 << QString("0,25 ... 4,75 V");
    QTest::newRow("7") << '7' << 6 << QString("1,0 ... 4,9 V");
    QTest::newRow("0 below") << '0' << -1 << QString();
    QTest::newRow("8 above") << '8' << -1 << QString();
    QTest::newRow("letter") << 'A' << -1 << QString();
    QTest::newRow("space") << ' ' << -1 << QString();
    QTest::newRow("zero byte") << '\0' << -1 << QString();
    // Where char is signed this byte is negative, so the check needs a lower bound too, or the
    // code would lead to an index outside the list.
    QTest::newRow("high byte") << '\xB1' << -1 << QString();
}

void TestCommands::rangeCode() {
    QFETCH(char, code);
    QFETCH(int, index);
    QFETCH(QString, range);
    const auto got = rangeIndexFromCode(code);
    // -1 can stand for "no entry" because a valid index starts at 0.
    QCOMPARE(got.value_or(-1), index);
    if (got)
        QCOMPARE(QString::fromUtf8(kOutputRanges.at(static_cast<std::size_t>(*got))), range);
}

void TestCommands::rangeCommand_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("expected"); // empty: no command

    // Index 0 gives "b1" and index 6 gives "b7". The cast is needed because '1' + i is an int.
    for (int i = 0; i < 7; ++i)
        QTest::addRow("index %d", i) << i << QByteArray("b") + char('1' + i);
    QTest::newRow("index -1") << -1 << QByteArray();
    QTest::newRow("index 7") << 7 << QByteArray();
    QTest::newRow("index far off") << 1000 << QByteArray();
}

void TestCommands::rangeCommand() {
    QFETCH(int, index);
    QFETCH(QByteArray, expected);
    const auto command = rozovuv::rangeCommand(index);
    // An empty text can stand for "no command", since a real one has at least the letter and the
    // digit.
    QCOMPARE(qba(command.value_or("")), expected);
    if (command) {
        // Read back from "A2", the digit gives the same list index.
        QCOMPARE(rangeIndexFromCode(command->at(1)).value_or(-1), index);
        QVERIFY(command->size() <= kMaxCommandLength);
    }
}

void TestCommands::awaitedLengths_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expectedText");
    QTest::addColumn<uint>("awaited");
    QTest::addColumn<uint>("expectedAwaited");

    // Copies text and length of a command into a row next to the expected values. The lengths are
    // converted to uint because the column type and the fetched type have to agree.
    const auto row = [](const char* name, const Command& c, const char* text, uint awaited) {
        QTest::newRow(name) << QByteArray(c.text.data(), static_cast<int>(c.text.size()))
                            << QByteArray(text) << uint(c.awaited) << awaited;
    };
    row("identification 1", cmd::A0, "A0", 7);
    row("identification 2", cmd::A1, "A1", 7);
    row("identification 3", cmd::A2, "A2", 15);
    // Twelve is an upper bound here, as the serial number may end earlier at a terminator.
    row("serial number, at most", cmd::A4, "A4", 12);
    row("values", cmd::ReadValues, "z", 25);
    // Seven characters of number and the carriage return, as in the "0000016\r" rows above.
    row("inputs", cmd::ReadInputs, "G11", 8);
    row("supply", cmd::ReadSupply, "G12", 8);
    row("errors", cmd::ReadErrors, "i", 3);
    row("lower limit", cmd::SetLowerLimit, "r1", 2);
    row("upper limit", cmd::SetUpperLimit, "r2", 2);
    row("reset limits", cmd::ResetLimits, "s11100", 2);
    row("restart", cmd::Restart, "k", 40);
    row("clear limits and shift", cmd::ClearLimitsAndShift, "s11101", 2);
    row("factory defaults", cmd::FactoryDefaults, "s11102", 2);
    // A length of 0 means that the exchange has no reply to wait for after this command.
    row("start calibration, nothing awaited", cmd::StartCalibration, "s11103", 0);
    row("zero point", cmd::SetZeroPoint, "s11104", 2);
    // The range command is put together at run time and is not one of the fixed commands, so its
    // awaited length comes from a constant of its own and the row is written without the helper.
    QTest::newRow("output range") << QByteArray::fromStdString(
                                         rozovuv::rangeCommand(0).value_or(""))
                                  << QByteArray("b1") << uint(cmd::kRangeAwaited) << 15u;
}

void TestCommands::awaitedLengths() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expectedText);
    QFETCH(uint, awaited);
    QFETCH(uint, expectedAwaited);
    QCOMPARE(text, expectedText);
    QCOMPARE(awaited, expectedAwaited);
    QVERIFY(static_cast<std::size_t>(text.size()) <= kMaxCommandLength);
    QVERIFY(awaited <= 100); // fits the receive buffer
}

// Creates no application object. None is needed, because the tests use no event loop; the one
// child process is waited for with a blocking call.
QTEST_APPLESS_MAIN(TestCommands)
#include "test_commands.moc"
