// The language table and ApplyLanguage, on the recording window stand-in.

#include "recording_controls.h"
#include "window/language_table.h"
#include "window/maker.h"
#include "window/problem_texts.h"

#include <QTest>
#include <cerrno>
#include <climits>
#include <cstring>

using namespace rozovuv;
using rozovuv::test::RecordingControls;

namespace {

// One row per control, with its caption in both languages. Row order matters as well as content:
// writesInTableOrderAndNothingElse expects the writes in this sequence, and the combo box test
// takes the number of writes from the number of rows.
struct Expected {
    Control control;
    const char* german;
    const char* english;
};

// The texts as the operator must see them, written out here independently of the table.
const std::vector<Expected> kCaptions{
    {Control::TabSheet1, " User Modus ", " User mode "},
    {Control::TabSheet2, " Experten Modus ", " Expert mode "},
    {Control::TabSheet3, " Start ", " Start "},
    {Control::TabSheet4, " Info / Impressum ", " Info / Legal notice "},
    {Control::Label7, "Geberwert", "Device value"},
    {Control::Label10, "Betriebsspannung", "Power voltage"},
    {Control::Label14, "Eingang 1", "Input 1"},
    {Control::Label15, "Eingang 2", "Input 2"},
    {Control::Label16, "Unterer Grenzwert unterschritten", "Lower limit exceeded"},
    {Control::Label17,
     "Oberer Grenzwert \xC3\xBC"
     "berschritten",
     "Upper limit exceeded"},
    {Control::Label18, "Fehler Hardware", "Hardware error"},
    {Control::Button1, "Unteren Grenzwert setzen", "Set lower limit"},
    {Control::Button2, "Oberen Grenzwert setzen", "Set upper limit"},
    {Control::Button3,
     "Grenzwerte zur\xC3\xBC"
     "cksetzen",
     "Reset limits"},
    {Control::CheckBox1, "  Betriebsspannung dauerhaft eingeschaltet",
     "   Power supply permanent active"},
    {Control::Label2, "Geberwert", "Device value"},
    {Control::Label3, "Positionswert", "Position value"},
    {Control::Label4, "Ausgangswert", "Output value"},
    {Control::Label5, "ErrTolFlag", "ErrTolFlag"},
    {Control::Button4, "Neustart", "Reset device"},
    {Control::Button5, "Grenz- und Versatzwerte l\xC3\xB6schen", "Clear limits and shift values"},
    {Control::Button6, "Werkseinstellung - 4...20mA", "Default settings - 4...20mA"},
    {Control::Button7, "Abgleich starten", "Start calibration"},
    {Control::Button8, "Nullpunkt setzen", "Set zero point"},
    {Control::Label9, "Sprache", "Language"},
    {Control::Label6, "Code", "Code"},
};

// What the window shows before the first ApplyLanguage: the form's own captions, some of which
// differ from the table, and texts the table must never touch.
void fillLikeTheForm(RecordingControls& c) {
    // This differs from the table's " User Modus " only by the missing leading space, so the
    // spaces count in the comparisons.
    c.at(Control::TabSheet1).text = "User Modus ";
    c.at(Control::TabSheet4).text = "Info / Impressum";
    c.at(Control::Label3).text = "Poswert";
    c.at(Control::Label4).text = "Outwert";
    c.at(Control::Label5).text = "Err&Tol-Flag";
    c.at(Control::Label16).text = "Error UGW";
    c.at(Control::Button4).text = "Warmstart";
    c.at(Control::Button6).text = "Werkseinstellung  -  4...20mA  -  MT";
    c.at(Control::GroupBox1).text = "GroupBox1";
    c.at(Control::Memo11).text = "Memo11 and what the operator typed";
    c.at(Control::ComboBox4).items = {"Deutsch", "Englisch"};
    // From here on the controls are ones ApplyLanguage does not write. The list and index of
    // ComboBox2 stand in for a choice the operator has already made.
    c.at(Control::Button9).text = "Login";
    c.at(Control::Button10).text = "Disconnect";
    c.at(Control::Button11).text = "Power Veze off";
    c.at(Control::ComboBox2).items = {"0 ... 10 V", "0,5 ... 4,5 V", "0 ... 5 V"};
    c.at(Control::ComboBox2).selection = 2;
    c.at(Control::Label1).text = "VEZE 1234 ...";
    c.at(Control::Label100).text = " FT232R USB UART";
    c.at(Control::Memo1).text = "1234";
    c.at(Control::Memo10).text = "log";
    c.at(Control::Edit1).text = "0000";
    c.at(Control::Label19).text = "maker";
}

// Gives a recorded call as operation and control, such as "text Label7". The written value is left
// out, so comparing these strings checks order and target only.
std::string call(const RecordingControls::Call& c) {
    return c.op + " " + std::string(controlName(c.control));
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t occurrences(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

// Tests that need controls build their own RecordingControls, so none depends on what another left
// behind or on the order they run in.
class TestLanguageTable : public QObject {
    Q_OBJECT

private slots:
    void everyTextInBothLanguages_data() {
        QTest::addColumn<int>("language");
        QTest::newRow("German") << 0;
        QTest::newRow("English") << 1;
    }
    // Runs once per data row. The index is passed to ApplyLanguage and also picks the expected
    // column, 0 for German and 1 for English.
    void everyTextInBothLanguages() {
        QFETCH(int, language);
        RecordingControls c;
        ApplyLanguage(c, language);

        for (const Expected& e : kCaptions)
            QCOMPARE(c.text(e.control), std::string(language == 0 ? e.german : e.english));
        const std::vector<std::string> items = language == 0
                                                   ? std::vector<std::string>{"Deutsch", "Englisch"}
                                                   : std::vector<std::string>{"German", "English"};
        QCOMPARE(c.at(Control::ComboBox4).items, items);
        // The list names German first and English second, so the selected position is the language
        // index itself.
        QCOMPARE(c.at(Control::ComboBox4).selection, language);
        QCOMPARE(c.text(Control::GroupBox1),
                 std::string(language == 0 ? "  USB Kommunikation  " : "  USB communication  "));
        // Only checks that the disclaimer reaches the control; its wording is examined in
        // disclaimer().
        QCOMPARE(c.text(Control::Memo11), disclaimerText(language));
    }

    // The tab captions, the labels and buttons in table order, then the language box (items
    // before selection), the group box, and last the disclaimer; nothing else is written.
    void writesInTableOrderAndNothingElse() {
        RecordingControls c;
        ApplyLanguage(c, 1);

        std::vector<std::string> expected;
        for (const Expected& e : kCaptions)
            expected.push_back("text " + std::string(controlName(e.control)));
        // These four writes follow the 26 captions, which makes 30 calls. The vectors are compared
        // whole, so an extra, missing or swapped call fails the test.
        expected.insert(expected.end(), {"items ComboBox4", "selection ComboBox4", "text GroupBox1",
                                         "text Memo11"});

        std::vector<std::string> seen;
        for (const auto& k : c.calls)
            seen.push_back(call(k));
        QCOMPARE(seen, expected);
    }

    // The form's own captions never come back, and what other parts of the tool wrote stays.
    void switchingToEnglishAndBackRestoresTheTable() {
        // The controls start with the form's captions rather than empty, so a text that is skipped
        // during a switch would still show its old wording.
        RecordingControls c;
        fillLikeTheForm(c);
        ApplyLanguage(c, 0);
        // A copy, taken after the first German pass and not after fillLikeTheForm. The later
        // writes to the controls leave it unchanged, and it is what the second German pass has to
        // reproduce.
        const auto german = c.state;

        ApplyLanguage(c, 1);
        // Shows that the switch to English really happened; otherwise the comparison with the
        // snapshot would pass without anything having changed.
        QCOMPARE(c.text(Control::Button6), std::string("Default settings - 4...20mA"));
        QCOMPARE(c.text(Control::TabSheet3), std::string(" Start "));
        ApplyLanguage(c, 0);

        for (const auto& [control, s] : german) {
            QCOMPARE(c.at(control).text, s.text);
            QCOMPARE(c.at(control).items, s.items);
            QCOMPARE(c.at(control).selection, s.selection);
        }
        // The loop compares ApplyLanguage with its own earlier result, so fixed texts are needed
        // as well. Button6 started as "Werkseinstellung  -  4...20mA  -  MT" and must now have the
        // table's wording.
        QCOMPARE(c.text(Control::Button6), std::string("Werkseinstellung - 4...20mA"));
        QCOMPARE(c.text(Control::Label16), std::string("Unterer Grenzwert unterschritten"));
        QCOMPARE(c.text(Control::Button9), std::string("Login"));
        QCOMPARE(c.text(Control::Button10), std::string("Disconnect"));
        QCOMPARE(c.text(Control::Button11), std::string("Power Veze off"));
        QCOMPARE(c.at(Control::ComboBox2).items.size(), std::size_t{3});
        QCOMPARE(c.at(Control::ComboBox2).selection, 2);
        QCOMPARE(c.text(Control::Label1), std::string("VEZE 1234 ..."));
        QCOMPARE(c.text(Control::Memo1), std::string("1234"));
        QCOMPARE(c.text(Control::Edit1), std::string("0000"));
    }

    // Only the settings file can hold such values. The disclaimer is German for 0 alone, and every
    // other text of the window follows the same rule: one language on screen, not two.
    void settingOutsideTheTable_data() {
        // The rows lie on both sides of the valid 0 and 1: the nearest neighbours, 2 and -1, and
        // the two ends of int.
        QTest::addColumn<int>("index");
        QTest::newRow("7") << 7;
        QTest::newRow("2") << 2;
        QTest::newRow("-1") << -1;
        QTest::newRow("INT_MAX") << INT_MAX;
        QTest::newRow("INT_MIN") << INT_MIN;
    }
    void settingOutsideTheTable() {
        QFETCH(int, index);
        RecordingControls c;
        ApplyLanguage(c, index);
        for (const Expected& e : kCaptions)
            QCOMPARE(c.text(e.control), std::string(e.english));
        QCOMPARE(c.at(Control::ComboBox4).items, (std::vector<std::string>{"German", "English"}));
        // The selection is the language in use, not the number passed in: with 7 the box still
        // selects entry 1, English.
        QCOMPARE(c.at(Control::ComboBox4).selection, 1);
        QCOMPARE(c.text(Control::Memo11), disclaimerText(1));
        // If both disclaimers were the same, the comparison before this would pass for either
        // language.
        QVERIFY(disclaimerText(1) != disclaimerText(0));
        // The texts outside the table: the tooltips, the tools' windows, the warnings.
        const ExpertCodeProblem notProvisioned{ExpertCodeProblem::NotProvisioned, "f"};
        // The expected text is the same function's result for 1, so this checks the choice of
        // language and not the wording.
        QCOMPARE(expertCodeProblemText(notProvisioned, index),
                 expertCodeProblemText(notProvisioned, 1));
        QCOMPARE(linkStopText(LinkStop::ShortReply, "12:00:00", index),
                 linkStopText(LinkStop::ShortReply, "12:00:00", 1));
        // German comes first in the pair, so index 7 must pick the second text, as 1 does.
        constexpr LanguageText pause{{"Trend anhalten", "Pause the trend"}};
        QCOMPARE(pause.in(index), std::string_view("Pause the trend"));
        // The system's wording depends on the platform and locale, so it is fetched at run time.
        // Outside German it must come back unchanged.
        const QString reason = QString::fromLocal8Bit(std::strerror(EACCES));
        QCOMPARE(systemReasonText(reason, index), reason);
    }

    void disclaimer_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("lastStatement");
        QTest::newRow("German") << 0 << 506 << QString("ist freiwillig!");
        QTest::newRow("English") << 1 << 381 << QString("is optional!");
    }
    void disclaimer() {
        QFETCH(int, language);
        QFETCH(int, target);
        QFETCH(QString, lastStatement);
        const std::string text = disclaimerText(language);
        const QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));

        // The length may differ by a twentieth, rounded down: 506 / 20 gives 25, so German may
        // have 481 to 531 characters, and 381 / 20 gives 19, so English may have 362 to 400. The
        // decoded string is measured because an umlaut takes two bytes in UTF-8.
        QVERIFY2(std::abs(shown.size() - target) <= target / 20,
                 qPrintable(QString::number(shown.size())));
        QCOMPARE(occurrences(text, kMakerName), std::size_t{2});
        QVERIFY(!shown.contains('\n') && !shown.contains('\r'));
        // One of the two is the mark that ends lastStatement.
        QCOMPARE(shown.count('!'), 2);
        QVERIFY(shown.endsWith(lastStatement));
        // Decoding replaces invalid bytes with U+FFFD, so encoding again would then give different
        // bytes.
        QCOMPARE(shown.toUtf8(), QByteArray::fromStdString(text)); // valid UTF-8
    }

