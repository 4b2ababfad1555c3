// The built window operated as the operator does it, with real clicks and keys: the request each
// command control leaves, the link buttons, the login, the language box, start from stored
// settings and the close. The tool then runs whole on the in-process virtual sensor, tick by tick
// on a simulated clock, and what the window shows is checked against what the sensor model holds.

#include "form_rig.h"
#include "link/clock.h"
#include "link/commands.h"
#include "sim/sensor_model.h"
#include "sim/sim_adapter.h"
#include "window/language_table.h"
#include "window/widgets.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTabBar>
#include <QWheelEvent>
#include <cerrno>
#include <cstring>

using namespace rozovuv;
using namespace rozovuv::test;

namespace {

FormSettings expertSettings() {
    FormSettings s;
    s.ExpertMode = 1;
    return s;
}

// A rig whose first tick has found and opened the scripted adapter.
struct OpenRig : FormRig {
    explicit OpenRig(FormSettings s = expertSettings()) : FormRig(s) {
        tick();
        adapter->log.clear();
        adapter->written.clear();
    }
};

QString text(const FormRig& rig, const char* name) {
    return shownText(*rig.form, rig.w(name));
}

void typeCode(FormRig& rig, const QString& code) {
    rig.showPage("TabSheet3");
    rig.click("Edit1");
    auto* edit = rig.w("Edit1");
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, code);
}

QColor brush(const FormRig& rig, const char* name) {
    return rig.w<ShapeWidget>(name)->brushColor();
}

const QColor kLime(0, 255, 0);
const QColor kGrey(128, 128, 128);
const QColor kRed(255, 0, 0);

} // namespace

class TestFormOperation : public QObject {
    Q_OBJECT

private slots:
    void clicksLeaveTheirRequest_data();
    void clicksLeaveTheirRequest();
    void zeroPointButtonGreysItselfAndThenTakesNoClick();
    void rangeBoxRequestsOnlyTheOperatorsChoice();
    void wheelLeavesClosedListsAlone_data();
    void wheelLeavesClosedListsAlone();
    void connectThenPower();
    void linkButtonsDoNothingWithoutAdapter();
    void login_data();
    void login();
    void languageBoxSwitchesTheTextsAndNotTheLink();
    void startsFromStoredSettings();
    void closeReleasesTheAdapterThenSaves();
    void closeKeepsTheStoredPlaceWhereThePlatformCannotTell();
    void failedSaveIsReportedAndTheWindowCloses();
    void qtsOwnWordsFollowTheLanguage();
    void saveFailureWordsItsReason_data();
    void saveFailureWordsItsReason();

    void wholeToolOnTheVirtualSensor();
    void calibrationOnTheVirtualSensor();
    void unpluggedAdapterOnTheVirtualSensor();
    void steadyReadingsRepaintNothing_data();
    void steadyReadingsRepaintNothing();
};

void TestFormOperation::clicksLeaveTheirRequest_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("request");
    QTest::newRow("Button1") << "TabSheet1" << int(StateSetLowerLimit);
    QTest::newRow("Button2") << "TabSheet1" << int(StateSetUpperLimit);
    QTest::newRow("Button3") << "TabSheet1" << int(StateResetLimits);
    QTest::newRow("Button4") << "TabSheet2" << int(StateRestart);
    QTest::newRow("Button5") << "TabSheet2" << int(StateClearLimitsAndShift);
    QTest::newRow("Button6") << "TabSheet2" << int(StateFactoryDefaults);
    QTest::newRow("Button7") << "TabSheet2" << int(StateStartCalibration);
}

void TestFormOperation::clicksLeaveTheirRequest() {
    QFETCH(QString, page);
    QFETCH(int, request);
    OpenRig rig;
    QVERIFY(rig.showActive());
    rig.showPage(page.toLatin1().constData());
    // An older, unserved one, which the click replaces.
    rig.state().PendingRequest = request == StateRestart ? StateResetLimits : StateRestart;

    rig.click(QTest::currentDataTag());

    QCOMPARE(rig.state().PendingRequest, request);
    QVERIFY(rig.adapter->log.empty()); // nothing goes to the sensor from a click
}

