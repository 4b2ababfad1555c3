// rozovuvivod-expert-code: provisions the expert code at installation. The code is read from
// standard input only — a command line shows up in process lists and shell histories — and
// only its salted hash is written.
//
//   printf 'Ab3x\n' | rozovuvivod-expert-code [--config-dir DIR]
//
// Without --config-dir the file goes below the first system configuration directory.

#include "app/expert_code.h"
#include "app/no_echo.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

using namespace rozovuv;

// getline removes the newline, and a last line without one still counts. False means nothing was
// left to read; an empty line returns true and fails later on its length.
bool readLine(std::string& line) {
    if (!std::getline(std::cin, line))
        return false;
    // Input with CRLF line ends would otherwise carry the '\r' along, and "Ab3x" would count as
    // five characters.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

// Taken all the same: the installer may have a reason. But everyone can read the hash file, and
// ten thousand codes of four digits are tried against it offline in minutes.
void warnIfDigitsOnly(const QString& code) {
    // Only ASCII digits count. An empty code would pass all_of too, but expertCodeProblem has
    // already demanded four characters.
    const bool digitsOnly = std::all_of(code.begin(), code.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    if (digitsOnly)
        std::cerr << "rozovuvivod-expert-code: warning: a code of digits only is found from the "
                     "hash file, which every user can read, by trying all 10000 in minutes; "
                     "letters of both cases and digits make that search far longer\n";
}

// The code as typed; false with the reason already printed.
bool readCode(QString& code) {
    // Decides on the prompts and the second entry. Piped input is read once, and lines after the
    // first are ignored.
    const bool terminal = stdinIsTerminal();
    std::string first;
    std::string second;
    {
        // The inner block ends quiet's lifetime, on the early returns as well, before the code is
        // decoded and judged.
        const NoEcho quiet;
        if (terminal)
            std::cerr << "Expert code (" << kExpertCodeLength << " characters): " << std::flush;
        if (!readLine(first)) {
            std::cerr << "rozovuvivod-expert-code: no code on standard input\n";
            return false;
        }
        if (terminal) {
            std::cerr << "Once more: " << std::flush;
            // The entries are compared as raw bytes; end of input at the second prompt counts as a
            // difference.
            if (!readLine(second) || second != first) {
                std::cerr << "rozovuvivod-expert-code: the two entries differ\n";
                return false;
            }
        }
    }
    code = QString::fromUtf8(first.data(), static_cast<qsizetype>(first.size()));
    // fromUtf8 does not fail but puts U+FFFD for bytes it cannot decode, so the text is encoded
    // again and compared. A lone byte E4 comes back as EF BF BD and is refused.
    if (code.toUtf8() != QByteArray::fromStdString(first)) {
        std::cerr << "rozovuvivod-expert-code: the input is not UTF-8 text\n";
        return false;
    }
    // Checked after decoding because the limit counts UTF-16 units, not bytes: "é" is two bytes of
    // input but one character.
    if (const QString why = expertCodeProblem(code); !why.isEmpty()) {
        std::cerr << "rozovuvivod-expert-code: " << why.toStdString() << '\n';
        return false;
    }
    warnIfDigitsOnly(code);
    return true;
}

void printUsage(std::ostream& out) {
    out << "usage: rozovuvivod-expert-code [--config-dir DIR] < code\n"
           "\n"
           "Reads the four-character code that unlocks the expert page of rozovuvivod from\n"
           "standard input (asked twice, not echoed, at a terminal) and writes a salted hash\n"
           "of it, never the code itself, to DIR/RozovuvIvod/expert.ini, replacing the file\n"
           "(DIR: "
        << systemConfigDirsRule().toStdString()
        << ").\n"
           "\n"
           "Options:\n"
           "  --config-dir DIR  write below DIR instead of the default\n"
           "  -h, --help        show this help\n"
           "  -V, -v, --version show the version\n"
           "\n"
           "Exit status: 0 written; 1 the code was not acceptable or the file could not be\n"
           "written; 2 a wrong command line.\n";
}

// Returns the exit status so that main can pass it straight on. The usage goes to standard error
// here, but to standard output when asked for.
int wrongCommandLine(const QString& reason) {
    std::cerr << "rozovuvivod-expert-code: " << reason.toStdString() << '\n';
    printUsage(std::cerr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // Must exist before arguments() is called, which takes the command line from it.
    const QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();

    // The whole list is compared, so help and version count only as the sole argument; "--help x"
    // ends as a wrong command line.
    if (args == QStringList{QStringLiteral("--help")} ||
        args == QStringList{QStringLiteral("-h")}) {
        printUsage(std::cout);
        return 0;
    }
    if (args == QStringList{QStringLiteral("--version")} ||
        args == QStringList{QStringLiteral("-V")} || args == QStringList{QStringLiteral("-v")}) {
        std::cout << "rozovuvivod-expert-code " << ROZOVUV_VERSION << '\n';
        return 0;
    }
    // The default, replaced when --config-dir is given; front() needs systemConfigDirs() to return
    // at least one entry.
    QString dir = systemConfigDirs().front();
    if (args.size() == 2 && args[0] == QStringLiteral("--config-dir"))
        dir = args[1];
    else if (args == QStringList{QStringLiteral("--config-dir")})
        return wrongCommandLine(QStringLiteral("--config-dir needs a directory"));
    else if (!args.isEmpty())
        return wrongCommandLine(QStringLiteral("unexpected argument \"%1\"").arg(args.first()));

    QString code;
    // readCode has already printed the reason, so only the status is left to give.
    if (!readCode(code))
        return 1;

    const QString path = expertCodeFileIn(dir);
    QString error;
    // The hash is computed as an argument, before the folder is touched, so a refused folder is
    // reported only after all iterations have run.
    if (!writeExpertCodeFile(path, hashExpertCode(code), error)) {
        std::cerr << "rozovuvivod-expert-code: " << error.toStdString() << '\n';
        return 1;
    }
    std::cout << "Expert code hash written to " << QDir::toNativeSeparators(path).toStdString()
              << '\n';
    return 0;
}
