#pragma once

// Where a front end's session runs. The window's runs on a worker thread of its own, so no
// blocking exchange ever holds up the window's event loop; the operator's commands reach it as
// queued calls, applied between two steps, and what it reports comes back to the window's thread
// in the order it happened. Tests run it inline and step it by hand.

#include "session/session.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThread;

namespace rozovuv {

class SessionHost {
public:
    virtual ~SessionHost() = default;
    // Builds the session, reporting to `view` on the thread of `context`, and starts Timer1.
    virtual void start(PollEvents& view, QObject* context) = 0;
    // Runs `call` on the session's thread, between two steps. Dropped once stopped.
    virtual void post(std::function<void(Session&)> call) = 0;
    // A link button: as post(), but the step under way ends at its current read first (an
    // abandoned step resets nothing), so the click takes effect at once. Clicks are applied one
    // by one in the order they came.
    virtual void postLinkClick(std::function<void(Session&)> call) = 0;
    // The step under way ends at its current read at the latest; then the session closes (supply
    // off, adapter released). Returns when that is done.
    virtual void stop() = 0;
    // The poll control between two steps; waits for the step under way. Empty before start and
    // after stop.
    virtual std::optional<SessionSnapshot> snapshot() = 0;
};

// A session on a thread of its own.
std::unique_ptr<SessionHost> makeThreadedSession(std::unique_ptr<Adapter> adapter,
                                                 SessionOptions options = {});

// Hands the events to `view` on the thread of `context`, one batch per step: each event is kept
// with copies of its arguments until flush(), which sends the batch over as one queued call. The
// order is kept and nothing is shared between the threads; the window's thread wakes once a step,
// not once an event.
class QueuedEvents final : public PollEvents {
public:
    QueuedEvents(PollEvents& view, QObject* context) : view_(&view), context_(context) {}

    // Sends what the step reported, if anything.
    void flush();

    void adapterState(const AdapterReport& report) override;
    void idle() override;
    void identified(const Identification& id) override;
    void valuesRead(const ValuesReading& values) override;
    void inputsRead(const InputsReading& inputs) override;
    void supplyRead(const SupplyReading& supply) override;
    void errorsRead(const ErrorsReading& errors) override;
    void requestServed(Request request) override;
    void calibrationLog(std::string_view utf8, bool ended) override;
    void linkStarted(LinkButton button) override;
    void linkStopped(LinkStop reason) override;

private:
    template <typename F> void forward(F&& call);

    PollEvents* view_;
    QObject* context_;
    std::vector<std::function<void(PollEvents&)>> batch_;
};

} // namespace rozovuv