void TestFormOperation::zeroPointButtonGreysItselfAndThenTakesNoClick() {
    OpenRig rig;
    QVERIFY(rig.showActive());
    rig.showPage("TabSheet2");
    rig.form->setEnabled(Control::Button8, true); // as the end of a calibration log does
    rig.click("Button8");
    QCOMPARE(rig.state().PendingRequest, int(StateSetZeroPoint));
    QVERIFY(!rig.w("Button8")->isEnabled());
    rig.state().PendingRequest = 0;
    rig.click("Button8");
    QCOMPARE(rig.state().PendingRequest, 0);
}

void TestFormOperation::rangeBoxRequestsOnlyTheOperatorsChoice() {
    OpenRig rig;
    QVERIFY(rig.showActive());
    rig.showPage("TabSheet1");
    auto* box = rig.w<QComboBox>("ComboBox2");

    // The identification selects the sensor's range from the program: no request.
    rig.form->setSelection(Control::ComboBox2, 3);
    rig.form->setItems(Control::ComboBox4, {"Deutsch", "Englisch"});
    QCOMPARE(box->currentIndex(), 3);
    QCOMPARE(rig.state().PendingRequest, 0);
    QCOMPARE(rig.state().OutputRangeIndex, 0);

    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(rig.state().PendingRequest, int(StateSetOutputRange));
    QCOMPARE(rig.state().OutputRangeIndex, 4);
    QTest::keyClick(box, Qt::Key_Home);
    QCOMPARE(rig.state().OutputRangeIndex, 0);

    rig.form->setSelection(Control::ComboBox2, -1);
    QCOMPARE(box->currentIndex(), -1);
    QCOMPARE(rig.state().OutputRangeIndex, 0);
}

namespace {

// Counts the wheel events that reach a widget, before any other filter sees them.
class WheelCounter final : public QObject {
public:
    explicit WheelCounter(QWidget* w) { w->installEventFilter(this); }
    int seen = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Wheel)
            ++seen;
        return false;
    }
};

// One wheel notch as the platform delivers it: to the window, which hands it to the widget under
// the pointer and, if that one ignores it, to its parents.
void turnWheelOver(QWidget* w, int notches) {
    QWidget* const top = w->window();
    const QPointF at = w->mapTo(top, QPointF(w->width() / 2.0, w->height() / 2.0));
    const QPointF global = top->mapToGlobal(at);
    QWheelEvent notch(at, global, QPoint(), QPoint(0, notches * 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(top->windowHandle(), &notch);
}

} // namespace

void TestFormOperation::wheelLeavesClosedListsAlone_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("focus"); // "page tab", "Tab key" or "" (elsewhere)
    QTest::newRow("range box, focus from opening its page by the tab") << "ComboBox2"
                                                                       << "TabSheet1"
                                                                       << "page tab";
    QTest::newRow("range box, focus by the Tab key") << "ComboBox2"
                                                     << "TabSheet1"
                                                     << "Tab key";
    QTest::newRow("range box without focus") << "ComboBox2"
                                             << "TabSheet1"
                                             << "";
    QTest::newRow("language box, focus by the Tab key") << "ComboBox4"
                                                        << "TabSheet3"
                                                        << "Tab key";
    QTest::newRow("language box without focus") << "ComboBox4"
                                                << "TabSheet3"
                                                << "";
}

