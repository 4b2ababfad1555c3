// What the window shows of the engine's events: the identification line, the value fields,
// the supply voltage, the lamps and the level bar, the log box, the link buttons, the adapter line.

#include "poll_rig.h"

#include <QTest>
#include <climits>

using namespace rozovuv;
using namespace rozovuv::test;

// QTest stores each data row as QVariants, so Colour must be a metatype before status_data() can
// declare columns of it and QFETCH can read them back.
Q_DECLARE_METATYPE(rozovuv::Colour)

namespace QTest {
// A failed QCOMPARE prints this text: the bgr value as six hex digits, padded with zeros on the
// left, so a stored 0xff reads 0000ff. QTest::toString allocates the string and QTest frees it.
// The specialisation has to stand before the first comparison of two colours, because that
// comparison would otherwise instantiate the generic template.
template <> inline char* toString(const rozovuv::Colour& c) {
    return QTest::toString(QByteArray::number(c.bgr, 16).rightJustified(6, '0'));
}
// Prints position and size as "33,501 387x6", so a failed bar comparison shows whether the bar
// moved or only its width differs.
template <> inline char* toString(const rozovuv::Rect& r) {
    return QTest::toString(QByteArray::number(r.left) + "," + QByteArray::number(r.top) + " " +
                           QByteArray::number(r.width) + "x" + QByteArray::number(r.height));
}
} // namespace QTest

// The slots work at three depths. Those with a PollRig script the adapter's replies and tick the
// engine, so they cover the path from reply bytes to control contents. Those with
// RecordingControls call FormView directly and check what one event writes. The builder and fill
// width tests call plain functions. QTest runs a slot once per row of the _data slot of the same
// name, and each run builds its own rig or controls, so no row depends on another.
class ReadoutTest : public QObject {
    Q_OBJECT

private slots:
    void identificationLine_data();
    void identificationLine();
    void identificationLineBuilder_data();
    void identificationLineBuilder();
    void values_data();
    void values();
    void levelFillWidth_data();
    void levelFillWidth();
    void status_data();
    void status();
    void fillTurnsLimeAgain();
    void clearedReadoutKeepsTheBar_data();
    void clearedReadoutKeepsTheBar();
    void calibrationLogTick_data();
    void calibrationLogTick();
    void linkStopShown_data();
    void linkStopShown();
    void adapterStateShown_data();
    void adapterStateShown();
    void linkStartShown_data();
    void linkStartShown();
    void linkButtonsAcrossLinks();
};

