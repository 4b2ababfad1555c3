#pragma once

// A session on a scripted sensor, its events recorded on the way to a recording window, stepped
// tick by tick.

#include "recording_events.h"
#include "scripted_adapter.h"
#include "session_rig.h"

#include <QByteArray>
#include <QList>
#include <string>
#include <vector>

namespace rozovuv::test {

// A sensor that answers every command with a reply of exactly the awaited length. "A4" is read
// for up to 12 bytes and this sensor sends fewer, as a real one does.
inline void answerEverything(ScriptedAdapter& adapter) {
    adapter.replies = {
        {"A0", "VEZE1\r\n"},
        {"A1", "R2.05\r\n"},
        {"A2", "4A0500-123456\r\n"},
        {"A4", "12345678>\r"},
        {"z", "001234 002345 003456 012\r"},
        {"G11", "0000016\r"},
        {"G12", "0000637\r"},
        {"i", "0\r\n"},
        {"r1", "\r>"},
        {"r2", "\r>"},
        {"s11100", "\r>"},
        {"k", std::string(38, '.') + "\r>"},
        {"s11101", "\r>"},
        {"s11102", "\r>"},
        {"s11104", "\r>"},
    };
    for (char digit = '1'; digit <= '7'; ++digit)
        adapter.replies[std::string{'b', digit}] = std::string(13, '.') + "\r>";
}

inline const std::string kFullIdentLine = "VEZE1  -  R2.05  -  4A0500-123456  -  SN:  12345678";

struct PollRig {
    RecordingControls controls;
    RecordingTimer timer;
    FormView view{controls};
    RecordingEvents events{view};
    std::unique_ptr<ScriptedAdapter> owned = std::make_unique<ScriptedAdapter>();
    ScriptedAdapter& adapter = *owned;
    Session session{std::move(owned), events, withTimer(timer)};
    SensorLink& link = session.link();
    PollEngine& engine = session.engine();
    PollControl& control = session.control();
    PollFields& state = PollControlTestAccess::fields(control);

    PollRig() { answerEverything(adapter); }

    void tick() { engine.Timer1Timer(); }

    // Connect as the operator's button does: supply on, link active, back to idle.
    void connect() {
        link.PowerOn();
        state.LinkActive = 1;
        state.PollState = StateIdle;
    }

    // Adapter opened by a first tick, connected, idle tick done: the next tick identifies.
    void runToIdentify() {
        tick();
        connect();
        tick();
    }

    // Identified and polling: the next tick reads "z".
    void runToPolling() {
        runToIdentify();
        tick();
        forget();
    }

    void setPowerMode(bool on) { link.PowerOnMode = on; }

    // Forget what was recorded so far; the world (replies, control states) stays.
    void forget() {
        adapter.written.clear();
        adapter.waitedMs.clear();
        adapter.log.clear();
        controls.calls.clear();
        events.forget();
        timer.intervals.clear();
        timer.enables.clear();
    }

    // The commands written since the last call, comma-separated.
    QByteArray takeWritten() {
        QByteArray out;
        for (const auto& c : adapter.takeWritten())
            out += (out.isEmpty() ? "" : ",") + QByteArray::fromStdString(c);
        return out;
    }

    QByteArray text(Control c) { return QByteArray::fromStdString(controls.text(c)); }
    Colour colour(Control c) { return controls.at(c).colour; }

    QList<int> intervals() const {
        return QList<int>(timer.intervals.begin(), timer.intervals.end());
    }
    QList<bool> enables() const { return QList<bool>(timer.enables.begin(), timer.enables.end()); }
    QList<quint32> waited() const {
        return QList<quint32>(adapter.waitedMs.begin(), adapter.waitedMs.end());
    }
};

inline std::string bytes(const QByteArray& b) {
    return b.toStdString();
}

} // namespace rozovuv::test