    // The texts are UTF-8 now; measured in Windows-1252 they still fit the fields the sensor
    // tool's other builds lay them out in.
    void windows1252Length_data() {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<int>("length"); // -1: not representable
        QTest::newRow("ASCII") << QByteArray("Neustart") << 8;
        // The literal is split because a hex escape takes in every hex digit that follows, and the
        // c of "ck" is one. Seven bytes of UTF-8 make six characters.
        QTest::newRow("u umlaut counts once") << QByteArray("zur\xC3\xBC"
                                                            "ck")
                                              << 6;
        QTest::newRow("sharp s") << QByteArray("gro\xC3\x9F") << 4;
        QTest::newRow("no-break space") << QByteArray("a\xC2\xA0"
                                                      "b")
                                        << 3;
        QTest::newRow("euro sign, byte 0x80") << QByteArray("5 \xE2\x82\xAC") << 3;
        // U+0085 has no place in Windows-1252, where byte 0x85 is the ellipsis, so the whole text
        // is refused.
        QTest::newRow("C1 control") << QByteArray("a\xC2\x85") << -1;
        QTest::newRow("Cyrillic") << QByteArray("\xD0\x96") << -1;
        // A lead byte without its continuation makes the result -1, not the 2 of the readable
        // part.
        QTest::newRow("cut in the middle") << QByteArray("ab\xC3") << -1;
        QTest::newRow("Latin-1 byte, not UTF-8") << QByteArray("zur\xFC"
                                                               "ck")
                                                 << -1;
    }
    void windows1252Length() {
        QFETCH(QByteArray, utf8);
        QFETCH(int, length);
        const auto n = rozovuv::windows1252Length(std::string_view(utf8.constData(), utf8.size()));
        // npos does not fit an int, so it is mapped to the -1 that the rows use.
        QCOMPARE(n == std::string_view::npos ? -1 : static_cast<int>(n), length);
    }

