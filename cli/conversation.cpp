#include "cli/conversation.h"

#include "cli/exit_status.h"
#include "cli/messages.h"
#include "cli/port_probe.h"
#include "link/commands.h"
#include "poll/poll_engine.h"
#include "poll/poll_events.h"
#include "poll/requests.h"
#include "session/session.h"
#include "session/termination.h"

#include <QCoreApplication>
#include <QTimer>
#include <chrono>

namespace rozovuv::cli {

namespace {

// The sensor's side decides the pauses. Between the supply coming on and the first "A0" the
// window leaves one idle interval (2 s) at least, the time a sensor needs to start; so does the
// program. The window's start interval and the phase of its idle timer may add up to another 2.5
// s there, which is the window's own pace and nothing the sensor asks for; the program opens the
// adapter at once (opening switches no supply on). After "b" and "k" the engine identifies again
// one poll interval later, the window's 100 ms, so those commands poll at 100 ms; only a read's
// rows may come faster (--interval), once the sensor has answered its identification.
SessionOptions sessionOptions(const Options& options, PollEvents* observer) {
    SessionOptions o;
    o.observer = observer;
    o.intervals.start = 0;
    o.intervals.idle = kIdleIntervalMs;
    o.intervals.identify = kIdentifyIntervalMs;
    o.intervals.poll = options.command == Command::Read ? options.intervalMs : kPollIntervalMs;
    return o;
}

// A fault of the link or the output: nothing more can be done on this conversation.
bool endsTheConversation(Outcome outcome) {
    switch (outcome) {
    case Outcome::Done:
    case Outcome::ReadBackDiffers:
    case Outcome::Usage:
        return false;
    default:
        return true;
    }
}

bool isFailure(Outcome outcome) {
    return outcome != Outcome::Done && outcome != Outcome::Interrupted &&
           outcome != Outcome::OutputClosed;
}

class Conversation;
// The conversation a termination signal ends: there is one at a time, and the handler is the
// process's.
Conversation* g_conversation = nullptr;

class Conversation final : public PollEvents, public JobHost, public SensorConversation {
public:
    Conversation(const Options& options, std::unique_ptr<Adapter> adapter, DataOutput& output,
                 Format format, std::FILE* messages, CommandFeed& feed, HistoryRecorder* history)
        : options_(options), output_(output), format_(format), messages_(messages), feed_(feed),
          history_(history), session_(std::move(adapter), *this, sessionOptions(options, history)),
          command_(commandName(options.command)), port_(options.port) {}

    int exec() {
        static const bool signalsCaught = onTerminationSignals([](int) {
            if (g_conversation != nullptr)
                g_conversation->interrupt();
        });
        if (!signalsCaught && !options_.quiet)
            say("SIGINT and SIGTERM cannot be caught here");
        g_conversation = this;
        // The session's reads block this thread, which also handles the signals: the handler
        // itself ends the read under way (within a read slice), and the step with it, so the
        // signal is handled at once instead of once the sensor's reply or the time-out came.
        abandonOnTerminationSignals(&session_.link().abandonFlag());
        session_.start();
        if (result_ == -1)
            QCoreApplication::exec();
        abandonOnTerminationSignals(nullptr);
        g_conversation = nullptr;
        // As the window's close: supply off, adapter released (already done when it ended).
        session_.close();
        if (history_)
            history_->close();
        job_.reset();
        return result_;
    }

    // --- SensorConversation ---
    void begin(std::unique_ptr<Job> job, std::string label) override {
        label_ = std::move(label);
        job_ = std::move(job);
        jobEnded_ = false;
        job_->start();
    }

    void refuse(const std::string& label, Outcome outcome, const std::string& reason) override {
        label_ = label;
        report(outcome, reason);
        feed_.ended(*this, exitStatus(outcome), reason);
        nextCommand();
    }

    void conclude() override { finish(status_); }
    JobHost& host() override { return *this; }
    DataOutput& output() override { return output_; }
    Format format() const override { return format_; }

    // --- JobHost ---
    void request(Request request) override { session_.request(request); }
    void chooseOutputRange(int index) override { session_.chooseOutputRange(index); }