// The selection column is the list index expected from the first character of the A2 reply: digits
// 1 to 7 map to index 0 to 6, and other characters to -1, no selection. The replies carry their
// line ends, while the label column has them removed.
void ReadoutTest::identificationLine_data() {
    QTest::addColumn<QByteArray>("a0");
    QTest::addColumn<QByteArray>("a1");
    QTest::addColumn<QByteArray>("a2");
    QTest::addColumn<QByteArray>("a4");
    QTest::addColumn<QByteArray>("label"); // UTF-8
    QTest::addColumn<int>("selection");

    const QByteArray a0 = "VEZE1\r\n", a1 = "R2.05\r\n", a2 = "4A0500-123456\r\n";
    // The serial is taken up to the prompt character, so "12345678>\r" leaves 12345678. The range
    // code 4 gives index 3.
    QTest::newRow("serial ends at the prompt")
        << a0 << a1 << a2 << QByteArray("12345678>\r")
        << QByteArray("VEZE1  -  R2.05  -  4A0500-123456  -  SN:  12345678") << 3;
    // An adapter that returns nothing for A4 must not hold up the identification: the line is
    // still shown, with nothing after "SN:  ".
    QTest::newRow("silent serial")
        << a0 << a1 << a2 << QByteArray()
        << QByteArray("VEZE1  -  R2.05  -  4A0500-123456  -  SN:  ") << 3;
    // The fields 5, 5, 13 and 12 plus three separators of 5 and the 5 of "SN:  " make 55
    // characters, just the length at which the builder cuts. The 16 character serial has to be
    // shortened to 12 for this to fit. Code 7 is the highest that selects an entry, index 6.
    QTest::newRow("longest line, serial cut at 12")
        << QByteArray("ABCDE\r\n") << QByteArray("FGHIJ\r\n") << QByteArray("7234567890123\r\n")
        << QByteArray("SERIAL1234567890")
        << QByteArray("ABCDE  -  FGHIJ  -  7234567890123  -  SN:  SERIAL123456") << 6;
    QTest::newRow("range code 1") << a0 << a1 << QByteArray("1A0500-123456\r\n") << QByteArray("9>")
                                  << QByteArray("VEZE1  -  R2.05  -  1A0500-123456  -  SN:  9")
                                  << 0;
    QTest::newRow("range code 0 selects nothing")
        << a0 << a1 << QByteArray("0A0500-123456\r\n") << QByteArray("9>")
        << QByteArray("VEZE1  -  R2.05  -  0A0500-123456  -  SN:  9") << -1;
    // Code 8 lies just past the last valid one. Merely subtracting 1 would give index 7, so this
    // row needs a real upper limit, which the row for code 0 would not reveal.
    QTest::newRow("range code 8 selects nothing")
        << a0 << a1 << QByteArray("8A0500-123456\r\n") << QByteArray("9>")
        << QByteArray("VEZE1  -  R2.05  -  8A0500-123456  -  SN:  9") << -1;
    QTest::newRow("range code a letter")
        << a0 << a1 << QByteArray("XA0500-123456\r\n") << QByteArray("9>")
        << QByteArray("VEZE1  -  R2.05  -  XA0500-123456  -  SN:  9") << -1;
    // Each break character inside a field becomes one space, so "\r\n" turns into two and "\n"
    // into one. Those that end a reply are dropped and leave no space behind.
    QTest::newRow("line breaks inside fields become spaces")
        << QByteArray("V\r\nE1\r\n") << QByteArray("R2\n05\r\n") << a2 << QByteArray("12\n34\r")
        << QByteArray("V  E1  -  R2 05  -  4A0500-123456  -  SN:  12 34") << 3;
    // The bytes come in as Windows-1252 and the label is UTF-8, so 0xB5 becomes C2 B5. The
    // literals are split before the 5 because a hex escape takes every hex digit that follows:
    // "\xBA5" would be read as one oversized character.
    QTest::newRow("Windows-1252 bytes")
        << QByteArray("\xB5V\xE4Z1\r\n") << a1 << a2
        << QByteArray("N\xBA"
                      "5>")
        << QByteArray("\xC2\xB5V\xC3\xA4Z1  -  R2.05  -  4A0500-123456  -  SN:  N\xC2\xBA"
                      "5")
        << 3;
}

// Runs the engine up to the identification with scripted replies, then lets a single tick finish
// it. After that tick the line is built, the range is selected and the engine already stands at
// the first polling step, even for the row whose A4 reply is empty.
void ReadoutTest::identificationLine() {
    QFETCH(QByteArray, a0);
    QFETCH(QByteArray, a1);
    QFETCH(QByteArray, a2);
    QFETCH(QByteArray, a4);
    QFETCH(QByteArray, label);
    QFETCH(int, selection);

    PollRig r;
    r.adapter.replies["A0"] = bytes(a0);
    r.adapter.replies["A1"] = bytes(a1);
    r.adapter.replies["A2"] = bytes(a2);
    r.adapter.replies["A4"] = bytes(a4);
    r.runToIdentify();
    r.tick();
    QCOMPARE(r.state.PollState, int(StateReadValues)); // "A4" never resets
    QCOMPARE(r.text(Control::Label1), label);
    QCOMPARE(r.controls.at(Control::ComboBox2).selection, selection);
    QVERIFY(r.engine.StatusText().size() <= kMaxStatusText);
}