void TestFormOperation::wheelLeavesClosedListsAlone() {
    QFETCH(QString, box);
    QFETCH(QString, page);
    QFETCH(QString, focus);
    OpenRig rig;
    QVERIFY(rig.showActive());
    rig.click("Button10");
    rig.form->setSelection(Control::ComboBox2, 2); // as the identification does
    auto* list = rig.w<QComboBox>(box.toLatin1().constData());
    QWidget* const pageWidget = rig.w(page.toLatin1().constData());

    if (focus == QLatin1String("page tab")) {
        // The operator opens the page with a click on its tab, which keeps the focus on the tab
        // bar: the box has it only once the operator moves there.
        rig.showPage("TabSheet3");
        rig.w("Button9")->setFocus(Qt::MouseFocusReason);
        QTabBar* const tabs = rig.pages()->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {},
                          tabs->tabRect(rig.pages()->indexOf(pageWidget)).center());
        QCOMPARE(rig.pages()->currentWidget(), pageWidget);
        QCOMPARE(QApplication::focusWidget(), tabs);
        QTest::keyClick(tabs, Qt::Key_Tab);
    } else {
        rig.pages()->setCurrentWidget(pageWidget);
        if (focus == QLatin1String("Tab key"))
            list->setFocus(Qt::TabFocusReason);
        else
            rig.w("Button10")->setFocus(Qt::MouseFocusReason);
    }
    QCOMPARE(list->hasFocus(), !focus.isEmpty());

    const int selected = list->currentIndex();
    const int language = rig.form->languageIndex();
    const QString button1 = text(rig, "Button1");
    const WheelCounter counter(list);
    for (const int notches : {1, -1, -1})
        turnWheelOver(list, notches);

    QCOMPARE(counter.seen, 3); // the notches reached the box itself
    QCOMPARE(list->currentIndex(), selected);
    QCOMPARE(rig.state().PendingRequest, 0);
    QCOMPARE(rig.state().OutputRangeIndex, 0);
    QCOMPARE(rig.form->languageIndex(), language);
    QCOMPARE(text(rig, "Button1"), button1);
    QVERIFY(!list->view()->isVisible());
}

void TestFormOperation::connectThenPower() {
    OpenRig rig;
    QVERIFY(rig.showActive());
    rig.click("Button10");
    QCOMPARE(text(rig, "Button10"), QStringLiteral("Disconnect"));
    QCOMPARE(rig.state().LinkActive, 1);
    QVERIFY(rig.adapter->rts);

    rig.click("Button11");
    QCOMPARE(rig.state().LinkActive, 0);
    QVERIFY(!rig.adapter->rts);
    QCOMPARE(text(rig, "Button10"), QStringLiteral("Disconnect"));
    QCOMPARE(text(rig, "Button11"), QStringLiteral("Power Veze on"));
    QVERIFY(!rig.form->isChecked(Control::CheckBox1));

    rig.click("Button10");
    QCOMPARE(rig.state().LinkActive, 1);
    QVERIFY(rig.adapter->rts);
}

void TestFormOperation::linkButtonsDoNothingWithoutAdapter() {
    FormRig rig;
    rig.adapter->devices = 0;
    rig.tick();
    QCOMPARE(text(rig, "Label100"), QStringLiteral(" >>>  NO USB ADAPTER FOUND <<<"));
    QVERIFY(rig.showActive());
    rig.adapter->log.clear();
    rig.click("Button10");
    rig.click("Button11");
    QCOMPARE(text(rig, "Button10"), QStringLiteral("Connect"));
    QCOMPARE(text(rig, "Button11"), QStringLiteral("Power Veze on"));
    QCOMPARE(rig.state().LinkActive, 0);
    QVERIFY(rig.adapter->log.empty());
    // The readout keeps the fields' own names: no idle step has run.
    QCOMPARE(text(rig, "Memo1"), QStringLiteral("Memo1"));
    QCOMPARE(text(rig, "Label1"), QStringLiteral("Label1"));
}

void TestFormOperation::login_data() {
    QTest::addColumn<bool>("unlockedBefore");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("unlocked");
    QTest::newRow("right code") << false << kTestCode << true;
    QTest::newRow("wrong code locks an open page") << true << "Q9z?" << false;
    QTest::newRow("empty") << true << "" << false;
    QTest::newRow("other case") << false << "q9Z#" << false;
    // The field takes four characters: the fifth is dropped and the code still matches.
    QTest::newRow("typed past the end") << false << "Q9z#x" << true;
}

