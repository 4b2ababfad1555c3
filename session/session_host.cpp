/*
 * Runs a Session on a worker thread and carries traffic both ways across the thread boundary.
 * Commands go in as queued calls to an object living on that thread, so they run in order between
 * steps. Events come out through a queue that gathers them as closures and posts them to the front
 * end's context at the end of a step or command. Starting, stopping and taking a snapshot block
 * the caller until the worker has done its part.
 */
#include "session/session_host.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>

namespace rozovuv {

// The batch has no lock: it is filled and flushed on the session's thread alone.
template <typename F> void QueuedEvents::forward(F&& call) {
    batch_.emplace_back(std::forward<F>(call));
}

void QueuedEvents::flush() {
    if (batch_.empty())
        return;
    // The closure owns the batch and a copy of the view pointer, so it touches nothing of this
    // object on the other thread. A step that reported three events costs one queued call that
    // replays all three.
    QMetaObject::invokeMethod(
        context_,
        [view = view_, batch = std::move(batch_)] {
            for (const auto& call : batch)
                call(*view);
        },
        Qt::QueuedConnection);
    batch_.clear();
}

void QueuedEvents::adapterState(const AdapterReport& report) {
    forward([report](PollEvents& v) { v.adapterState(report); });
}
void QueuedEvents::idle() {
    forward([](PollEvents& v) { v.idle(); });
}
void QueuedEvents::identified(const Identification& id) {
    forward([id](PollEvents& v) { v.identified(id); });
}
void QueuedEvents::valuesRead(const ValuesReading& values) {
    forward([values](PollEvents& v) { v.valuesRead(values); });
}
void QueuedEvents::inputsRead(const InputsReading& inputs) {
    forward([inputs](PollEvents& v) { v.inputsRead(inputs); });
}
void QueuedEvents::supplyRead(const SupplyReading& supply) {
    forward([supply](PollEvents& v) { v.supplyRead(supply); });
}
void QueuedEvents::errorsRead(const ErrorsReading& errors) {
    forward([errors](PollEvents& v) { v.errorsRead(errors); });
}
void QueuedEvents::requestServed(Request request) {
    forward([request](PollEvents& v) { v.requestServed(request); });
}
void QueuedEvents::calibrationLog(std::string_view utf8, bool ended) {
    // The text is copied into a string, since a view's characters may be gone by the time the
    // batch is replayed.
    forward([text = std::string(utf8), ended](PollEvents& v) { v.calibrationLog(text, ended); });
}
void QueuedEvents::linkStarted(LinkButton button) {
    forward([button](PollEvents& v) { v.linkStarted(button); });
}
void QueuedEvents::linkStopped(LinkStop reason) {
    forward([reason](PollEvents& v) { v.linkStopped(reason); });
}

namespace {

class ThreadedSession final : public SessionHost {
public:
    ThreadedSession(std::unique_ptr<Adapter> adapter, SessionOptions options)
        : adapter_(std::move(adapter)), options_(std::move(options)) {}
    // A running QThread must not be destroyed, and the queued closures hold `this`, so the thread
    // ends before the members go.
    ~ThreadedSession() override { stop(); }

    void start(PollEvents& view, QObject* context) override {
        if (thread_)
            return;
        events_ = std::make_unique<QueuedEvents>(view, context);
        thread_ = std::make_unique<QThread>();
        thread_->setObjectName(QStringLiteral("session"));
        // Everything of the session lives on its thread, Timer1 included; `home_` is the object
        // the queued calls are addressed to there.
        home_ = std::make_unique<QObject>();
        home_->moveToThread(thread_.get());
        thread_->start();
        // Set before the session is built from these options; it replaces a callback the caller
        // put there.
        options_.stepEnded = [events = events_.get()] { events->flush(); };
        QMetaObject::invokeMethod(
            home_.get(),
            [this] {
                session_ = std::make_unique<Session>(std::move(adapter_), *events_, options_);
                session_->start();
                events_->flush();
            },
            Qt::BlockingQueuedConnection);
    }

    void post(std::function<void(Session&)> call) override {
        if (!thread_ || stopped_)
            return;
        QMetaObject::invokeMethod(
            home_.get(),
            [this, call = std::move(call)] {
                if (session_ && !session_->closed())
                    call(*session_);
                // Sends what the command reported now, not at the end of the next tick.
                events_->flush();
            },
            Qt::QueuedConnection);
    }

    void postLinkClick(std::function<void(Session&)> call) override {
        if (!thread_ || stopped_ || !session_)
            return;
        // Read on the session's thread between the pieces of a read; the step ends there and the
        // click below is the next thing the thread does.
        session_->abandonStep();
        post([call = std::move(call)](Session& s) {
            s.clickApplied();
            call(s);
        });
    }

    void stop() override {
        if (!thread_ || stopped_)
            return;
        stopped_ = true;
        // The flag is read between exchanges: a step blocked in a read ends when that read does.
        if (Session* s = session_.get())
            s->abandonSteps();
        // Closed and destroyed on its own thread, as its timers require. The call blocks, so
        // stop() must not be called from the session's thread: it would wait for itself.
        QMetaObject::invokeMethod(
            home_.get(),
            [this] {
                if (session_)
                    session_->close();
                session_.reset();
                events_->flush();
            },
            Qt::BlockingQueuedConnection);
        thread_->quit();
        thread_->wait();
        home_.reset();
    }

    std::optional<SessionSnapshot> snapshot() override {
        std::optional<SessionSnapshot> s;
        if (!thread_ || stopped_)
            return s;
        // Blocking is what makes the reference to the local `s` valid. Calls posted earlier run
        // first, so the snapshot includes their effect.
        QMetaObject::invokeMethod(
            home_.get(),
            [this, &s] {
                if (session_)
                    s = session_->snapshot();
            },
            Qt::BlockingQueuedConnection);
        return s;
    }

private:
    std::unique_ptr<Adapter> adapter_;
    SessionOptions options_;
    std::unique_ptr<QueuedEvents> events_;
    std::unique_ptr<QThread> thread_;
    std::unique_ptr<QObject> home_;
    std::unique_ptr<Session> session_; // made, used and destroyed on the session's thread
    // Not atomic: the queued closures never read it, only the host's methods do, so those belong
    // to one calling thread.
    bool stopped_ = false;
};

} // namespace

std::unique_ptr<SessionHost> makeThreadedSession(std::unique_ptr<Adapter> adapter,
                                                 SessionOptions options) {
    return std::make_unique<ThreadedSession>(std::move(adapter), std::move(options));
}

} // namespace rozovuv