// These rows feed the builder directly, without the engine's trimming of the replies, so line ends
// at the edge of a field are still present here.
void ReadoutTest::identificationLineBuilder_data() {
    QTest::addColumn<QByteArray>("ident1");
    QTest::addColumn<QByteArray>("ident2");
    QTest::addColumn<QByteArray>("ident3");
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<QByteArray>("line");

    // The separators do not depend on the fields: empty ones still yield three separators and the
    // serial's caption.
    QTest::newRow("all empty") << QByteArray() << QByteArray() << QByteArray() << QByteArray()
                               << QByteArray("  -    -    -  SN:  ");
    // The first field gives two spaces, the second one and the serial one, which is why the gaps
    // between the dashes differ in width. A break is replaced, not removed, even when it is the
    // whole field.
    QTest::newRow("carriage returns and line feeds")
        << QByteArray("\r\r") << QByteArray("\n") << QByteArray("a\r\nb") << QByteArray("\r")
        << QByteArray("    -     -  a  b  -  SN:   ");
    // The cut applies to the finished line, not to the single fields: 20 + 5 + 20 + 5 leaves room
    // for 5 of the 20 z, and the last separator and the serial drop out entirely.
    QTest::newRow("overlong fields cut at 55")
        << QByteArray(20, 'x') << QByteArray(20, 'y') << QByteArray(20, 'z') << QByteArray("1")
        << QByteArray(20, 'x') + "  -  " + QByteArray(20, 'y') + "  -  " + QByteArray(5, 'z');
}

void ReadoutTest::identificationLineBuilder() {
    QFETCH(QByteArray, ident1);
    QFETCH(QByteArray, ident2);
    QFETCH(QByteArray, ident3);
    QFETCH(QByteArray, serial);
    QFETCH(QByteArray, line);
    QCOMPARE(QByteArray::fromStdString(BuildIdentificationLine(bytes(ident1), bytes(ident2),
                                                               bytes(ident3), bytes(serial))),
             line);
}

// A full reply has 25 bytes: three values of six characters at 0, 7 and 14, the flags at 21 to 23
// and the carriage return at 24. The fields are cut by position and shown as they came, leading
// zeros, signs and blanks included. Only the fill is calculated from the first value, as value *
// 411 / 5000 rounded down: 4711 gives 387.24, so 387.
void ReadoutTest::values_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("device");
    QTest::addColumn<QByteArray>("position");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("flags");
    QTest::addColumn<int>("fill");

    QTest::newRow("six digits") << QByteArray("004711 000100 000200 012\r") << QByteArray("004711")
                                << QByteArray("000100") << QByteArray("000200") << QByteArray("012")
                                << 387;
    QTest::newRow("full scale") << QByteArray("005000 000100 000200 012\r") << QByteArray("005000")
                                << QByteArray("000100") << QByteArray("000200") << QByteArray("012")
                                << 411;
    // The bar stops at its full 411 while the text still shows the value that was received.
    QTest::newRow("above full scale")
        << QByteArray("099999 000100 000200 012\r") << QByteArray("099999") << QByteArray("000100")
        << QByteArray("000200") << QByteArray("012") << 411;
    QTest::newRow("negative") << QByteArray("-00100 000100 000200 012\r") << QByteArray("-00100")
                              << QByteArray("000100") << QByteArray("000200") << QByteArray("012")
                              << 0;
    QTest::newRow("12 gives 0") << QByteArray("    12 -00001 +00002 000\r") << QByteArray("    12")
                                << QByteArray("-00001") << QByteArray("+00002") << QByteArray("000")
                                << 0;
    // The smallest value that shows on the bar: 13 * 411 / 5000 is 1.07, while 12 gives 0.99 and
    // is rounded down to nothing.
    QTest::newRow("13 gives 1") << QByteArray("000013 000100 000200 012\r") << QByteArray("000013")
                                << QByteArray("000100") << QByteArray("000200") << QByteArray("012")
                                << 1;
    // A prompt in the last flag position is taken off, so the flags shrink to two characters. The
    // next row has it at position 21, where it counts as an ordinary flag character.
    QTest::newRow("prompt at 23 is not a flag")
        << QByteArray("001000 000100 000200 01>\r") << QByteArray("001000") << QByteArray("000100")
        << QByteArray("000200") << QByteArray("01") << 82;
    QTest::newRow("prompt elsewhere in the flags stays")
        << QByteArray("001000 000100 000200 >1x\r") << QByteArray("001000") << QByteArray("000100")
        << QByteArray("000200") << QByteArray(">1x") << 82;
    // Text that does not start as a number counts as 0 for the bar but is still displayed, so an
    // error text from the device stays readable.
    QTest::newRow("not a number") << QByteArray("ERR-01 ?????? ------ ---\r")
                                  << QByteArray("ERR-01") << QByteArray("??????")
                                  << QByteArray("------") << QByteArray("---") << 0;
    // The number is read as far as its digits go: 00100 before the degree sign gives 100, and 100
    // * 411 / 5000 is 8.22, so 8. Byte 0x80 tells Windows-1252 from Latin-1, since only the former
    // has the euro sign there.
    QTest::newRow("Windows-1252 bytes")
        << QByteArray("00100\xB0 000100 000200 \x80"
                      "12\r")
        << QByteArray("00100\xC2\xB0") << QByteArray("000100") << QByteArray("000200")
        << QByteArray("\xE2\x82\xAC"
                      "12")
        << 8;
}

