/*
 * Sets up recording of service events from the command line and the settings file, and passes on
 * the store's problems. The constructor either creates the store and the recorder together or
 * leaves both null, so the other methods test the pointers first. A problem goes to stderr, is
 * remembered under the mutex and is then forwarded. At the close the recorder stops before the
 * store gets its last flush.
 */
#include "app/window_history.h"

#include <QCoreApplication>
#include <QSettings>
#include <cstdio>

namespace rozovuv {

namespace {

// What the operator reads on the terminal; said once, as the problem starts.
QString problemText(const HistoryProblem& p) {
    // The path is filled in here and the rest is appended, so a percent sign in the path is never
    // taken for a placeholder of a later arg().
    const QString where = QStringLiteral("the history %1").arg(QString::fromStdString(p.path));
    const QString detail = QString::fromStdString(p.detail);
    const QString waits = QStringLiteral("; its events wait in memory until it can be written");
    switch (p.kind) {
    case HistoryProblem::Kind::CannotOpen:
        return where + QStringLiteral(" cannot be opened (%1)").arg(detail) + waits;
    case HistoryProblem::Kind::ReadOnly:
        return where + QStringLiteral(" is read-only") + waits;
    case HistoryProblem::Kind::Full:
        return where + QStringLiteral(" is full (%1)").arg(detail) + waits;
    case HistoryProblem::Kind::Locked:
        return where + QStringLiteral(" is held by another program (%1)").arg(detail) + waits;
    case HistoryProblem::Kind::Damaged:
        // Both arguments go into one arg() call: it replaces in a single pass, so a "%2" inside
        // the detail stays as it is.
        return where + QStringLiteral(" was damaged (%1); it was kept as %2 and a new one begun")
                           .arg(detail, QString::fromStdString(p.setAside));
    case HistoryProblem::Kind::Newer:
        return where + QStringLiteral(" was made by a later version of the program (%1); "
                                      "nothing is written into it")
                           .arg(detail);
    }
    // Reached only by a kind without a case above.
    return where;
}

// At the close: one busy time-out for what is still queued.
constexpr auto kLastWrite = std::chrono::milliseconds(3000);

} // namespace

WindowHistory::WindowHistory(const HistoryChoice& choice, const QString& settingsPath)
    : settingsPath_(settingsPath) {
    QSettings settings(settingsPath, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("History"));
    const bool record = settings.value(QStringLiteral("Record"), 1).toInt() != 0;
    const bool recordUser = settings.value(QStringLiteral("RecordUser"), 1).toInt() != 0;
    const QString file = choice.file.value_or(settings.value(QStringLiteral("File")).toString());
    // A file named on the command line outweighs Record=0, but not --no-history.
    if (choice.off || (!record && !choice.file))
        return;
    const std::string path = file.isEmpty() ? defaultHistoryPath() : file.toStdString();
    // The callback uses mutex_, last_ and forward_. They are declared before store_, so they exist
    // before it and outlive it.
    store_ = std::make_unique<HistoryStore>(path, [this](const HistoryProblem& p) { problem(p); });
    HistoryOrigin origin;
    origin.frontEnd = "window";
    origin.version = QCoreApplication::applicationVersion().toStdString();
    if (recordUser && !choice.noUser) {
        origin.user = historyUser();
        origin.host = historyHost();
    }
    recorder_ = std::make_unique<HistoryRecorder>(*store_, std::move(origin));
}

void WindowHistory::noteAdapter(const Adapter& adapter, const std::string& port) {
    if (!recorder_)
        return;
    const std::vector<AdapterDevice> devices = adapter.devices();
    for (const AdapterDevice& d : devices)
        if (port.empty() || d.path == port) {
            recorder_->setAdapterSerial(d.serialNumber);
            return;
        }
}

void WindowHistory::problem(const HistoryProblem& p) {
    std::fprintf(stderr, "rozovuvivod: %s\n", qPrintable(problemText(p)));
    const std::lock_guard lock(mutex_);
    // Kept even without a receiver, so that forwardProblemsTo() can deliver it later.
    last_ = p;
    if (forward_)
        forward_(p);
}

// The receiver is called with mutex_ held, here and in problem(), so it must not call back into
// this method.
void WindowHistory::forwardProblemsTo(std::function<void(const HistoryProblem&)> forward) {
    const std::lock_guard lock(mutex_);
    forward_ = std::move(forward);
    if (forward_ && last_)
        forward_(*last_);
}

void WindowHistory::flush() {
    // Bounded: a history that cannot be written leaves its events queued, and the report is
    // made from what the file holds.
    if (store_)
        store_->flush(std::chrono::milliseconds(500));
}

QString WindowHistory::technician() const {
    QSettings settings(settingsPath_, QSettings::IniFormat);
    return settings.value(QStringLiteral("Report/Technician")).toString();
}

void WindowHistory::rememberTechnician(const QString& name) {
    QSettings settings(settingsPath_, QSettings::IniFormat);
    // Writes only a changed name. A missing key reads as empty, so an empty name then adds no key.
    if (settings.value(QStringLiteral("Report/Technician")).toString() != name)
        settings.setValue(QStringLiteral("Report/Technician"), name);
}

WindowHistory::~WindowHistory() {
    // Close first: whatever the recorder has handed over by then is covered by the flush.
    if (recorder_)
        recorder_->close();
    if (store_)
        store_->flush(kLastWrite);
}

} // namespace rozovuv
