/*
 * Carries one command through a session with the sensor and turns its events into output, messages
 * and an exit status. exec() starts the session and runs Qt's event loop; the opened adapter
 * triggers the link and the command's request, and the event methods handle the readings, served
 * requests and log text that follow. Whichever of them first reaches `finish` fixes the outcome,
 * closes the session and leaves the loop; later calls change nothing. exec() then ends the
 * progress line, writes the calibration record and prints the failure's reason.
 */
#include "cli/session_run.h"

#include "cli/exit_status.h"
#include "cli/messages.h"
#include "cli/port_probe.h"
#include "link/backends/serial_adapter.h"
#include "link/commands.h"
#include "link/text.h"
#include "poll/poll_events.h"
#include "poll/requests.h"
#include "session/calibration_record.h"
#include "session/session.h"
#include "session/termination.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <optional>
#include <unistd.h>

namespace rozovuv::cli {

namespace {

// The one request a command stands for; empty for the others, such as Read and Identify, which
// need only the link. Serving that request ends the run, except for Calibrate and Range, which
// have more to wait for.
std::optional<Request> requestOf(Command c) {
    switch (c) {
    case Command::SetLower:
        return Request::SetLowerLimit;
    case Command::SetUpper:
        return Request::SetUpperLimit;
    case Command::ResetLimits:
        return Request::ResetLimits;
    case Command::ClearLimits:
        return Request::ClearLimitsAndShift;
    case Command::FactoryDefaults:
        return Request::FactoryDefaults;
    case Command::Restart:
        return Request::Restart;
    case Command::ZeroPoint:
        return Request::SetZeroPoint;
    case Command::Calibrate:
        return Request::StartCalibration;
    case Command::Range:
        return Request::SetOutputRange;
    default:
        return std::nullopt;
    }
}

// What a person is told once a request has been served.
std::string_view doneText(Command c) {
    switch (c) {
    case Command::SetLower:
        return "lower limit set";
    case Command::SetUpper:
        return "upper limit set";
    case Command::ResetLimits:
        return "limits reset";
    case Command::ClearLimits:
        return "limit and shift values cleared";
    case Command::FactoryDefaults:
        return "factory defaults restored";
    case Command::Restart:
        return "sensor restarted";
    case Command::ZeroPoint:
        return "zero point set";
    default:
        return "done";
    }
}

// "2 (0,5 ... 4,5 V)" for list index 1.
std::string rangeName(int index) {
    return std::to_string(index + 1) + " (" +
           std::string(kOutputRanges[static_cast<std::size_t>(index)]) + ")";
}

// The sensor's code is one byte in code page 1252; it is converted and quoted so that an odd one
// can still be read in the message.
std::string reportedRange(const Identification& id) {
    if (id.rangeIndex)
        return "output range " + rangeName(*id.rangeIndex);
    return "no output range (code " +
           jsonString(visible(cp1252ToUtf8(std::string(1, id.rangeCode)))) + ")";
}

// Nothing to wait for between ticks but the sensor: the window's start and idle pauses are for a
// person, a script wants its rows. Polling and the calibration log take the window's 100 ms unless
// --interval says otherwise; the other commands poll as fast as the line allows.
SessionOptions sessionOptions(const Options& options) {
    SessionOptions o;
    o.intervals.start = 0;
    o.intervals.idle = 0;
    o.intervals.identify = 0;
    o.intervals.poll = options.command == Command::Read        ? options.intervalMs
                       : options.command == Command::Calibrate ? kDefaultIntervalMs
                                                               : 0;
    return o;
}

class SessionRun;
// The run a termination signal ends: there is one at a time, and the handler is the process's.
SessionRun* g_running = nullptr;

// Options, output and message stream are borrowed and must outlive the run; the adapter passes to
// the session.
class SessionRun final : public PollEvents {
public:
    SessionRun(const Options& options, std::unique_ptr<Adapter> adapter, DataOutput& output,
               Format format, std::FILE* messages)
        : options_(options), output_(output), format_(format), messages_(messages),
          rows_(output, format), session_(std::move(adapter), *this, sessionOptions(options)),
          command_(commandName(options.command)), port_(options.port) {}

    // SIGINT, SIGTERM, SIGHUP: between two ticks, so only whole rows were written.
    void interrupt() { finish(Outcome::Interrupted); }

