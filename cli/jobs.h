#pragma once

// One job per command that talks to the sensor. A job starts once the sensor is identified, asks
// for what its command needs through its host (the one link, see conversation.h), turns the
// events it gets into data and ends with an outcome. Each job is one small state machine.

#include "cli/exit_status.h"
#include "cli/format.h"
#include "cli/options.h"
#include "cli/output.h"
#include "poll/poll_events.h"
#include "poll/requests.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace rozovuv::cli {

// What a job may do.
class JobHost {
public:
    virtual ~JobHost() = default;
    virtual void request(Request request) = 0;
    virtual void chooseOutputRange(int index) = 0;
    // The result of a write to the output; false when it failed, and the host has ended the job.
    virtual bool written(DataOutput::Result result) = 0;
    virtual DataOutput& output() = 0;
    virtual Format format() const = 0;
    // The sensor as its last identification showed it.
    virtual const Identification& identity() const = 0;
    // A line for a person on standard error, unless --quiet.
    virtual void info(const std::string& text) = 0;
    virtual std::FILE* messages() const = 0;
    virtual bool quiet() const = 0;
    // The job is over; `message` is what was done, or why not. Nothing reaches the job after it.
    virtual void end(Outcome outcome, std::string message) = 0;
    // The window offers the zero point once a calibration log has ended, until it is used.
    virtual bool zeroPointOffered() const = 0;
    virtual void offerZeroPoint(bool offered) = 0;
};

// How a job stands when a signal ends it.
struct Interruption {
    Outcome outcome;     // Interrupted when the job is complete, Unfinished otherwise
    std::string message; // what was and was not done
};

class Job {
public:
    explicit Job(JobHost& host) : host_(host) {}
    virtual ~Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // The sensor is identified and the job's turn has come.
    virtual void start() = 0;
    // An identification after the start (the engine identifies again after "b" and "k").
    virtual void identified(const Identification&) {}
    // One whole refresh cycle, `at` when its values were read.
    virtual void cycle(Row&, std::chrono::steady_clock::time_point /*at*/) {}
    virtual void served(Request /*request*/) {}
    virtual void calibrationLog(std::string_view /*utf8*/, bool /*ended*/) {}
    // A signal ends the job; the step under way was cut at its current read. `sentUnserved`: a
    // request whose command went out in that step without its reply, which the sensor may act on.
    virtual Interruption interrupted(std::optional<Request> sentUnserved) const = 0;
    // The job ends with `outcome`; what it still has to write may change it.
    virtual void closing(Outcome& /*outcome*/, std::string& /*message*/) {}

protected:
    JobHost& host() { return host_; }
    const JobHost& host() const { return host_; }

private:
    JobHost& host_;
};

// The job of a command that talks to the sensor (not scan, not session).
std::unique_ptr<Job> makeJob(const Options& options, JobHost& host);

} // namespace rozovuv::cli
