#pragma once

// The session on the test's own thread, reporting straight to the view, so a test steps the
// real core tick by tick without a second thread to wait for.

#include "session/session_host.h"

#include <memory>
#include <optional>

namespace rozovuv {

// A session on the caller's thread, reporting straight to the view; with `autoTick` false no
// timer runs and the test ticks it through session().
class InlineSession final : public SessionHost {
public:
    InlineSession(std::unique_ptr<Adapter> adapter, bool autoTick, SessionOptions options = {});
    void start(PollEvents& view, QObject* context) override;
    void post(std::function<void(Session&)> call) override;
    // Nothing runs a step while the caller's thread is here: the click is applied at once.
    void postLinkClick(std::function<void(Session&)> call) override { post(std::move(call)); }
    void stop() override;
    std::optional<SessionSnapshot> snapshot() override;

    // Null before start().
    Session* session() { return session_.get(); }

private:
    std::unique_ptr<Adapter> adapter_;
    bool autoTick_;
    SessionOptions options_;
    std::unique_ptr<Session> session_;
};

inline InlineSession::InlineSession(std::unique_ptr<Adapter> adapter, bool autoTick,
                                    SessionOptions options)
    : adapter_(std::move(adapter)), autoTick_(autoTick), options_(std::move(options)) {}

inline void InlineSession::start(PollEvents& view, QObject*) {
    if (session_)
        return;
    session_ = std::make_unique<Session>(std::move(adapter_), view, options_);
    if (autoTick_)
        session_->start();
}

inline void InlineSession::post(std::function<void(Session&)> call) {
    if (session_ && !session_->closed())
        call(*session_);
}

inline std::optional<SessionSnapshot> InlineSession::snapshot() {
    if (!session_)
        return std::nullopt;
    return session_->snapshot();
}

inline void InlineSession::stop() {
    if (session_)
        session_->close();
}

} // namespace rozovuv
