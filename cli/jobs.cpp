/*
 * Carries out the commands that need the sensor, each as a Job that the JobHost drives. makeJob
 * picks the class from the options; start() then sends a request or begins to take rows, and the
 * host's calls (served, identified, cycle, calibrationLog) move a small state machine on until the
 * job reports through host().end. Calls that do not fit the current state are mostly ignored, so a
 * job can be told about requests that are not its own. When a run is cut short, interrupted()
 * turns the state, and the request that was sent but not served, into an outcome and a message.
 */
#include "cli/jobs.h"

#include "cli/messages.h"
#include "link/commands.h"
#include "link/text.h"
#include "session/calibration_record.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <unistd.h>

namespace rozovuv::cli {

namespace {

using Clock = std::chrono::steady_clock;

// "2 (0,5 ... 4,5 V)" for list index 1.
std::string rangeName(int index) {
    return std::to_string(index + 1) + " (" +
           std::string(kOutputRanges[static_cast<std::size_t>(index)]) + ")";
}

// A code without an entry in the list has no index; its raw byte is then converted from code page
// 1252 and quoted.
std::string reportedRange(const Identification& id) {
    if (id.range.index)
        return "output range " + rangeName(*id.range.index);
    return "no output range (code " +
           jsonString(visible(cp1252ToUtf8(std::string(1, id.range.byte)))) + ")";
}

// False means the write did not succeed; the callers then return at once and leave the matter to
// the host, without calling end themselves.
bool printIdentification(JobHost& host, const Identification& id) {
    const Record record = identificationRecord(id);
    return host.written(
        host.output().write(document(host.format(), record, textKeyValues(record))));
}

// Sends nothing: it prints the identification the host already holds, so the job is over within
// start().
class IdentifyJob final : public Job {
public:
    using Job::Job;
    void start() override {
        if (printIdentification(host(), host().identity()))
            host().end(Outcome::Done, "identified");
    }
    Interruption interrupted(std::optional<Request>) const override {
        return {Outcome::Unfinished, "interrupted before the identification was printed"};
    }
};

// Takes measuring cycles as rows until the count or the duration is reached, whichever comes
// first; with neither it runs until it is interrupted.
class ReadJob final : public Job {
public:
    ReadJob(JobHost& host, const Options& options)
        : Job(host), count_(options.count), durationSeconds_(options.durationSeconds),
          rows_(host.output(), host.format(), !options.noHeader) {}

    void start() override {
        state_ = State::Streaming;
        // Both the rows' elapsed time and the duration count from here, not from the first cycle,
        // so the first row need not show 0.
        began_ = Clock::now();
        if (!durationSeconds_)
            return;
        duration_.setSingleShot(true);
        // A coarse timer may fire 5 % late: 75 ms of rows too many in 1.5 s.
        duration_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&duration_, &QTimer::timeout, [this] { done(); });
        duration_.start(
            std::chrono::milliseconds(static_cast<long long>(*durationSeconds_ * 1000.0)));
    }

    void cycle(Row& row, Clock::time_point at) override {
        if (state_ != State::Streaming)
            return;
        // A cycle that ends past the duration is not one of its rows, however late the timer.
        if (duration_.isActive() && duration_.remainingTime() == 0)
            return done();
        // Seconds as a fraction, from the cycle's own time stamp and not from the moment it is
        // handled: a cycle stamped 250 ms after the start gives 0.25.
        row.elapsedSeconds = std::chrono::duration<double>(at - began_).count();
        if (!host().written(rows_.write(row)))
            return;
        // Compared after the write: with a count of 3, the third row is out before the job ends.
        if (count_ && rows_.rows() >= *count_)
            done();
    }

    Interruption interrupted(std::optional<Request>) const override {
        // A cycle the signal cut short gives no row, so every row written is whole.
        return {Outcome::Interrupted, rowsText() + ", every one whole"};
    }

private:
    enum class State { Waiting, Streaming, Done };

