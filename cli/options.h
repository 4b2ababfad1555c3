#pragma once

// The command line of rozovuvivod-cli, read into one plain struct. Nothing here touches an adapter
// or a file: parseArguments is a pure function of the words, so every rule is table-tested.

#include <optional>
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
};

// The command's word on the command line ("set-lower").
std::string_view commandName(Command c);

inline constexpr int kDefaultIntervalMs = 100; // the window's poll interval
inline constexpr int kMaxIntervalMs = 60'000;

struct Options {
    std::string backend = "serial";
    std::string port;
    std::optional<Format> format; // none given: text on a terminal, CSV otherwise
    std::string output;           // empty: standard output
    std::string logFile;
    bool quiet = false;

    Command command = Command::Scan;
    // read
    std::optional<long> count;
    std::optional<double> durationSeconds;
    int intervalMs = kDefaultIntervalMs;
    // range: list index 0 ... 6 (code - 1)
    int rangeIndex = -1;
    // calibrate
    bool zeroPoint = false;
    std::string recordFile; // empty: no calibration record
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

// An output range given as its code ("4") or as its text in the range list ("4 ... 20 mA", spaces
// optional): the list index 0 ... 6, or nothing.
std::optional<int> parseRange(std::string_view text);

// What --help prints.
std::string usageText();

} // namespace rozovuv::cli
