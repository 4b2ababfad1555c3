#include "cli/options.h"

#include "link/commands.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace rozovuv::cli {

namespace {

struct CommandWord {
    Command command;
    std::string_view word;
};

constexpr std::array<CommandWord, 12> kCommandWords{{
    {Command::Scan, "scan"},
    {Command::Identify, "identify"},
    {Command::Read, "read"},
    {Command::SetLower, "set-lower"},
    {Command::SetUpper, "set-upper"},
    {Command::ResetLimits, "reset-limits"},
    {Command::ClearLimits, "clear-limits"},
    {Command::FactoryDefaults, "factory-defaults"},
    {Command::Restart, "restart"},
    {Command::ZeroPoint, "zero-point"},
    {Command::Range, "range"},
    {Command::Calibrate, "calibrate"},
}};

std::optional<Command> commandFromWord(std::string_view word) {
    for (const auto& c : kCommandWords)
        if (c.word == word)
            return c.command;
    return std::nullopt;
}

enum class Opt {
    Adapter,
    Port,
    Format,
    Output,
    LogFile,
    Quiet,
    Help,
    Version,
    Count,
    Duration,
    Interval,
    ZeroPoint,
    Record,
};

struct OptionRule {
    Opt opt;
    std::string_view name;
    bool takesValue;
    std::optional<Command> only; // a command's own option
};

constexpr std::array<OptionRule, 13> kOptions{{
    {Opt::Adapter, "adapter", true, std::nullopt},
    {Opt::Port, "port", true, std::nullopt},
    {Opt::Format, "format", true, std::nullopt},
    {Opt::Output, "output", true, std::nullopt},
    {Opt::LogFile, "log-file", true, std::nullopt},
    {Opt::Quiet, "quiet", false, std::nullopt},
    {Opt::Help, "help", false, std::nullopt},
    {Opt::Version, "version", false, std::nullopt},
    {Opt::Count, "count", true, Command::Read},
    {Opt::Duration, "duration", true, Command::Read},
    {Opt::Interval, "interval", true, Command::Read},
    {Opt::ZeroPoint, "zero-point", false, Command::Calibrate},
    {Opt::Record, "record", true, Command::Calibrate},
}};

const OptionRule* findOption(std::string_view name) {
    for (const auto& o : kOptions)
        if (o.name == name)
            return &o;
    return nullptr;
}

template <typename T> std::optional<T> wholeNumber(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Seconds as a plain decimal number, with a point whatever the locale says.
std::optional<double> decimalNumber(std::string_view text) {
    double value = 0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string withoutSpaces(std::string_view text) {
    std::string s(text);
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

struct Given {
    Opt opt;
    std::string name;
    std::string value;
};

ParseResult failure(std::string reason, std::optional<Command> command = std::nullopt) {
    ParseResult r;
    r.kind = ParseResult::Kind::Error;
    r.error = std::move(reason);
    r.command = command;
    return r;
}

} // namespace

std::string_view commandName(Command c) {
    for (const auto& w : kCommandWords)
        if (w.command == c)
            return w.word;
    return {};
}

std::optional<int> parseRange(std::string_view text) {
    if (text.size() == 1)
        return rangeIndexFromCode(text.front());
    const std::string wanted = withoutSpaces(text);
    for (std::size_t i = 0; i < kOutputRanges.size(); ++i)
        if (!wanted.empty() && withoutSpaces(kOutputRanges[i]) == wanted)
            return static_cast<int>(i);
    return std::nullopt;
}

ParseResult parseArguments(const std::vector<std::string>& words) {
    std::vector<Given> given;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view w = words[i];
        if (optionsEnded || w.size() < 2 || w.front() != '-') {
            positional.emplace_back(w);
            continue;
        }
        if (w == "--") {
            optionsEnded = true;
            continue;
        }
        if (w == "-h") {
            given.push_back({Opt::Help, "help", {}});
            continue;
        }
        if (!w.starts_with("--"))
            return failure("unknown option " + std::string(w));
        std::string_view name = w.substr(2);
        std::optional<std::string> inlineValue;
        if (const auto eq = name.find('='); eq != std::string_view::npos) {
            inlineValue = std::string(name.substr(eq + 1));
            name = name.substr(0, eq);
        }
        const OptionRule* rule = findOption(name);
        if (rule == nullptr)
            return failure("unknown option --" + std::string(name));
        Given g{rule->opt, std::string(name), {}};
        if (rule->takesValue) {
            if (inlineValue) {
                g.value = *inlineValue;
            } else if (i + 1 < words.size()) {
                g.value = words[++i];
            } else {
                return failure("--" + g.name + " needs a value");
            }
        } else if (inlineValue) {
            return failure("--" + g.name + " takes no value");
        }
        given.push_back(std::move(g));
    }

    const auto has = [&](Opt o) {
        return std::any_of(given.begin(), given.end(), [o](const Given& g) { return g.opt == o; });
    };
    if (has(Opt::Help)) {
        ParseResult r;
        r.kind = ParseResult::Kind::Help;
        return r;
    }
    if (has(Opt::Version)) {
        ParseResult r;
        r.kind = ParseResult::Kind::Version;
        return r;
    }

    if (positional.empty())
        return failure("no command given (scan, identify, read, ...; see --help)");
    const auto command = commandFromWord(positional.front());
    if (!command)
        return failure("unknown command \"" + positional.front() + "\" (see --help)");

    Options o;
    o.command = *command;
    const std::string_view commandWord = commandName(*command);
    for (const Given& g : given) {
        const OptionRule* rule = findOption(g.name);
        if (rule->only && *rule->only != *command)
            return failure("--" + g.name + " belongs to the command " +
                               std::string(commandName(*rule->only)) + ", not to " +
                               std::string(commandWord),
                           command);
        switch (g.opt) {
        case Opt::Adapter:
            if (g.value != "serial" && g.value != "ftdi" && g.value != "sim")
                return failure("unknown adapter \"" + g.value + "\" (serial, ftdi or sim)",
                               command);
            o.backend = g.value;
            break;
        case Opt::Port:
            if (g.value.empty())
                return failure("--port needs a path", command);
            o.port = g.value;
            break;
        case Opt::Format:
            if (g.value == "text")
                o.format = Format::Text;
            else if (g.value == "csv")
                o.format = Format::Csv;
            else if (g.value == "json")
                o.format = Format::Json;
            else
                return failure("unknown format \"" + g.value + "\" (text, csv or json)", command);
            break;
        case Opt::Output:
            if (g.value.empty())
                return failure("--output needs a file name", command);
            o.output = g.value;
            break;
        case Opt::LogFile:
            if (g.value.empty())
                return failure("--log-file needs a file name", command);
            o.logFile = g.value;
            break;
        case Opt::Quiet:
            o.quiet = true;
            break;
        case Opt::Count: {
            const auto n = wholeNumber<long>(g.value);
            if (!n || *n < 1)
                return failure("--count needs a whole number of 1 or more, not \"" + g.value + "\"",
                               command);
            o.count = *n;
            break;
        }
        case Opt::Duration: {
            const auto s = decimalNumber(g.value);
            // Ten years is as long as a duration may be: beyond, milliseconds would overflow.
            if (!s || *s <= 0 || *s > 315'360'000.0)
                return failure("--duration needs a number of seconds above 0, not \"" + g.value +
                                   "\"",
                               command);
            o.durationSeconds = *s;
            break;
        }
        case Opt::Interval: {
            const auto ms = wholeNumber<int>(g.value);
            if (!ms || *ms < 0 || *ms > kMaxIntervalMs)
                return failure("--interval needs whole milliseconds from 0 to 60000, not \"" +
                                   g.value + "\"",
                               command);
            o.intervalMs = *ms;
            break;
        }
        case Opt::ZeroPoint:
            o.zeroPoint = true;
            break;
        case Opt::Record:
            if (g.value.empty())
                return failure("--record needs a file name", command);
            o.recordFile = g.value;
            break;
        case Opt::Help:
        case Opt::Version:
            break;
        }
    }
    if (o.backend != "serial" && !o.port.empty())
        return failure("--port applies to the serial adapter only", command);

    const std::vector<std::string> args(positional.begin() + 1, positional.end());
    if (*command == Command::Range) {
        if (args.size() != 1)
            return failure("range needs one argument: a code 1 to 7 or a text of the range list",
                           command);
        const auto index = parseRange(args.front());
        if (!index)
            return failure("\"" + args.front() +
                               "\" is no output range (a code 1 to 7, or one of \"0 ... 10 V\", "
                               "\"0,5 ... 4,5 V\", \"0 ... 5 V\", \"4 ... 20 mA\", \"0 ... 20 "
                               "mA\", \"0,25 ... 4,75 V\", \"1,0 ... 4,9 V\")",
                           command);
        o.rangeIndex = *index;
    } else if (!args.empty()) {
        return failure("unexpected argument \"" + args.front() + "\"", command);
    }

    ParseResult r;
    r.kind = ParseResult::Kind::Run;
    r.options = std::move(o);
    r.command = command;
    return r;
}

std::string usageText() {
    return R"(Usage: rozovuvivod-cli [--adapter serial|ftdi|sim] [--port PATH] [--format text|csv|json]
                       [--output FILE] [--log-file FILE] [--quiet] COMMAND [ARGS]

The Veze position transducer from the command line: the same link and poll engine as the window.

Commands:
  scan                  list the adapters the backend finds
  identify              supply on, identify the sensor, print the identification
  read [--count N] [--duration SECONDS] [--interval MS]
                        one row per refresh cycle, until N rows, SECONDS or SIGINT/SIGTERM
  set-lower             set the lower limit
  set-upper             set the upper limit
  reset-limits          reset the limits
  clear-limits          clear limit and shift values
  factory-defaults      restore the factory defaults (4 ... 20 mA output)
  restart               restart the sensor
  zero-point            set the zero point
  range CODE|TEXT       set the output range (1 to 7, or e.g. "4 ... 20 mA") and read it back
  calibrate [--zero-point] [--record FILE]
                        run a calibration, stream its log; then set the zero point if asked

Options:
  --adapter BACKEND     serial (the kernel's ttyUSB driver, default), ftdi (libftdi1 on USB) or
                        sim (the built-in virtual sensor)
  --port PATH           serial backend: use this port instead of the first FTDI tty
  --format FORMAT       text (default on a terminal), csv (default otherwise) or json (JSON Lines
                        for read)
  --output FILE         write the data to FILE instead of standard output, row by row
  --log-file FILE       write the link's and the poll engine's log to FILE
  --quiet               nothing on standard error but errors
  --count N             read: stop after N rows
  --duration SECONDS    read: stop after SECONDS
  --interval MS         read: pause between ticks in milliseconds (default 100; 0: as fast as the
                        line allows)
  --zero-point          calibrate: set the zero point once the calibration has ended
  --record FILE         calibrate: write the calibration record to FILE at the end (JSON for a
                        name ending in .json, plain text otherwise)
  -h, --help            show this help
  --version             show the version

Exit status: 0 done; 1 the sensor did not answer, or a value read back differs; 2 usage error;
3 no adapter, or it cannot be opened.
)";
}

} // namespace rozovuv::cli
