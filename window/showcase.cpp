/*
 * Drives the main window without an operator and saves pictures of it. From a timer, runShowcase
 * takes the form through its stages: adapter open, Connect pressed, readings running. It then
 * waits, hands the form to the plan's capture and closes it. A capture can call savePage and pass
 * the outcome to ShowcaseResult::took; report turns the result into output and an exit code. The
 * timers need a running event loop.
 */
#include "window/showcase.h"

#include "window/Unit1.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace rozovuv {

namespace {

struct Page {
    const char* name;
    Control sheet;
};

constexpr std::array<Page, 4> kPages{{
    {"start", Control::TabSheet3},
    {"user-mode", Control::TabSheet1},
    {"expert-mode", Control::TabSheet2},
    {"info", Control::TabSheet4},
}};

} // namespace

// A failure sticks: later pictures that succeed are still listed but do not set ok back to true.
void ShowcaseResult::took(const QString& file, bool saved) {
    if (saved)
        files << file;
    else
        ok = false;
}

int ShowcaseResult::report(const char* program) const {
    for (const QString& file : files)
        std::printf("%s\n", qPrintable(file));
    // Flushed first, so the file names come out ahead of the error text when both streams share a
    // terminal.
    std::fflush(stdout);
    if (ok)
        return 0;
    std::fprintf(stderr, "%s: %s\n", program, qPrintable(error));
    return 1;
}

void settleWindows() {
    // Handling one event can post others, a layout request and then a repaint for instance, so one
    // pass may not be enough.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

QStringList pageNames() {
    QStringList names;
    for (const Page& p : kPages)
        names << QString::fromLatin1(p.name);
    return names;
}

// An unknown page name returns false and leaves the form as it was. A page that had to be made
// visible stays visible after the picture.
bool savePage(TForm1& form, const QString& pageName, const QString& file) {
    auto* pages = form.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    for (const Page& p : kPages) {
        if (pageName != QLatin1String(p.name))
            continue;
        QWidget* const sheet = form.control(p.sheet);
        if (!pages->isTabVisible(pages->indexOf(sheet)))
            form.setTabVisible(p.sheet, true);
        pages->setCurrentWidget(sheet);
        settleWindows();
        return form.grab().save(file, "PNG");
    }
    return false;
}

void runShowcase(TForm1& form, const ShowcasePlan& plan,
                 std::function<void(const ShowcaseResult&)> done) {
    // The callback runs after this function has returned, so its state between ticks is shared,
    // and plan and done are copied. The form is only referenced, but it owns the timer, which ends
    // with it.
    auto waited = std::make_shared<QElapsedTimer>();
    waited->start();
    auto pressed = std::make_shared<bool>(false);
    auto* watch = new QTimer(&form);
    watch->setInterval(100);
    QObject::connect(watch, &QTimer::timeout, &form, [&form, plan, done, waited, pressed, watch] {
        auto finish = [&form, done](const ShowcaseResult& result) {
            form.close();
            done(result);
        };
        // The limit covers opening and identification together, not the live time: with the
        // defaults the pictures start some 23 seconds after the call at the latest.
        if (waited->elapsed() > plan.waitMs) {
            watch->stop();
            finish({false,
                    {},
                    *pressed ? QStringLiteral("the sensor was not identified")
                             : QStringLiteral("no tick opened the adapter")});
            return;
        }
        // First a tick must have found and opened the adapter, then Connect; the readings run
        // once the sensor has been identified.
        if (!*pressed) {
            if (form.view().adapterOpen()) {
                form.findChild<QPushButton*>(QStringLiteral("Button10"))->click();
                *pressed = true;
            }
            return;
        }
        if (!form.view().polling())
            return;
        // Stopped before the wait, or the next tick would start a second capture.
        watch->stop();
        QTimer::singleShot(plan.liveMs, &form, [&form, plan, finish] {
            ShowcaseResult result;
            result.ok = true;
            plan.capture(form, result);
            if (!result.ok)
                result.error = QStringLiteral("could not write a screenshot");
            finish(result);
        });
    });
    watch->start();
}

} // namespace rozovuv