void TestFormOperation::login() {
    QFETCH(bool, unlockedBefore);
    QFETCH(QString, typed);
    QFETCH(bool, unlocked);
    FormSettings s;
    s.ExpertMode = unlockedBefore ? 1 : 0;
    FormRig rig(s);
    QVERIFY(rig.showActive());
    typeCode(rig, typed);
    QVERIFY(rig.login());
    QCOMPARE(rig.form->expertMode(), unlocked ? 1 : 0);
    QCOMPARE(rig.pages()->isTabVisible(2), unlocked);
    // The code does not stay behind in the field, nor in its undo steps.
    auto* edit = rig.w<QLineEdit>("Edit1");
    QCOMPARE(edit->text(), QString());
    QVERIFY(!edit->isUndoAvailable());
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(edit->text(), QString());
    // Typed again, it counts again.
    typeCode(rig, typed);
    QVERIFY(rig.login());
    QCOMPARE(rig.form->expertMode(), unlocked ? 1 : 0);
}

void TestFormOperation::languageBoxSwitchesTheTextsAndNotTheLink() {
    OpenRig rig;
    QVERIFY(rig.showActive());
    rig.click("Button10");
    auto* box = rig.w<QComboBox>("ComboBox4");
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box, Qt::Key_Down);

    QCOMPARE(rig.form->languageIndex(), 1);
    QCOMPARE(text(rig, "Button1"), QStringLiteral("Set lower limit"));
    QCOMPARE(text(rig, "ComboBox4"), QStringLiteral("German|English"));
    QCOMPARE(box->currentIndex(), 1);
    QCOMPARE(text(rig, "Button10"), QStringLiteral("Disconnect"));
    QCOMPARE(text(rig, "Button9"), QStringLiteral("Login"));
    QCOMPARE(rig.state().LinkActive, 1);
    // A longer text: the label grows with it.
    auto* label = rig.w<QLabel>("Label16");
    QCOMPARE(label->size(), label->sizeHint());

    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(text(rig, "Button6"), QStringLiteral("Werkseinstellung - 4...20mA"));
}

void TestFormOperation::startsFromStoredSettings() {
    FormSettings s;
    s.Left = 220;
    s.Top = 140;
    s.LanguageIndex = 1;
    s.ExpertMode = 1;
    FormRig rig(s);
    QCOMPARE(rig.form->pos(), QPoint(220, 140));
    QCOMPARE(rig.w<QComboBox>("ComboBox4")->currentIndex(), 1);
    QCOMPARE(text(rig, "Label9"), QStringLiteral("Language"));
    QCOMPARE(text(rig, "TabSheet2"), QStringLiteral(" Expert mode "));
    QVERIFY(rig.pages()->isTabVisible(2));
    QCOMPARE(rig.pages()->currentWidget(), rig.w("TabSheet3"));
}

void TestFormOperation::closeReleasesTheAdapterThenSaves() {
    OpenRig rig;
    QVERIFY(rig.showActive());
    rig.click("Button10");
    typeCode(rig, QString::fromLatin1(kTestCode));
    QVERIFY(rig.login());
    rig.form->move(300, 200);
    const QPoint at = rig.form->pos();
    rig.adapter->log.clear();

    rig.form->close();

    QCOMPARE(rig.adapter->log,
             (std::vector<std::string>{"rts off", "purge 1", "purge 2", "close"}));
    QVERIFY(!rig.timer1().isActive()); // no tick can open the adapter again
    QCOMPARE(rig.settings->saves(), 1);
    const FormSettings saved = rig.settings->stored();
    QCOMPARE(QPoint(saved.Left, saved.Top), at);
    QCOMPARE(saved.LanguageIndex, 0);
    QCOMPARE(saved.ExpertMode, 1);
}