    int exec() {
        // Static, so the handler is installed once per process; it looks up the current run
        // through `g_running` and does nothing between runs.
        static const bool signalsCaught = onTerminationSignals([](int) {
            if (g_running != nullptr)
                g_running->interrupt();
        });
        if (!signalsCaught && !options_.quiet)
            std::fprintf(messages_, "%.*s %s: SIGINT and SIGTERM cannot be caught here\n",
                         static_cast<int>(kProgramName.size()), kProgramName.data(),
                         command_.c_str());
        g_running = this;
        // A signal ends the step under way at its current read: the session runs on this
        // thread, which handles the signal only once the step has returned.
        abandonOnTerminationSignals(&session_.link().abandonFlag());
        session_.start();
        clock_.start();
        // Should an event during start() have finished the run, the loop must not be entered:
        // QCoreApplication::exit does nothing before the loop runs, so nothing would be left to
        // end it.
        if (result_ == -1)
            QCoreApplication::exec();
        // Cleared before the teardown, so a late signal no longer reaches `interrupt`, and the
        // abandon flag is let go while the session still exists.
        g_running = nullptr;
        abandonOnTerminationSignals(nullptr);
        // As the window's close: supply off, adapter released (already done when it finished).
        session_.close();
        endProgressLine();
        writeCalibrationRecord();
        if (!reason_.empty())
            std::fprintf(messages_, "%s\n",
                         errorMessage(command_, options_.backend, port_, reason_).c_str());
        return result_;
    }

    // --- events, on this thread, in order ---
    void adapterState(const AdapterReport& report) override {
        switch (report.state) {
        case AdapterState::Found:
            description_ = report.description;
            break;
        case AdapterState::Opened:
            // Only the first opening starts the command; a later Opened report must not send the
            // request twice.
            if (!linked_) {
                linked_ = true;
                info("adapter " + visible(description_));
                startLink();
            }
            break;
        case AdapterState::Absent:
        case AdapterState::ListingFailed:
            // The same report means two things: before the first opening there was no adapter to
            // use, after it the one in use is gone.
            fail(linked_ ? Outcome::AdapterUnusable : Outcome::NoAdapter,
                 linked_ ? "the adapter vanished" : absentReason(report));
            break;
        case AdapterState::OpenFailed:
            fail(Outcome::AdapterUnusable, openFailedReason(report));
            break;
        case AdapterState::Closed:
            // A close made by `finish` is no error: `finished_` is set by then and `fail` returns
            // at once.
            if (linked_)
                fail(Outcome::AdapterUnusable, "the adapter vanished");
            break;
        }
    }

    void idle() override {}

    void identified(const Identification& id) override {
        // List indexes count from 0, the output from 1: index 1 is given as range 2.
        const IdentificationData data{id.ident1,
                                      id.ident2,
                                      id.ident3,
                                      id.serial,
                                      id.rangeIndex ? std::optional<int>(*id.rangeIndex + 1)
                                                    : std::nullopt,
                                      id.line};
        switch (options_.command) {
        case Command::Identify:
            printIdentification(data);
            finish(Outcome::Done);
            return;
        case Command::Range:
            // An identification before the range was set shows the old range: it is only reported,
            // and the run waits for the next.
            if (!served_)
                break;
            printIdentification(data);
            // An unknown range is an empty index, which compares unequal to the wanted one, so it
            // fails as well.
            if (id.rangeIndex != options_.rangeIndex)
                fail(Outcome::ReadBackDiffers, "the sensor reports " + reportedRange(id) +
                                                   ", not " + rangeName(options_.rangeIndex));
            else
                finish(Outcome::Done);
            return;
        case Command::Read:
            // Rows and --duration start at the first identification; a repeated one does not
            // restart the timer or connect it twice.
            if (!streaming_) {
                streaming_ = true;
                if (options_.durationSeconds)
                    startDuration();
            }
            break;
        default:
            break;
        }
        info("sensor " + visible(data.line));
        calibration_.identified(id);
    }

    void valuesRead(const ValuesReading& v) override {
        if (!streaming_)
            return;
        // A values reading opens a new row. The reset keeps inputs and supply of the cycle before
        // from showing up in this one when they are not read again.
        row_ = Row{};
        row_.time = std::chrono::system_clock::now();
        row_.device = atolC(v.device);
        row_.position = atolC(v.position);
        row_.output = atolC(v.output);
        row_.flags = v.flags;
        haveValues_ = true;
    }

    void inputsRead(const InputsReading& r) override {
        row_.input1 = r.input1;
        row_.input2 = r.input2;
    }

    void supplyRead(const SupplyReading& r) override { row_.supplyVolts = r.volts; }