// The first polling tick sends "z" alone, and the status commands wait for the next one, which the
// final state check confirms. The device value goes to two fields, Memo1 and Memo3.
void ReadoutTest::values() {
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, device);
    QFETCH(QByteArray, position);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, flags);
    QFETCH(int, fill);

    PollRig r;
    r.adapter.replies["z"] = bytes(reply);
    r.runToPolling();
    r.tick();
    QCOMPARE(r.takeWritten(), QByteArray("z"));
    QCOMPARE(r.text(Control::Memo1), device);
    QCOMPARE(r.text(Control::Memo3), device);
    QCOMPARE(r.text(Control::Memo4), position);
    QCOMPARE(r.text(Control::Memo5), output);
    QCOMPARE(r.text(Control::Memo6), flags);
    // Shape6 is the frame and Shape7 the fill one pixel inside it on each side, hence 411 as the
    // widest fill in a frame of 413, and 6 high in one of 8.
    QCOMPARE(r.controls.at(Control::Shape6).geometry, (Rect{32, 500, 413, 8}));
    QCOMPARE(r.controls.at(Control::Shape7).geometry, (Rect{33, 501, fill, 6}));
    QCOMPARE(r.state.PollState, int(StateReadStatus));
}

// The rows sit on both sides of each step and limit: 12 and 13 around the first pixel, 4999 and
// 5000 around full width, where 4999 gives 410.92 and so 410.
void ReadoutTest::levelFillWidth_data() {
    QTest::addColumn<qlonglong>("value");
    QTest::addColumn<int>("width");
    QTest::newRow("zero") << 0LL << 0;
    QTest::newRow("12") << 12LL << 0;
    QTest::newRow("13") << 13LL << 1;
    QTest::newRow("4711") << 4711LL << 387;
    QTest::newRow("4999") << 4999LL << 410;
    QTest::newRow("5000") << 5000LL << 411;
    QTest::newRow("5001") << 5001LL << 411;
    QTest::newRow("-1") << -1LL << 0;
    // The extremes of long demand that the limits hold before any product is formed in that type:
    // LONG_MAX * 411 would overflow, which is undefined for signed numbers.
    QTest::newRow("largest long") << qlonglong(LONG_MAX) << 411;
    QTest::newRow("smallest long") << qlonglong(LONG_MIN) << 0;
}

void ReadoutTest::levelFillWidth() {
    QFETCH(qlonglong, value);
    QFETCH(int, width);
    QCOMPARE(LevelFillWidth(static_cast<long>(value)), width);
}

