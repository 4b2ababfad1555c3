#include "session/session.h"

namespace rozovuv {

SessionTimer::SessionTimer(std::function<void()> onTick) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kStartIntervalMs);
    now_.setSingleShot(true);
    now_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, onTick);
    // A log capture leaves the timer alone, so after the tick at once it runs on from here.
    QObject::connect(&now_, &QTimer::timeout, [this, onTick] {
        onTick();
        setEnabled(true);
    });
}

void SessionTimer::setInterval(int milliseconds) {
    if (milliseconds != timer_.interval())
        timer_.setInterval(milliseconds);
}

void SessionTimer::setEnabled(bool enabled) {
    if (!enabled) {
        timer_.stop();
        now_.stop();
    } else if (!timer_.isActive()) {
        timer_.start();
    }
}

void SessionTimer::restart() {
    timer_.stop();
    now_.start();
}

void Session::LinkTap::adapterState(const AdapterReport& report) {
    if (report.state == AdapterState::Opened) {
        lastProblem_ = {};
    } else if (!report.problem.empty() && report.problem != lastProblem_) {
        lastProblem_ = report.problem;
        if (onProblem_)
            onProblem_(report.problem);
    }
    events_.adapterState(report);
}

Session::Session(std::unique_ptr<Adapter> adapter, PollEvents& events, SessionOptions options)
    : adapter_(std::move(adapter)), fanout_(options.observer, events),
      tap_(fanout_, std::move(options.onProblem)), link_(*adapter_, tap_), control_(link_, fanout_),
      timer_([this] { tick(); }),
      engineTimer_(options.timer ? *options.timer : static_cast<Timer&>(timer_)),
      engine_(link_, control_, fanout_, engineTimer_, options.intervals),
      stepEnded_(std::move(options.stepEnded)) {
    timer_.qtimer().setInterval(options.intervals.start);
}

Session::~Session() {
    // Destroyed without being closed (a test, a failed start): the sensor's supply still goes off.
    close();
}

SessionSnapshot Session::snapshot() const {
    SessionSnapshot s;
    s.poll = {control_.PollState(), control_.PendingRequest(), control_.LinkActive(),
              control_.CalibrationLog(), control_.OutputRangeIndex()};
    s.powerOnMode = control_.PowerOnMode();
    s.adapterOpen = link_.adapterOpen();
    s.timerActive = timer_.qtimer().isActive();
    s.timerInterval = timer_.qtimer().interval();
    s.ticks = ticks_;
    return s;
}

void Session::clicked(void (PollControl::*toggle)()) {
    const int linkBefore = control_.LinkActive();
    (control_.*toggle)();
    // A click with the adapter closed changes nothing, and one kept for the first tick is served
    // in it.
    if (control_.LinkActive() != linkBefore && !closed_)
        engineTimer_.restart();
}

void Session::start() {
    if (!closed_)
        engineTimer_.setEnabled(true);
}

void Session::close() {
    if (closed_)
        return;
    closed_ = true;
    engineTimer_.setEnabled(false);
    abandonSteps();
    link_.Release();
}

} // namespace rozovuv