    void errorsRead(const ErrorsReading& r) override {
        // The errors reading closes the row, so it needs the values of the same cycle; without
        // them nothing is written. The flag is cleared to keep one values reading from giving two
        // rows.
        if (!streaming_ || !haveValues_)
            return;
        haveValues_ = false;
        row_.lowerUnderrun = r.lowerUnderrun;
        row_.upperExceeded = r.upperExceeded;
        row_.hardwareError = r.hardwareError;
        // A cycle that ends past the duration is not one of its rows, however late the timer.
        if (duration_.isActive() && duration_.remainingTime() == 0) {
            finish(Outcome::Done);
            return;
        }
        if (!written(rows_.write(row_)))
            return;
        // Checked after the write: with a count of 3, the third row is out before the run ends.
        if (options_.count && rows_.rows() >= *options_.count)
            finish(Outcome::Done);
    }

    void requestServed(Request request) override {
        calibration_.requestServed(request);
        if (request == Request::StartCalibration && options_.command == Command::Calibrate) {
            clock_.restart(); // the progress line counts the calibration's own time
            return;           // the log follows
        }
        if (request == Request::SetOutputRange && options_.command == Command::Range) {
            served_ = true; // the identification that follows reads the range back
            return;
        }
        // Second half of a calibration with the zero point asked for: `calibrationLog` sent this
        // request when the log ended. The match below would miss it, since Calibrate stands for
        // StartCalibration.
        if (request == Request::SetZeroPoint && options_.command == Command::Calibrate) {
            info("zero point set");
            finish(Outcome::Done);
            return;
        }
        if (requestOf(options_.command) == request) {
            info(std::string(doneText(options_.command)));
            finish(Outcome::Done);
        }
    }

    void calibrationLog(std::string_view utf8Text, bool ended) override {
        if (options_.command != Command::Calibrate)
            return;
        // The recorder gets the text first and unaltered, so a failed write of the last piece
        // still leaves a record to save.
        calibration_.calibrationLog(utf8Text, ended);
        logBytes_ += utf8Text.size();
        // The sensor's text reaches a terminal as plain characters, never as control sequences.
        const std::string text = logLines(utf8Text);
        if (!written(output_.write(output_.isTerminal() ? visibleLines(text) : text)))
            return;
        if (ended) {
            endProgressLine();
            if (options_.zeroPoint)
                session_.request(Request::SetZeroPoint);
            else
                finish(Outcome::Done);
            return;
        }
        progress();
    }

    void linkStarted(LinkButton) override {}

    void linkStopped(LinkStop reason) override {
        if (finished_)
            return;
        switch (reason) {
        case LinkStop::ShortReply:
            fail(Outcome::SensorSilent, "the sensor did not answer");
            break;
        case LinkStop::UnknownState:
            fail(Outcome::SensorSilent, "the poll engine stopped the link");
            break;
        default:
            fail(Outcome::SensorSilent, "the link was stopped");
            break;
        }
    }

private:
    void startLink() {
        session_.connect();
        // The range travels with its index, so it has a call of its own; commands without a
        // request need only the connection.
        if (options_.command == Command::Range)
            session_.chooseOutputRange(options_.rangeIndex);
        else if (const auto request = requestOf(options_.command))
            session_.request(*request);
    }

    // --duration counts from the first identification: that many seconds of rows.
    void startDuration() {
        duration_.setSingleShot(true);
        // A coarse timer may fire 5 % late: 75 ms of rows too many in 1.5 s.
        duration_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&duration_, &QTimer::timeout, [this] { finish(Outcome::Done); });
        duration_.start(
            std::chrono::milliseconds(static_cast<long long>(*options_.durationSeconds * 1000.0)));
    }

    std::string absentReason(const AdapterReport& report) const {
        if (!report.problem.empty())
            return report.problem;
        if (!options_.port.empty())
            return "no such port";
        return "no adapter found";
    }

    // The backend's own reason, or what the system says about the serial port it tried.
    std::string openFailedReason(const AdapterReport& report) {
        // Without a port given, the first listed device is the one the serial backend tried.
        // Another kind of backend leaves `port_` empty, and the probe then finds nothing. The port
        // found also goes into the final error message.
        if (port_.empty())
            if (const auto* serial = dynamic_cast<const SerialAdapter*>(&session_.adapter()))
                if (const auto found = serial->devices(); !found.empty())
                    port_ = found.front().path;
        const std::string probed = portProblem(port_);
        // Which program holds the port is more than the backend can say.
        if (probed.starts_with("in use by another program ("))
            return probed;
        if (!report.problem.empty())
            return report.problem;
        return probed.empty() ? "the adapter cannot be opened" : probed;
    }