// The three replies act separately: g11 sets the two input lamps, g12 the voltage, and the first
// character of i the three error lamps and the colour of the bar. Each row changes one reply and
// keeps the other two at zero, so a lamp that reacts to the wrong reply shows up.
void ReadoutTest::status_data() {
    QTest::addColumn<QByteArray>("g11");
    QTest::addColumn<QByteArray>("g12");
    QTest::addColumn<QByteArray>("i");
    QTest::addColumn<Colour>("input1");
    QTest::addColumn<Colour>("input2");
    QTest::addColumn<Colour>("lower");
    QTest::addColumn<Colour>("upper");
    QTest::addColumn<Colour>("hardware");
    QTest::addColumn<Colour>("fill");
    QTest::addColumn<QByteArray>("volts");

    const QByteArray g11 = "0000000\r", g12 = "0000000\r", ok = "0\r\n";
    const Colour G = clGray, L = clLime, R = clRed;
    QTest::newRow("input bit 16") << QByteArray("0000016\r") << g12 << ok << L << G << G << G << G
                                  << L << QByteArray("  +0.2 V");
    QTest::newRow("input bit 32") << QByteArray("0000032\r") << g12 << ok << G << L << G << G << G
                                  << L << QByteArray("  +0.2 V");
    // The decimal number is read as bits. Input 1 lights for 1 or 16 and input 2 for 2 or 32, so 3
    // lights both, and the leading blanks do not disturb the reading. The next row's 12 is 4 + 8,
    // which belong to neither.
    QTest::newRow("input bits 1 and 2") << QByteArray("      3\r") << g12 << ok << L << L << G << G
                                        << G << L << QByteArray("  +0.2 V");
    QTest::newRow("input bits 4 and 8") << QByteArray("0000012\r") << g12 << ok << G << G << G << G
                                        << G << L << QByteArray("  +0.2 V");
    // Raw 0 is already shown as +0.2 V, so the conversion has an offset besides its factor. The
    // text carries a sign and is padded on the left to a fixed eight characters, unit included.
    QTest::newRow("raw 637") << g11 << QByteArray("0000637\r") << ok << G << G << G << G << G << L
                             << QByteArray(" +24.0 V");
    QTest::newRow("raw -10") << g11 << QByteArray("-000010\r") << ok << G << G << G << G << G << L
                             << QByteArray("  -0.2 V");
    QTest::newRow("raw not a number") << g11 << QByteArray("???????\r") << ok << G << G << G << G
                                      << G << L << QByteArray("  +0.2 V");
    // The digit is a sum of bits: 5 is 4 + 1, with 1 for the lower lamp and 4 for the hardware
    // lamp. Bit 2, in the next row, is the upper lamp. Any of the three turns the bar red.
    QTest::newRow("error 5") << g11 << g12 << QByteArray("5\r\n") << G << G << R << G << R << R
                             << QByteArray("  +0.2 V");
    QTest::newRow("error 2") << g11 << g12 << QByteArray("2\r\n") << G << G << G << R << G << R
                             << QByteArray("  +0.2 V");
    // Bit 8 has no lamp and leaves the bar lime too, so the bar's colour follows the three lamps'
    // bits and not merely a digit other than 0.
    QTest::newRow("error 8, no lamp of it") << g11 << g12 << QByteArray("8\r\n") << G << G << G << G
                                            << G << L << QByteArray("  +0.2 V");
    // The character E is 0x45. Taking the bits straight from the character code would find 4 and 1
    // set and light two lamps, so a non-digit has to be sorted out first.
    QTest::newRow("error a non-digit") << g11 << g12 << QByteArray("E\r\n") << G << G << G << G << G
                                       << L << QByteArray("  +0.2 V");
    QTest::newRow("only the first error character counts")
        << g11 << g12 << QByteArray("07\r") << G << G << G << G << G << L << QByteArray("  +0.2 V");
}

// Polling alternates between two ticks: the first reads the values, and its "z" is discarded here,
// the second reads the status. That second tick sends its three commands together, in the order
// G11, G12, i.
void ReadoutTest::status() {
    QFETCH(QByteArray, g11);
    QFETCH(QByteArray, g12);
    QFETCH(QByteArray, i);
    QFETCH(Colour, input1);
    QFETCH(Colour, input2);
    QFETCH(Colour, lower);
    QFETCH(Colour, upper);
    QFETCH(Colour, hardware);
    QFETCH(Colour, fill);
    QFETCH(QByteArray, volts);

    PollRig r;
    r.adapter.replies["G11"] = bytes(g11);
    r.adapter.replies["G12"] = bytes(g12);
    r.adapter.replies["i"] = bytes(i);
    r.runToPolling();
    r.tick();
    r.takeWritten();
    r.tick();
    QCOMPARE(r.takeWritten(), QByteArray("G11,G12,i"));
    QCOMPARE(r.colour(Control::Shape1), input1);
    QCOMPARE(r.colour(Control::Shape2), input2);
    QCOMPARE(r.colour(Control::Shape3), lower);
    QCOMPARE(r.colour(Control::Shape4), upper);
    QCOMPARE(r.colour(Control::Shape5), hardware);
    QCOMPARE(r.colour(Control::Shape7), fill);
    QCOMPARE(r.text(Control::Memo9), volts);
}

