#include "cli/command_line.h"

#include "cli/conversation.h"
#include "cli/doctor.h"
#include "cli/exit_status.h"
#include "cli/history_command.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "cli/report_command.h"
#include "cli/scan.h"
#include "cli/session_feed.h"
#include "session/diagnostics.h"

namespace rozovuv::cli {

namespace {

int scan(const Options& options, Adapter& adapter, DataOutput& output, Format format,
         std::FILE* messages) {
    const ScanResult scan = scanAdapters(adapter);
    const auto fail = [&](Outcome outcome, const std::string& reason) {
        std::fprintf(messages, "%s\n",
                     errorMessage("scan", options.backend, options.port, reason).c_str());
        return exitStatus(outcome);
    };
    const std::string problem = problemText(options.backend, options.port, scan.problem);
    if (!scan.listed)
        return fail(Outcome::NoAdapter, !problem.empty()
                                            ? problem
                                            : "the adapters could not be listed (status " +
                                                  std::to_string(scan.status) + ")");
    std::vector<Record> records;
    for (const ScanEntry& e : scan.entries)
        records.push_back(scanRecord(e, scan.withPorts));
    const auto written =
        output.write(document(format, records, textScan(scan.entries, scan.withPorts)));
    if (written == DataOutput::Result::Failed)
        return fail(Outcome::OutputFailed, output.error());
    if (scan.entries.empty())
        return fail(Outcome::NoAdapter,
                    !problem.empty() ? problem
                    : options.port.empty()
                        ? "no adapter found"
                        : std::string(problemWords(AdapterProblemKind::NoSuchPort)));
    if (output.commit() == DataOutput::Result::Failed)
        return fail(Outcome::OutputFailed, output.error());
    return exitStatus(Outcome::Done);
}

} // namespace

int executeCommandLine(const Options& options, const AdapterMaker& makeAdapter, std::FILE* messages,
                       int input) {
    const std::string command(commandName(options.command));
    const auto usage = [&](const std::string& reason) {
        std::fprintf(messages, "%s\n", usageMessage(command, reason).c_str());
        return kExitUsage;
    };
    AdapterOptions adapterOptions{options.backend, options.port, {}};
    // A scan lists every adapter; the others take the chosen one. The history's and the report's
    // --serial names a sensor, not an adapter.
    if (options.command != Command::Scan && options.command != Command::History &&
        options.command != Command::Report)
        adapterOptions.choice = {options.deviceIndex, options.serialNumber};
    // A backend this build does not have is a wrong command line, as an unknown one is, on every
    // platform and before anything is opened.
    if (const std::string reason = adapterOptionsError(adapterOptions); !reason.empty())
        return usage(reason);
    if (const std::string twice = filesNamedTwice(options); !twice.empty())
        return usage(twice);
    // The report writes its PDF itself, replaced whole once it is drawn.
    if (options.command == Command::Report)
        return makeReport(options, messages);
    std::string error;
    const auto output =
        DataOutput::open(options.output, error,
                         options.append ? DataOutput::Mode::Append : DataOutput::Mode::Replace);
    if (!output)
        return usage("cannot write " + error);
    if (!options.logFile.empty()) {
        QString reason;
        if (!logToFile(QString::fromStdString(options.logFile), reason))
            return usage("cannot write the log file " + reason.toStdString());
    }
    // The doctor makes its adapter only for --sensor, after the checks that open nothing.
    if (options.command == Command::Doctor) {
        SystemScope scope;
        scope.backend = options.backend;
        scope.port = options.port;
        scope.user = runningUser();
        return runDoctor(options, makeAdapter, *output, options.format.value_or(Format::Text),
                         messages, scope);
    }
    if (options.command == Command::History)
        return printHistory(options, *output, effectiveFormat(options, output->isTerminal()),
                            messages);
    AdapterChoice choice = makeAdapter(adapterOptions);
    if (!choice.adapter) {
        std::fprintf(messages, "%s\n",
                     errorMessage(command, options.backend, options.port, choice.error).c_str());
        return exitStatus(Outcome::NoAdapter);
    }
    // A calibration's log is text for a person unless a format is asked for.
    const Format format = options.command == Command::Calibrate && !options.format
                              ? Format::Text
                              : effectiveFormat(options, output->isTerminal());
    if (options.command == Command::Scan)
        return scan(options, *choice.adapter, *output, format, messages);
    int status = kExitDone;
    RunHistory history(options, messages);
    if (options.command == Command::Session) {
        SessionFeed feed(options, input);
        status = converseWithSensor(options, std::move(choice.adapter), *output, format, messages,
                                    feed, history.recorder());
    } else {
        SingleCommand feed(options);
        status = converseWithSensor(options, std::move(choice.adapter), *output, format, messages,
                                    feed, history.recorder());
    }
    // A run that ends well leaves its file, also one without a record; any other leaves the old.
    if (status == kExitDone && output->commit() == DataOutput::Result::Failed) {
        std::fprintf(messages, "%s\n",
                     usageMessage(command, "cannot write " + output->error()).c_str());
        return kExitSensor;
    }
    return status;
}

} // namespace rozovuv::cli
