// A probe loaded into the real binary with LD_PRELOAD, so the benchmarks can time and drive the
// window without a single line for them in the tool itself. It hooks in when the application
// object is built (Qt's pre-routine list) and is steered by environment variables:
//
//   ROZOVUV_PROBE_SHOWN=1          print "probe app-ms <steady clock ms>" when the application
//                                  object is built; when the first top-level window has been
//                                  exposed and painted, "probe shown-ms <ms>", and quit
//   ROZOVUV_PROBE_CLICK=Button10   click the push button of that object name ...
//   ROZOVUV_PROBE_CLICK_MS=1000    ... this long after start-up; prints "probe clicked <name>"
//   ROZOVUV_PROBE_RECLICK_MS=2000  then look at it this often, and click it again whenever its
//                                  caption is back to the one it had before the first click
//                                  (Connect again after a link reset); prints "probe reclicked"
//   ROZOVUV_PROBE_THEN=Button7     click a second push button, hidden or not ...
//   ROZOVUV_PROBE_THEN_MS=4000     ... this long after start-up; prints "probe clicked <name>"
//   ROZOVUV_PROBE_PAGE=TabSheet1   with the first click, open that page of PageControl1 (the User
//                                  page, where the lamps change while polling)
//   ROZOVUV_PROBE_LAG_S=10         from the click on, a 10 ms timer on the window's thread notes
//                                  how late each of its ticks comes (the ticks a blocked loop
//                                  swallowed counted with theirs); after this many seconds
//                                  prints "probe lag <count> <p50> <p99> <max>" (ms) and closes
//                                  the window as the operator would
//   ROZOVUV_PROBE_LOGIN_MS=500     meanwhile click Login (Button9) this often, with whatever the
//                                  code field holds; prints "probe logins <count>" with the lag
//   ROZOVUV_PROBE_STEPS=700:type:Edit1:Ab3x,900:click:Button9,1100:click:TabSheet2
//                                  what an operator does, each step this long after start-up:
//                                  keys typed into a field, or a mouse click on the middle of a
//                                  control (for a page, on its tab), tried again until the
//                                  control is shown and enabled; prints "probe <verb> <name>";
//                                  "9000:shot:Form1:x.png" saves what the window shows
//
// The steady clock is CLOCK_MONOTONIC, the same one the benchmark reads before it starts the
// binary, so the two stamps subtract.

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

double steadyMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

class ShownProbe final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!done_ && event->type() == QEvent::Expose) {
            auto* window = qobject_cast<QWindow*>(watched);
            if (window != nullptr && window->isTopLevel()) {
                done_ = true;
                // Queued: runs once this expose, and the paint it triggers, has been handled.
                QMetaObject::invokeMethod(
                    this,
                    [] {
                        std::fprintf(stderr, "probe shown-ms %.3f\n", steadyMs());
                        std::fflush(stderr);
                        QCoreApplication::quit();
                    },
                    Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    bool done_ = false;
};

QPushButton* findButton(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* button = top->findChild<QPushButton*>(name))
            return button;
        if (top->objectName() == name)
            if (auto* button = qobject_cast<QPushButton*>(top))
                return button;
    }
    return nullptr;
}

void say(const QString& line) {
    std::fprintf(stderr, "probe %s\n", qPrintable(line));
    std::fflush(stderr);
}

// How late the window's own event loop serves a 10 ms timer: a blocked loop shows as lag.
void measureLag(double seconds) {
    constexpr double kPeriodMs = 10;
    auto* probe = new QTimer(QCoreApplication::instance());
    probe->setTimerType(Qt::PreciseTimer);
    auto lags = std::make_shared<std::vector<double>>();
    auto last = std::make_shared<double>(steadyMs());
    const double end = *last + seconds * 1000;
    auto logins = std::make_shared<int>(0);
    if (const int every = qEnvironmentVariableIntValue("ROZOVUV_PROBE_LOGIN_MS"); every > 0) {
        auto* login = new QTimer(QCoreApplication::instance());
        QObject::connect(login, &QTimer::timeout, [login, logins, end] {
            if (steadyMs() >= end)
                return login->stop();
            if (QPushButton* button = findButton(QStringLiteral("Button9"))) {
                button->click();
                ++*logins;
            }
        });
        login->start(every);
    }
    QObject::connect(probe, &QTimer::timeout, [probe, lags, last, end, logins] {
        const double now = steadyMs();
        // A loop blocked for a second delays a hundred ticks, not one: each tick that should
        // have come meanwhile counts with its own lateness, so a click at any moment of the
        // run is as likely to be in the sample as it is in the operator's day.
        double late = now - *last - kPeriodMs;
        lags->push_back(std::max(0.0, late));
        for (late -= kPeriodMs; late > 0; late -= kPeriodMs)
            lags->push_back(late);
        *last = now;
        if (now < end)
            return;
        probe->stop();
        std::vector<double> sorted = *lags;
        std::sort(sorted.begin(), sorted.end());
        const auto at = [&sorted](double q) {
            return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(
                                                          q * static_cast<double>(sorted.size())))];
        };
        std::fprintf(stderr, "probe lag %zu %.3f %.3f %.3f\n", sorted.size(), at(0.5), at(0.99),
                     sorted.back());
        if (*logins > 0)
            std::fprintf(stderr, "probe logins %d\n", *logins);
        std::fflush(stderr);
        for (QWidget* top : QApplication::topLevelWidgets())
            top->close();
    });
    probe->start(static_cast<int>(kPeriodMs));
}

