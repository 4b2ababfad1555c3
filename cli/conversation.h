#pragma once

// The conversation with the sensor: one link on the session core (the window's tick, link and poll
// engine), the supply on once, the sensor identified once, then the jobs of the commands one after
// the other, as a feed hands them over. The events become rows, identifications and log text for
// the job that runs; a fault of the link ends the conversation.

#include "cli/jobs.h"
#include "cli/options.h"
#include "cli/output.h"
#include "history/history_recorder.h"
#include "link/adapter.h"

#include <cstdio>
#include <memory>
#include <string>

namespace rozovuv::cli {

class SensorConversation;

// Where the commands come from: the command line (one) or standard input (a session).
class CommandFeed {
public:
    virtual ~CommandFeed() = default;
    // No job runs and the sensor is identified: begin() the next command, conclude(), or neither
    // and call one of them later.
    virtual void ready(SensorConversation& conversation) = 0;
    // A job has ended with its exit status; `message` says what was done or why not.
    virtual void ended(SensorConversation&, int /*status*/, const std::string& /*message*/) {}
    // The conversation is over before or while a command ran.
    virtual void closing() {}
};

// Runs the conversation until the feed concludes it or a fault ends it; returns the exit status:
// the fault's, or else that of the last command that failed, or 0.
// `history` records the run; none: nothing is recorded.
int converseWithSensor(const Options& options, std::unique_ptr<Adapter> adapter, DataOutput& output,
                       Format format, std::FILE* messages, CommandFeed& feed,
                       HistoryRecorder* history = nullptr);

// The commands' side of the conversation.
class SensorConversation {
public:
    virtual ~SensorConversation() = default;
    // Runs `job` for the command `label` (its words as given).
    virtual void begin(std::unique_ptr<Job> job, std::string label) = 0;
    // A command that never became a job (a usage error in a session line): counted as ended.
    virtual void refuse(const std::string& label, Outcome outcome, const std::string& reason) = 0;
    // No more commands: supply off, adapter released.
    virtual void conclude() = 0;
    virtual JobHost& host() = 0;
    virtual DataOutput& output() = 0;
    virtual Format format() const = 0;
};

// One command: the command line's.
class SingleCommand final : public CommandFeed {
public:
    explicit SingleCommand(const Options& options) : options_(options) {}
    void ready(SensorConversation& conversation) override;

private:
    const Options& options_;
    bool begun_ = false;
};

} // namespace rozovuv::cli
