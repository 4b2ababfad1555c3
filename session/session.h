#pragma once

// The session: the composition root. It builds the adapter link, the poll control and the poll
// engine on one adapter, owns Timer1, and takes the operator's commands. No widgets: the window
// hosts it on a worker thread of its own, the command-line tool runs it directly.

#include "link/adapter.h"
#include "link/sensor_link.h"
#include "poll/poll_control.h"
#include "poll/poll_engine.h"
#include "poll/poll_events.h"
#include "poll/timer.h"

#include <QTimer>
#include <functional>
#include <memory>
#include <string>

namespace rozovuv {

struct SessionOptions {
    PollIntervals intervals;
    // Gets the reason the adapter cannot be found or opened, once when it first occurs and again
    // only when it changes. Empty: the reasons go nowhere.
    std::function<void(const AdapterProblem&)> onProblem;
    // A Timer1 of the caller's (tests, benchmarks) instead of the session's own; not owned.
    Timer* timer = nullptr;
    // Called at the end of every tick, once its step has reported all it had to report.
    std::function<void()> stepEnded;
    // Told every event before the front end is, on the session's thread as it happens (a record
    // of the requests); not owned.
    PollEvents* observer = nullptr;
};

// Timer1 on a QTimer of the precise kind. Enabling a running timer leaves it running and setting
// the interval it already has does not restart it, so the engine's "off, step, on" pattern
// restarts the count only at the end of a step. A restart's tick at once comes from a second,
// single-shot timer, so the interval itself is never touched for it.
class SessionTimer final : public Timer {
public:
    explicit SessionTimer(std::function<void()> onTick);
    void setInterval(int milliseconds) override;
    void setEnabled(bool enabled) override;
    void restart() override;
    QTimer& qtimer() { return timer_; }
    const QTimer& qtimer() const { return timer_; }
    QTimer& restartTimer() { return now_; }

private:
    QTimer timer_;
    QTimer now_;
};

// The poll control and Timer1 as they stood between two steps, for a front end on another thread.
struct SessionSnapshot {
    PollFields poll;
    bool powerOnMode = false;
    bool adapterOpen = false;
    bool timerActive = false;
    int timerInterval = 0;
    long ticks = 0; // ticks of Timer1 so far
};

class Session {
public:
    // Lives on the thread it is made on: Timer1 ticks there.
    Session(std::unique_ptr<Adapter> adapter, PollEvents& events, SessionOptions options = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Timer1 starts; its first tick comes one start interval later.
    void start();
    // One tick of Timer1: the adapter check, then the log capture or one step.
    void tick() {
        if (closed_)
            return;
        ++ticks_;
        engine_.Timer1Timer();
        if (stepEnded_)
            stepEnded_();
    }
    SessionSnapshot snapshot() const;
    // As the program ends: Timer1 off, so no tick reopens anything, then the adapter released
    // (supply off, buffers purged, closed). Safe to call twice.
    void close();
    bool closed() const { return closed_; }

    // The operator's commands (see PollControl). A link button's click that starts or stops a
    // link restarts Timer1: the idle step comes at once, so the sensor gets exactly the idle
    // interval to power up before "A0", not that plus what was left of the tick under way.
    void toggleConnect() { clicked(&PollControl::toggleConnect); }
    void togglePower() { clicked(&PollControl::togglePower); }
    bool connect() { return control_.connect(); }
    void request(Request request) { control_.request(request); }
    void chooseOutputRange(int index) { control_.chooseOutputRange(index); }

    // Any thread: the step under way ends at its current read, and no step runs again.
    void abandonSteps() { engine_.abandonSteps(); }
    // Any thread: the step under way ends at its current read, for a link button's click that
    // follows; the click calls clickApplied() on the session's thread once it has been applied.
    void abandonStep() { engine_.abandonStep(); }
    void clickApplied() { engine_.stepAbandoned(); }

    const PollControl& control() const { return control_; }
    PollControl& control() { return control_; }
    SensorLink& link() { return link_; }
    PollEngine& engine() { return engine_; }
    Adapter& adapter() { return *adapter_; }
    QTimer& timer1() { return timer_.qtimer(); }
    // The single shot of a restart's tick at once; a test that ticks by hand cuts it off too.
    QTimer& timer1Restart() { return timer_.restartTimer(); }

private:
    void clicked(void (PollControl::*toggle)());

    // Sits between the link and the front end's events: notes the adapter's problems.
    class LinkTap final : public LinkEvents {
    public:
        LinkTap(PollEvents& events, std::function<void(const AdapterProblem&)> onProblem)
            : events_(events), onProblem_(std::move(onProblem)) {}
        void adapterState(const AdapterReport& report) override;

    private:
        PollEvents& events_;
        std::function<void(const AdapterProblem&)> onProblem_;
        AdapterProblem lastProblem_;
    };

    // Every event to the observer first, then to the front end.
    class Fanout final : public PollEvents {
    public:
        Fanout(PollEvents* observer, PollEvents& events) : observer_(observer), events_(events) {}
        void adapterState(const AdapterReport& r) override { both(&PollEvents::adapterState, r); }
        void idle() override { both(&PollEvents::idle); }
        void identified(const Identification& id) override { both(&PollEvents::identified, id); }
        void valuesRead(const ValuesReading& v) override { both(&PollEvents::valuesRead, v); }
        void inputsRead(const InputsReading& r) override { both(&PollEvents::inputsRead, r); }
        void supplyRead(const SupplyReading& r) override { both(&PollEvents::supplyRead, r); }
        void errorsRead(const ErrorsReading& r) override { both(&PollEvents::errorsRead, r); }
        void requestServed(Request r) override { both(&PollEvents::requestServed, r); }
        void requestSending(Request r, std::optional<int> range) override {
            both(&PollEvents::requestSending, r, range);
        }
        void calibrationLog(std::string_view text, bool ended) override {
            both(&PollEvents::calibrationLog, text, ended);
        }
        void linkStarted(LinkButton b) override { both(&PollEvents::linkStarted, b); }
        void linkStopped(LinkStop r) override { both(&PollEvents::linkStopped, r); }

    private:
        template <typename M, typename... A> void both(M method, const A&... args) {
            if (observer_)
                (observer_->*method)(args...);
            (events_.*method)(args...);
        }
        PollEvents* observer_;
        PollEvents& events_;
    };

    std::unique_ptr<Adapter> adapter_;
    Fanout fanout_;
    LinkTap tap_;
    SensorLink link_;
    PollControl control_;
    SessionTimer timer_;
    Timer& engineTimer_;
    PollEngine engine_;
    std::function<void()> stepEnded_;
    long ticks_ = 0;
    bool closed_ = false;
};

} // namespace rozovuv
