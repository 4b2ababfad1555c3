// Program entry: one window on one adapter. The command line only picks the adapter backend; the
// hidden showcase option serves the demo without a display.

#include "app/backend_help.h"
#include "app/error_dialog.h"
#include "app/expert_code.h"
#include "app/settings.h"
#include "app/starter_console.h"
#include "app/window_history.h"
#include "session/adapter_factory.h"
#include "session/diagnostics.h"
#include "session/session_host.h"
#include "session/termination.h"
#include "window/Unit1.h"
#include "window/form_defaults.h"
#include "window/language_table.h"
#include "window/problem_texts.h"
#include "window/readout_tools.h"
#include "window/showcase.h"
#include "window/window_style.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

using namespace rozovuv;

namespace {

constexpr auto kProductName = "Rozovuv Ivod";
constexpr auto kVersion = ROZOVUV_VERSION;

// The application's exception dialog. A throw of something that is no exception shows an empty
// message, as there is nothing to say about it.
void ShowException(const QString& message) {
    exceptionDialog(QString::fromLatin1(kProductName), message)->exec();
}

QString describe(std::exception_ptr thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return {};
    }
}

// An exception escaping an event handler is shown, and the program goes on: one failed handler
// does not end a link the operator is using. Qt itself cannot carry exceptions through its event
// loop.
class Application final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            ShowException(describe(std::current_exception()));
        }
        return false;
    }
};

// A saved position on a monitor that is no longer there, or one that leaves the title bar off
// the screen, would open the window out of reach.
// Where the window system does not let a window place itself or learn its place (Wayland), the
// stored position is neither moved nor overwritten: it stays for the next run on X11.
class OnScreenSettings final : public SettingsStore {
    static constexpr int kTitleBar = 32;
    static constexpr int kFrameBorder = 4;

public:
    OnScreenSettings(std::unique_ptr<SettingsStore> inner, bool placesWindows)
        : inner_(std::move(inner)), placesWindows_(placesWindows) {}

    FormSettings load() override {
        FormSettings s = inner_->load();
        if (!placesWindows_)
            return s;
        QList<QRect> screens;
        for (const QScreen* screen : QGuiApplication::screens())
            screens << screen->availableGeometry();
        // The window manager's frame is known only once the window is shown: a usual one.
        const QSize frame(kClientWidth + 2 * kFrameBorder,
                          kClientHeight + kTitleBar + kFrameBorder);
        const QPoint placed = placeOnScreen(QPoint(s.Left, s.Top), frame, screens);
        s.Left = placed.x();
        s.Top = placed.y();
        return keepTrendOnScreen(s, QMargins(kFrameBorder, kTitleBar, kFrameBorder, kFrameBorder),
                                 screens);
    }
    std::optional<SaveFailure> save(const FormSettings& settings) override {
        return inner_->save(settings);
    }

private:
    std::unique_ptr<SettingsStore> inner_;
    bool placesWindows_;
};

bool platformPlacesWindows() {
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

struct Options {
    AdapterOptions adapter;
    QString logFile;
    HistoryChoice history;
    // The demo's picture of the user page.
    QString screenshot;
    bool showcasing() const { return !screenshot.isEmpty(); }
};

void nameTheApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("rozovuvivod"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kVersion));
}

// A wrong command line: the reason and where to look, exit status 2.
[[noreturn]] void refuseCommandLine(const QString& reason) {
    tellStarter(
        QStringLiteral("rozovuvivod: %1\nTry 'rozovuvivod --help' for the options.\n").arg(reason),
        true);
    std::exit(2);
}