    // The state changes and the timer stops before end is called, so that neither a further cycle
    // nor the time-out ends the job a second time.
    void done() {
        state_ = State::Done;
        duration_.stop();
        host().end(Outcome::Done, rowsText());
    }
    std::string rowsText() const {
        return std::to_string(rows_.rows()) + (rows_.rows() == 1 ? " row" : " rows");
    }

    std::optional<long> count_;
    std::optional<double> durationSeconds_;
    RowWriter rows_;
    QTimer duration_;
    Clock::time_point began_;
    State state_ = State::Waiting;
};

// A request whose reply is not evaluated; after "k" the engine identifies the sensor again, and
// the job waits for that, so what follows finds a sensor that has come back.
class RequestJob final : public Job {
public:
    // The row must have a request, which makeJob checks before it comes here. doneText_ is a view,
    // so the text behind it has to outlive the job.
    RequestJob(JobHost& host, const CommandRow& row)
        : Job(host), command_(row.command), request_(*row.request), doneText_(row.doneText) {}

    void start() override {
        // The offer is made by CalibrateJob when its log ends and withdrawn once a zero point is
        // served, so one calibration allows one zero point.
        if (command_ == Command::ZeroPoint && !host().zeroPointOffered()) {
            host().end(Outcome::Usage, "zero-point is served only after a calibration's log has "
                                       "ended (calibrate first); nothing was sent");
            return;
        }
        // Set before the request is handed over, because served() takes an answer only in this
        // state.
        state_ = State::Asked;
        host().request(request_);
    }

    void served(Request request) override {
        if (state_ != State::Asked || request != request_)
            return;
        // The offer is used up as soon as the sensor has served the request.
        if (command_ == Command::ZeroPoint)
            host().offerZeroPoint(false);
        // For a restart, served is only half the way: the job ends in identified(), once the
        // sensor has reported again.
        if (command_ == Command::Restart) {
            state_ = State::Restarting;
            return;
        }
        state_ = State::Done;
        host().end(Outcome::Done, std::string(doneText_));
    }

    void identified(const Identification&) override {
        if (state_ != State::Restarting)
            return;
        state_ = State::Done;
        host().end(Outcome::Done, std::string(doneText_));
    }

    Interruption interrupted(std::optional<Request> sentUnserved) const override {
        // Asked alone does not prove that anything went out, as the request may still be waiting
        // with the host; only a matching sentUnserved does. The message depends on it, since a
        // user must know whether the sensor may have acted.
        const bool sent = state_ == State::Asked && sentUnserved == request_;
        if (state_ == State::Restarting || (sent && command_ == Command::Restart))
            return {Outcome::Unfinished,
                    "interrupted after the restart was sent, before the sensor was identified "
                    "again"};
        if (sent)
            return {Outcome::Unfinished,
                    "interrupted after the request was sent, before the sensor answered it"};
        return {Outcome::Unfinished, "interrupted before the request was served; nothing was sent"};
    }

private:
    enum class State { Waiting, Asked, Restarting, Done };
    Command command_;
    Request request_;
    std::string_view doneText_;
    State state_ = State::Waiting;
};

// "b1" ... "b7", then the identification that follows reads the range back.
class RangeJob final : public Job {
public:
    // rangeIndex counts from 0, while the sensor's codes and the messages count from 1: index 1 is
    // range 2.
    RangeJob(JobHost& host, int rangeIndex) : Job(host), rangeIndex_(rangeIndex) {}

    void start() override {
        state_ = State::Asked;
        host().chooseOutputRange(rangeIndex_);
    }

    // Served only tells that the request is through, not which range is now set, so the job goes
    // on to wait for an identification.
    void served(Request request) override {
        if (state_ == State::Asked && request == Request::SetOutputRange)
            state_ = State::ReadingBack;
    }

