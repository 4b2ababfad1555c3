// What the window tells the operator beyond its captions: why the adapter cannot be used and why
// the login cannot unlock anything, as tooltips in the window's language; the login checked off
// the window's thread, in the order clicked; an output range the operator chose stays on screen
// while an identification under way reports the old one.

#include "form_rig.h"
#include "poll/poll_control.h"
#include "window/language_table.h"
#include "window/problem_texts.h"
#include "window/tooltip_text.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>
#include <chrono>

using namespace rozovuv;
using namespace rozovuv::test;

Q_DECLARE_METATYPE(rozovuv::AdapterProblem)

namespace {

// The text a tooltip shows, markup resolved; the word joiners that keep a path whole show as
// nothing.
QString tipText(QWidget* w) {
    QTextDocument doc;
    doc.setHtml(w->toolTip());
    return w->toolTip().isEmpty() ? QString() : doc.toPlainText().remove(QChar(0x2060));
}

// The lines a tooltip's text is laid out in at `width` pixels, in the tooltip's font, as a
// tooltip label lays it out.
QStringList tipLines(const QString& html, qreal width) {
    QTextDocument doc;
    doc.setDefaultFont(QToolTip::font());
    QTextOption wrap = doc.defaultTextOption();
    wrap.setWrapMode(QTextOption::WordWrap); // as a label wraps: a word wider than the line stays
    doc.setDefaultTextOption(wrap);
    doc.setHtml(html);
    doc.setTextWidth(width);
    doc.size(); // lays it out
    QStringList lines;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (int i = 0; i < b.layout()->lineCount(); ++i) {
            const QTextLine l = b.layout()->lineAt(i);
            lines << b.text().mid(l.textStart(), l.textLength()).remove(QChar(0x2060));
        }
    return lines;
}

void chooseLanguage(FormRig& rig, int language) {
    auto* box = rig.w<QComboBox>("ComboBox4");
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box, language == 0 ? Qt::Key_Home : Qt::Key_End);
    QCOMPARE(rig.form->languageIndex(), language);
}

} // namespace

class TestFormFeedback : public QObject {
    Q_OBJECT

private slots:
    void everyProblemKindInBothLanguages();
    void adapterProblemIsTheTooltipOfTheAdapterLine_data();
    void adapterProblemIsTheTooltipOfTheAdapterLine();
    void adapterProblemFollowsTheBackend();
    void tooltipsKeepPathsWhole_data();
    void tooltipsKeepPathsWhole();
    void connectTellsWhyAndWhenTheLinkStopped();
    void loginTellsWhyNothingUnlocks_data();
    void loginTellsWhyNothingUnlocks();
    void loginsCountInTheOrderClicked_data();
    void loginsCountInTheOrderClicked();
    void chosenRangeStaysUntilItsCommandIsServed();
    void chosenRangeGivesWayWhenTheLinkStops();
};

// Every kind a backend may report has words in each language, and both languages place the same
// facts: a German text without the path or the group would lose what the operator needs.
void TestFormFeedback::everyProblemKindInBothLanguages() {
    const auto places = [](std::string_view words) {
        return QString("%1%2").arg(namesPath(words)).arg(words.find("{detail}") != words.npos);
    };
    for (std::size_t k = 1; k < kAdapterProblemKinds; ++k) {
        const auto kind = static_cast<AdapterProblemKind>(k);
        const std::string_view german = adapterProblemWords(kind, kLanguageGerman);
        const std::string_view english = adapterProblemWords(kind, kLanguageEnglish);
        const QByteArray row = QByteArray::number(static_cast<int>(k)) + ": " +
                               QByteArray(english.data(), static_cast<qsizetype>(english.size()));
        QVERIFY2(!german.empty() && !english.empty(), row.constData());
        QVERIFY2(german != english || english == "{detail}", row.constData());
        QCOMPARE(places(german), places(english));
    }
}