void TestFormOperation::closeKeepsTheStoredPlaceWhereThePlatformCannotTell() {
    FormSettings stored = expertSettings();
    stored.Top = 300;
    stored.Left = 400;
    OpenRig rig(stored);
    // Under Wayland the window cannot place itself, and what it reads of its place is made up.
    rig.form->setPositionKnown(false);
    QVERIFY(rig.showActive());
    rig.form->move(-3, -30);
    QVERIFY(rig.form->close());
    QCOMPARE(rig.settings->saves(), 1);
    QCOMPARE(rig.settings->stored().Top, 300);
    QCOMPARE(rig.settings->stored().Left, 400);
}

void TestFormOperation::failedSaveIsReportedAndTheWindowCloses() {
    OpenRig rig;
    QVERIFY(rig.showActive());
    // The store only says what failed; the window passes that on, worded where it is shown.
    rig.settingsStore->failWith_ = SaveFailure{SaveFailure::Problem::CannotCreateFolder,
                                               "/nowhere/RozovuvIvod.ini", "/nowhere", ENOENT};
    QSignalSpy failed(rig.form.get(), &TForm1::settingsSaveFailed);
    QVERIFY(rig.form->close());
    QCOMPARE(failed.count(), 1);
    QCOMPARE(
        settingsNotSavedText(failed.at(0).at(0).value<SaveFailure>(), rig.form->languageIndex()),
        // Paths in the platform's own separators, as its file dialogs show them.
        QStringLiteral("Die Einstellungen konnten nicht gespeichert werden: %1: der Ordner %2 "
                       "kann nicht angelegt werden (nicht vorhanden (%3))")
            .arg(QDir::toNativeSeparators(QStringLiteral("/nowhere/RozovuvIvod.ini")),
                 QDir::toNativeSeparators(QStringLiteral("/nowhere")),
                 QString::fromLocal8Bit(std::strerror(ENOENT))));
    QVERIFY(!rig.form->isVisible());
    QCOMPARE(rig.adapter->log.back(), std::string("close"));
}

// Qt's own words in the window (a text field's standard menu, a message box's buttons) follow
// the language box, as the window's own do.
void TestFormOperation::qtsOwnWordsFollowTheLanguage() {
    if (!QFile::exists(
            QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath("qtbase_de.qm")))
        QSKIP("Qt's German translation is not installed (qt6-translations-l10n)");
    const auto words = [](QWidget& form) {
        auto* code = form.findChild<QLineEdit*>("Edit1");
        const std::unique_ptr<QMenu> menu(code->createStandardContextMenu());
        QStringList texts;
        for (const QAction* a : menu->actions())
            texts << a->text().remove(u'&').section(u'\t', 0, 0);
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Cancel);
        texts << box.button(QMessageBox::Cancel)->text().remove(u'&');
        return texts;
    };
    FormRig rig; // German
    QVERIFY2(words(*rig.form).contains("Kopieren"), qPrintable(words(*rig.form).join('|')));
    QVERIFY(words(*rig.form).contains("Abbrechen"));
    rig.w<QComboBox>("ComboBox4")->setCurrentIndex(1);
    QVERIFY2(words(*rig.form).contains("Copy"), qPrintable(words(*rig.form).join('|')));
    QVERIFY(words(*rig.form).contains("Cancel"));
    rig.w<QComboBox>("ComboBox4")->setCurrentIndex(0);
    QVERIFY(words(*rig.form).contains("Kopieren"));
}