// The red must not latch. Error 4 lights the hardware lamp and the bar, and the next full cycle
// with error 0 has to put both back.
void ReadoutTest::fillTurnsLimeAgain() {
    PollRig r;
    r.adapter.replies["i"] = "4\r\n";
    r.runToPolling();
    r.tick();
    r.tick();
    QCOMPARE(r.colour(Control::Shape7), clRed);
    QCOMPARE(r.colour(Control::Shape5), clRed);

    r.adapter.replies["i"] = "0\r\n";
    // Two ticks are needed, since the first only reads the values and the new "i" reply is not
    // asked for until the second.
    r.tick();
    r.tick();
    QCOMPARE(r.colour(Control::Shape7), clLime);
    QCOMPARE(r.colour(Control::Shape5), clGray);
}

// A short reply and the idle step both clear the readout; the level bar keeps what it showed.
void ReadoutTest::clearedReadoutKeepsTheBar_data() {
    QTest::addColumn<bool>("shortReply");
    QTest::addColumn<QByteArray>("label");
    QTest::newRow("short reply") << true << QByteArray(" ");
    QTest::newRow("idle after disconnect") << false << QByteArray("");
}

// Lights the lamps and fills the bar with one full polling cycle, then clears the readout in one
// of two ways. Both must end idle with the link inactive, though only the short reply reaches that
// state through the engine itself.
void ReadoutTest::clearedReadoutKeepsTheBar() {
    QFETCH(bool, shortReply);
    QFETCH(QByteArray, label);

    PollRig r;
    r.adapter.replies["z"] = "004711 000100 000200 012\r";
    // 51 is 32 + 16 + 2 + 1, which lights both input lamps, and the 7 in the next reply lights all
    // three error lamps. Every lamp therefore has something to lose when the readout is cleared.
    r.adapter.replies["G11"] = "0000051\r";
    r.adapter.replies["i"] = "7\r\n";
    r.runToPolling();
    r.tick();
    r.tick();
    QCOMPARE(r.colour(Control::Shape1), clLime);
    QCOMPARE(r.colour(Control::Shape7), clRed);
    r.controls.setText(Control::Memo10, "old log");
    // Drops what was sent during the setup, so that the check after the next tick sees that tick
    // alone: one "z" for the short reply and nothing when idle.
    r.forget();

    if (shortReply) {
        r.adapter.replies["z"] = "004711 000100 000200 012"; // one byte short
    } else {
        r.state.LinkActive = 0; // Disconnect
        r.state.PollState = StateIdle;
    }
    r.tick();
    QCOMPARE(r.takeWritten(), shortReply ? QByteArray("z") : QByteArray());
    // A cleared field holds one space rather than an empty text, and the calibration log in Memo10
    // is cleared along with the values.
    for (const Control c : {Control::Memo1, Control::Memo3, Control::Memo4, Control::Memo5,
                            Control::Memo6, Control::Memo9, Control::Memo10})
        QCOMPARE(r.text(c), QByteArray(" "));
    for (const Control c :
         {Control::Shape1, Control::Shape2, Control::Shape3, Control::Shape4, Control::Shape5})
        QCOMPARE(r.colour(c), clGray);
    // The label tells the two ways apart: a short reply stops the link, which blanks the line to a
    // space, while the idle row expects it empty.
    QCOMPARE(r.text(Control::Label1), label);
    // 387 is still the width for the 4711 read before the clearing, and the red still stems from
    // error 7.
    QCOMPARE(r.controls.at(Control::Shape7).geometry, (Rect{33, 501, 387, 6}));
    QCOMPARE(r.colour(Control::Shape7), clRed);
    QCOMPARE(r.state.PollState, int(StateIdle));
    QCOMPARE(r.state.LinkActive, 0);
}

// A log tick on the log box: its text appended as it came, the box scrolled after the text went
// in, the zero point button given back once the log ended.
void ReadoutTest::calibrationLogTick_data() {
    // The ops column fixes the order of the calls as well as their number. An empty tick appends
    // nothing yet still scrolls, and at the end the button is enabled before the last text goes
    // in.
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<bool>("ended");
    QTest::addColumn<QStringList>("ops");

    QTest::newRow("text") << QByteArray("Stufe 1: ok\r\n") << false
                          << QStringList{"append", "scroll"};
    QTest::newRow("text and the end")
        << QByteArray("AB\r\n") << true << QStringList{"enabled", "append", "scroll"};
    QTest::newRow("nothing arrived") << QByteArray() << false << QStringList{"scroll"};
}