    bool written(DataOutput::Result result) override {
        switch (result) {
        case DataOutput::Result::Ok:
            return true;
        case DataOutput::Result::Closed:
            end(Outcome::OutputClosed, {});
            return false;
        case DataOutput::Result::Failed:
            end(Outcome::OutputFailed, "cannot write " + output_.error());
            return false;
        }
        return false;
    }

    const Identification& identity() const override { return identity_; }

    void info(const std::string& text) override {
        if (!options_.quiet)
            say(text);
    }

    std::FILE* messages() const override { return messages_; }
    bool quiet() const override { return options_.quiet; }

    void end(Outcome outcome, std::string message) override {
        if (jobEnded_ || ended_)
            return;
        jobEnded_ = true;
        if (job_)
            job_->closing(outcome, message);
        report(outcome, message);
        if (outcome != Outcome::OutputClosed)
            feed_.ended(*this, exitStatus(outcome), message);
        // The job goes once its event handler has returned.
        retired_ = std::move(job_);
        if (endsTheConversation(outcome))
            return finish(exitStatus(outcome));
        nextCommand();
    }

    bool zeroPointOffered() const override { return zeroPointOffered_; }
    void offerZeroPoint(bool offered) override { zeroPointOffered_ = offered; }

    // --- the signals ---
    // SIGINT, SIGTERM, SIGHUP, SIGQUIT: the step under way has ended at its current read, and no
    // step runs again. A row is written only for a whole cycle.
    void interrupt() {
        if (ended_)
            return;
        if (job_ && !jobEnded_) {
            const Interruption how = job_->interrupted(session_.engine().requestSentUnserved());
            end(how.outcome, how.message);
            if (!ended_)
                finish(status_);
            return;
        }
        if (!identified_) {
            fail(Outcome::Unfinished,
                 "interrupted before the sensor was identified; nothing was asked of it");
            return;
        }
        // Between two commands of a session: everything asked for is done.
        finish(status_);
    }

    // --- events, on this thread, in order ---
    void adapterState(const AdapterReport& report) override {
        switch (report.state) {
        case AdapterState::Found:
            description_ = report.description;
            break;
        case AdapterState::Opened:
            if (!linked_) {
                linked_ = true;
                noteAdapterSerial();
                info("adapter " + visible(description_));
                session_.connect();
            }
            break;
        case AdapterState::Absent:
        case AdapterState::ListingFailed:
            fail(linked_ ? Outcome::AdapterUnusable : Outcome::NoAdapter,
                 linked_ ? "the adapter vanished" : absentReason(report));
            break;
        case AdapterState::OpenFailed:
            fail(Outcome::AdapterUnusable, openFailedReason(report));
            break;
        case AdapterState::Closed:
            if (linked_)
                fail(Outcome::AdapterUnusable, "the adapter vanished");
            break;
        }
    }

    void idle() override {}

    void identified(const Identification& id) override {
        identity_ = id;
        if (!identified_) {
            identified_ = true;
            info("sensor " + visible(identity_.line));
            nextCommand();
            return;
        }
        if (running())
            job_->identified(identity_);
    }

    void valuesRead(const ValuesReading& v) override {
        if (identified_)
            rows_.valuesRead(v, std::chrono::system_clock::now());
    }

    void inputsRead(const InputsReading& r) override { rows_.inputsRead(r); }

    void supplyRead(const SupplyReading& r) override { rows_.supplyRead(r); }

    void errorsRead(const ErrorsReading& r) override {
        std::optional<Row> row = rows_.errorsRead(r);
        if (row && running())
            job_->cycle(*row, rows_.valuesAt());
    }

    void requestServed(Request request) override {
        if (running())
            job_->served(request);
    }

    void calibrationLog(std::string_view utf8Text, bool ended) override {
        if (running())
            job_->calibrationLog(utf8Text, ended);
    }

    void linkStarted(LinkButton) override {}