// Read and checked before the window system is reached, so --help, --version and a wrong
// command line are answered without a display. Ends the program on those.
Options parseCommandLine(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    nameTheApplication();
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Service tool for the Veze position transducer."));
    const QCommandLineOption help = parser.addHelpOption();
    // -v as Qt's programs spell it, -V as the tool's other programs do.
    const QCommandLineOption version(
        {QStringLiteral("v"), QStringLiteral("V"), QStringLiteral("version")},
        QStringLiteral("Displays version information."));
    parser.addOption(version);
    const QCommandLineOption adapter(QStringLiteral("adapter"), adapterOptionHelp(),
                                     QStringLiteral("backend"), QStringLiteral("serial"));
    const QCommandLineOption port(QStringLiteral("port"), portOptionHelp(), QStringLiteral("path"));
    QCommandLineOption screenshot(QStringLiteral("demo-screenshot"),
                                  QStringLiteral("Connect, let the readings run, save the user "
                                                 "page to this PNG file and quit."),
                                  QStringLiteral("file"));
    screenshot.setFlags(QCommandLineOption::HiddenFromHelp);
    const QCommandLineOption logFile(
        QStringLiteral("log-file"),
        QStringLiteral("Write a diagnostics log to this file: every exchange with the sensor, "
                       "every opening and closing of the adapter, with time stamps."),
        QStringLiteral("path"));
    const QCommandLineOption history(
        QStringLiteral("history"),
        QStringLiteral("Keep the service history in this file instead of the OS user's own."),
        QStringLiteral("file"));
    const QCommandLineOption noHistory(QStringLiteral("no-history"),
                                       QStringLiteral("Record nothing in the service history."));
    const QCommandLineOption noUser(
        QStringLiteral("no-user"),
        QStringLiteral("Record no OS user and host name in the service history."));
    parser.addOptions({adapter, port, logFile, history, noHistory, noUser, screenshot});
    if (!parser.parse(QCoreApplication::arguments()))
        refuseCommandLine(parser.errorText());
    if (parser.isSet(help)) {
        tellStarter(parser.helpText(), false);
        std::exit(0);
    }
    if (parser.isSet(QStringLiteral("help-all")))
        parser.process(app); // prints Qt's own options too, and ends the program
    if (parser.isSet(version)) {
        tellStarter(QStringLiteral("rozovuvivod %1\n").arg(QString::fromLatin1(kVersion)), false);
        std::exit(0);
    }
    if (const QStringList stray = parser.positionalArguments(); !stray.isEmpty())
        refuseCommandLine(QStringLiteral("unexpected argument \"%1\"").arg(stray.first()));

    Options o;
    o.adapter.backend = parser.value(adapter).toStdString();
    o.adapter.port = parser.value(port).toStdString();
    o.logFile = parser.value(logFile);
    if (parser.isSet(history))
        o.history.file = parser.value(history);
    o.history.off = parser.isSet(noHistory);
    o.history.noUser = parser.isSet(noUser);
    o.screenshot = parser.value(screenshot);
    if (const std::string error = adapterOptionsError(o.adapter); !error.empty())
        refuseCommandLine(QString::fromStdString(error));
    return o;
}

