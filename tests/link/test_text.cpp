// The tool's one text unit: the UTF-8 walker every front end shows text with, the sensor's
// Windows-1252 decoded, and the check that a text has a Windows-1252 form.

#include "link/text.h"

#include <QByteArray>
#include <QString>
#include <QTest>
#include <string>
#include <string_view>

using namespace rozovuv;

namespace {

// Copies by length, so a zero byte inside the string survives; the round trip of byte 0x00 further
// down depends on it.
QByteArray qba(const std::string& s) {
    return QByteArray::fromStdString(s);
}

// The length comes from the array, so a zero byte does not end the text. The view owns nothing:
// the array has to outlive it.
std::string_view view(const QByteArray& a) {
    return {a.constData(), static_cast<std::size_t>(a.size())};
}

} // namespace

class TestText : public QObject {
    Q_OBJECT

private slots:
    void decodeUtf8_data();
    void decodeUtf8();
    void nextCodePointWalksEveryByte();
    void validUtf8Prefix_data();
    void validUtf8Prefix();
    void cp1252ToUtf8_data();
    void cp1252ToUtf8();
    void cp1252ToUtf8EveryByteIsOneCodePoint();
    void everyDecodedByteHasItsWindows1252Form();
};

// Which sequence the walker takes at the start of the text, and how far it moves.
void TestText::decodeUtf8_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("kind"); // Utf8Step::Kind
    QTest::addColumn<uint>("codePoint");
    QTest::addColumn<int>("length");

    const int cp = int(Utf8Step::Kind::CodePoint), bad = int(Utf8Step::Kind::Invalid),
              cut = int(Utf8Step::Kind::Cut);
    const uint fffd = kReplacementCharacter;
    QTest::newRow("ASCII") << QByteArray("A") << cp << 0x41u << 1;
    // Built from a count and a character, because a plain "\0" literal would end at its first zero
    // and give an empty text.
    QTest::newRow("zero byte") << QByteArray(1, '\0') << cp << 0u << 1;
    // The lead byte C3 gives 3 and A4 gives 0x24: 3 * 64 + 0x24 = 0xE4.
    QTest::newRow("two bytes") << QByteArray("\xC3\xA4") << cp << 0xE4u << 2;
    QTest::newRow("three bytes") << QByteArray("\xE2\x82\xAC") << cp << 0x20ACu << 3;
    QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x98\x80") << cp << 0x1F600u << 4;
    QTest::newRow("highest code point") << QByteArray("\xF4\x8F\xBF\xBF") << cp << 0x10FFFFu << 4;
    QTest::newRow("lone continuation byte") << QByteArray("\x80") << bad << fffd << 1;
    // C0 AF would spell 0x2F, which already fits one byte. The step covers the lead byte alone, so
    // AF is looked at again as a text start of its own.
    QTest::newRow("overlong two bytes") << QByteArray("\xC0\xAF") << bad << fffd << 1;
    QTest::newRow("overlong three bytes") << QByteArray("\xE0\x80\xAF") << bad << fffd << 1;
    // These bits give 0xFFFF, which fits three bytes; the smallest value allowed in four is
    // 0x10000.
    QTest::newRow("overlong four bytes") << QByteArray("\xF0\x8F\xBF\xBF") << bad << fffd << 1;
    // ED A0 80 would give 0xD800, the first UTF-16 surrogate, which is no code point UTF-8 may
    // carry.
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << bad << fffd << 1;
    // One step past the highest code point above: F4 90 80 80 would give 0x110000.
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << bad << fffd << 1;
    QTest::newRow("no lead byte F5") << QByteArray("\xF5\x80\x80\x80") << bad << fffd << 1;
    // The literal is split because a hex escape takes every hex digit that follows: "\xFCck" would
    // read the c as part of the escape.
    QTest::newRow("Latin-1 byte before ASCII") << QByteArray("\xFC"
                                                             "ck")
                                               << bad << fffd << 1;
    // Invalid and not Cut, because a byte did follow and it cannot continue the sequence. The
    // length is still 1, so a walk goes on at 82 and loses neither it nor the A.
    QTest::newRow("sequence broken by ASCII") << QByteArray("\xE2\x82"
                                                            "A")
                                              << bad << fffd << 1;
    // Cut means that what is there could still become a valid sequence if more bytes came. It
    // reports U+FFFD and length 1 just as Invalid does, so only the kind tells the two apart.
    QTest::newRow("text ends after the lead byte") << QByteArray("\xC3") << cut << fffd << 1;
    QTest::newRow("text ends inside three bytes") << QByteArray("\xE2\x82") << cut << fffd << 1;
}