    void identified(const Identification& id) override {
        // An identification from before the range was served would still show the old range and
        // must not be compared.
        if (state_ != State::ReadingBack)
            return;
        state_ = State::Done;
        // Printed before the comparison, so the output shows what the sensor reports even when it
        // is not the range asked for.
        if (!printIdentification(host(), id))
            return;
        // A reported code that the list does not name has no index and so counts as different too.
        if (id.range.index != rangeIndex_)
            host().end(Outcome::ReadBackDiffers, "the sensor reports " + reportedRange(id) +
                                                     ", not " + rangeName(rangeIndex_));
        else
            host().end(Outcome::Done, "output range " + rangeName(rangeIndex_) + " set");
    }

    Interruption interrupted(std::optional<Request> sentUnserved) const override {
        if (state_ == State::ReadingBack ||
            (state_ == State::Asked && sentUnserved == Request::SetOutputRange))
            return {Outcome::Unfinished,
                    "interrupted after the range was sent, before it was read back"};
        return {Outcome::Unfinished, "interrupted before the range was sent; nothing was sent"};
    }

private:
    enum class State { Waiting, Asked, ReadingBack, Done };
    int rangeIndex_;
    State state_ = State::Waiting;
};

// A timer's span; QTimer counts in an int of milliseconds, some 24 days.
std::chrono::milliseconds timerSpan(double seconds) {
    // The limit is applied while the value is still a double, before the cast: 30 days would be
    // 2,592,000,000 ms and become 2,147,483,647.
    constexpr double kLongest = std::numeric_limits<int>::max();
    return std::chrono::milliseconds(static_cast<long long>(std::min(seconds * 1000.0, kLongest)));
}

// The calibration: its start request, the free-running log, then the zero point if asked. A log
// that stays silent for the time-out ends the job, and so does one that keeps coming without its
// end for the longest duration.
class CalibrateJob final : public Job {
public:
    CalibrateJob(JobHost& host, const Options& options)
        : Job(host), zeroPoint_(options.zeroPoint), recordFile_(options.recordFile),
          timeoutSeconds_(options.calibrationTimeoutSeconds),
          maxDurationSeconds_(options.calibrationMaxDurationSeconds) {
        // Both timers fire once. silence_ starts anew with each piece of log text, overall_ runs
        // through from the start.
        silence_.setSingleShot(true);
        QObject::connect(&silence_, &QTimer::timeout, [this] { silent(); });
        overall_.setSingleShot(true);
        QObject::connect(&overall_, &QTimer::timeout, [this] { tooLong(); });
    }

    void start() override {
        state_ = State::Asked;
        // The recorder is given the identification known so far, as identified() passes on only
        // those that come later.
        recorder_.identified(host().identity());
        // Started before the request, so the time-out also covers a sensor that never answers the
        // start; being served does not restart it, only log text does.
        silence_.start(timerSpan(timeoutSeconds_));
        overall_.start(timerSpan(maxDurationSeconds_));
        host().request(Request::StartCalibration);
    }

    // --record: the record the window saves, once the log has ended.
    void closing(Outcome& outcome, std::string& message) override {
        if (recordFile_.empty())
            return;
        if (!recorder_.logEnded()) {
            host().info("no calibration record: the calibration log did not end");
            return;
        }
        FileFailure failure;
        if (writeCalibrationRecord(QString::fromStdString(recordFile_), recorder_.record(),
                                   failure))
            return;
        const QString error = failure.text();
        // A failed record spoils only a job that was otherwise done: "calibration ended" becomes
        // "calibration ended, but ..." with OutputFailed. If the job had already gone wrong, that
        // outcome stays and the file error is just an additional message.
        if (outcome == Outcome::Done) {
            outcome = Outcome::OutputFailed;
            message = message + ", but " + error.toStdString();
        } else {
            host().info(error.toStdString());
        }
    }

    void identified(const Identification& id) override { recorder_.identified(id); }