int showWindowUntilClosed(Application& app, const Options& options) {
    AdapterChoice choice = makeAdapter(options.adapter);
    if (!choice.adapter) {
        std::fprintf(stderr, "rozovuvivod: %s\n", choice.error.c_str());
        return 2;
    }
    if (!options.logFile.isEmpty()) {
        QString error;
        if (!logToFile(options.logFile, error)) {
            std::fprintf(stderr, "rozovuvivod: cannot write the log file %s\n", qPrintable(error));
            return 2;
        }
    }
    SessionOptions sessionOptions;
    // The window's texts stay as they are; why the port cannot be opened goes to the terminal.
    sessionOptions.onProblem = [](const AdapterProblem& problem) {
        std::fprintf(stderr, "rozovuvivod: %s\n",
                     adapterProblemText(problem, kLanguageEnglish).c_str());
    };

    // The pictures leave no history. Made before the window, gone after it: the session
    // reports to it until it has stopped.
    const auto history =
        options.showcasing()
            ? std::unique_ptr<WindowHistory>()
            : std::make_unique<WindowHistory>(options.history, defaultSettingsPath());
    if (history) {
        history->noteAdapter(*choice.adapter, options.adapter.port);
        sessionOptions.observer = history->recorder();
    }

    // Pictures are taken with the defaults, and the operator's own settings stay untouched.
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<ExpertCodeCheck> expertCode;
    if (options.showcasing()) {
        settings = std::make_unique<TransientSettings>();
        expertCode = std::make_unique<NoExpertCode>();
    } else {
        settings = std::make_unique<OnScreenSettings>(
            std::make_unique<IniSettingsStore>(defaultSettingsPath()), platformPlacesWindows());
        expertCode = std::make_unique<ProvisionedExpertCode>();
    }

    TForm1 Form1(makeThreadedSession(std::move(choice.adapter), std::move(sessionOptions)),
                 std::move(settings), std::move(expertCode));
    Form1.setPositionKnown(platformPlacesWindows());
    if (history) {
        Form1.tools().setHistoryFile(history->path());
        Form1.tools().setReportHooks(
            {[h = history.get()] { return h->technician(); },
             [h = history.get()](const QString& name) { h->rememberTechnician(name); },
             [h = history.get()] { h->flush(); }});
        // From the store's writer thread to the window's, where the tooltip says it.
        history->forwardProblemsTo([form = QPointer<TForm1>(&Form1)](const HistoryProblem& p) {
            QMetaObject::invokeMethod(
                qApp,
                [form, p] {
                    if (form)
                        form->tools().setHistoryProblem(p);
                },
                Qt::QueuedConnection);
        });
    }
    int status = 0;
    // A signal ends the program as the operator's close does: supply off, adapter released,
    // settings saved. Nobody may be there to answer a dialog (systemctl stop, a shutdown), so a
    // failed save goes to standard error and the exit status. A signal that comes once the close
    // has switched the supply off (a second one, or one during the operator's close and its
    // dialog) ends the program at once.
    bool closedBySignal = false;
    QString unsaved;
    onTerminationSignals([form = QPointer<TForm1>(&Form1), &closedBySignal, &unsaved](int signal) {
        if (form && !form->closedDown()) {
            closedBySignal = true;
            form->close();
            return;
        }
        if (!unsaved.isEmpty())
            std::fprintf(stderr, "rozovuvivod: %s\n", qPrintable(unsaved));
        std::fprintf(stderr, "rozovuvivod: ended by signal %d during the close\n", signal);
        std::fflush(nullptr);
        std::_Exit(128 + signal);
    });
    QObject::connect(&Form1, &TForm1::settingsSaveFailed, &Form1,
                     [&Form1, &closedBySignal, &unsaved, &status](const SaveFailure& failure) {
                         // The dialog's text, in the window's language as its reason is.
                         unsaved = settingsNotSavedText(failure, Form1.languageIndex());
                         if (!closedBySignal)
                             return ShowException(unsaved);
                         std::fprintf(stderr, "rozovuvivod: %s\n", qPrintable(unsaved));
                         status = 1;
                     });
    QObject::connect(&Form1, &TForm1::expertCodeUnavailable, &Form1, [](const QString& reason) {
        std::fprintf(stderr, "rozovuvivod: %s\n", qPrintable(reason));
    });

    if (options.showcasing()) {
        ShowcasePlan plan;
        plan.capture = [file = options.screenshot](TForm1& form, ShowcaseResult& result) {
            result.took(file, savePage(form, QStringLiteral("user-mode"), file));
        };
        runShowcase(Form1, plan, [&status](const ShowcaseResult& result) {
            if (result.report("rozovuvivod") != 0)
                status = 1;
        });
    }
    Form1.show();
    app.exec();
    return status;
}

} // namespace

int main(int argc, char* argv[]) {
    // Started as `rozovuvivod 2>&1 | head` or by a launcher that has gone: a line to standard
    // error (Qt's own start-up warnings among them) must not end the program with the sensor
    // powered and the settings unsaved. Only the line is lost.
    nullForClosedStandardStreams();
    keepRunningOnClosedPipe();
    const Options options = parseCommandLine(argc, argv);
    Application app(argc, argv);
    nameTheApplication();
    // Wayland desktops match the window to its menu entry (and icon) by this id.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.ivodar.rozovuvivod"));
    // No application display name: X11 and Wayland would append it to the window's caption,
    // which has to read exactly as the form gives it.
    // The same look on every desktop, and in the screenshots.
    QApplication::setStyle(new WindowStyle);
    try {
        return showWindowUntilClosed(app, options);
    } catch (...) {
        ShowException(describe(std::current_exception()));
    }
    return 0;
}