void TestText::decodeUtf8() {
    QFETCH(QByteArray, text);
    QFETCH(int, kind);
    QFETCH(uint, codePoint);
    QFETCH(int, length);
    // The namespace is spelled out because inside this class the plain name finds the test slot of
    // the same name first.
    const Utf8Step step = rozovuv::decodeUtf8(view(text), 0);
    QCOMPARE(int(step.kind), kind);
    QCOMPARE(uint(step.codePoint), codePoint);
    QCOMPARE(int(step.length), length);
}

// Walked to its end, any text gives as many code points as Qt's own decoder finds, each broken
// byte one U+FFFD, and re-encoded the text is valid UTF-8.
void TestText::nextCodePointWalksEveryByte() {
    // One clean text, one of broken bytes around an "a" and one with a surrogate after a four-byte
    // sequence. The second has seven bytes and gives seven code points: four U+FFFD, the a, then
    // one U+FFFD each for E2 and 82.
    const QByteArray texts[] = {
        QByteArray("Pr\xC3\xBC"
                   "fger\xC3\xA4t \xE2\x82\xAC"),
        QByteArray("\xFC\x80\xC0\xAF"
                   "a\xE2\x82"),
        QByteArray("\xF0\x9F\x98\x80\xED\xA0\x80"),
    };
    const std::u32string expected[] = {
        U"Prüfgerät €",
        U"\uFFFD\uFFFD\uFFFD\uFFFDa\uFFFD\uFFFD",
        U"\U0001F600\uFFFD\uFFFD\uFFFD",
    };
    for (std::size_t t = 0; t < std::size(texts); ++t) {
        std::u32string walked;
        std::string utf8;
        // The loop has no increment of its own: nextCodePoint moves the position, so a call that
        // left it in place would never let the loop end.
        for (std::size_t at = 0; at < std::size_t(texts[t].size());) {
            const char32_t c = nextCodePoint(view(texts[t]), at);
            walked.push_back(c);
            appendUtf8(utf8, c);
        }
        QVERIFY2(walked == expected[t], texts[t].toHex().constData());
        // Counted in UCS-4 because QString holds UTF-16, where U+1F600 takes two units: the third
        // text has four code points but five units.
        QCOMPARE(QString::fromUtf8(qba(utf8)).toUcs4().size(), qsizetype(walked.size()));
        // Qt replaces malformed bytes with U+FFFD, so the bytes come back unchanged only if
        // appendUtf8 wrote valid UTF-8.
        QCOMPARE(qba(QString::fromUtf8(qba(utf8)).toStdString()), qba(utf8));
    }
}

void TestText::validUtf8Prefix_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("valid");
    QTest::addColumn<bool>("cutAtEnd");
    // The prefix is counted in bytes, not code points: three characters, four bytes.
    QTest::newRow("all valid") << QByteArray("ab\xC3\xA4") << 4 << false;
    QTest::newRow("empty") << QByteArray() << 0 << false;
    QTest::newRow("ends inside a sequence") << QByteArray("ab\xE2\x82") << 2 << true;
    // E4 announces three bytes, but c cannot continue them. The text goes on after the break, so
    // this is damage and not a cut.
    QTest::newRow("broken in the middle") << QByteArray("ab\xE4"
                                                        "cd")
                                          << 2 << false;
    // The first fault decides: the prefix stops at FF, so the lone lead byte at the end does not
    // set cutAtEnd.
    QTest::newRow("broken, then cut") << QByteArray("a\xFF\xC3") << 1 << false;
}

void TestText::validUtf8Prefix() {
    QFETCH(QByteArray, text);
    QFETCH(int, valid);
    QFETCH(bool, cutAtEnd);
    const Utf8Prefix prefix = rozovuv::validUtf8Prefix(view(text));
    QCOMPARE(int(prefix.valid), valid);
    QCOMPARE(prefix.cutAtEnd, cutAtEnd);
}