    void served(Request request) override {
        // The recorder is told of every request, before the states are looked at, since the record
        // does not depend on what this job is waiting for.
        recorder_.requestServed(request);
        if (state_ == State::Asked && request == Request::StartCalibration) {
            state_ = State::Logging;
            clock_.start(); // the progress line counts the calibration's own time
            return;
        }
        if (state_ == State::SettingZeroPoint && request == Request::SetZeroPoint) {
            state_ = State::Done;
            host().offerZeroPoint(false);
            host().end(Outcome::Done, "calibration ended, zero point set");
        }
    }

    void calibrationLog(std::string_view utf8, bool ended) override {
        if (state_ != State::Logging)
            return;
        recorder_.calibrationLog(utf8, ended);
        // An empty piece is no sign of life and leaves the silence timer running.
        if (!utf8.empty())
            silence_.start(timerSpan(timeoutSeconds_));
        logBytes_ += utf8.size();
        // As the window's log box shows it: the closing "A" and whatever came with it.
        if (!write(logLines(utf8), ended))
            return;
        if (!ended) {
            progress();
            return;
        }
        // The progress line has no line feed of its own, so it is closed before other messages
        // follow.
        endProgressLine();
        // With both timers stopped, neither can end the job while the zero point is being set.
        silence_.stop();
        overall_.stop();
        // Offered whether or not this job sets the zero point, so that a zero-point command can
        // follow; served() withdraws it if the job sets it itself.
        host().offerZeroPoint(true);
        if (zeroPoint_) {
            state_ = State::SettingZeroPoint;
            host().request(Request::SetZeroPoint);
            return;
        }
        state_ = State::Done;
        host().end(Outcome::Done, "calibration ended");
    }

    Interruption interrupted(std::optional<Request> sentUnserved) const override {
        // Tested ahead of the switch, because the same state also covers a zero point that has not
        // gone out yet; that one gets the message further down.
        if (state_ == State::SettingZeroPoint && sentUnserved == Request::SetZeroPoint)
            return {Outcome::Unfinished,
                    "interrupted after the zero point was sent, before the sensor answered it"};
        // A start that went out counts as the calibration under way: the sensor runs it.
        const bool started = state_ == State::Asked && sentUnserved == Request::StartCalibration;
        switch (started ? State::Logging : state_) {
        case State::Logging:
            return {Outcome::Unfinished, "interrupted during the calibration: its log had not "
                                         "ended, the calibration may be incomplete"};
        case State::SettingZeroPoint:
            return {Outcome::Unfinished,
                    "interrupted after the calibration ended, before the zero point was set"};
        default:
            return {Outcome::Unfinished,
                    "interrupted before the calibration was started; nothing was sent"};
        }
    }

    // Covers a job that is destroyed in mid-log. It uses the host's stream, so the host has to
    // outlive the job.
    ~CalibrateJob() override { endProgressLine(); }

private:
    enum class State { Waiting, Asked, Logging, SettingZeroPoint, Done };

    // The state tells which message fits: still Asked means the start was never served, Logging
    // that the log stopped coming.
    void silent() {
        endProgressLine();
        overall_.stop();
        const std::string seconds = decimal(timeoutSeconds_, 1);
        host().end(Outcome::SensorSilent,
                   state_ == State::Logging
                       ? "no calibration log for " + seconds + " s: the calibration did not end"
                       : "the calibration did not start within " + seconds + " s");
    }

    // For a log that keeps the silence timer from firing but never ends; the byte count shows how
    // much had come.
    void tooLong() {
        endProgressLine();
        silence_.stop();
        host().end(Outcome::SensorSilent, "the calibration log did not end within " +
                                              decimal(maxDurationSeconds_, 1) + " s (" +
                                              std::to_string(logBytes_) + " bytes of log)");
    }

