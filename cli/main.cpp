// rozovuvivod-cli: the Veze sensor from the command line, one command a run or a session of them,
// on the session core the window runs on. Data on standard output, messages on standard error.

#include "cli/arguments.h"
#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/report_platform.h"
#include "session/termination.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace rozovuv::cli;

int main(int argc, char* argv[]) {
    // Read before anything else is set up: help, version and a mistyped option need nothing.
    useUtf8Console();
    const ParseResult parsed = parseArguments(commandLineWords(argc, argv));
    switch (parsed.kind) {
    case ParseResult::Kind::Help:
        std::fputs(usageText().c_str(), stdout);
        return kExitDone;
    case ParseResult::Kind::Version:
        std::printf("%.*s %s\n", static_cast<int>(kProgramName.size()), kProgramName.data(),
                    ROZOVUV_VERSION);
        return kExitDone;
    case ParseResult::Kind::Error: {
        const std::string command = parsed.command ? std::string(commandName(*parsed.command)) : "";
        std::fprintf(stderr, "%s\n", usageMessage(command, parsed.error).c_str());
        return kExitUsage;
    }
    case ParseResult::Kind::Run:
        break;
    }
    // A reader that goes away (a pipe into head) ends the run cleanly instead of killing it with
    // the supply still on.
    rozovuv::keepRunningOnClosedPipe();
    // Only the report needs Qt Gui (its PDF's fonts), on a platform that needs no display,
    // whatever the environment names; every other command stays on Qt Core and loads no plugin.
    std::unique_ptr<QCoreApplication> app;
    if (parsed.options.command == Command::Report) {
        qputenv("QT_QPA_PLATFORM", reportPlatform());
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(
        QString::fromLatin1(kProgramName.data(), qsizetype(kProgramName.size())));
    QCoreApplication::setApplicationVersion(QStringLiteral(ROZOVUV_VERSION));
    return executeCommandLine(parsed.options);
}
