// The whole window started and closed over a real settings file and a provisioned expert code,
// on the virtual sensor: what a start restores, what a close writes, what the operator reads when
// it cannot be written, and that a language switch leaves a running link alone.

#include "app/error_dialog.h"
#include "app/expert_code.h"
#include "app/settings.h"
#include "inline_session.h"
#include "link/clock.h"
#include "session/session_host.h"
#include "sim/sim_adapter.h"
#include "window/Unit1.h"
#include "window/language_table.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <map>
#include <memory>

using namespace rozovuv;

namespace {

// Creates or replaces the file with exactly these bytes. The parent folder must exist already,
// since QFile makes files but no folders. A failed check is recorded and returns from this helper;
// the calling test goes on to its next line.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The settings file as the window left it, read with QSettings itself, through a copy of its
// own: QSettings' process-wide cache may still hold what an earlier read saw.
QString stored(const QString& path, const QString& key) {
    // A fresh folder per call gives the copy a path that QSettings has not met before in this
    // process. Folder and copy are deleted on return, when the value is already a QString of its
    // own.
    QTemporaryDir dir;
    const QString copy = dir.filePath("copy.ini");
    // A missing file gives a text that none of the expected values equals, so the failing
    // comparison names the reason. A missing key in an existing file gives an empty string
    // instead.
    if (!QFile::copy(path, copy))
        return QStringLiteral("(no file)");
    return QSettings(copy, QSettings::IniFormat).value(key).toString();
}

// Remembers whether the adapter was still open when the window saved its settings.
class WatchingSettings final : public SettingsStore {
public:
    // Keeps a reference to the adapter, not ownership, so the adapter has to be alive whenever
    // save() is called.
    WatchingSettings(const QString& path, const sim::SimAdapter& adapter)
        : file_(path), adapter_(adapter) {}
    FormSettings load() override { return file_.load(); }
    std::optional<SaveFailure> save(const FormSettings& s) override {
        // The state is taken before the write is passed on, so the flags describe the moment the
        // window asked for the save. The call counts even if the write then fails.
        ++saves;
        adapterOpenAtSave = adapter_.isOpen();
        supplyOnAtSave = adapter_.rts();
        return file_.save(s);
    }

    int saves = 0;
    // Both flags start as true, the value the tests reject: a window that closes without saving
    // cannot pass as one that released the adapter first.
    bool adapterOpenAtSave = true;
    bool supplyOnAtSave = true;

private:
    IniSettingsStore file_;
    const sim::SimAdapter& adapter_;
};

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp_;
    // Set by init() for each test; start() uses it unless it is given another path.
    QString path_;
    QString systemConfig_;
    sim::SimAdapter* adapter_ = nullptr;   // owned by the window
    WatchingSettings* settings_ = nullptr; // owned by the window
    InlineSession* host_ = nullptr;        // owned by the window

    // Builds a window as the program would, but with the parts the tests need to watch. The raw
    // pointers are taken before ownership moves into the window, so they are good from here until
    // that window is destroyed, and a second start() points them at the new one.
    std::unique_ptr<TForm1> start(const QString& settingsPath = {}) {
        auto adapter = std::make_unique<sim::SimAdapter>(std::make_unique<SimulatedClock>());
        adapter_ = adapter.get();
        // Has to come before the adapter is moved into the host, because it dereferences the
        // unique_ptr. The move hands over the pointer and leaves the adapter object where it is,
        // so the reference kept in the store stays good.
        auto settings = std::make_unique<WatchingSettings>(
            settingsPath.isEmpty() ? path_ : settingsPath, *adapter);
        settings_ = settings.get();
        // On the test's thread, Timer1 left to the test: each tick is one the test makes.
        auto host = std::make_unique<InlineSession>(std::move(adapter), false);
        host_ = host.get();
        return std::make_unique<TForm1>(
            std::move(host), std::move(settings),
            std::make_unique<ProvisionedExpertCode>(QStringList{systemConfig_}));
    }
    Session& session() { return *host_->session(); }

