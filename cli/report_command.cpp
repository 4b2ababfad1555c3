/*
 * Gathers one sensor's events from the history into a report, then writes that as a PDF. The
 * options and the clock fill the report's head first. Both steps can fail: each failure goes
 * through one helper that prints a line on `messages` and gives the exit status, and the PDF is
 * not begun unless the gathering succeeded.
 */
#include "cli/report_command.h"

#include "cli/exit_status.h"
#include "cli/format.h"
#include "cli/history_command.h"
#include "cli/messages.h"
#include "report/report_pdf.h"

#include <QCoreApplication>
#include <QDateTime>

namespace rozovuv::cli {

int makeReport(const Options& options, std::FILE* messages) {
    const auto fail = [&](Outcome outcome, const std::string& reason) {
        // The length is passed with the name, so printing does not depend on a terminating null.
        std::fprintf(messages, "%.*s report: %s\n", static_cast<int>(kProgramName.size()),
                     kProgramName.data(), reason.c_str());
        return exitStatus(outcome);
    };
    ServiceReport report;
    report.language = options.language;
    report.technician = options.technician;
    report.remark = options.remark;
    report.madeMs = QDateTime::currentMSecsSinceEpoch();
    report.version = QCoreApplication::applicationVersion().toStdString();
    const std::string path = historyPath(options);
    std::string error;
    switch (gatherFromHistory(report, path, options.serialNumber, options.sinceMs, error)) {
    case ReportGathering::Done:
        break;
    case ReportGathering::NoSuchSensor:
        return fail(Outcome::NoSuchSensor, "the history " + path + " has no event of the sensor " +
                                               visible(options.serialNumber));
    case ReportGathering::CannotRead:
        return fail(Outcome::OutputFailed, "cannot read the history " + path + ": " + error);
    }
    QString reason;
    if (!writeServiceReport(report, QString::fromStdString(options.output), reason))
        return fail(Outcome::OutputFailed,
                    "cannot write " + options.output + ": " + reason.toStdString());
    return kExitDone;
}

} // namespace rozovuv::cli