// The kind of a failed save in the window's language, the system's own (English) words after it,
// unless they say the same; a kind the window does not name in the system's words alone.
void TestFormOperation::saveFailureWordsItsReason_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason"); // %1: the system's words for `error`
    QTest::newRow("German, named") << 0 << ENOENT << "(nicht vorhanden (%1))";
    QTest::newRow("English, named") << 1 << ENOENT << "(does not exist (%1))";
    QTest::newRow("German, a file in the way") << 0 << ENOTDIR << "(dort steht eine Datei (%1))";
    QTest::newRow("English, a file in the way") << 1 << ENOTDIR << "(a file is in its place (%1))";
    QTest::newRow("German, no space") << 0 << ENOSPC << "(kein Platz mehr (%1))";
    // "Permission denied" on glibc and in Windows' C library alike: not said twice.
    QTest::newRow("English, the system's own words") << 1 << EACCES << "(permission denied)";
    QTest::newRow("German, the system's own words") << 0 << EACCES << "(keine Berechtigung (%1))";
    QTest::newRow("German, unnamed") << 0 << EBUSY << "(%1)";
    QTest::newRow("English, unnamed") << 1 << EBUSY << "(%1)";
}

void TestFormOperation::saveFailureWordsItsReason() {
    QFETCH(int, language);
    QFETCH(int, error);
    QFETCH(QString, reason);
    const QString system = QString::fromLocal8Bit(std::strerror(error));
    // The failure is about the settings file itself: no second path in front.
    const QString file =
        QDir::cleanPath(QFileInfo(QStringLiteral("/cfg/RozovuvIvod.ini")).absoluteFilePath());
    const SaveFailure failure{SaveFailure::Problem::WriteFailed, file, file, error};
    const QString text = settingsNotSavedText(failure, language);
    const QString path = QDir::toNativeSeparators(file);
    QCOMPARE(text, (language == 0 ? QStringLiteral("Die Einstellungen konnten nicht gespeichert "
                                                   "werden: die Datei %1 konnte nicht geschrieben "
                                                   "werden %2; sie bleibt, wie sie war")
                                  : QStringLiteral("The settings could not be saved: writing the "
                                                   "file %1 failed %2; it is left as it was"))
                       .arg(path, QString(reason).replace("%1", system)));
}

namespace {

// The virtual sensor behind the window; the clock only moves when a tick comes.
struct SimWorld {
    SimulatedClock clock;
    sim::SensorModel model{clock};
    sim::SimAdapter* adapter = nullptr;

    std::unique_ptr<Adapter> make() {
        auto a = std::make_unique<sim::SimAdapter>(model, clock);
        adapter = a.get();
        return a;
    }
};

struct SimRig {
    SimWorld world;
    FormRig rig;

    explicit SimRig(FormSettings s = expertSettings()) : rig(s, world.make()) {}

    // Timer1's next tick, one interval of its own after the last.
    void tick() {
        world.clock.advance(rig.timer1().interval());
        rig.tick();
    }
    void tickUntil(const std::function<bool()>& done, int limit = 50) {
        for (int i = 0; i < limit && !done(); ++i)
            tick();
    }
    QString zField(std::size_t position, std::size_t length) {
        const std::string reply = world.model.replyFor("z");
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(reply.data());
        return QString::fromStdString(field({bytes, reply.size()}, position, length));
    }
};

} // namespace

