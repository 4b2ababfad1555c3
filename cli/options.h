#pragma once

// The command line of rozovuvivod-cli, read into one plain struct. Nothing here touches an adapter
// or a file: parseArguments is a pure function of the words, so every rule is table-tested.

#include "poll/requests.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rozovuv::cli {

enum class Format { Text, Csv, Json };

enum class Command {
    Scan,
    Identify,
    Read,
    SetLower,
    SetUpper,
    ResetLimits,
    ClearLimits,
    FactoryDefaults,
    Restart,
    ZeroPoint,
    Range,
    Calibrate,
    Session,
    Doctor,
    History,
    Report,
};

// Where a command may run: on its own, in a session too, or only in a session.
enum class Runs { Anywhere, OnItsOwn, InSessionOnly };

// One row per command: what the command line, the jobs and --help know of it.
struct CommandRow {
    Command command;
    std::string_view word;          // on the command line ("set-lower")
    std::optional<Request> request; // the one request it serves; none for the others
    std::string_view doneText;      // what a person is told once that request was served
    Runs runs;
    // --help: the word with its arguments, then what it does, lines of at most 57 columns;
    // nothing for a command the help names only beside another.
    std::string_view synopsis;
    std::string_view help;
};

std::span<const CommandRow> commandTable();
const CommandRow& commandRow(Command c);

// The command's word on the command line ("set-lower").
std::string_view commandName(Command c);

// An option as the command line knows it, for what lists the options (the help, the manual page,
// the shell's completion).
struct OptionName {
    std::string_view name; // without its "--"
    char shortName;        // 0: none
    bool takesValue;
    // The commands it belongs to; none: every command.
    std::vector<Command> commands;
};

std::vector<OptionName> optionNames();

inline constexpr int kDefaultIntervalMs = 100; // the window's poll interval
inline constexpr int kMaxIntervalMs = 60'000;
// Longer than any calibration log stays silent between two of its lines: only a sensor that has
// stopped sending reaches it.
inline constexpr double kDefaultCalibrationTimeoutSeconds = 60.0;
// A calibration log lasts seconds; one that keeps coming without its closing "A" for this long
// never ends on its own, since the time-out counts only silence.
inline constexpr double kDefaultCalibrationMaxDurationSeconds = 300.0;

struct Options {
    std::string backend = "serial";
    std::string port;
    std::optional<std::size_t> deviceIndex; // --device N
    std::string serialNumber;               // --serial S
    std::optional<Format> format;           // none given: text on a terminal, CSV otherwise
    std::string output;                     // empty or "-": standard output
    std::string logFile;
    bool quiet = false;

    Command command = Command::Scan;
    // read
    std::optional<long> count;
    std::optional<double> durationSeconds;
    int intervalMs = kDefaultIntervalMs;
    bool noHeader = false;
    bool append = false;
    // range: list index 0 ... 6 (code - 1)
    int rangeIndex = -1;
    // calibrate
    bool zeroPoint = false;
    double calibrationTimeoutSeconds = kDefaultCalibrationTimeoutSeconds;
    double calibrationMaxDurationSeconds = kDefaultCalibrationMaxDurationSeconds;
    std::string recordFile; // empty: no calibration record
    // doctor
    bool sensor = false; // --sensor: also switch the supply on and measure the sensor
    // the service history
    std::string historyFile; // empty: the OS user's own
    bool noHistory = false;
    bool noUser = false;
    // history: UTC milliseconds since 1970, both inclusive; the sensor is `serialNumber`
    std::optional<long long> sinceMs, untilMs;
    // report: the sensor is `serialNumber`, the visit starts at `sinceMs`, the PDF is `output`
    std::string technician, remark;
    int language = 1; // 0 German, 1 English
};

struct ParseResult {
    enum class Kind { Run, Help, Version, Error };
    Kind kind = Kind::Error;
    Options options;
    // Kind::Error: the reason, without the program's name. `command` is set when the words got as
    // far as naming a known command, so the message can name it.
    std::string error;
    std::optional<Command> command;
};

// `words` are the arguments after the program's name.
ParseResult parseArguments(const std::vector<std::string>& words);

// One line of a session: a command and its own options, in the words of the command line. The
// session's options (adapter, output, format, ...) are `session`'s; they are refused here.
ParseResult parseSessionLine(const std::vector<std::string>& words, const Options& session);

// A session line cut into words at blanks; double or single quotes keep blanks in a word
// ("range '4 ... 20 mA'"). Nothing when a quote is not closed.
std::optional<std::vector<std::string>> splitWords(std::string_view line);

// An output range given as its code ("4") or as its text in the range list ("4 ... 20 mA", spaces
// optional): the list index 0 ... 6, or nothing.
std::optional<int> parseRange(std::string_view text);

// A time as --since and --until take it, in UTC: 2026-12-21, 2026-12-21T14:05,
// 2026-12-21T14:05:30 (a Z at the end allowed). A date alone is its first millisecond, or with
// `endOfDay` its last. Milliseconds since 1970; nothing for any other text.
std::optional<long long> parseUtcTime(std::string_view text, bool endOfDay);

// What --help prints: lines of at most 80 columns, made from the commands' and the options'
// tables.
std::string usageText();

// The help's lines on the options whose rules leave their help to the platform (the adapter, its
// port, --device, --serial): the backends and port names of this platform.
std::string_view adapterHelp();

} // namespace rozovuv::cli