void clickLater(const QString& name, int delayMs, int reclickMs) {
    QTimer::singleShot(delayMs, QCoreApplication::instance(), [name, reclickMs] {
        QPushButton* button = findButton(name);
        if (button == nullptr) {
            say("found no button " + name);
            return;
        }
        const QString before = button->text();
        button->click();
        say("clicked " + name);
        if (const QString page = qEnvironmentVariable("ROZOVUV_PROBE_PAGE"); !page.isEmpty())
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* pages = top->findChild<QTabWidget*>(QStringLiteral("PageControl1")))
                    if (auto* sheet = pages->findChild<QWidget*>(page)) {
                        pages->setCurrentWidget(sheet);
                        say("opened " + page);
                    }
        if (const double lagSeconds = qEnvironmentVariable("ROZOVUV_PROBE_LAG_S").toDouble();
            lagSeconds > 0)
            measureLag(lagSeconds);
        if (reclickMs <= 0)
            return;
        auto* watch = new QTimer(QCoreApplication::instance());
        QObject::connect(watch, &QTimer::timeout, [name, before] {
            QPushButton* b = findButton(name);
            if (b != nullptr && b->text() == before) {
                b->click();
                say("reclicked " + name);
            }
        });
        watch->start(reclickMs);
    });
}

QWidget* findWidget(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* widget = top->findChild<QWidget*>(name))
            return widget;
    return nullptr;
}

// Press and release of the left button at `at` in `widget`, as the window system delivers them.
void mouseClick(QWidget* widget, QPoint at) {
    const QPointF local(at);
    const QPointF global(widget->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

// False while the control cannot be clicked yet: hidden, disabled, or a page whose tab is not
// shown (the expert tab comes only once the login's check is done).
bool clickControl(QWidget* widget) {
    // A page is clicked on its tab in the page control's tab bar.
    for (QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget())
        if (auto* pages = qobject_cast<QTabWidget*>(up);
            pages != nullptr && pages->indexOf(widget) >= 0) {
            const int index = pages->indexOf(widget);
            if (!pages->isTabVisible(index) || !pages->isVisible())
                return false;
            QTabBar* bar = pages->tabBar();
            mouseClick(bar, bar->tabRect(index).center());
            return pages->currentIndex() == index;
        }
    if (!widget->isVisible() || !widget->isEnabled())
        return false;
    mouseClick(widget, widget->rect().center());
    return true;
}

void typeText(QWidget* widget, const QString& text) {
    widget->setFocus(Qt::MouseFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->selectAll(); // a click into a field with text, then typing over it
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &release);
    }
}

// A step that cannot be done yet is tried again every 100 ms, for up to 10 s.
void runStep(const QString& verb, const QString& name, const QString& text, int triesLeft) {
    QWidget* widget = findWidget(name);
    bool done = widget != nullptr;
    if (done && verb == QStringLiteral("type"))
        typeText(widget, text);
    else if (done && verb == QStringLiteral("shot"))
        widget->window()->grab().save(text);
    else if (done)
        done = clickControl(widget);
    if (done)
        return say(verb + u' ' + name);
    if (triesLeft == 0)
        return say("could not " + verb + u' ' + name);
    QTimer::singleShot(100, QCoreApplication::instance(),
                       [verb, name, text, triesLeft] { runStep(verb, name, text, triesLeft - 1); });
}

// "ms:verb:name[:text]" entries separated by commas.
void scheduleSteps(const QString& steps) {
    for (const QString& step : steps.split(u',', Qt::SkipEmptyParts)) {
        const QStringList part = step.split(u':');
        if (part.size() < 3)
            continue;
        const QString verb = part[1];
        const QString name = part[2];
        const QString text = part.size() > 3 ? part.mid(3).join(u':') : QString();
        QTimer::singleShot(part[0].toInt(), QCoreApplication::instance(),
                           [verb, name, text] { runStep(verb, name, text, 100); });
    }
}

void installProbe() {
    if (qEnvironmentVariableIntValue("ROZOVUV_PROBE_SHOWN") == 1) {
        // Start-up in two parts: up to here the loader and the application object; the rest is
        // the platform, fonts, the form and the first paint.
        std::fprintf(stderr, "probe app-ms %.3f\n", steadyMs());
        QCoreApplication::instance()->installEventFilter(
            new ShownProbe(QCoreApplication::instance()));
    }
    const QString click = qEnvironmentVariable("ROZOVUV_PROBE_CLICK");
    if (!click.isEmpty()) {
        bool ok = false;
        int delay = qEnvironmentVariableIntValue("ROZOVUV_PROBE_CLICK_MS", &ok);
        const int reclick = qEnvironmentVariableIntValue("ROZOVUV_PROBE_RECLICK_MS");
        clickLater(click, ok ? delay : 1000, reclick);
    }
    scheduleSteps(qEnvironmentVariable("ROZOVUV_PROBE_STEPS"));
    const QString then = qEnvironmentVariable("ROZOVUV_PROBE_THEN");
    if (!then.isEmpty())
        clickLater(then, qEnvironmentVariableIntValue("ROZOVUV_PROBE_THEN_MS"), 0);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