// The button starts disabled, so it can only be found enabled if the view did it. Clearing the
// recorded calls keeps the setup out of the compared list.
void ReadoutTest::calibrationLogTick() {
    QFETCH(QByteArray, utf8);
    QFETCH(bool, ended);
    QFETCH(QStringList, ops);

    RecordingControls controls;
    FormView view{controls};
    controls.setText(Control::Memo10, "log:");
    controls.setEnabled(Control::Button8, false);
    controls.calls.clear();

    view.calibrationLog(utf8.toStdString(), ended);
    QCOMPARE(QByteArray::fromStdString(controls.text(Control::Memo10)), "log:" + utf8);
    QCOMPARE(controls.at(Control::Memo10).scrolls, 1);
    QCOMPARE(controls.at(Control::Button8).enabled, ended);
    QStringList done;
    for (const auto& call : controls.calls)
        done << QString::fromStdString(call.op);
    QCOMPARE(done, ops);
}

// A link stop on the window: the identification line blanked, the button that starts a link
// again named so, the readout cleared only after a reply that came up short.
void ReadoutTest::linkStopShown_data() {
    // Enumerators travel through the table as int and are cast back in the test, which spares
    // declaring each enum as a metatype.
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("button");
    QTest::addColumn<QByteArray>("buttonText");
    QTest::addColumn<bool>("readoutCleared");

    const QByteArray connect = QByteArray::fromStdString(std::string(kConnect));
    QTest::newRow("Connect button")
        << int(LinkStop::ConnectButton) << int(Control::Button10) << connect << false;
    QTest::newRow("power button") << int(LinkStop::PowerButton) << int(Control::Button11)
                                  << QByteArray::fromStdString(std::string(kPowerOn)) << false;
    QTest::newRow("short reply") << int(LinkStop::ShortReply) << int(Control::Button10) << connect
                                 << true;
    QTest::newRow("unknown state")
        << int(LinkStop::UnknownState) << int(Control::Button10) << connect << false;
}

// Label, value field and box are filled beforehand, so that a write by the view can be told from
// no write at all. The button not concerned must still have its empty caption.
void ReadoutTest::linkStopShown() {
    QFETCH(int, reason);
    QFETCH(int, button);
    QFETCH(QByteArray, buttonText);
    QFETCH(bool, readoutCleared);

    RecordingControls controls;
    FormView view{controls};
    controls.setText(Control::Label1, "ident");
    controls.setText(Control::Memo1, "001234");
    controls.setChecked(Control::CheckBox1, true);
    view.linkStopped(LinkStop(reason));
    QCOMPARE(QByteArray::fromStdString(controls.text(Control::Label1)), QByteArray(" "));
    QCOMPARE(QByteArray::fromStdString(controls.text(Control(button))), buttonText);
    const Control other =
        Control(button) == Control::Button10 ? Control::Button11 : Control::Button10;
    QVERIFY(controls.text(other).empty());
    // Only the power button's stop ends the power-on mode.
    QCOMPARE(controls.isChecked(Control::CheckBox1), LinkStop(reason) != LinkStop::PowerButton);
    QCOMPARE(QByteArray::fromStdString(controls.text(Control::Memo1)),
             readoutCleared ? QByteArray(" ") : QByteArray("001234"));
}

// What the adapter line says of each adapter report; an opened or closed adapter leaves the
// line as it was.
void ReadoutTest::adapterStateShown_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QByteArray>("line");

    // Copies by pointer and length, because a string_view need not end in a null character.
    const auto q = [](std::string_view s) { return QByteArray(s.data(), qsizetype(s.size())); };
    QTest::newRow("listing failed") << int(AdapterState::ListingFailed) << q(kMsgUsbError);
    QTest::newRow("absent") << int(AdapterState::Absent) << q(kMsgNoAdapter);
    // The device name is set into a fixed text with a space at either end, and both spaces count
    // in the comparison.
    QTest::newRow("found") << int(AdapterState::Found)
                           << QByteArray(" USB adapter device name:   FT232R USB UART ");
    QTest::newRow("open failed") << int(AdapterState::OpenFailed) << q(kMsgOpenFailed);
    QTest::newRow("opened") << int(AdapterState::Opened) << QByteArray("before");
    QTest::newRow("closed") << int(AdapterState::Closed) << QByteArray("before");
}