    // Text as it comes, lines as records in CSV and JSON; the last line always ends.
    bool write(const std::string& text, bool ended) {
        std::string out;
        if (host().format() == Format::Text) {
            out = host().output().isTerminal() ? visibleLines(text) : text;
            // Remembered from piece to piece: if the log ends with an empty piece after "abc", the
            // line is still open and gets its line feed.
            if (!out.empty())
                lineOpen_ = out.back() != '\n';
            if (ended && lineOpen_)
                out += '\n';
        } else {
            // Only the new text is searched: a log that never breaks its lines costs no more.
            std::size_t begin = 0;
            // Takes out each complete line and keeps the rest. With "ab" pending and "c\nd" coming
            // in, the record is "abc" and "d" stays pending until more text or the end.
            for (auto end = text.find('\n'); end != std::string::npos;
                 begin = end + 1, end = text.find('\n', begin)) {
                out += line(pending_ + text.substr(begin, end - begin));
                pending_.clear();
            }
            pending_.append(text, begin);
            // At the end an unfinished last line becomes a record too, or its text would be lost.
            if (ended && !pending_.empty())
                out += line(std::exchange(pending_, {}));
        }
        if (out.empty())
            return true;
        return host().written(host().output().write(out));
    }

    std::string line(const std::string& text) {
        const Record record = logRecord(text);
        if (host().format() == Format::Json)
            return jsonObject(record) + '\n';
        // In CSV the header goes out once, in front of the first record; the flag has to last
        // across pieces.
        std::string out = headerDone_ ? "" : csvHeader(record);
        headerDone_ = true;
        return out + csvLine(record);
    }

    // The calibration's progress on a terminal that is not also where the log text goes.
    void progress() {
        std::FILE* messages = host().messages();
        // The carriage return below makes sense only on a terminal, and if the log itself goes to
        // one, the two would overwrite each other.
        if (host().quiet() || !::isatty(::fileno(messages)) || host().output().isTerminal())
            return;
        std::fprintf(messages, "\r%.*s calibrate: %.1f s, %zu bytes of log",
                     static_cast<int>(kProgramName.size()), kProgramName.data(),
                     static_cast<double>(clock_.elapsed()) / 1000.0, logBytes_);
        // Without a line feed the text could stay in the stream's buffer, so it is pushed out by
        // hand.
        std::fflush(messages);
        progressShown_ = true;
    }

    // Can be called any number of times: the flag allows one line feed for each progress line
    // shown, and none if there was none.
    void endProgressLine() {
        if (progressShown_)
            std::fputs("\n", host().messages());
        progressShown_ = false;
    }

    bool zeroPoint_;
    std::string recordFile_;
    CalibrationRecorder recorder_;
    double timeoutSeconds_;
    double maxDurationSeconds_;
    QTimer silence_;
    QTimer overall_; // from the start, however the log comes
    QElapsedTimer clock_;
    std::string pending_;
    std::size_t logBytes_ = 0;
    bool lineOpen_ = false;
    bool headerDone_ = false;
    bool progressShown_ = false;
    State state_ = State::Waiting;
};

} // namespace

std::unique_ptr<Job> makeJob(const Options& options, JobHost& host) {
    // The table comes first: a command whose row names a request needs no class of its own. The
    // switch is left with those that do more.
    if (const CommandRow& row = commandRow(options.command); row.request)
        return std::make_unique<RequestJob>(host, row);
    switch (options.command) {
    case Command::Identify:
        return std::make_unique<IdentifyJob>(host);
    case Command::Read:
        return std::make_unique<ReadJob>(host, options);
    case Command::Range:
        return std::make_unique<RangeJob>(host, options.rangeIndex);
    case Command::Calibrate:
        return std::make_unique<CalibrateJob>(host, options);
    // scan, session, doctor, history, report: no sensor; the rest serve their table's request
    default:
        // Null means there is no job for this command, so the caller has to check before it starts
        // one.
        return nullptr;
    }
}

} // namespace rozovuv::cli
