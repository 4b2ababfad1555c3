// The documentation's screenshots: the window on its virtual sensor, connected, one picture per
// page, the trend window in both languages and its exported picture, and the user page while a
// recording runs. A tool of the source tree, built with the tests (tools/screenshots.sh runs it);
// the shipped program has no such mode.
//
//   rozovuvivod-screenshots DIR

#include "session/adapter_factory.h"
#include "session/session_host.h"
#include "window/Unit1.h"
#include "window/form_defaults.h"
#include "window/readout_tools.h"
#include "window/showcase.h"
#include "window/trend_window.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

using namespace rozovuv;

namespace {

// How long the trend collects readings after the page pictures, before its own pictures.
constexpr int kTrendMs = 20000;

// The trend window of the readings so far, over the last minute, in one language: as it is
// shown, or what Export PNG writes (the plot under its heading, the output value on the expert
// page's range).
bool saveTrend(TForm1& form, int language, const QString& file, bool exported = false) {
    form.tools().openTrend();
    TrendWindow* trend = form.tools().trendWindow();
    trend->setLanguage(language);
    trend->spanBox().setCurrentIndex(0);
    trend->resize(760, 420);
    settleWindows();
    const bool saved =
        exported ? trend->exportImage().save(file, "PNG") : trend->grab().save(file, "PNG");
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
    settleWindows();
    const bool saved = form.grab().save(file, "PNG");
    form.tools().stopRecording();
    return saved;
}

void saveInto(const QString& dir, TForm1& form, ShowcaseResult& result) {
    const QDir into(dir);
    for (const QString& name : pageNames()) {
        const QString file = into.filePath(QStringLiteral("screenshot-%1.png").arg(name));
        result.took(file, savePage(form, name, file));
    }
    QElapsedTimer collecting;
    collecting.start();
    while (collecting.elapsed() < kTrendMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    for (const auto& [language, suffix] : {std::pair{0, "de"}, std::pair{1, "en"}}) {
        const QString file =
            into.filePath(QStringLiteral("screenshot-trend-%1.png").arg(QLatin1String(suffix)));
        result.took(file, saveTrend(form, language, file));
    }
    const QString exported = into.filePath(QStringLiteral("screenshot-trend-export.png"));
    result.took(exported, saveTrend(form, 1, exported, true));
    const QString recording = into.filePath(QStringLiteral("screenshot-recording.png"));
    result.took(recording, saveRecording(form, recording));
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: rozovuvivod-screenshots DIR\n");
        return 2;
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("rozovuvivod"));
    // The program's own look.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QString dir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "rozovuvivod-screenshots: cannot make %s\n", argv[1]);
        return 1;
    }
    AdapterChoice choice = makeAdapter(AdapterOptions("sim"));
    if (!choice.adapter) {
        std::fprintf(stderr, "rozovuvivod-screenshots: %s\n", choice.error.c_str());
        return 2;
    }
    // The defaults, and no expert code: the operator's own settings stay untouched.
    TForm1 form(makeThreadedSession(std::move(choice.adapter)),
                std::make_unique<TransientSettings>(), std::make_unique<NoExpertCode>());
    int status = 0;
    ShowcasePlan plan;
    plan.capture = [dir](TForm1& f, ShowcaseResult& result) { saveInto(dir, f, result); };
    runShowcase(form, plan, [&status](const ShowcaseResult& result) {
        status = result.report("rozovuvivod-screenshots");
    });
    form.show();
    app.exec();
    return status;
}