    // --record: the same record the window saves, once the log has ended.
    void writeCalibrationRecord() {
        if (options_.command != Command::Calibrate || options_.recordFile.empty())
            return;
        if (!calibration_.logEnded()) {
            info("no calibration record: the calibration log did not end");
            return;
        }
        QString error;
        if (!rozovuv::writeCalibrationRecord(QString::fromStdString(options_.recordFile),
                                             calibration_.record(), error)) {
            std::fprintf(
                messages_, "%s\n",
                errorMessage(command_, options_.backend, port_, error.toStdString()).c_str());
            // Only a success is turned into a failure: a run that was interrupted or failed keeps
            // its own status.
            if (result_ == exitStatus(Outcome::Done))
                result_ = exitStatus(Outcome::OutputFailed);
            return;
        }
        info("calibration record " + visible(options_.recordFile));
    }

    void printIdentification(const IdentificationData& data) {
        const Record record = identificationRecord(data);
        // The result can be dropped: on a failed write `written` has already finished the run, and
        // the caller's own finish or fail changes nothing.
        written(output_.write(document(format_, record, textKeyValues(record))));
    }

    // True lets the caller go on; otherwise the run is already finished. A closed output sets no
    // reason, so it ends without an error message.
    bool written(DataOutput::Result result) {
        switch (result) {
        case DataOutput::Result::Ok:
            return true;
        case DataOutput::Result::Closed:
            finish(Outcome::OutputClosed);
            return false;
        case DataOutput::Result::Failed:
            fail(Outcome::OutputFailed, "cannot write " + output_.error());
            return false;
        }
        return false;
    }

    void fail(Outcome outcome, std::string reason) {
        if (finished_)
            return;
        reason_ = std::move(reason);
        finish(outcome);
    }

    void finish(Outcome outcome) {
        if (finished_)
            return;
        // Set before close(), so that events raised by the closing cannot come back as failures or
        // a second finish.
        finished_ = true;
        result_ = exitStatus(outcome);
        // Inside an event: the step under way sends nothing more, no tick follows.
        session_.close();
        QCoreApplication::exit(result_);
    }

    void info(const std::string& text) {
        if (!options_.quiet)
            std::fprintf(messages_, "%.*s %s: %s\n", static_cast<int>(kProgramName.size()),
                         kProgramName.data(), command_.c_str(), text.c_str());
    }

    // The calibration's progress on a terminal that is not also where the log text goes.
    void progress() {
        if (options_.quiet || !::isatty(::fileno(messages_)) || output_.isTerminal())
            return;
        // The carriage return goes back to the line's start, so each call overwrites the last;
        // without a line feed the text needs the flush below to show.
        std::fprintf(messages_, "\r%.*s calibrate: %.1f s, %zu bytes of log",
                     static_cast<int>(kProgramName.size()), kProgramName.data(),
                     static_cast<double>(clock_.elapsed()) / 1000.0, logBytes_);
        std::fflush(messages_);
        progressShown_ = true;
    }

    // Called both when the log ends and at the run's end; the flag keeps the second call from
    // printing an empty line.
    void endProgressLine() {
        if (progressShown_)
            std::fputs("\n", messages_);
        progressShown_ = false;
    }

    const Options& options_;
    DataOutput& output_;
    Format format_;
    std::FILE* messages_;
    RowWriter rows_;
    CalibrationRecorder calibration_;
    Session session_;
    std::string command_;
    std::string port_; // the serial port, once known
    // From the Found report, kept because the message at Opened prints it.
    std::string description_;
    std::string reason_;
    QElapsedTimer clock_;
    QTimer duration_;
    Row row_;
    // -1 means no outcome yet; exec() enters the event loop only then.
    int result_ = -1;
    bool finished_ = false;
    bool linked_ = false;
    // Set only for Read, so readings polled during other commands give no rows.
    bool streaming_ = false;
    bool haveValues_ = false;
    bool served_ = false;
    bool progressShown_ = false;
    std::size_t logBytes_ = 0;
};

} // namespace

int runSession(const Options& options, std::unique_ptr<Adapter> adapter, DataOutput& output,
               Format format, std::FILE* messages) {
    SessionRun run(options, std::move(adapter), output, format, messages);
    return run.exec();
}

} // namespace rozovuv::cli
