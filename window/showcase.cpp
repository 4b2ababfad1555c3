#include "window/showcase.h"

#include "window/Unit1.h"
#include "window/readout_tools.h"
#include "window/trend_window.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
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

// Lets the window repaint with what the last ticks wrote.
void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// The trend window of the readings so far, over the last minute, in one language.
bool saveTrend(TForm1& form, int language, const QString& file) {
    form.tools().openTrend();
    TrendWindow* trend = form.tools().trendWindow();
    trend->setLanguage(language);
    trend->spanBox().setCurrentIndex(0);
    trend->resize(760, 420);
    settle();
    const bool saved = trend->grab().save(file, "PNG");
    trend->close();
    return saved;
}

// What Export PNG writes: the plot under its heading, in English, the output value on the expert
// page's range.
bool saveTrendExport(TForm1& form, const QString& file) {
    form.tools().openTrend();
    TrendWindow* trend = form.tools().trendWindow();
    trend->setLanguage(1);
    trend->spanBox().setCurrentIndex(0);
    trend->resize(760, 420);
    settle();
    const bool saved = trend->exportImage().save(file, "PNG");
    trend->close();
    return saved;
}

// The user page while a recording runs (the mark on the identification line), the focus on the
// page's tab as a click leaves it.
bool saveRecording(TForm1& form, const QString& file) {
    const QTemporaryDir scratch;
    FileFailure failure;
    if (!scratch.isValid() || !form.tools().startRecording(
                                  QDir(scratch.path()).filePath(QStringLiteral("r.csv")), failure))
        return false;
    auto* pages = form.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    pages->setCurrentWidget(form.control(Control::TabSheet1));
    form.activateWindow();
    pages->tabBar()->setFocus(Qt::MouseFocusReason);
    settle();
    const bool saved = form.grab().save(file, "PNG");
    form.tools().stopRecording();
    return saved;
}

void capture(TForm1& form, const ShowcasePlan& plan, ShowcaseResult& result) {
    result.ok = true;
    if (!plan.screenshot.isEmpty()) {
        if (savePage(form, QStringLiteral("user-mode"), plan.screenshot))
            result.files << plan.screenshot;
        else
            result.ok = false;
    }
    if (!plan.pagesDir.isEmpty()) {
        QDir().mkpath(plan.pagesDir);
        for (const QString& name : pageNames()) {
            const QString file =
                QDir(plan.pagesDir)
                    .filePath(QStringLiteral("screenshot-") + name + QStringLiteral(".png"));
            if (savePage(form, name, file))
                result.files << file;
            else
                result.ok = false;
        }
    }
    if (!plan.pagesDir.isEmpty()) {
        QElapsedTimer collecting;
        collecting.start();
        while (collecting.elapsed() < plan.trendMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        for (const auto& [language, suffix] : {std::pair{0, "de"}, std::pair{1, "en"}}) {
            const QString file =
                QDir(plan.pagesDir)
                    .filePath(QStringLiteral("screenshot-trend-%1.png").arg(QLatin1String(suffix)));
            if (saveTrend(form, language, file))
                result.files << file;
            else
                result.ok = false;
        }
    }
    if (!plan.pagesDir.isEmpty()) {
        const QDir dir(plan.pagesDir);
        const QString exported = dir.filePath(QStringLiteral("screenshot-trend-export.png"));
        if (saveTrendExport(form, exported))
            result.files << exported;
        else
            result.ok = false;
        const QString recording = dir.filePath(QStringLiteral("screenshot-recording.png"));
        if (saveRecording(form, recording))
            result.files << recording;
        else
            result.ok = false;
    }
    if (!result.ok)
        result.error = QStringLiteral("could not write a screenshot");
}

} // namespace

QStringList pageNames() {
    QStringList names;
    for (const Page& p : kPages)
        names << QString::fromLatin1(p.name);
    return names;
}

bool savePage(TForm1& form, const QString& pageName, const QString& file) {
    auto* pages = form.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    for (const Page& p : kPages) {
        if (pageName != QLatin1String(p.name))
            continue;
        QWidget* const sheet = form.control(p.sheet);
        if (!pages->isTabVisible(pages->indexOf(sheet)))
            form.setTabVisible(p.sheet, true);
        pages->setCurrentWidget(sheet);
        settle();
        return form.grab().save(file, "PNG");
    }
    return false;
}

void runShowcase(TForm1& form, const ShowcasePlan& plan,
                 std::function<void(const ShowcaseResult&)> done) {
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
        watch->stop();
        QTimer::singleShot(plan.liveMs, &form, [&form, plan, finish] {
            ShowcaseResult result;
            capture(form, plan, result);
            finish(result);
        });
    });
    watch->start();
}

} // namespace rozovuv
