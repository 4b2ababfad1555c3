/*
 * Keeps the state of one session and turns its callbacks into events and settlements for the
 * store. An event is added when a request goes out, and its uid waits in one of three slots: a
 * reply awaited, a range read-back awaited, a calibration log running. Later callbacks settle that
 * uid with the outcome and empty the slot. A new request, a stopped link or closing settles what
 * is still open.
 */
#include "history/history_recorder.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSysInfo>

namespace rozovuv {

namespace {

// 128 random bits: runs on two machines writing one shared file never meet.
std::string runId() {
    QRandomGenerator64* r = QRandomGenerator64::system();
    return QString::number(r->generate(), 36).toStdString() + "-" +
           QString::number(r->generate(), 36).toStdString();
}

// Indexes count from 0 and codes from 1: index 0 gives code 1, index 6 gives code 7.
std::optional<int> codeOf(std::optional<int> rangeIndex) {
    return rangeIndex ? std::optional<int>(*rangeIndex + 1) : std::nullopt;
}

} // namespace

HistoryRecorder::HistoryRecorder(HistoryStore& store, HistoryOrigin origin, Now now)
    : store_(store), origin_(std::move(origin)),
      now_(now ? std::move(now) : [] { return QDateTime::currentMSecsSinceEpoch(); }),
      run_(runId()) {}

HistoryRecorder::~HistoryRecorder() {
    close();
}

// Settling empties the slots, so the destructor's second call finds nothing to do.
void HistoryRecorder::close() {
    endAll(HistoryOutcome::Interrupted);
}

HistoryEvent HistoryRecorder::event(HistoryWhat what) {
    HistoryEvent e;
    e.uid = run_ + "-" + std::to_string(++sequence_);
    e.timeMs = now_();
    e.what = what;
    e.serial = serial_;
    e.identification = identification_;
    e.origin = origin_;
    e.adapter = adapter_;
    e.adapterSerial = adapterSerial_;
    e.rangeBefore = range_;
    return e;
}

// An empty slot is skipped, and a used one is emptied, so no event is settled twice from the same
// slot. A range or detail left out keeps what the store already has.
void HistoryRecorder::settle(std::optional<std::string>& uid, HistoryOutcome outcome,
                             std::optional<int> rangeRead, std::optional<std::string> detail) {
    if (!uid)
        return;
    store_.settle({*uid, outcome, rangeRead, std::move(detail)});
    uid.reset();
}

void HistoryRecorder::endAll(HistoryOutcome outcome) {
    settle(out_, outcome);
    // The range was answered; only its read-back is missing.
    settle(readBack_, HistoryOutcome::Served);
    if (log_) {
        settle(log_, outcome, std::nullopt, logText_.kept().bytes);
        logText_.clear();
    }
}

void HistoryRecorder::adapterState(const AdapterReport& report) {
    if (report.state == AdapterState::Found || report.state == AdapterState::Opened)
        if (!report.description.empty())
            adapter_ = report.description;
}

void HistoryRecorder::identified(const Identification& id) {
    serial_ = id.serial;
    identification_ = id.line;
    const std::optional<int> read = id.range.number();
    if (readBack_)
        settle(readBack_, read == rangeAsked_ ? HistoryOutcome::Served : HistoryOutcome::Refused,
               read);
    // Taken before range_ changes, so rangeBefore is the earlier code. With 3 known, 5 asked and 5
    // read, the request is settled as Served and this event holds 3 before and 5 read.
    HistoryEvent e = event(HistoryWhat::Identified);
    e.outcome = HistoryOutcome::Served;
    e.rangeRead = read;
    range_ = read;
    store_.add(std::move(e));
}

void HistoryRecorder::requestSending(Request request, std::optional<int> rangeIndex) {
    endAll(HistoryOutcome::Interrupted);
    HistoryEvent e = event(historyWhatOf(request));
    e.rangeAsked = codeOf(rangeIndex);
    rangeAsked_ = e.rangeAsked;
    out_ = e.uid;
    store_.add(std::move(e));
}

void HistoryRecorder::requestServed(Request request) {
    if (request == Request::SetOutputRange) {
        readBack_ = std::move(out_);
        // A moved-from optional still counts as filled; without the reset the next endAll() would
        // settle it again.
        out_.reset();
        return;
    }
    settle(out_, HistoryOutcome::Served);
    if (request == Request::StartCalibration) {
        HistoryEvent e = event(HistoryWhat::CalibrationLog);
        // The uid is copied out before the event is moved into the store.
        log_ = e.uid;
        logText_.clear();
        store_.add(std::move(e));
    }
}

void HistoryRecorder::calibrationLog(std::string_view utf8, bool ended) {
    // Text that comes while no log is open is dropped.
    if (!log_)
        return;
    logText_.append(utf8);
    if (ended) {
        settle(log_, HistoryOutcome::Served, std::nullopt, logText_.kept().bytes);
        logText_.clear();
    }
}

void HistoryRecorder::linkStopped(LinkStop reason) {
    const bool sensor = reason == LinkStop::ShortReply || reason == LinkStop::UnknownState;
    endAll(sensor ? HistoryOutcome::ShortReply : HistoryOutcome::Interrupted);
}

std::string historyHost() {
    return QSysInfo::machineHostName().toStdString();
}

} // namespace rozovuv