void TestText::cp1252ToUtf8_data() {
    QTest::addColumn<QByteArray>("cp1252");
    QTest::addColumn<QString>("expected");

    QTest::newRow("ASCII unchanged") << QByteArray("Veze 0 ... 10 V") << QString("Veze 0 ... 10 V");
    QTest::newRow("umlauts") << QByteArray("\xC4\xD6\xDC\xE4\xF6\xFC\xDF") << QString("ÄÖÜäöüß");
    QTest::newRow("euro 0x80") << QByteArray("\x80") << QString("€");
    // 84 and 93 become U+201E and U+201C; read as Latin-1 they would be control characters.
    QTest::newRow("quotes 0x84 0x93") << QByteArray("\x84"
                                                    "a\x93")
                                      << QString("„a“");
    QTest::newRow("dashes 0x96 0x97") << QByteArray("\x96\x97") << QString("–—");
    QTest::newRow("trade mark 0x99") << QByteArray("\x99") << QString("™");
    QTest::newRow("Y diaeresis 0x9F") << QByteArray("\x9F") << QString("Ÿ");
    // Each undefined byte gives its own U+FFFD, so five bytes stay five characters and none is
    // dropped.
    QTest::newRow("undefined 0x81 0x8D 0x8F 0x90 0x9D")
        << QByteArray("\x81\x8D\x8F\x90\x9D") << QString(5, QChar(0xFFFD));
    QTest::newRow("no-break space 0xA0") << QByteArray("\xA0") << QString(QChar(0xA0));
    QTest::newRow("y diaeresis 0xFF") << QByteArray("\xFF") << QString("ÿ");
    // Both sides state the length 3; without it the text would end at the zero byte and the b
    // would go untested.
    QTest::newRow("zero byte kept") << QByteArray("a\0"
                                                  "b",
                                                  3)
                                    << QString::fromUtf16(u"a\0b", 3);
    QTest::newRow("CR LF kept") << QByteArray("a\r\nb") << QString("a\r\nb");
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestText::cp1252ToUtf8() {
    QFETCH(QByteArray, cp1252);
    QFETCH(QString, expected);
    const auto utf8 = rozovuv::cp1252ToUtf8(
        std::string_view(cp1252.constData(), static_cast<std::size_t>(cp1252.size())));
    QCOMPARE(QString::fromUtf8(qba(utf8)), expected);
}

// Every byte becomes exactly one code point, encoded as valid UTF-8; outside 0x80-0x9F the code
// page is Latin-1, so the code point is the byte's own value.
void TestText::cp1252ToUtf8EveryByteIsOneCodePoint() {
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        // The length is given because c is a single char with no terminator, and so that byte 0x00
        // counts as text as well.
        const auto utf8 = rozovuv::cp1252ToUtf8(std::string_view(&c, 1));
        const QString decoded = QString::fromUtf8(qba(utf8));
        QVERIFY2(decoded.toUcs4().size() == 1, qPrintable(QString::number(b, 16)));
        QCOMPARE(qba(decoded.toStdString()), qba(utf8)); // round trip: the UTF-8 was valid
        // In 0x80-0x9F the defined bytes map above 0xFF and the undefined ones to U+FFFD, so a
        // decoder that passed these bytes through as Latin-1, giving U+0081 for 0x81, fails the
        // second check.
        if (b < 0x80 || b >= 0xA0)
            QCOMPARE(decoded.toUcs4().first(), char32_t(b));
        else
            QVERIFY2(decoded.toUcs4().first() >= 0x100, qPrintable(QString::number(b, 16)));
    }
}

// Whatever the decoder makes of a byte, the Windows-1252 check finds a single-byte form for it;
// the five undefined bytes, decoded as U+FFFD, have none.
void TestText::everyDecodedByteHasItsWindows1252Form() {
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool undefined = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
        // The decoder's output is fed straight to the check, which ties the two tables together: a
        // byte that one maps and the other does not know shows up here as npos.
        const std::size_t length =
            windows1252Length(rozovuv::cp1252ToUtf8(std::string_view(&c, 1)));
        QCOMPARE(length, undefined ? std::string_view::npos : std::size_t{1});
    }
}

QTEST_GUILESS_MAIN(TestText)
#include "test_text.moc"
