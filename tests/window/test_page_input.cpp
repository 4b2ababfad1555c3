// The page control under the operator's keys and wheel: a locked expert page is reached by no
// input at all (nor by a page change made from code), an unlocked one by every input that reaches
// the other pages; a page opened by its
// tab leaves the keyboard focus on the tab bar, so that a stray key sends the sensor nothing, and
// Tab from there walks the page in its keyboard order.

#include "form_rig.h"
#include "poll/poll_control.h"

#include <QAbstractItemView>
#include <QTabBar>
#include <QWheelEvent>

using namespace rozovuv;
using namespace rozovuv::test;

namespace {

// A rig whose scripted adapter is open and whose link runs: a key that reached a command control
// would leave a request, switch the supply or stop the link.
struct LinkedRig : FormRig {
    explicit LinkedRig(bool unlocked) : FormRig(settingsFor(unlocked)) {
        tick();
        QVERIFY(showActive());
        click("Button10");
        QCOMPARE(state().LinkActive, 1);
        form->setSelection(Control::ComboBox2, 2); // as the identification does
        adapter->log.clear();
        adapter->written.clear();
    }
    static FormSettings settingsFor(bool unlocked) {
        FormSettings s;
        s.ExpertMode = unlocked ? 1 : 0;
        return s;
    }
    QTabBar* tabs() const { return pages()->tabBar(); }
    QString current() const { return pages()->currentWidget()->objectName(); }

