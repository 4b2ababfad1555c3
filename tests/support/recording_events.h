/*
 * Receives the poll events, keeps a copy of each payload in a list for its kind, and adds a short
 * name to one common order list. The payload lists tell what was reported, the order list how the
 * kinds were interleaved. The calibration log is instead gathered into one string with a tick
 * count and an end flag. An event is forwarded after it has been recorded, and the announcement
 * that a request is being sent is forwarded without being recorded.
 */
#pragma once

// A record of what the engine and the link report, in their own words, passed on to a view (if
// one is given) as it comes: a test checks the engine's events and leaves what a control shows of
// them to the window tests.

#include "poll/poll_events.h"

#include <string>
#include <vector>

namespace rozovuv::test {

class RecordingEvents final : public PollEvents {
public:
    RecordingEvents() = default;
    // Only the address is kept, so the view must outlive this object; PollRig ensures that by
    // declaring its view before its events.
    explicit RecordingEvents(PollEvents& view) : view_(&view) {}

    // Recording comes before forwarding here and in the other recorded events, so an event raised
    // while the view handles this one would land after it in the order list.
    void adapterState(const AdapterReport& report) override {
        adapterReports.push_back(report);
        order.push_back("adapter");
        if (view_)
            view_->adapterState(report);
    }
    void idle() override {
        ++idles;
        order.push_back("idle");
        if (view_)
            view_->idle();
    }
    void identified(const Identification& id) override {
        identifications.push_back(id);
        order.push_back("identified");
        if (view_)
            view_->identified(id);
    }
    void valuesRead(const ValuesReading& v) override {
        values.push_back(v);
        order.push_back("values");
        if (view_)
            view_->valuesRead(v);
    }
    void inputsRead(const InputsReading& i) override {
        inputs.push_back(i);
        order.push_back("inputs");
        if (view_)
            view_->inputsRead(i);
    }
    void supplyRead(const SupplyReading& s) override {
        supplies.push_back(s);
        order.push_back("supply");
        if (view_)
            view_->supplyRead(s);
    }
    void errorsRead(const ErrorsReading& e) override {
        errors.push_back(e);
        order.push_back("errors");
        if (view_)
            view_->errorsRead(e);
    }
    void requestServed(Request request) override {
        served.push_back(request);
        order.push_back("served");
        if (view_)
            view_->requestServed(request);
    }
    // Passed on only: a test comparing the order list sees "served" but no entry for the sending.
    void requestSending(Request request, std::optional<int> rangeIndex) override {
        if (view_)
            view_->requestSending(request, rangeIndex);
    }
    // The text is appended at once, since a string_view does not own its characters. Ticks "ab"
    // and then "c" with ended set give logText "abc", logTicks 2 and the order "log", "log end".
    void calibrationLog(std::string_view utf8, bool ended) override {
        logText += utf8;
        ++logTicks;
        // Sticky: a later tick without the end mark does not reset it, only forget() does.
        logEnded = logEnded || ended;
        order.push_back(ended ? "log end" : "log");
        if (view_)
            view_->calibrationLog(utf8, ended);
    }
    void linkStarted(LinkButton button) override {
        starts.push_back(button);
        order.push_back("started");
        if (view_)
            view_->linkStarted(button);
    }
    void linkStopped(LinkStop reason) override {
        stops.push_back(reason);
        order.push_back("stopped");
        if (view_)
            view_->linkStopped(reason);
    }

    // The last adapter report's state, Absent before any.
    AdapterState lastAdapterState() const {
        // The empty check is needed because back() on an empty vector is undefined. After forget()
        // the answer is Absent again, whatever was reported before.
        return adapterReports.empty() ? AdapterState::Absent : adapterReports.back().state;
    }

    // One state per report in order of arrival, repeats included.
    std::vector<AdapterState> adapterStates() const {
        std::vector<AdapterState> out;
        for (const auto& r : adapterReports)
            out.push_back(r.state);
        return out;
    }

    // Forget what was recorded so far.
    void forget() {
        // The view stays attached, so forwarding goes on as before. A newly added record must be
        // cleared here too, or it would carry over into the next phase of a test.
        adapterReports.clear();
        idles = 0;
        identifications.clear();
        values.clear();
        inputs.clear();
        supplies.clear();
        errors.clear();
        served.clear();
        logText.clear();
        logTicks = 0;
        logEnded = false;
        starts.clear();
        stops.clear();
        order.clear();
    }

    std::vector<AdapterReport> adapterReports;
    int idles = 0;
    std::vector<Identification> identifications;
    std::vector<ValuesReading> values;
    std::vector<InputsReading> inputs;
    std::vector<SupplyReading> supplies;
    std::vector<ErrorsReading> errors;
    std::vector<Request> served;
    std::string logText; // every log tick's text, joined
    int logTicks = 0;
    bool logEnded = false;
    std::vector<LinkButton> starts;
    std::vector<LinkStop> stops;
    std::vector<std::string> order; // the events' names in the order they came

private:
    // Null means that events are recorded and go no further.
    PollEvents* view_ = nullptr;
};

} // namespace rozovuv::test
