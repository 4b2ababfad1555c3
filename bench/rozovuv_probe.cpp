// A probe loaded into the real binary with LD_PRELOAD, so the benchmarks can time and drive the
// window without a single line for them in the tool itself. It hooks in when the application
// object is built (Qt's pre-routine list) and is steered by environment variables:
//
//   ROZOVUV_PROBE_SHOWN=1          when the first top-level window has been exposed and painted,
//                                  print "probe shown-ms <steady clock ms>" to stderr and quit
//   ROZOVUV_PROBE_CLICK=Button10   click the push button of that object name ...
//   ROZOVUV_PROBE_CLICK_MS=1000    ... this long after start-up; prints "probe clicked <name>"
//
// The steady clock is CLOCK_MONOTONIC, the same one the benchmark reads before it starts the
// binary, so the two stamps subtract.

#include <QApplication>
#include <QEvent>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>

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

void clickLater(const QString& name, int delayMs) {
    QTimer::singleShot(delayMs, QCoreApplication::instance(), [name] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* button = top->findChild<QPushButton*>(name);
            if (button == nullptr && top->objectName() == name)
                button = qobject_cast<QPushButton*>(top);
            if (button != nullptr) {
                button->click();
                std::fprintf(stderr, "probe clicked %s\n", qPrintable(name));
                std::fflush(stderr);
                return;
            }
        }
        std::fprintf(stderr, "probe found no button %s\n", qPrintable(name));
        std::fflush(stderr);
    });
}

void installProbe() {
    if (qEnvironmentVariableIntValue("ROZOVUV_PROBE_SHOWN") == 1)
        QCoreApplication::instance()->installEventFilter(
            new ShownProbe(QCoreApplication::instance()));
    const QString click = qEnvironmentVariable("ROZOVUV_PROBE_CLICK");
    if (!click.isEmpty()) {
        bool ok = false;
        int delay = qEnvironmentVariableIntValue("ROZOVUV_PROBE_CLICK_MS", &ok);
        clickLater(click, ok ? delay : 1000);
    }
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