    // Nothing went to the adapter, no request waits, the link and every selection are as they
    // were.
    void checkNothingSent() const {
        QCOMPARE(adapter->log, std::vector<std::string>{});
        QCOMPARE(state().PendingRequest, 0);
        QCOMPARE(state().LinkActive, 1);
        QCOMPARE(state().OutputRangeIndex, 0);
        QCOMPARE(w<QComboBox>("ComboBox2")->currentIndex(), 2);
        QCOMPARE(w<QComboBox>("ComboBox4")->currentIndex(), 0);
        QCOMPARE(form->languageIndex(), 0);
        QVERIFY(!w<QComboBox>("ComboBox2")->view()->isVisible());
        QVERIFY(!w<QComboBox>("ComboBox4")->view()->isVisible());
    }
};

// One wheel notch as the platform delivers it: to the window, which hands it to the widget under
// the pointer and, if that one ignores it, to its parents. Positive turns away from the operator.
void turnWheelOver(QWidget* w, QPoint inside, int notches) {
    QWidget* const top = w->window();
    const QPointF at = w->mapTo(top, QPointF(inside));
    const QPointF global = top->mapToGlobal(at);
    QWheelEvent notch(at, global, QPoint(), QPoint(0, notches * 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(top->windowHandle(), &notch);
}

// A key as the keyboard delivers it: to the widget with the focus, or to the window.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    QTest::keyClick(target, key, modifiers);
}

// What the operator does to move between pages.
enum class Input {
    Click,           // a click on the destination's tab
    ArrowRight,      // on the tab bar
    ArrowLeft,       // on the tab bar
    CtrlTab,         // anywhere in the page control
    CtrlShiftTab,    // as a keyboard sends it: Backtab with Ctrl and Shift
    CtrlShiftTabKey, // as some platforms send it: Tab with Ctrl and Shift
    CtrlPgDown,
    CtrlPgUp,
    WheelDown, // over the tab bar
    WheelUp,
    Mnemonic, // Alt and the first letter of the expert tab's caption
    FromCode, // no input: setCurrentWidget(TabSheet2), which Qt 6.4 lets land on a hidden tab
};

void apply(LinkedRig& rig, Input input, const QString& destination = {}) {
    QTabBar* const tabs = rig.tabs();
    const QPoint middle = tabs->rect().center();
    switch (input) {
    case Input::Click: {
        const int index = rig.pages()->indexOf(rig.w(destination.toLatin1().constData()));
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
        return;
    }
    case Input::ArrowRight:
        return QTest::keyClick(tabs, Qt::Key_Right);
    case Input::ArrowLeft:
        return QTest::keyClick(tabs, Qt::Key_Left);
    case Input::CtrlTab:
        return press(Qt::Key_Tab, Qt::ControlModifier);
    case Input::CtrlShiftTab:
        return press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    case Input::CtrlShiftTabKey:
        return press(Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    case Input::CtrlPgDown:
        return press(Qt::Key_PageDown, Qt::ControlModifier);
    case Input::CtrlPgUp:
        return press(Qt::Key_PageUp, Qt::ControlModifier);
    case Input::WheelDown:
        return turnWheelOver(tabs, middle, -1);
    case Input::WheelUp:
        return turnWheelOver(tabs, middle, 1);
    case Input::Mnemonic:
        return press(Qt::Key_E, Qt::AltModifier);
    case Input::FromCode:
        return rig.pages()->setCurrentWidget(rig.w("TabSheet2"));
    }
}

// Where the focus is when the operator moves on: on a control of the page (the first of its
// keyboard order) or on the tab bar.
void focusOn(LinkedRig& rig, const QString& page, bool onTabBar) {
    const std::map<QString, const char*> first{{"TabSheet3", "Button9"},
                                               {"TabSheet1", "ComboBox2"},
                                               {"TabSheet2", "Button4"},
                                               {"TabSheet4", "Memo11"}};
    rig.showPage(page.toLatin1().constData());
    if (onTabBar)
        rig.tabs()->setFocus(Qt::MouseFocusReason);
    else
        rig.w(first.at(page))->setFocus(Qt::TabFocusReason);
}

} // namespace

Q_DECLARE_METATYPE(Input)

class TestPageInput : public QObject {
    Q_OBJECT

private slots:
    void lockedPageIsReachedByNoInput_data();
    void lockedPageIsReachedByNoInput();
    void strayKeyAfterOpeningAPageSendsNothing_data();
    void strayKeyAfterOpeningAPageSendsNothing();
    void tabWalksThePageFromTheTabBar_data();
    void tabWalksThePageFromTheTabBar();
};

void TestPageInput::lockedPageIsReachedByNoInput_data() {
    QTest::addColumn<Input>("input");
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("focusOnTabBar");
    QTest::addColumn<bool>("unlocked");
    QTest::addColumn<QString>("reached");

    const QString user = "TabSheet1", expert = "TabSheet2", info = "TabSheet4";
    struct Row {
        const char* name;
        Input input;
        QString from;
        bool onTabBar;
        QString locked;   // the page reached with the expert page hidden
        QString unlocked; // and with it shown
    };
    const std::vector<Row> rows{
        {"Right arrow from User mode", Input::ArrowRight, user, true, info, expert},
        {"Left arrow from Info", Input::ArrowLeft, info, true, user, expert},
        {"Ctrl+Tab from User mode, focus in the page", Input::CtrlTab, user, false, info, expert},
        {"Ctrl+Tab from User mode, focus on the tabs", Input::CtrlTab, user, true, info, expert},
        {"Ctrl+Shift+Tab from Info, focus in the page", Input::CtrlShiftTab, info, false, user,
         expert},
        {"Ctrl+Shift+Tab from Info, focus on the tabs", Input::CtrlShiftTab, info, true, user,
         expert},
        {"Ctrl+Shift and the Tab key from Info", Input::CtrlShiftTabKey, info, false, user, expert},
        {"Ctrl+PgDown from User mode", Input::CtrlPgDown, user, false, info, expert},
        {"Ctrl+PgUp from Info", Input::CtrlPgUp, info, false, user, expert},
        {"wheel down over the tabs from User mode", Input::WheelDown, user, true, info, expert},
        {"wheel up over the tabs from Info", Input::WheelUp, info, true, user, expert},
        // The captions have no mnemonic: Alt and a letter open no page, locked or not.
        {"Alt+E from User mode", Input::Mnemonic, user, true, user, user},
        {"Alt+E from Info", Input::Mnemonic, info, false, info, info},
        // Only the page control's own guard stands in the way of a change made from code.
        {"expert page made current from code, from User mode", Input::FromCode, user, false, user,
         expert},
        {"expert page made current from code, from Info", Input::FromCode, info, true, info,
         expert},
    };
    for (const Row& r : rows) {
        QTest::addRow("%s, locked", r.name) << r.input << r.from << r.onTabBar << false << r.locked;
        QTest::addRow("%s, unlocked", r.name)
            << r.input << r.from << r.onTabBar << true << r.unlocked;
    }
}

void TestPageInput::lockedPageIsReachedByNoInput() {
    QFETCH(Input, input);
    QFETCH(QString, from);
    QFETCH(bool, focusOnTabBar);
    QFETCH(bool, unlocked);
    QFETCH(QString, reached);
    LinkedRig rig(unlocked);
    focusOn(rig, from, focusOnTabBar);

    apply(rig, input);

    QCOMPARE(rig.current(), reached);
    QCOMPARE(rig.pages()->isTabVisible(rig.pages()->indexOf(rig.w("TabSheet2"))), unlocked);
    if (!unlocked) {
        // The page stays out of reach whatever comes next: the same input again, then Enter and
        // Space, as on a button that might have the focus there.
        apply(rig, input);
        QVERIFY(rig.current() != QLatin1String("TabSheet2"));
        press(Qt::Key_Space);
        press(Qt::Key_Return);
        QVERIFY(rig.current() != QLatin1String("TabSheet2"));
    }
    rig.checkNothingSent();
}

namespace {

struct Opening {
    const char* name;
    Input input;
    const char* from;
};

// How each page is opened by its tab: from its neighbour, the way the input moves.
std::vector<Opening> openings(const char* page) {
    const std::map<QString, std::pair<const char*, const char*>> neighbours{
        // page: (the one before it, the one after it) in the tab order, wrapping around
        {"TabSheet3", {"TabSheet4", "TabSheet1"}},
        {"TabSheet1", {"TabSheet3", "TabSheet2"}},
        {"TabSheet2", {"TabSheet1", "TabSheet4"}},
        {"TabSheet4", {"TabSheet2", "TabSheet3"}},
    };
    const auto& [before, after] = neighbours.at(QString::fromLatin1(page));
    const bool first = QLatin1String(page) == QLatin1String("TabSheet3");
    const bool last = QLatin1String(page) == QLatin1String("TabSheet4");
    std::vector<Opening> ways{
        {"click", Input::Click, first ? after : before},
        {"Ctrl+Tab", Input::CtrlTab, before},
        {"Ctrl+Shift+Tab", Input::CtrlShiftTab, after},
    };
    // The arrows and the wheel stop at the ends of the tab bar.
    if (!first) {
        ways.push_back({"Right arrow", Input::ArrowRight, before});
        ways.push_back({"wheel down", Input::WheelDown, before});
    }
    if (!last) {
        ways.push_back({"Left arrow", Input::ArrowLeft, after});
        ways.push_back({"wheel up", Input::WheelUp, after});
    }
    return ways;
}

// The last control the operator used on a page: the one whose focus Qt would bring back.
const std::map<QString, const char*>& lastUsed() {
    static const std::map<QString, const char*> controls{{"TabSheet3", "Button10"},
                                                         {"TabSheet1", "ComboBox2"},
                                                         {"TabSheet2", "Button4"},
                                                         {"TabSheet4", "Memo11"}};
    return controls;
}

constexpr std::array<const char*, 4> kPages{"TabSheet3", "TabSheet1", "TabSheet2", "TabSheet4"};

// Opens `page` with `way` after the operator has used a control on it and on the page the way
// starts from, so Qt has a focus to bring back on either.
void open(LinkedRig& rig, const char* page, const Opening& way) {
    rig.showPage(page);
    rig.w(lastUsed().at(page))->setFocus(Qt::MouseFocusReason);
    rig.showPage(way.from);
    rig.w(lastUsed().at(way.from))->setFocus(Qt::MouseFocusReason);
    apply(rig, way.input, QString::fromLatin1(page));
    QCOMPARE(rig.current(), QString::fromLatin1(page));
}

} // namespace

void TestPageInput::strayKeyAfterOpeningAPageSendsNothing_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<Input>("way");
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("key");
    const std::vector<std::pair<const char*, Qt::Key>> keys{
        {"Down", Qt::Key_Down},     {"Up", Qt::Key_Up},     {"Space", Qt::Key_Space},
        {"Return", Qt::Key_Return}, {"Home", Qt::Key_Home}, {"End", Qt::Key_End},
        {"letter", Qt::Key_D},
    };
    for (const char* page : kPages)
        for (const Opening& way : openings(page))
            for (const auto& [keyName, key] : keys)
                QTest::addRow("%s by %s, then %s", page, way.name, keyName)
                    << QString::fromLatin1(page) << way.input << QString::fromLatin1(way.from)
                    << int(key);
}

void TestPageInput::strayKeyAfterOpeningAPageSendsNothing() {
    QFETCH(QString, page);
    QFETCH(Input, way);
    QFETCH(QString, from);
    QFETCH(int, key);
    LinkedRig rig(true);
    const QByteArray pageName = page.toLatin1();
    const QByteArray fromName = from.toLatin1();
    open(rig, pageName.constData(), Opening{"", way, fromName.constData()});

    QCOMPARE(QApplication::focusWidget(), rig.tabs());
    press(static_cast<Qt::Key>(key));

    rig.checkNothingSent();
    QCOMPARE(rig.current(), page);
    QCOMPARE(rig.w<QLineEdit>("Edit1")->text(), QStringLiteral("0000"));
}

void TestPageInput::tabWalksThePageFromTheTabBar_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<Input>("way");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QStringList>("order");
    const std::map<QString, QStringList> orders{
        {"TabSheet3", {"Button9", "ComboBox4", "Edit1", "Button10", "Button11"}},
        {"TabSheet1", {"ComboBox2", "Button1", "Button2", "Button3"}},
        {"TabSheet2", {"Button4", "Button5", "Button6", "Button7", "Memo10"}},
        {"TabSheet4", {"Memo11"}},
    };
    for (const char* page : kPages)
        for (const Opening& way : openings(page))
            QTest::addRow("%s by %s", page, way.name)
                << QString::fromLatin1(page) << way.input << QString::fromLatin1(way.from)
                << orders.at(QString::fromLatin1(page));
}

void TestPageInput::tabWalksThePageFromTheTabBar() {
    QFETCH(QString, page);
    QFETCH(Input, way);
    QFETCH(QString, from);
    QFETCH(QStringList, order);
    LinkedRig rig(true);
    const QByteArray pageName = page.toLatin1();
    const QByteArray fromName = from.toLatin1();
    open(rig, pageName.constData(), Opening{"", way, fromName.constData()});
    QCOMPARE(QApplication::focusWidget(), rig.tabs());

    QStringList seen;
    for (int i = 0; i < order.size(); ++i) {
        press(Qt::Key_Tab);
        seen << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(seen, order);
    rig.checkNothingSent();
}

QTEST_MAIN(TestPageInput)
#include "test_page_input.moc"