    // The text an operator reads on a control, whatever its widget type. A type not handled here
    // gives an empty string, so a control of a new type needs its own branch before it can be
    // compared.
    static QString textOf(TForm1& form, Control c) {
        QWidget* w = form.control(c);
        auto* pages = qobject_cast<QTabWidget*>(form.control(Control::PageControl1));
        // A page's caption belongs to the tab bar and not to the page widget, so pages are sorted
        // out first. indexOf() is -1 for a widget that is not a page.
        if (pages && pages->indexOf(w) >= 0)
            return pages->tabText(pages->indexOf(w));
        if (auto* l = qobject_cast<QLabel*>(w))
            return l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            return b->text();
        if (auto* e = qobject_cast<QLineEdit*>(w))
            return e->text();
        // QTextEdit and QPlainTextEdit are not derived from one another, hence a cast for each.
        if (auto* t = qobject_cast<QTextEdit*>(w))
            return t->toPlainText();
        if (auto* p = qobject_cast<QPlainTextEdit*>(w))
            return p->toPlainText();
        if (auto* g = qobject_cast<QGroupBox*>(w))
            return g->title();
        return {};
    }

    // Asks for the tab's own flag. The page's isVisible() would not do, as it is false for every
    // page that is not the current one.
    static bool expertTabShown(TForm1& form) {
        auto* pages = qobject_cast<QTabWidget*>(form.control(Control::PageControl1));
        return pages->isTabVisible(pages->indexOf(form.control(Control::TabSheet2)));
    }

    // A click on Login and its outcome on screen; the check runs on a worker.
    static bool login(TForm1& form) {
        // The spy has to be connected before the click, or an outcome could arrive unseen.
        QSignalSpy checked(&form, &TForm1::loginChecked);
        qobject_cast<QAbstractButton*>(form.control(Control::Button9))->click();
        // wait() runs the event loop, through which the worker's result can reach the form, and
        // gives up after 10 s. True says that a check ended, not that the code was right; for that
        // the callers look at the tab.
        return checked.wait(10000);
    }

    static QComboBox* languageBox(TForm1& form) {
        return qobject_cast<QComboBox*>(form.control(Control::ComboBox4));
    }