void TestFormFeedback::adapterProblemIsTheTooltipOfTheAdapterLine_data() {
    QTest::addColumn<int>("devices");
    QTest::addColumn<int>("openStatus");
    QTest::addColumn<AdapterProblem>("reported");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("german");
    QTest::addColumn<QString>("line"); // what Label100 says, as it always has
    using Kind = AdapterProblemKind;
    QTest::newRow("no adapter") << 0 << int(status::Ok) << AdapterProblem{Kind::NoFtdiPort}
                                << "no serial port of an FTDI adapter (USB vendor 0403)"
                                << "keine serielle Schnittstelle eines FTDI-Adapters "
                                   "(USB-Hersteller 0403)"
                                << " >>>  NO USB ADAPTER FOUND <<<";
    QTest::newRow("permission")
        << 1 << int(status::DeviceNotOpened)
        << AdapterProblem{Kind::PermissionDenied, "/dev/ttyUSB0", "dialout"}
        << "/dev/ttyUSB0: permission denied (join the group dialout, then log in again)"
        << "/dev/ttyUSB0: Zugriff verweigert (in die Gruppe dialout eintreten, dann neu anmelden)"
        << "USB ERROR";
    QTest::newRow("in use") << 1 << int(status::DeviceNotOpened)
                            << AdapterProblem{Kind::InUse, "/dev/ttyUSB0"}
                            << "/dev/ttyUSB0: in use by another program"
                            << "/dev/ttyUSB0: von einem anderen Programm belegt"
                            << "USB ERROR";
    QTest::newRow("in use, the holder named")
        << 1 << int(status::DeviceNotOpened)
        << AdapterProblem{Kind::InUse, "/dev/ttyUSB0", {}, PortHolder{"rozovuvivod", 18677}}
        << "/dev/ttyUSB0: in use by another program (rozovuvivod, pid 18677)"
        << "/dev/ttyUSB0: von einem anderen Programm belegt (rozovuvivod, PID 18677)"
        << "USB ERROR";
    QTest::newRow("libftdi out of memory")
        << 1 << int(status::DeviceNotOpened)
        << AdapterProblem{Kind::OutOfMemory, {}, {}, {}, AdapterStep::OpeningFtdi}
        << "opening the FTDI adapter failed: out of memory"
        << "der FTDI-Adapter lässt sich nicht öffnen: kein Speicher mehr frei"
        << "USB ERROR";
    // The system's words stay as they are; markup is shown as text.
    QTest::newRow("the system's words, markup in the path")
        << 1 << int(status::DeviceNotOpened)
        << AdapterProblem{Kind::System, "/dev/<b>x</b>", "Input/output error"}
        << "/dev/<b>x</b>: Input/output error"
        << "/dev/<b>x</b>: Input/output error"
        << "USB ERROR";
}

void TestFormFeedback::adapterProblemIsTheTooltipOfTheAdapterLine() {
    QFETCH(int, devices);
    QFETCH(int, openStatus);
    QFETCH(AdapterProblem, reported);
    QFETCH(QString, english);
    QFETCH(QString, german);
    QFETCH(QString, line);
    FormRig rig;
    rig.adapter->devices = static_cast<std::uint32_t>(devices);
    rig.adapter->openStatus = static_cast<AdapterStatus>(openStatus);
    rig.adapter->problem = reported;
    QCOMPARE(tipText(rig.w("Label100")), QString());
    rig.tick();

    QCOMPARE(rig.w<QLabel>("Label100")->text(), line);
    QCOMPARE(tipText(rig.w("Label100")), german);
    QCOMPARE(tipText(rig.w("GroupBox1")), german);
    chooseLanguage(rig, 1);
    QCOMPARE(tipText(rig.w("Label100")), english);
    QCOMPARE(tipText(rig.w("GroupBox1")), english);
    QCOMPARE(rig.w<QLabel>("Label100")->text(), line);
    chooseLanguage(rig, 0);
    QCOMPARE(tipText(rig.w("GroupBox1")), german);
}

void TestFormFeedback::adapterProblemFollowsTheBackend() {
    FormRig rig;
    rig.adapter->devices = 0;
    rig.adapter->problem = {AdapterProblemKind::NoFtdiPort};
    rig.tick();
    chooseLanguage(rig, 1);
    QCOMPARE(tipText(rig.w("Label100")),
             QStringLiteral("no serial port of an FTDI adapter (USB vendor 0403)"));

    // Plugged in, but refused: the new reason replaces the old one.
    rig.adapter->devices = 1;
    rig.adapter->openStatus = status::DeviceNotOpened;
    rig.adapter->problem = {AdapterProblemKind::InUse, "/dev/ttyUSB0"};
    rig.tick();
    QCOMPARE(tipText(rig.w("Label100")), QStringLiteral("/dev/ttyUSB0: in use by another program"));

    // Opened: no reason any more.
    rig.adapter->openStatus = status::Ok;
    rig.adapter->problem = {};
    rig.tick();
    QVERIFY(rig.session().link().adapterOpen());
    QCOMPARE(rig.w("Label100")->toolTip(), QString());
    QCOMPARE(rig.w("GroupBox1")->toolTip(), QString());
}