    void fieldWidthIsEnforced() {
        // A width of 30 takes 29 characters but not 30. The long text is German in one entry and
        // English in the other, so a check of the German text alone would wrongly accept the
        // second.
        const LanguageEntry exactly29{Control::Label2, 30, {"12345678901234567890123456789", "x"}};
        const LanguageEntry exactly30{Control::Label2, 30, {"x", "123456789012345678901234567890"}};
        QVERIFY(fitsItsField(exactly29));
        QVERIFY(!fitsItsField(exactly30));
    }

    void comboBox4ChangeStoresTheChoiceAndRewrites() {
        RecordingControls c;
        int LanguageIndex = 0;
        ApplyLanguage(c, LanguageIndex);
        // Drops the calls of the first pass so that the count below covers the change alone.
        c.calls.clear();

        ComboBox4Change(c, 1, LanguageIndex);
        QCOMPARE(LanguageIndex, 1);
        QCOMPARE(c.text(Control::Label9), std::string("Language"));
        QCOMPARE(c.at(Control::ComboBox4).selection, 1);
        // 26 captions and the four closing writes make 30 calls, exactly one full pass.
        QCOMPARE(c.calls.size(), kCaptions.size() + 4);

        ComboBox4Change(c, 0, LanguageIndex);
        // The index is updated in the caller's variable, and going back works the same way as
        // going forward.
        QCOMPARE(LanguageIndex, 0);
        QCOMPARE(c.text(Control::Label9), std::string("Sprache"));
    }
};

// No application object is created, so tests added here cannot use widgets.
QTEST_APPLESS_MAIN(TestLanguageTable)
#include "test_language_table.moc"