    // Compares the captions on screen with the whole language table; column 0 is German, 1 is
    // English.
    static void checkLanguage(TForm1& form, int column) {
        for (const LanguageEntry& e : LanguageTable) {
            // The language box has two items rather than one caption, and textOf() has no branch
            // for it. Its items are checked below.
            if (e.control == Control::ComboBox4)
                continue;
            QCOMPARE(textOf(form, e.control), textIn(e.text, column));
        }
        QComboBox* box = languageBox(form);
        QCOMPARE(box->count(), 2);
        QCOMPARE(box->itemText(0), column == 0 ? QString("Deutsch") : QString("German"));
        QCOMPARE(box->itemText(1), column == 0 ? QString("Englisch") : QString("English"));
        // The selected item has to agree with the captions: after Sprache=7 the window is in
        // English and the box stands at 1, not at 7 or empty.
        QCOMPARE(box->currentIndex(), column);
    }

private slots:
    // Qt Test runs this before each test function and again before each data row, so no settings
    // file is carried from one to the next.
    void init() {
        tmp_ = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp_->isValid());
        // Has to be set before defaultSettingsPath() is asked, so that a path taken from this
        // variable lies in the temporary folder and not in the user's own configuration.
        qputenv("XDG_CONFIG_HOME", tmp_->path().toUtf8());
        path_ = defaultSettingsPath();
        // A path only; nothing is created there. No expert code exists until a test writes one.
        systemConfig_ = tmp_->filePath("etc-xdg");
    }

    void firstStartWithoutFile() {
        // With a file left here the test would check a restore and not the defaults.
        QVERIFY(!QFile::exists(path_));
        auto form = start();
        QCOMPARE(form->pos(), QPoint(100, 100));
        checkLanguage(*form, 0);
        QCOMPARE(textOf(*form, Control::Memo11), QString::fromStdString(disclaimerText(0)));
        QVERIFY(!expertTabShown(*form));

        QVERIFY(form->close());
        // Closing writes the values even though nobody changed them, so the defaults of a first
        // start end up in the file.
        QCOMPARE(stored(path_, "Form/Top"), QString("100"));
        QCOMPARE(stored(path_, "Form/Left"), QString("100"));
        QCOMPARE(stored(path_, "App/Sprache"), QString("0"));
        QCOMPARE(stored(path_, "App/Exp"), QString("0"));
    }

    // Each row is the complete content of a settings file and what the window shows for it. Keys a
    // row leaves out take their defaults: position 100, 100, German, expert page hidden.
    void startFromTheFile_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<int>("column");   // of the language table shown
        QTest::addColumn<bool>("english"); // disclaimer
        QTest::addColumn<bool>("expertTab");
        QTest::newRow("Exp 1 opens the expert page without a login")
            << QByteArray("[App]\nExp=1\n") << QPoint(100, 100) << 0 << false << true;
        QTest::newRow("Sprache 1 starts in English")
            << QByteArray("[App]\nSprache=1\n") << QPoint(100, 100) << 1 << true << false;
        // Only 0 is German: the disclaimer is English for any other value, and so is the rest.
        QTest::newRow("Sprache 2 starts in English")
            << QByteArray("[App]\nSprache=2\n") << QPoint(100, 100) << 1 << true << false;
        QTest::newRow("Sprache 7 starts in English")
            << QByteArray("[App]\nSprache=7\n") << QPoint(100, 100) << 1 << true << false;
        QTest::newRow("Sprache -1 starts in English")
            << QByteArray("[App]\nSprache=-1\n") << QPoint(100, 100) << 1 << true << false;
        // Exactly 1 opens the page; this is unlike Sprache, where each of the other values tried
        // counts as English.
        QTest::newRow("Exp 2 is not unlocked")
            << QByteArray("[App]\nExp=2\n") << QPoint(100, 100) << 0 << false << false;
        // Top is y and Left is x, so Top=300 and Left=250 give QPoint(250, 300). The two numbers
        // differ, which lets a swap show; the default of 100, 100 would hide it.
        QTest::newRow("saved position")
            << QByteArray("[Form]\nTop=300\nLeft=250\n[App]\nSprache=1\nExp=1\n")
            << QPoint(250, 300) << 1 << true << true;
        // Words and an empty value act like missing keys, with the same result as a first start.
        QTest::newRow("not numbers")
            << QByteArray("[Form]\nTop=x\nLeft=\n[App]\nSprache=en\nExp=yes\n") << QPoint(100, 100)
            << 0 << false << false;
    }
    void startFromTheFile() {
        QFETCH(QByteArray, file);
        QFETCH(QPoint, position);
        QFETCH(int, column);
        QFETCH(bool, english);
        QFETCH(bool, expertTab);
        // The file must be in place before start(), because the window shows its settings from the
        // start on.
        writeFile(path_, file);

        auto form = start();
        QCOMPARE(form->pos(), position);
        checkLanguage(*form, column);
        QCOMPARE(textOf(*form, Control::Memo11),
                 QString::fromStdString(disclaimerText(english ? 1 : 0)));
        QCOMPARE(expertTabShown(*form), expertTab);
        // Each language appears under its own name when it is the chosen one: "Deutsch" in a
        // German window, "English" in an English one.
        QCOMPARE(languageBox(*form)->currentText(),
                 column == 0 ? QString("Deutsch") : QString("English"));
        // No code is provisioned: the login's tooltip says so, in the language of the captions.
        QVERIFY(login(*form));
        const QString tip = form->control(Control::Button9)->toolTip();
        QVERIFY2(tip.contains(column == 0 ? "Auf diesem PC" : "No expert code"), qPrintable(tip));
    }

    // What the operator changed is what the next start shows.
    void closeKeepsWhatTheOperatorChose() {
        // init() only names the folder, so its parents are made here before the code file is
        // written.
        QVERIFY(QDir().mkpath(QFileInfo(expertCodeFileIn(systemConfig_)).absolutePath()));
        QString error;
        QVERIFY2(
            writeExpertCodeFile(expertCodeFileIn(systemConfig_), hashExpertCode("Ab3x"), error),
            qPrintable(error));
        {
            // The inner block destroys this window before the second one starts, so what the
            // second shows can have come only through the file.
            auto form = start();
            languageBox(*form)->setCurrentIndex(1); // as the operator picks it
            checkLanguage(*form, 1);
            qobject_cast<QLineEdit*>(form->control(Control::Edit1))->setText("Ab3x");
            QVERIFY(login(*form));
            QVERIFY(expertTabShown(*form));
            // move() takes x first: 321 has to come back as Left and 123 as Top.
            form->move(321, 123);
            QVERIFY(form->close());
        }
        QCOMPARE(stored(path_, "Form/Top"), QString("123"));
        QCOMPARE(stored(path_, "Form/Left"), QString("321"));
        QCOMPARE(stored(path_, "App/Sprache"), QString("1"));
        QCOMPARE(stored(path_, "App/Exp"), QString("1"));
        {
            // No login is made before these checks; the page is open because of the stored Exp=1
            // alone.
            auto form = start();
            QCOMPARE(form->pos(), QPoint(321, 123));
            checkLanguage(*form, 1);
            QVERIFY(expertTabShown(*form));
            // A wrong code locks the page again, and that is kept too.
            qobject_cast<QLineEdit*>(form->control(Control::Edit1))->setText("ab3x");
            QVERIFY(login(*form));
            QVERIFY(!expertTabShown(*form));
            QVERIFY(form->close());
        }
        QCOMPARE(stored(path_, "App/Exp"), QString("0"));
    }

    // A folder named with markup: the save-error dialog shows the name as it is, in the language
    // the window was closed in.
    void saveFailureDialog_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("words");
        QTest::newRow("German") << 0
                                << "Die Einstellungen konnten nicht gespeichert werden: %1: der "
                                   "Ordner %2 kann nicht angelegt werden (dort steht eine Datei "
                                   "(Not a directory))";
        QTest::newRow("English") << 1
                                 << "The settings could not be saved: %1: the folder %2 cannot be "
                                    "created (a file is in its place (Not a directory))";
    }
    void saveFailureDialog() {
        QFETCH(int, language);
        QFETCH(QString, words);
        // Contains no slash, so the whole markup is one folder name.
        const QString markup = "<img src=\"x.png\"><a href=\"x\">link";
        const QString folder = tmp_->filePath(markup);
        // An ordinary file in the folder's place makes the creation fail for root too, which a
        // missing permission would not.
        writeFile(folder, "a file where the folder would be");
        const QString path = folder + "/RozovuvIvod.ini";
        auto form = start(path);
        languageBox(*form)->setCurrentIndex(language);
        QSignalSpy failed(form.get(), &TForm1::settingsSaveFailed);
        QVERIFY(form->close());
        QCOMPARE(failed.count(), 1);

        // The signal's first argument, unpacked from the QVariant in which the spy keeps it.
        const QString text = settingsNotSavedText(failed.front().front().value<SaveFailure>(),
                                                  form->languageIndex());
        // arg() with two strings fills %1 and %2 in one pass, so a percent sign inside the path
        // would not be taken for another place to fill.
        QCOMPARE(text, words.arg(path, folder));
        // Guards the test data: with a text that does not look like markup, a label that guesses
        // its format would pass as well.
        QVERIFY(Qt::mightBeRichText(text)); // as rich text it would show a picture and a link
        const auto box = exceptionDialog("Rozovuv Ivod", text);
        // The object name QMessageBox gives to the label that holds its text.
        const auto* label = box->findChild<QLabel*>("qt_msgbox_label");
        QVERIFY(label);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), text);
    }

    void languageSwitchLeavesTheRunningLinkAlone() {
        auto form = start();
        session().tick(); // finds and opens the adapter
        qobject_cast<QAbstractButton*>(form->control(Control::Button10))->click();
        // Six ticks made by hand take the link from the click to the cyclic reading checked below;
        // no timer runs meanwhile.
        for (int i = 0; i < 6; ++i)
            session().tick();
        QCOMPARE(session().control().LinkActive(), 1);
        QVERIFY(session().control().PollState() == StateReadValues ||
                session().control().PollState() == StateReadStatus);
        QVERIFY(adapter_->rts());

        // Controls whose text comes from the running session or the operator. Retranslating must
        // not put an initial caption back on them, for example on Button10, which reads
        // "Disconnect" while the link is up.
        const std::vector<Control> untouched{
            Control::Label1, Control::Label100, Control::Memo1,    Control::Memo3,
            Control::Memo4,  Control::Memo5,    Control::Memo6,    Control::Memo9,
            Control::Memo10, Control::Button9,  Control::Button10, Control::Button11,
            Control::Edit1,  Control::Label19,  Control::Label20,  Control::Label21,
        };
        std::map<Control, QString> before;
        for (const Control c : untouched)
            before[c] = textOf(*form, c);
        QCOMPARE(before[Control::Button10], QString("Disconnect"));
        QVERIFY(before[Control::Memo1] != QString("Memo1")); // readings are being shown
        auto* ranges = qobject_cast<QComboBox*>(form->control(Control::ComboBox2));
        const int range = ranges->currentIndex();
        // No tick comes between this and the comparison below, so a changed state could be due
        // only to the language switch.
        const int pollState = session().control().PollState();

        languageBox(*form)->setCurrentIndex(1);
        // Shows that the switch really took place; without it the unchanged texts below would
        // prove nothing.
        checkLanguage(*form, 1);
        QCOMPARE(form->languageIndex(), 1);
        for (const Control c : untouched)
            QCOMPARE(textOf(*form, c), before[c]);
        QCOMPARE(ranges->currentIndex(), range);
        QCOMPARE(ranges->itemText(0), QString("0 ... 10 V"));
        QCOMPARE(session().control().PollState(), pollState);
        QCOMPARE(session().control().LinkActive(), 1);
        QCOMPARE(session().control().PendingRequest(), 0);
        QVERIFY(adapter_->rts());

        // Polling goes on.
        for (int i = 0; i < 4; ++i)
            session().tick();
        QCOMPARE(session().control().LinkActive(), 1);
        QCOMPARE(textOf(*form, Control::Button10), QString("Disconnect"));
    }

    // The adapter is released before the settings are written, and a failed write is reported
    // but keeps the window from closing no more than a good one.
    void closeReleasesTheAdapterThenSaves_data() {
        QTest::addColumn<bool>("writable");
        QTest::newRow("settings written") << true;
        QTest::newRow("settings cannot be written") << false;
    }
    void closeReleasesTheAdapterThenSaves() {
        QFETCH(bool, writable);
        QString path = path_;
        if (!writable) {
            // An ordinary file used as a folder in the path below, so the settings file cannot be
            // created.
            writeFile(tmp_->filePath("not-a-folder"), "x");
            path = tmp_->filePath("not-a-folder/RozovuvIvod.ini");
        }
        auto form = start(path);
        session().tick();
        qobject_cast<QAbstractButton*>(form->control(Control::Button11))->click();
        session().tick();
        // A precondition: an adapter that was never open, or a supply never switched on, would
        // satisfy the checks after close().
        QVERIFY(adapter_->isOpen() && adapter_->rts());

        QSignalSpy failed(form.get(), &TForm1::settingsSaveFailed);
        QVERIFY(form->close());
        // Exactly one save for one close. The store can still be read here because close() hides
        // the window, while the form object lives on to the end of the test.
        QCOMPARE(settings_->saves, 1);
        QVERIFY(!settings_->adapterOpenAtSave);
        QVERIFY(!settings_->supplyOnAtSave);
        QCOMPARE(failed.count(), writable ? 0 : 1);
        if (!writable)
            QVERIFY(settingsNotSavedText(failed.front().front().value<SaveFailure>(), 1)
                        .contains("not-a-folder"));
        QCOMPARE(QFile::exists(path), writable);
    }
};

// The tests create widgets, so this main makes a full QApplication, which needs a platform plugin.
QTEST_MAIN(TestStartup)
#include "test_startup.moc"