void TestFormFeedback::tooltipsKeepPathsWhole_data() {
    QTest::addColumn<AdapterProblem>("problem");
    QTest::addColumn<int>("language");
    using Kind = AdapterProblemKind;
    QTest::newRow("in use") << AdapterProblem{Kind::InUse, "/dev/pts/8"} << 1;
    QTest::newRow("no such port, German")
        << AdapterProblem{Kind::NoSuchFile, "/dev/serial/by-id/no-such-port"} << 0;
    QTest::newRow("permission, German")
        << AdapterProblem{Kind::PermissionDenied, "/dev/ttyUSB0", "dialout"} << 0;
    QTest::newRow("a long reason")
        << AdapterProblem{Kind::System,
                          "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K2ZQX-if00-port0",
                          QStringLiteral("no such device ").repeated(8).toStdString() + "(a/b-c)"}
        << 1;
}

// However narrow Qt makes the tooltip: a reason of ordinary length stays on its line, and a
// longer one breaks at its spaces only, never inside a path or an option.
void TestFormFeedback::tooltipsKeepPathsWhole() {
    QFETCH(AdapterProblem, problem);
    QFETCH(int, language);
    FormRig rig;
    rig.adapter->openStatus = status::DeviceNotOpened;
    rig.adapter->problem = problem;
    rig.tick();
    chooseLanguage(rig, language);
    const QString html = rig.w("Label100")->toolTip();
    const QString shown = tipText(rig.w("Label100"));
    QCOMPARE(shown, QString::fromStdString(adapterProblemText(problem, language)));
    for (const qreal width : {80.0, 160.0, 320.0}) {
        const QStringList lines = tipLines(html, width);
        if (shown.size() <= kToolTipLineCharacters) {
            QCOMPARE(lines, QStringList{shown});
            continue;
        }
        QVERIFY(lines.size() > 1);
        QCOMPARE(lines.join(QString()), shown);
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            QVERIFY2(lines[i].endsWith(u' '), qPrintable(lines.join(u'|')));
    }
}

// The fields go blank at a stop; the Connect button's tooltip says why and when, in the window's
// language, until the next link starts.
void TestFormFeedback::connectTellsWhyAndWhenTheLinkStopped() {
    FormRig rig;
    const auto stoppedAt = std::chrono::system_clock::time_point(
        std::chrono::hours(24 * 20000) + std::chrono::seconds(3 * 3600 + 7));
    rig.form->view().setClock([stoppedAt] { return stoppedAt; });
    const QString clock =
        QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(stoppedAt.time_since_epoch())
                .count())
            .toString(QStringLiteral("HH:mm:ss"));
    rig.tick();
    QCOMPARE(tipText(rig.w("Button10")), QString());
    rig.click("Button10");
    rig.tick();
    rig.tick(); // "A0" gets no reply
    QCOMPARE(rig.state().LinkActive, 0);
    QCOMPARE(tipText(rig.w("Button10")),
             QStringLiteral("Verbindung um %1 beendet: der Sensor hat nicht oder zu kurz "
                            "geantwortet; Verbindung prüfen, dann neu verbinden")
                 .arg(clock));
    chooseLanguage(rig, 1);
    QCOMPARE(tipText(rig.w("Button10")),
             QStringLiteral("The link stopped at %1: the sensor did not answer in full; check "
                            "the wiring, then connect again")
                 .arg(clock));

    rig.click("Button10");
    QCOMPARE(rig.state().LinkActive, 1);
    QCOMPARE(rig.w("Button10")->toolTip(), QString());
    rig.click("Button10");
    QCOMPARE(tipText(rig.w("Button10")),
             QStringLiteral("The link stopped at %1: with \"Disconnect\"").arg(clock));
}

void TestFormFeedback::loginTellsWhyNothingUnlocks_data() {
    QTest::addColumn<QString>("fileText"); // empty: no file at all
    QTest::addColumn<QString>("german");
    QTest::addColumn<QString>("english");
    QTest::newRow("nothing provisioned")
        << QString()
        << "Auf diesem PC ist kein Experten-Code eingerichtet (erwartet in %1); "
           "einrichten mit rozovuvivod-expert-code"
        << "No expert code is provisioned on this PC (looked for in %1); provision one with "
           "rozovuvivod-expert-code";
    QTest::newRow("damaged file") << "not a hash"
                                  << "Die Datei des Experten-Codes ist unlesbar oder beschädigt: %1"
                                  << "The expert code file is unreadable or damaged: %1";
}

