#pragma once

// Turns what a session reports into history events: each identification, and each request as its
// command goes out, settled once its outcome is known. Polling leaves nothing. Runs on the
// session's thread as its observer; handing an event to the store never waits.

#include "history/history_event.h"
#include "history/history_store.h"
#include "poll/poll_events.h"
#include "session/log_spool.h"

#include <functional>
#include <optional>
#include <string>

namespace rozovuv {

class HistoryRecorder final : public PollEvents {
public:
    using Now = std::function<std::int64_t()>; // UTC milliseconds since 1970

    HistoryRecorder(HistoryStore& store, HistoryOrigin origin, Now now = {});
    ~HistoryRecorder() override;
    HistoryRecorder(const HistoryRecorder&) = delete;
    HistoryRecorder& operator=(const HistoryRecorder&) = delete;

    // The adapter's USB serial number, where the front end knows it.
    void setAdapterSerial(std::string serial) { adapterSerial_ = std::move(serial); }
    // The session has ended (closed, a signal): what is still out was interrupted. Called on the
    // session's thread, or after it has gone; the destructor does it too.
    void close();

    void adapterState(const AdapterReport& report) override;
    void idle() override {}
    void identified(const Identification& id) override;
    void valuesRead(const ValuesReading&) override {}
    void inputsRead(const InputsReading&) override {}
    void supplyRead(const SupplyReading&) override {}
    void errorsRead(const ErrorsReading&) override {}
    void requestServed(Request request) override;
    void requestSending(Request request, std::optional<int> rangeIndex) override;
    void calibrationLog(std::string_view utf8, bool ended) override;
    void linkStarted(LinkButton) override {}
    void linkStopped(LinkStop reason) override;

private:
    HistoryEvent event(HistoryWhat what);
    void settle(std::optional<std::string>& uid, HistoryOutcome outcome,
                std::optional<int> rangeRead = std::nullopt,
                std::optional<std::string> detail = std::nullopt);
    // Everything still open ends with `outcome`.
    void endAll(HistoryOutcome outcome);

    HistoryStore& store_;
    const HistoryOrigin origin_;
    const Now now_;
    const std::string run_; // this run's part of every uid
    long sequence_ = 0;
    std::string adapter_, adapterSerial_;
    std::string serial_, identification_;
    std::optional<int> range_; // code 1 ... 7, as last identified

    std::optional<std::string> out_;      // the request whose reply is awaited
    std::optional<std::string> readBack_; // a range answered, its identification awaited
    std::optional<int> rangeAsked_;
    std::optional<std::string> log_; // a calibration log running
    LogSpool logText_{kCalibrationLogBounds};
};

// The OS user and the host's name, for HistoryOrigin.
std::string historyUser();
std::string historyHost();

} // namespace rozovuv