void TestFormOperation::wholeToolOnTheVirtualSensor() {
    SimRig sim;
    FormRig& rig = sim.rig;
    sim::SensorModel& model = sim.world.model;
    model.holdDeviceValue(4711);
    model.setInputBits(0x10);
    QVERIFY(rig.showActive());

    sim.tick();
    QCOMPARE(text(rig, "Label100"), QStringLiteral(" USB adapter device name:   FT232R USB UART "));
    QCOMPARE(text(rig, "Memo1"), QStringLiteral(" ")); // the idle step has run
    QVERIFY(!model.supplied());

    rig.click("Button10");
    QVERIFY(model.supplied());
    sim.tickUntil([&] { return rig.state().PollState == StateReadValues; });

    const QString identification =
        QString::fromStdString(model.ident1() + "  -  " + model.ident2() + "  -  " +
                               model.ident3() + "  -  SN:  " + model.serial());
    QCOMPARE(text(rig, "Label1"), identification);
    QCOMPARE(rig.w<QComboBox>("ComboBox2")->currentIndex(), model.rangeCode() - 1);
    QCOMPARE(rig.state().PendingRequest, 0); // the program's selection requested nothing

    sim.tick(); // "z"
    QCOMPARE(text(rig, "Memo1"), QStringLiteral("004711"));
    QCOMPARE(text(rig, "Memo3"), QStringLiteral("004711"));
    QCOMPARE(text(rig, "Memo4"), sim.zField(reply::kPositionValuePos, reply::kPositionValueLen));
    QCOMPARE(text(rig, "Memo5"), sim.zField(reply::kOutputValuePos, reply::kOutputValueLen));
    QCOMPARE(text(rig, "Memo6"),
             QString::fromStdString(
                 flagsField({reinterpret_cast<const std::uint8_t*>(model.replyFor("z").data()),
                             model.replyFor("z").size()})));
    QCOMPARE(rig.w("Shape7")->width(), 4711 * 411 / 5000);

    sim.tick(); // "G11", "G12", "i"
    QCOMPARE(brush(rig, "Shape1"), kLime);
    QCOMPARE(brush(rig, "Shape2"), kGrey);
    QCOMPARE(text(rig, "Memo9"),
             QString::fromStdString(formatVolts(supplyVolts(model.readings().supplyRaw))));
    QCOMPARE(text(rig, "Memo9"), QStringLiteral(" +24.0 V"));
    for (const char* lamp : {"Shape3", "Shape4", "Shape5"})
        QCOMPARE(brush(rig, lamp), kGrey);
    QCOMPARE(brush(rig, "Shape7"), kLime);

    model.setHardwareError(true);
    model.setInputBits(0x20);
    sim.tick();
    sim.tick();
    QCOMPARE(brush(rig, "Shape5"), kRed);
    QCOMPARE(brush(rig, "Shape7"), kRed);
    QCOMPARE(brush(rig, "Shape1"), kGrey);
    QCOMPARE(brush(rig, "Shape2"), kLime);

    // A click reaches the sensor after the next status read.
    rig.showPage("TabSheet1");
    model.holdDeviceValue(1234);
    rig.click("Button1");
    sim.tickUntil([&] { return rig.state().PendingRequest == 0; });
    QCOMPARE(model.lowerLimit(), 1234);

    // The operator's range: "b1", then the sensor is identified again and reports it.
    auto* range = rig.w<QComboBox>("ComboBox2");
    range->setFocus(Qt::TabFocusReason);
    QTest::keyClick(range, Qt::Key_Home);
    sim.tickUntil([&] { return model.rangeCode() == 1; });
    sim.tickUntil([&] { return rig.state().PollState == StateReadValues; });
    QCOMPARE(model.rangeCode(), 1);
    QCOMPARE(range->currentIndex(), 0);
    QVERIFY(text(rig, "Label1").contains(QStringLiteral("  -  1")));

    rig.click("Button10"); // Disconnect
    QVERIFY(!model.supplied());
    QCOMPARE(text(rig, "Label1"), QStringLiteral(" "));
    QCOMPARE(text(rig, "Button10"), QStringLiteral("Connect"));
}

void TestFormOperation::calibrationOnTheVirtualSensor() {
    SimRig sim;
    FormRig& rig = sim.rig;
    sim::SensorModel& model = sim.world.model;
    model.holdDeviceValue(2500);
    QVERIFY(rig.showActive());
    sim.tick();
    rig.click("Button10");
    sim.tickUntil([&] { return rig.state().PollState == StateReadValues; });

    rig.showPage("TabSheet2");
    rig.click("Button7");
    sim.tickUntil([&] { return rig.w("Button8")->isEnabled(); }, 200);
    QVERIFY(rig.w("Button8")->isEnabled());
    QCOMPARE(rig.state().CalibrationLog, 0);

    QString expected = QStringLiteral(" ");
    for (const std::string& line : sim::SensorModel::calibrationLog())
        expected += QString::fromStdString(line).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // The box in view shows the log a moment after it arrived.
    QTRY_COMPARE(rig.w<QPlainTextEdit>("Memo10")->toPlainText(), expected);

    model.holdDeviceValue(2600);
    rig.click("Button8");
    QVERIFY(!rig.w("Button8")->isEnabled());
    sim.tickUntil([&] { return rig.state().PendingRequest == 0; });
    QCOMPARE(model.zeroPoint(), 2600);
}

