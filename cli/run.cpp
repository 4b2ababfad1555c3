/*
 * Takes a parsed command line to its exit status. The data output and the log file are opened
 * before the adapter is made, so a name that cannot be written ends the run as a usage error
 * first. The scan is then served here, on an adapter it only borrows; the other commands go to the
 * session, which takes the adapter over.
 */
#include "cli/run.h"

#include "cli/exit_status.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "cli/scan.h"
#include "cli/session_run.h"
#include "session/diagnostics.h"

namespace rozovuv::cli {

namespace {

int runScan(const Options& options, Adapter& adapter, DataOutput& output, Format format,
            std::FILE* messages) {
    const ScanResult scan = scanAdapters(adapter);
    const auto fail = [&](Outcome outcome, const std::string& reason) {
        std::fprintf(messages, "%s\n",
                     errorMessage("scan", options.backend, options.port, reason).c_str());
        return exitStatus(outcome);
    };
    if (!scan.listed)
        return fail(Outcome::NoAdapter, scan.problem);
    std::vector<Record> records;
    for (const ScanEntry& e : scan.entries)
        records.push_back(scanRecord(e, scan.withPorts));
    // Written before the empty listing is judged: a scan that finds nothing still gives its
    // document, and only then the message and the NoAdapter status.
    const auto written =
        output.write(document(format, records, textScan(scan.entries, scan.withPorts)));
    if (written == DataOutput::Result::Failed)
        return fail(Outcome::OutputFailed, output.error());
    // The backend's reason wins; without one, the text depends on whether a port was asked for.
    if (scan.entries.empty())
        return fail(Outcome::NoAdapter, !scan.problem.empty()  ? scan.problem
                                        : options.port.empty() ? "no adapter found"
                                                               : "no such port");
    return exitStatus(Outcome::Done);
}

} // namespace

int runCli(const Options& options, const AdapterMaker& makeAdapter, std::FILE* messages) {
    const std::string command(commandName(options.command));
    std::string error;
    const auto output = DataOutput::open(options.output, error);
    if (!output) {
        std::fprintf(messages, "%s\n", usageMessage(command, "cannot write " + error).c_str());
        return kExitUsage;
    }
    if (!options.logFile.empty()) {
        QString reason;
        if (!logToFile(QString::fromStdString(options.logFile), reason)) {
            std::fprintf(
                messages, "%s\n",
                usageMessage(command, "cannot write the log file " + reason.toStdString()).c_str());
            return kExitUsage;
        }
    }
    AdapterChoice choice = makeAdapter({options.backend, options.port});
    if (!choice.adapter) {
        std::fprintf(messages, "%s\n",
                     errorMessage(command, options.backend, options.port, choice.error).c_str());
        return exitStatus(Outcome::NoAdapter);
    }
    // The format can depend on the output being a terminal, so it is settled only once the output
    // is open.
    const Format format = effectiveFormat(options, output->isTerminal());
    if (options.command == Command::Scan)
        return runScan(options, *choice.adapter, *output, format, messages);
    return runSession(options, std::move(choice.adapter), *output, format, messages);
}

} // namespace rozovuv::cli