    void linkStopped(LinkStop reason) override {
        if (ended_)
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
    bool running() const { return job_ && !jobEnded_ && !ended_; }

    // The feed's turn, after the event that ended the last command has been handled.
    void nextCommand() {
        QTimer::singleShot(0, [this] {
            retired_.reset();
            if (!ended_ && !running())
                feed_.ready(*this);
        });
    }

    // For the history: the USB serial number of the adapter that was opened, where it has one.
    void noteAdapterSerial() {
        if (!history_)
            return;
        const auto devices = session_.adapter().devices();
        if (const auto i = chosenDevice(devices, {options_.deviceIndex, options_.serialNumber}))
            history_->setAdapterSerial(devices[*i].serialNumber);
    }

    std::string absentReason(const AdapterReport& report) const {
        if (!report.problem.empty())
            return problemText(options_.backend, port_, report.problem);
        if (!options_.port.empty())
            return std::string(problemWords(AdapterProblemKind::NoSuchPort));
        return "no adapter found";
    }

    // The backend's own reason, or what the system says about the port it tried.
    std::string openFailedReason(const AdapterReport& report) {
        if (port_.empty())
            if (const auto found = session_.adapter().devices(); !found.empty())
                port_ = found.front().path;
        const AdapterProblem probed = port_.empty() ? AdapterProblem{} : portProblem(port_);
        // Which program holds the port may be more than the backend can say.
        const bool holderNamed = probed.kind == AdapterProblemKind::InUse && probed.holder;
        const AdapterProblem& problem =
            holderNamed || report.problem.empty() ? probed : report.problem;
        if (problem.empty())
            return "the adapter cannot be opened";
        return problemText(options_.backend, port_, problem);
    }

    // A fault of the link: the command under way (if any) ends with it, and so does everything.
    void fail(Outcome outcome, std::string reason) {
        if (ended_)
            return;
        if (running()) {
            end(outcome, std::move(reason));
            return;
        }
        report(outcome, reason);
        feed_.closing();
        finish(exitStatus(outcome));
    }

    void report(Outcome outcome, const std::string& message) {
        if (outcome == Outcome::OutputClosed)
            return;
        const std::string command = label_.empty() ? command_ : label_;
        if (isFailure(outcome)) {
            status_ = exitStatus(outcome);
            std::fprintf(messages_, "%s\n",
                         outcome == Outcome::Usage
                             ? usageMessage(command, message).c_str()
                             : errorMessage(command, options_.backend, port_, message).c_str());
        } else if (!message.empty()) {
            info(command, message);
        }
    }

    void finish(int status) {
        if (ended_)
            return;
        ended_ = true;
        result_ = status;
        // Inside an event: the step under way sends nothing more, no tick follows.
        session_.close();
        QCoreApplication::exit(result_);
    }

    void say(const std::string& text) { info(command_, text, true); }
    void info(const std::string& command, const std::string& text, bool always = false) {
        if (options_.quiet && !always)
            return;
        std::fprintf(messages_, "%.*s %s: %s\n", static_cast<int>(kProgramName.size()),
                     kProgramName.data(), command.c_str(), text.c_str());
    }

    const Options& options_;
    DataOutput& output_;
    Format format_;
    std::FILE* messages_;
    CommandFeed& feed_;
    HistoryRecorder* history_;
    Session session_;
    std::string command_;
    std::string port_; // the serial port, once known
    std::string description_;
    std::string label_; // the command under way, as given
    std::unique_ptr<Job> job_;
    std::unique_ptr<Job> retired_;
    Identification identity_;
    CycleRows rows_;
    int result_ = -1;
    int status_ = kExitDone; // the last command's that failed
    bool ended_ = false;
    bool jobEnded_ = false;
    bool linked_ = false;
    bool identified_ = false;
    bool zeroPointOffered_ = false;
};

} // namespace

void SingleCommand::ready(SensorConversation& conversation) {
    if (begun_)
        return conversation.conclude();
    begun_ = true;
    conversation.begin(makeJob(options_, conversation.host()),
                       std::string(commandName(options_.command)));
}

int converseWithSensor(const Options& options, std::unique_ptr<Adapter> adapter, DataOutput& output,
                       Format format, std::FILE* messages, CommandFeed& feed,
                       HistoryRecorder* history) {
    Conversation conversation(options, std::move(adapter), output, format, messages, feed, history);
    return conversation.exec();
}

} // namespace rozovuv::cli