// Each row passes the same device name, but only the report of a found adapter shows it. The
// preset "before" makes an unwanted write visible for the opened and closed reports.
void ReadoutTest::adapterStateShown() {
    QFETCH(int, state);
    QFETCH(QByteArray, line);

    RecordingControls controls;
    FormView view{controls};
    controls.setText(Control::Label100, "before");
    view.adapterState({AdapterState(state), "FT232R USB UART", {}});
    QCOMPARE(QByteArray::fromStdString(controls.text(Control::Label100)), line);
}

// A link start on the window: the button that started it offers to stop it, the power-on mode box
// says which button that was, the identification line is left to the identification.
void ReadoutTest::linkStartShown_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("own");
    QTest::addColumn<QByteArray>("caption");
    QTest::addColumn<bool>("powerMode");

    QTest::newRow("Connect") << int(LinkButton::Connect) << int(Control::Button10)
                             << QByteArray::fromStdString(std::string(kDisconnect)) << false;
    QTest::newRow("power") << int(LinkButton::Power) << int(Control::Button11)
                           << QByteArray::fromStdString(std::string(kPowerOff)) << true;
}

// The box starts in the opposite state, so both rows prove that the view writes it, whether to set
// or to clear it.
void ReadoutTest::linkStartShown() {
    QFETCH(int, button);
    QFETCH(int, own);
    QFETCH(QByteArray, caption);
    QFETCH(bool, powerMode);

    RecordingControls controls;
    FormView view{controls};
    controls.setText(Control::Label1, "VZ-40  -  V1.07");
    controls.setChecked(Control::CheckBox1, !powerMode);
    view.linkStarted(LinkButton(button));
    QCOMPARE(QByteArray::fromStdString(controls.text(Control(own))), caption);
    const Control other = Control(own) == Control::Button10 ? Control::Button11 : Control::Button10;
    QVERIFY(controls.text(other).empty());
    QCOMPARE(controls.isChecked(Control::CheckBox1), powerMode);
    QCOMPARE(controls.text(Control::Label1), std::string("VZ-40  -  V1.07"));
}

// One button starts a link, the other stops it: each button keeps the caption its own last
// event gave it.
void ReadoutTest::linkButtonsAcrossLinks() {
    {
        RecordingControls controls;
        FormView view{controls};
        // The stop names the power button, so only Button11 is renamed, to the power-on caption.
        // Button10 still offers to disconnect although the link is down, and the following start
        // by Connect leaves it that way.
        view.linkStarted(LinkButton::Connect);
        view.linkStopped(LinkStop::PowerButton);
        QCOMPARE(controls.text(Control::Button10), std::string(kDisconnect));
        QCOMPARE(controls.text(Control::Button11), std::string(kPowerOn));
        QVERIFY(!controls.isChecked(Control::CheckBox1));
        view.linkStarted(LinkButton::Connect);
        QCOMPARE(controls.text(Control::Button10), std::string(kDisconnect));
    }
    {
        RecordingControls controls;
        FormView view{controls};
        // The reverse case: a stop by Connect renames Button10 and leaves both the power-off
        // caption and the power-on mode in place. The mode ends only when the next link is started
        // by Connect.
        view.linkStarted(LinkButton::Power);
        view.linkStopped(LinkStop::ConnectButton);
        QCOMPARE(controls.text(Control::Button10), std::string(kConnect));
        QCOMPARE(controls.text(Control::Button11), std::string(kPowerOff));
        QVERIFY(controls.isChecked(Control::CheckBox1));
        view.linkStarted(LinkButton::Connect);
        QVERIFY(!controls.isChecked(Control::CheckBox1));
        // A stop by short reply has no button of its own and renames Button10, just as a stop by
        // Connect does.
        view.linkStopped(LinkStop::ShortReply);
        QCOMPARE(controls.text(Control::Button10), std::string(kConnect));
    }
}

// No widgets are created here, since the controls are recorded values, so the test runs on a
// QCoreApplication and needs no display.
QTEST_GUILESS_MAIN(ReadoutTest)
#include "test_readout.moc"