void TestFormFeedback::loginTellsWhyNothingUnlocks() {
    QFETCH(QString, fileText);
    QFETCH(QString, german);
    QFETCH(QString, english);
    QTemporaryDir dir;
    const QString file = expertCodeFileIn(dir.path());
    if (!fileText.isEmpty()) {
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(fileText.toUtf8());
    }
    FormRig rig({}, {}, {dir.path()});
    QVERIFY(rig.showActive());
    rig.showPage("TabSheet3");
    QSignalSpy told(rig.form.get(), &TForm1::expertCodeUnavailable);

    QVERIFY(rig.login());

    QCOMPARE(rig.form->expertMode(), 0);
    QCOMPARE(told.count(), 1);
    QCOMPARE(told.front().front().toString(), english.arg(file));
    QCOMPARE(tipText(rig.w("Button9")), german.arg(file));
    QCOMPARE(tipText(rig.w("Edit1")), german.arg(file));
    chooseLanguage(rig, 1);
    QCOMPARE(tipText(rig.w("Button9")), english.arg(file));

    // Provisioned meanwhile: the next login counts, and the tooltips go.
    QString error;
    QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
    QVERIFY(writeExpertCodeFile(file, hashExpertCode(QString::fromLatin1(kTestCode)), error));
    rig.w<QLineEdit>("Edit1")->setText(QString::fromLatin1(kTestCode));
    QVERIFY(rig.login());
    QCOMPARE(rig.form->expertMode(), 1);
    QCOMPARE(told.count(), 1);
    QCOMPARE(rig.w("Button9")->toolTip(), QString());
    QCOMPARE(rig.w("Edit1")->toolTip(), QString());
}

void TestFormFeedback::loginsCountInTheOrderClicked_data() {
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<bool>("unlocked");
    QTest::newRow("right, then wrong") << QStringList{kTestCode, "Q9z?"} << false;
    QTest::newRow("wrong, then right") << QStringList{"Q9z?", kTestCode} << true;
    QTest::newRow("right, wrong, right") << QStringList{kTestCode, "x", kTestCode} << true;
}

void TestFormFeedback::loginsCountInTheOrderClicked() {
    QFETCH(QStringList, codes);
    QFETCH(bool, unlocked);
    FormRig rig;
    QVERIFY(rig.showActive());
    rig.showPage("TabSheet3");
    QSignalSpy checked(rig.form.get(), &TForm1::loginChecked);
    // Clicked faster than a check takes: none has come back before the last click.
    for (const QString& code : codes) {
        rig.w<QLineEdit>("Edit1")->setText(code);
        rig.click("Button9");
    }
    QCOMPARE(checked.count(), 0);
    QVERIFY(checked.wait(10000));
    QTest::qWait(50); // any earlier outcome that came late would show now
    QCOMPARE(rig.form->expertMode(), unlocked ? 1 : 0);
    QCOMPARE(rig.pages()->isTabVisible(rig.pages()->indexOf(rig.w("TabSheet2"))), unlocked);
    QCOMPARE(checked.count(), 1);
}

namespace {

Identification identifiedAt(int range) {
    Identification id;
    id.range = RangeCode::of(static_cast<char>('1' + range));
    id.line = "6A0500";
    return id;
}

} // namespace

void TestFormFeedback::chosenRangeStaysUntilItsCommandIsServed() {
    FormRig rig;
    rig.tick();
    QVERIFY(rig.showActive());
    rig.click("Button10");
    rig.form->view().identified(identifiedAt(2));
    rig.showPage("TabSheet1");
    auto* box = rig.w<QComboBox>("ComboBox2");
    QCOMPARE(box->currentIndex(), 2);

    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(rig.state().PendingRequest, int(StateSetOutputRange));
    QCOMPARE(box->currentIndex(), 3);
    // The identification under way when the operator chose reports the old range.
    rig.form->view().identified(identifiedAt(2));
    QCOMPARE(box->currentIndex(), 3);

    // The range command served, the sensor is identified again with what it now holds.
    rig.form->view().requestServed(Request::SetOutputRange);
    rig.form->view().identified(identifiedAt(3));
    QCOMPARE(box->currentIndex(), 3);
    rig.form->view().identified(identifiedAt(5));
    QCOMPARE(box->currentIndex(), 5);
}

void TestFormFeedback::chosenRangeGivesWayWhenTheLinkStops() {
    FormRig rig;
    rig.tick();
    QVERIFY(rig.showActive());
    rig.click("Button10");
    rig.form->view().identified(identifiedAt(2));
    rig.showPage("TabSheet1");
    auto* box = rig.w<QComboBox>("ComboBox2");
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(box->currentIndex(), 3);

    // The link stops before the command went out: the request goes with it, and the next
    // identification shows what the sensor holds.
    rig.showPage("TabSheet3");
    rig.click("Button10");
    QCOMPARE(rig.state().PendingRequest, 0);
    rig.click("Button10");
    rig.form->view().identified(identifiedAt(2));
    QCOMPARE(box->currentIndex(), 2);
}

QTEST_MAIN(TestFormFeedback)
#include "test_form_feedback.moc"