void TestFormOperation::unpluggedAdapterOnTheVirtualSensor() {
    SimRig sim;
    FormRig& rig = sim.rig;
    QVERIFY(rig.showActive());
    sim.tick();
    rig.click("Button10");
    sim.tickUntil([&] { return rig.state().PollState == StateReadValues; });

    sim.world.adapter->unplug();
    sim.tick();
    QCOMPARE(text(rig, "Label100"), QStringLiteral(" >>>  NO USB ADAPTER FOUND <<<"));
    rig.click("Button10"); // the adapter is closed: nothing happens
    QCOMPARE(text(rig, "Button10"), QStringLiteral("Disconnect"));

    sim.world.adapter->plug();
    sim.tick();
    QCOMPARE(text(rig, "Label100"), QStringLiteral(" USB adapter device name:   FT232R USB UART "));
    QVERIFY(sim.world.adapter->isOpen());
}

namespace {

// Counts the paint events of every widget of a window.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget& window) {
        for (QWidget* w : window.findChildren<QWidget*>())
            w->installEventFilter(this);
    }
    QHash<QString, int> painted;
    // "name count" for each widget painted, sorted by name.
    QStringList summary() const {
        QStringList lines;
        for (auto it = painted.cbegin(); it != painted.cend(); ++it)
            lines << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
        lines.sort();
        return lines;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            // A control's own name, or the first named one above an inner part of it.
            QObject* named = watched;
            while (named && (named->objectName().isEmpty() ||
                             named->objectName().startsWith(QLatin1String("qt_"))))
                named = named->parent();
            ++painted[named ? named->objectName() : QStringLiteral("?")];
        }
        return false;
    }
};

} // namespace

// The tool polls a sensor whose readings do not change: once every field has its value nothing
// on the window is drawn again, however often the same texts, colours and places are written.
void TestFormOperation::steadyReadingsRepaintNothing_data() {
    QTest::addColumn<QString>("lamp"); // one that the hardware error turns red, on that page
    QTest::newRow("TabSheet1") << "Shape5";
    QTest::newRow("TabSheet2") << "Shape7";
    QTest::newRow("TabSheet3") << "Shape7";
}

void TestFormOperation::steadyReadingsRepaintNothing() {
    QFETCH(QString, lamp);
    SimRig sim;
    FormRig& rig = sim.rig;
    sim.world.model.holdDeviceValue(4711);
    // The virtual sensor's inputs blink on its own clock; steady readings hold them too.
    sim.world.model.setInputBits(0x10);
    QVERIFY(rig.showActive());
    rig.showPage(QTest::currentDataTag());
    sim.tick();
    rig.click("Button10");
    sim.tickUntil([&] { return rig.state().PollState == StateReadValues; });
    for (int i = 0; i < 4; ++i)
        sim.tick(); // two cycles of "z", then "G11", "G12", "i"

    // A change is drawn when the window handles its next update request; handled here at once.
    const auto drawPending = [] { QCoreApplication::sendPostedEvents(); };
    drawPending();

    PaintCounter counter(*rig.form);
    for (int i = 0; i < 10; ++i)
        sim.tick(); // five cycles
    QCOMPARE(rig.state().PollState, StateReadValues);
    drawPending();
    QCOMPARE(counter.summary(), QStringList());

    // A lamp that does change is drawn.
    sim.world.model.setHardwareError(true);
    sim.tick();
    sim.tick();
    drawPending();
    QVERIFY2(counter.painted.value(lamp) > 0,
             qPrintable(counter.summary().join(QLatin1String(", "))));
}

QTEST_MAIN(TestFormOperation)
#include "test_form_operation.moc"
