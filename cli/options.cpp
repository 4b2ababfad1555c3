/*
 * Turns the words of a command line, or of one session line, into Options or into the reason they
 * are refused, and writes the help from the same tables. One table holds the commands, the other
 * the options, each with a function that checks and stores its value. parse first sorts the words
 * into options and the rest, answers help and version, finds the command, applies the options,
 * reads the command's argument and last checks the rules between options. The first failure ends
 * it. No changeable state outlives a call, so each session line is parsed afresh.
 */
#include "cli/options.h"

#include "link/commands.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

namespace rozovuv::cli {

namespace {

// A new command is a row here: its word, the request it serves, its help.
constexpr auto kCommands = std::to_array<CommandRow>({
    {Command::Scan, "scan", std::nullopt, "", Runs::OnItsOwn, "scan",
     "list the adapters: index, USB serial number, description"},
    {Command::Identify, "identify", std::nullopt, "", Runs::Anywhere, "identify",
     "supply on, identify the sensor, print the identification"},
    {Command::Read, "read", std::nullopt, "", Runs::Anywhere,
     "read [--count N] [--duration S] [--interval MS] [--no-header] [--append]",
     "one row per refresh cycle, until N rows, S seconds or a\nsignal"},
    {Command::SetLower, "set-lower", Request::SetLowerLimit, "lower limit set", Runs::Anywhere,
     "set-lower", "set the lower limit"},
    {Command::SetUpper, "set-upper", Request::SetUpperLimit, "upper limit set", Runs::Anywhere,
     "set-upper", "set the upper limit"},
    {Command::ResetLimits, "reset-limits", Request::ResetLimits, "limits reset", Runs::Anywhere,
     "reset-limits", "reset the limits"},
    {Command::ClearLimits, "clear-limits", Request::ClearLimitsAndShift,
     "limit and shift values cleared", Runs::Anywhere, "clear-limits",
     "clear limit and shift values"},
    {Command::FactoryDefaults, "factory-defaults", Request::FactoryDefaults,
     "factory defaults restored", Runs::Anywhere, "factory-defaults",
     "restore the factory defaults (4 ... 20 mA output)"},
    {Command::Restart, "restart", Request::Restart, "sensor restarted and identified again",
     Runs::Anywhere, "restart", "restart the sensor and identify it again"},
    // Named in the help beside session, where alone it runs.
    {Command::ZeroPoint, "zero-point", Request::SetZeroPoint, "zero point set", Runs::InSessionOnly,
     "", ""},
    {Command::Range, "range", std::nullopt, "", Runs::Anywhere, "range CODE|TEXT",
     "set the output range (1 to 7, or e.g. \"4 ... 20 mA\") and\nread it back"},
    {Command::Calibrate, "calibrate", std::nullopt, "", Runs::Anywhere,
     "calibrate [--zero-point] [--timeout S] [--max-duration S] [--record FILE]",
     "run a calibration and write its log; then set the zero\npoint if asked"},
    {Command::Session, "session", std::nullopt, "", Runs::OnItsOwn, "session",
     "commands from standard input, one a line, on one\n"
     "power-up; zero-point only there, after calibrate"},
    {Command::Doctor, "doctor", std::nullopt, "", Runs::OnItsOwn, "doctor [--sensor]",
     "check the path to the sensor (adapter, driver, access,\n"
     "programs that take the port) and say how to mend what\n"
     "is wrong; powers nothing unless --sensor, which also\n"
     "times the sensor's replies"},
    {Command::History, "history", std::nullopt, "", Runs::OnItsOwn,
     "history [--serial S] [--since T] [--until T]",
     "the service history, oldest first, without an adapter:\n"
     "sensor S only, from T, until T (UTC: 2026-12-21 or\n"
     "2026-12-21T14:05)"},
    {Command::Report, "report", std::nullopt, "", Runs::OnItsOwn,
     "report --serial S -o FILE.pdf [--since T] [--technician NAME]\n"
     "         [--remark TEXT] [--language de|en]",
     "a service report of sensor S as PDF, from the history\n"
     "alone (no readings, no trend): this visit's changes\n"
     "(from T; else back to the first 4-hour pause), the\n"
     "last calibration, the technician and a line to sign"},
});

// commandRow uses a command's value as its row number, so the row at position i has to belong to
// the command with the value i.
constexpr bool inCommandOrder() {
    for (std::size_t i = 0; i < kCommands.size(); ++i)
        if (static_cast<std::size_t>(kCommands[i].command) != i)
            return false;
    return true;
}
static_assert(inCommandOrder(), "the command table's rows go in the order of Command");

// The word must match exactly: there are no abbreviations, and case counts.
std::optional<Command> commandFromWord(std::string_view word) {
    for (const auto& c : kCommands)
        if (c.word == word)
            return c.command;
    return std::nullopt;
}

// The whole text has to be the number. "12x" is refused because reading stops at the x, and so are
// an empty text, a leading space or plus sign, and a value too large for T. An unsigned T refuses
// a minus sign as well.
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
    // The fixed format leaves an exponent unread, so "1e3" fails the check for the end, as does
    // "1,5". "inf" and "nan" are read as numbers and need the check of their own.
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Lets parseRange compare range texts however they are spaced. Only the plain space is removed,
// not tabs.
std::string withoutSpaces(std::string_view text) {
    std::string s(text);
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

// What the rules fill in.
struct Parsing {
    Options options;
    // These two are kept out of Options: parse turns them into the kind of the result.
    bool help = false;
    bool version = false;
};

// Applies an option's value; the reason it is refused, or nothing.
using Apply = std::string (*)(Parsing& p, const std::string& value);

// A set of commands is a mask with one bit per command, at the place of its value. Read is in row
// 2, so its bit is 4. The commands therefore have to number no more than the bits of an unsigned.
constexpr unsigned bit(Command c) {
    return 1u << static_cast<unsigned>(c);
}
// Zero has no bit set, so a mask test alone would read it as "no command". Code that tests a
// rule's commands has to compare with this value first.
constexpr unsigned kEveryCommand = 0;

// One option, described once for parsing, for the help and for optionNames. A new option is a new
// row, and parse needs no change for it unless it depends on other options.
struct OptionRule {
    std::string_view name;
    char shortName;         // 0: none
    std::string_view value; // what it takes, as the help names it ("FILE"); empty: nothing
    unsigned commands;      // the commands it belongs to; kEveryCommand: all of them
    bool program;           // the program's, not a command's: given once for a whole session
    std::string_view help;  // lines of at most 57 columns; empty: the platform's (adapterHelp)
    Apply apply;

    // For an option without a value, apply is called with an empty string and ignores it.
    constexpr bool takesValue() const { return !value.empty(); }
};

// Ten years is as long as a duration may be: beyond, milliseconds would overflow.
constexpr double kMaxSeconds = 315'360'000.0;

// The help lists the options in this order. The functions return an empty string for success and
// see one value only; rules that involve a second option belong in combinations, because the
// options can come in any order. An option given twice is applied twice, so the later value stays.
constexpr auto kOptionRules = std::to_array<OptionRule>({
    {"adapter",
     'a',
     "B",
     kEveryCommand,
     true,
     {},
     [](Parsing& p, const std::string& v) -> std::string {
         // Only the name is checked here. Whether a port or an index fits the adapter is decided
         // in combinations.
         if (v != "serial" && v != "ftdi" && v != "sim")
             return "unknown adapter \"" + v + "\" (serial, ftdi or sim)";
         p.options.backend = v;
         return {};
     }},
    {"port",
     'p',
     "PATH",
     kEveryCommand,
     true,
     {},
     [](Parsing& p, const std::string& v) -> std::string {
         // "--port=" gives an empty value. combinations takes an empty port to mean that none was
         // given, so it has to be refused here or it would be ignored without a word.
         if (v.empty())
             return "--port needs a path";
         p.options.port = v;
         return {};
     }},
    {"device",
     0,
     "N",
     kEveryCommand,
     true,
     {},
     [](Parsing& p, const std::string& v) -> std::string {
         // The unsigned type keeps "-1" out.
         const auto n = wholeNumber<std::size_t>(v);
         if (!n)
             return "--device needs an index as scan lists it (0, 1, ...), not \"" + v + "\"";
         p.options.deviceIndex = *n;
         return {};
     }},
    {"serial",
     0,
     "S",
     kEveryCommand,
     true,
     {},
     [](Parsing& p, const std::string& v) -> std::string {
         // history and report use this same option for the serial number of a sensor; combinations
         // keeps the two meanings apart.
         if (v.empty())
             return "--serial needs a USB serial number (see scan)";
         p.options.serialNumber = v;
         return {};
     }},
    {"format", 'f', "F", kEveryCommand, true,
     "text (default on a terminal), csv (default otherwise)\n"
     "or json (JSON Lines for read, calibrate and session)",
     [](Parsing& p, const std::string& v) -> std::string {
         if (v == "text")
             p.options.format = Format::Text;
         else if (v == "csv")
             p.options.format = Format::Csv;
         else if (v == "json")
             p.options.format = Format::Json;
         else
             return "unknown format \"" + v + "\" (text, csv or json)";
         return {};
     }},
    {"output", 'o', "FILE", kEveryCommand, true,
     "the data to FILE (- is standard output); FILE is\n"
     "replaced only once the first record is complete",
     [](Parsing& p, const std::string& v) -> std::string {
         // "-" is stored as it is; the checks in combinations treat it like an output that was not
         // given.
         if (v.empty())
             return "--output needs a file name (- for standard output)";
         p.options.output = v;
         return {};
     }},
    {"log-file", 0, "FILE", kEveryCommand, true,
     "the link's and the poll engine's log, appended to FILE",
     [](Parsing& p, const std::string& v) -> std::string {
         if (v.empty())
             return "--log-file needs a file name";
         p.options.logFile = v;
         return {};
     }},
    {"quiet",
     'q',
     {},
     kEveryCommand,
     true,
     "nothing on standard error but errors",
     [](Parsing& p, const std::string&) -> std::string {
         p.options.quiet = true;
         return {};
     }},
    {"history", 0, "FILE", kEveryCommand, true,
     "the service history in FILE instead of the OS user's own\n"
     "(RozovuvIvod/history.sqlite in the data folder)",
     [](Parsing& p, const std::string& v) -> std::string {
         if (v.empty())
             return "--history needs a file name";
         p.options.historyFile = v;
         return {};
     }},
    {"no-history",
     0,
     {},
     kEveryCommand,
     true,
     "record nothing in the service history",
     [](Parsing& p, const std::string&) -> std::string {
         p.options.noHistory = true;
         return {};
     }},
    {"no-user",
     0,
     {},
     kEveryCommand,
     true,
     "record no OS user and host name in the history",
     [](Parsing& p, const std::string&) -> std::string {
         p.options.noUser = true;
         return {};
     }},
    {"count", 0, "N", bit(Command::Read), false, "read: stop after N rows",
     [](Parsing& p, const std::string& v) -> std::string {
         // The signed type lets "-5" through as a number; the comparison then refuses it together
         // with 0.
         const auto n = wholeNumber<long>(v);
         if (!n || *n < 1)
             return "--count needs a whole number of 1 or more, not \"" + v + "\"";
         p.options.count = *n;
         return {};
     }},
    {"duration", 0, "S", bit(Command::Read), false, "read: stop after S seconds",
     [](Parsing& p, const std::string& v) -> std::string {
         // Fractions are accepted, so 0.5 is a valid duration.
         const auto s = decimalNumber(v);
         if (!s || *s <= 0 || *s > kMaxSeconds)
             return "--duration needs a number of seconds above 0, not \"" + v + "\"";
         p.options.durationSeconds = *s;
         return {};
     }},
    {"interval", 0, "MS", bit(Command::Read), false,
     "read: pause between cycles (default 100; 0: as fast as\n"
     "the line allows)",
     [](Parsing& p, const std::string& v) -> std::string {
         // The message and the help state the limit and the default as plain text, so they have to
         // change together with the constants.
         const auto ms = wholeNumber<int>(v);
         if (!ms || *ms < 0 || *ms > kMaxIntervalMs)
             return "--interval needs whole milliseconds from 0 to 60000, not \"" + v + "\"";
         p.options.intervalMs = *ms;
         return {};
     }},
    {"no-header",
     0,
     {},
     bit(Command::Read),
     false,
     "read: no header line",
     [](Parsing& p, const std::string&) -> std::string {
         p.options.noHeader = true;
         return {};
     }},
    {"append",
     0,
     {},
     bit(Command::Read),
     false,
     "read: append to --output FILE once the run is under way;\n"
     "a header only into an empty file",
     [](Parsing& p, const std::string&) -> std::string {
         // That an output file is needed as well is checked in combinations, when all options are
         // known.
         p.options.append = true;
         return {};
     }},
    {"zero-point",
     0,
     {},
     bit(Command::Calibrate),
     false,
     "calibrate: set the zero point once the log has ended",
     [](Parsing& p, const std::string&) -> std::string {
         p.options.zeroPoint = true;
         return {};
     }},
    {"timeout", 0, "S", bit(Command::Calibrate), false,
     "calibrate: give up after S seconds without log text\n"
     "(default 60)",
     [](Parsing& p, const std::string& v) -> std::string {
         const auto s = decimalNumber(v);
         if (!s || *s <= 0 || *s > kMaxSeconds)
             return "--timeout needs a number of seconds above 0, not \"" + v + "\"";
         p.options.calibrationTimeoutSeconds = *s;
         return {};
     }},
    {"max-duration", 0, "S", bit(Command::Calibrate), false,
     "calibrate: give up after S seconds in all, however the\n"
     "log comes (default 300)",
     [](Parsing& p, const std::string& v) -> std::string {
         // This limit is not compared with --timeout; either may be the larger one.
         const auto s = decimalNumber(v);
         if (!s || *s <= 0 || *s > kMaxSeconds)
             return "--max-duration needs a number of seconds above 0, not \"" + v + "\"";
         p.options.calibrationMaxDurationSeconds = *s;
         return {};
     }},
    {"record", 0, "FILE", bit(Command::Calibrate), false,
     "calibrate: write the calibration record to FILE at the\n"
     "end (JSON for a name ending in .json, plain text\n"
     "otherwise)",
     [](Parsing& p, const std::string& v) -> std::string {
         if (v.empty())
             return "--record needs a file name";
         p.options.recordFile = v;
         return {};
     }},
    {"sensor",
     0,
     {},
     bit(Command::Doctor),
     false,
     "doctor: supply on, identify, time 50 exchanges of each\n"
     "polling command, supply off",
     [](Parsing& p, const std::string&) -> std::string {
         p.options.sensor = true;
         return {};
     }},

    {"since", 0, "T", bit(Command::History) | bit(Command::Report), false,
     "history, report: from T on (UTC: 2026-12-21 or\n"
     "2026-12-21T14:05)",
     [](Parsing& p, const std::string& v) -> std::string {
         // A date alone means its first millisecond here. When the time cannot be read the field
         // is left empty, but parse then fails and drops the options.
         p.options.sinceMs = parseUtcTime(v, false);
         if (!p.options.sinceMs)
             return "--since needs a UTC time like 2026-12-21 or 2026-12-21T14:05, not \"" + v +
                    "\"";
         return {};
     }},
    {"until", 0, "T", bit(Command::History), false, "history: until T (a date alone: to its end)",
     [](Parsing& p, const std::string& v) -> std::string {
         // The true makes the end inclusive: a date alone reaches to its last millisecond, and a
         // time given to the minute to the end of that minute.
         p.options.untilMs = parseUtcTime(v, true);
         if (!p.options.untilMs)
             return "--until needs a UTC time like 2026-12-21 or 2026-12-21T14:05, not \"" + v +
                    "\"";
         return {};
     }},
    {"technician", 0, "NAME", bit(Command::Report), false, "report: who made it",
     [](Parsing& p, const std::string& v) -> std::string {
         p.options.technician = v;
         return {};
     }},
    {"remark", 0, "TEXT", bit(Command::Report), false, "report: what the technician noted",
     [](Parsing& p, const std::string& v) -> std::string {
         p.options.remark = v;
         return {};
     }},
    {"language", 0, "L", bit(Command::Report), false,
     "report: de (German) or en (English, the default)",
     [](Parsing& p, const std::string& v) -> std::string {
         if (v != "de" && v != "en")
             return "--language needs de or en, not \"" + v + "\"";
         // The language is kept as a number: 0 for German, 1 for English.
         p.options.language = v == "de" ? 0 : 1;
         return {};
     }},
    {"help",
     'h',
     {},
     kEveryCommand,
     true,
     "show this help",
     [](Parsing& p, const std::string&) -> std::string {
         // parse applies this rule and the one for version ahead of all others and returns before
         // the rest are looked at.
         p.help = true;
         return {};
     }},
    {"version",
     'V',
     {},
     kEveryCommand,
     true,
     "show the version",
     [](Parsing& p, const std::string&) -> std::string {
         p.version = true;
         return {};
     }},
});

// One-letter spellings beside a rule's own: -v for the version as Qt's programs spell it, the
// tool's programs using -V.
constexpr auto kShortAliases = std::to_array<std::pair<char, char>>({{'v', 'V'}});

// Looks up by letter when shortName is not 0, otherwise by the long name. The result points into
// the constant table and is null when nothing matches.
const OptionRule* findRule(std::string_view name, char shortName) {
    // An alias is replaced by the rule's own letter first, so -v finds the row of -V and needs no
    // row itself.
    for (const auto& [alias, own] : kShortAliases)
        if (shortName == alias)
            shortName = own;
    for (const auto& r : kOptionRules) {
        // Options without a letter hold 0 too. Comparing letters for a long name would therefore
        // match the first such row, device, whatever the name was.
        if (shortName != 0 ? r.shortName == shortName : r.name == name)
            return &r;
    }
    return nullptr;
}

// For the error message about an option given to the wrong command. The mask of --since gives
// "history or report", in the order of the table.
std::string commandsOf(unsigned commands) {
    std::string text;
    for (const auto& c : kCommands) {
        if ((commands & bit(c.command)) == 0)
            continue;
        text += (text.empty() ? "" : " or ") + std::string(c.word);
    }
    return text;
}

// An option as found in the words, not yet checked. The rule is never null here, since sortWords
// stops at a name it does not know.
struct Given {
    const OptionRule* rule;
    std::string spelled; // as given: "--count" or "-o"
    std::string value;
};

// When error is not empty, the two lists only hold what came before the wrong word. The first
// positional word is the command, the others are its arguments.
struct Words {
    std::vector<Given> given;
    std::vector<std::string> positional;
    std::string error;
};

// Cuts the words into options with their values and the rest; stops at the first wrong option.
Words sortWords(const std::vector<std::string>& words) {
    Words out;
    bool optionsEnded = false;
    // The loop counts by index because an option may also use up the word after it.
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view w = words[i];
        // A lone "-" and an empty word are not options. The size is checked before the first
        // character is read, since an empty word has none.
        if (optionsEnded || w.size() < 2 || w.front() != '-') {
            out.positional.emplace_back(w);
            continue;
        }
        // The marker itself is dropped. A second "--" ends up among the positional words, because
        // the check above comes first.
        if (w == "--") {
            optionsEnded = true;
            continue;
        }
        const bool isShort = !w.starts_with("--");
        std::string_view name = isShort ? w.substr(1, 1) : w.substr(2);
        std::optional<std::string> attached;
        // "-ofile" is the option o with the value "file". Whatever follows the letter is the
        // value, so in "-o=file" the equals sign belongs to it.
        if (isShort && w.size() > 2) {
            attached = std::string(w.substr(2));
        } else if (const auto eq = name.find('='); !isShort && eq != std::string_view::npos) {
            // The cut is at the first equals sign: "--remark=a=b" has the value "a=b". An empty
            // value after the sign still counts as attached, which is why this is an optional and
            // not just a string.
            attached = std::string(name.substr(eq + 1));
            name = name.substr(0, eq);
        }
        const OptionRule* rule = findRule(name, isShort ? name.front() : 0);
        const std::string spelled = (isShort ? "-" : "--") + std::string(name);
        // Letters cannot be bundled: in "-qf" the f would be a value, which q does not take, so
        // the whole word is reported as unknown.
        if (rule == nullptr || (isShort && attached && !rule->takesValue())) {
            out.error = "unknown option " + (isShort ? std::string(w) : spelled);
            return out;
        }
        Given g{rule, spelled, {}};
        if (rule->takesValue()) {
            if (attached) {
                g.value = *attached;
            } else if (i + 1 < words.size()) {
                // The next word is taken as it is, even with a leading dash. That is what makes
                // "--output -" work, but it also means that in "--count --append" the second word
                // becomes the count, which its rule then refuses.
                g.value = words[++i];
            } else {
                out.error = spelled + " needs a value";
                return out;
            }
        } else if (attached) {
            out.error = spelled + " takes no value";
            return out;
        }
        out.given.push_back(std::move(g));
    }
    return out;
}

// The command is passed once it is known, so that the caller can name it in the message. The
// options of the result stay at their defaults.
ParseResult failure(std::string reason, std::optional<Command> command = std::nullopt) {
    ParseResult r;
    r.kind = ParseResult::Kind::Error;
    r.error = std::move(reason);
    r.command = command;
    return r;
}

// The command's own words after it: the range of `range`, nothing for the others.
std::string commandArguments(Options& o, const std::vector<std::string>& args) {
    if (o.command != Command::Range) {
        if (!args.empty())
            return "unexpected argument \"" + args.front() + "\"";
        return {};
    }
    // A range with spaces has to arrive as one word: 4 ... 20 mA without quotes is four arguments
    // and is refused here.
    if (args.size() != 1)
        return "range needs one argument: a code 1 to 7 or a text of the range list";
    const auto index = parseRange(args.front());
    if (!index)
        return "\"" + args.front() +
               "\" is no output range (a code 1 to 7, or one of \"0 ... 10 V\", "
               "\"0,5 ... 4,5 V\", \"0 ... 5 V\", \"4 ... 20 mA\", \"0 ... 20 "
               "mA\", \"0,25 ... 4,75 V\", \"1,0 ... 4,9 V\")";
    o.rangeIndex = *index;
    return {};
}

// Rules between options, once each has its value.
std::string combinations(const Options& o, bool inSession) {
    if (o.backend != "serial" && !o.port.empty())
        return "--port applies to the serial adapter only";
    // Both are milliseconds and may be equal. The same date for both is valid, as it stands for
    // its first millisecond in --since and its last in --until.
    if (o.command == Command::History && o.sinceMs && o.untilMs && *o.sinceMs > *o.untilMs)
        return "--since is after --until";
    // The history's and the report's --serial names a sensor: the adapter's rules below are not
    // theirs. In a session they are refused as such, below.
    if ((o.command == Command::History || o.command == Command::Report) && !inSession) {
        // Whoever passes these checks has the serial adapter, no port and no index. None of the
        // later rules about choosing an adapter can then apply, which leaves --serial free to name
        // a sensor.
        const std::string name(commandName(o.command));
        if (o.noHistory)
            return name + " reads the history: --no-history leaves nothing to read";
        if (o.backend != "serial" || !o.port.empty() || o.deviceIndex)
            return name + " reads the history only: it takes no adapter";
    }
    if (o.command == Command::Report && !inSession) {
        if (o.serialNumber.empty())
            return "report needs --serial S: the sensor's serial number";
        if (o.output.empty() || o.output == "-")
            return "report needs --output FILE.pdf: a PDF is no text for a terminal";
    }
    if (o.deviceIndex && !o.serialNumber.empty())
        return "--device and --serial both choose the adapter: give one of them";
    if ((o.deviceIndex || !o.serialNumber.empty()) && !o.port.empty())
        return "--port names the adapter already; --device and --serial choose among those listed";
    if ((o.deviceIndex || !o.serialNumber.empty()) && o.backend == "sim")
        return "--device and --serial choose among real adapters, not the virtual sensor";
    if (o.append && (o.output.empty() || o.output == "-") && !inSession)
        return "--append needs --output FILE";
    // Inside a session the command passes here whatever came before it; the words alone do not
    // tell whether a calibration has ended.
    if (commandRow(o.command).runs == Runs::InSessionOnly && !inSession)
        return "zero-point is served only after a calibration's log has ended: use "
               "calibrate --zero-point, or calibrate then zero-point in a session";
    if (inSession) {
        if (commandRow(o.command).runs == Runs::OnItsOwn)
            return std::string(commandName(o.command)) + " cannot run inside a session";
        // On its own a read may run until a signal comes. In a session it would hold up the lines
        // after it.
        if (o.command == Command::Read && !o.count && !o.durationSeconds)
            return "read needs --count or --duration in a session, or it would never end";
        // Only the value is compared, so an --interval that gives the default is accepted.
        if (o.command == Command::Read && o.intervalMs != kDefaultIntervalMs)
            return "in a session the rows come at the window's 100 ms; --interval is for a "
                   "read of its own";
    }
    return {};
}

// A null session means the program's own command line. Otherwise the options start as a copy of
// those passed in, and options that belong to the program are refused.
ParseResult parse(const std::vector<std::string>& words, const Options* session) {
    const Words sorted = sortWords(words);
    if (!sorted.error.empty())
        return failure(sorted.error);
    Parsing p;
    if (session != nullptr)
        p.options = *session;
    // Help and version need no command and win over wrong values: "read --count x --help" still
    // shows the help. An error from sortWords, such as an unknown option, comes before them. With
    // both given, help is shown.
    for (const Given& g : sorted.given)
        if (g.rule->name == "help" || g.rule->name == "version")
            g.rule->apply(p, g.value);
    if (p.help || p.version) {
        ParseResult r;
        r.kind = p.help ? ParseResult::Kind::Help : ParseResult::Kind::Version;
        return r;
    }
    if (sorted.positional.empty())
        return failure("no command given (scan, identify, read, ...; see --help)");
    const auto command = commandFromWord(sorted.positional.front());
    if (!command)
        return failure("unknown command \"" + sorted.positional.front() + "\" (see --help)");
    // Set before anything else is checked, because commandArguments and combinations decide by it.
    p.options.command = *command;
    // All options were collected beforehand, so they may stand before or after the command:
    // "--count 5 read" is the same as "read --count 5".
    for (const Given& g : sorted.given) {
        const OptionRule& rule = *g.rule;
        if (session != nullptr && rule.program)
            return failure(g.spelled + " is the session's: give it before \"session\"", command);
        // Without the first comparison the mask test would refuse every option that belongs to all
        // commands, since their mask is 0.
        if (rule.commands != kEveryCommand && (rule.commands & bit(*command)) == 0)
            return failure(g.spelled + " belongs to the command " + commandsOf(rule.commands) +
                               ", not to " + std::string(commandName(*command)),
                           command);
        if (std::string reason = rule.apply(p, g.value); !reason.empty())
            return failure(std::move(reason), command);
    }
    // There is at least one positional word at this point, the command, and it is skipped.
    const std::vector<std::string> args(sorted.positional.begin() + 1, sorted.positional.end());
    if (std::string reason = commandArguments(p.options, args); !reason.empty())
        return failure(std::move(reason), command);
    // Comes last because its rules compare options with each other and need all of them stored.
    if (std::string reason = combinations(p.options, session != nullptr); !reason.empty())
        return failure(std::move(reason), command);

    ParseResult r;
    r.kind = ParseResult::Kind::Run;
    r.options = std::move(p.options);
    r.command = command;
    return r;
}

} // namespace

std::span<const CommandRow> commandTable() {
    return kCommands;
}

// The value is used as the row number without a check at run time; the assertion on the table's
// order is what makes the row the right one.
const CommandRow& commandRow(Command c) {
    return kCommands[static_cast<std::size_t>(c)];
}

std::string_view commandName(Command c) {
    return commandRow(c).word;
}

// Returns the position in kOutputRanges, counted from 0. A single character is only ever read as a
// code; anything longer is compared with the texts of the list.
std::optional<int> parseRange(std::string_view text) {
    if (text.size() == 1)
        return rangeIndexFromCode(text.front());
    // Spaces are dropped on both sides, so "4...20mA" finds "4 ... 20 mA". Everything else has to
    // match, including the decimal comma. A text of spaces only matches nothing.
    const std::string wanted = withoutSpaces(text);
    for (std::size_t i = 0; i < kOutputRanges.size(); ++i)
        if (!wanted.empty() && withoutSpaces(kOutputRanges[i]) == wanted)
            return static_cast<int>(i);
    return std::nullopt;
}

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // The year is counted from March, so January and February belong to the year before. The leap
    // day then falls at the end of the year and does not shift the months.
    y -= m <= 2;
    // The calendar repeats every 400 years, which are 146097 days. Subtracting 399 makes the
    // division round down for negative years too.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // The days before the month, counted from March, plus the day. December is month 9: (153 * 9 +
    // 2) / 5 is 275, and the 21st makes it 295. Adding -3 to the unsigned month wraps around and
    // still gives the right value.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The last number is the count of days from 1 March of year 0 to 1 January 1970. For
    // 2026-12-21 the sum is 5 * 146097 + 9791 - 719468 = 20808.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Reads exactly count digits from the position at. A sign, a space or a single digit where two are
// due gives nothing, so "2026-1-5" is no date.
std::optional<unsigned> digits(std::string_view text, std::size_t at, std::size_t count) {
    // Keeps the loop from reading past the end. parseUtcTime relies on it: digits found at a
    // position prove that the text reaches that far.
    if (at + count > text.size())
        return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return value;
}

} // namespace

// Takes a date, a date with hours and minutes, or one with seconds, and returns milliseconds since
// 1970. With endOfDay the result is the last millisecond of whatever unit was given last, not
// always of the day.
std::optional<long long> parseUtcTime(std::string_view text, bool endOfDay) {
    // The Z changes nothing, since the time is read as UTC either way.
    if (text.ends_with('Z'))
        text.remove_suffix(1);
    const auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
    // The three numbers are tested first. Once the day is found the text has at least 10
    // characters, and positions 4 and 7 can be read.
    if (!y || !mo || !d || text[4] != '-' || text[7] != '-' || *mo < 1 || *mo > 12 || *d < 1)
        return std::nullopt;
    // February is listed with 29 days; the check below refuses the 29th in a year that is not a
    // leap year. 1900 is none, 2000 is one.
    constexpr std::array<unsigned, 12> kDays{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (*y % 4 == 0 && *y % 100 != 0) || *y % 400 == 0;
    if (*d > kDays[*mo - 1] || (*mo == 2 && *d == 29 && !leap))
        return std::nullopt;
    const long long day = daysFromCivil(*y, *mo, *d) * 86'400'000LL;
    // For 2026-12-21 this is 20808 days, or 1797811200000 ms; the end of that day is 86399999 ms
    // later.
    if (text.size() == 10)
        return endOfDay ? day + 86'399'999 : day;
    const auto h = digits(text, 11, 2), mi = digits(text, 14, 2);
    // The text is longer than 10 characters here, so position 10 exists. Position 13 is read only
    // after the minutes were found behind it. Both a T and a space may separate date and time.
    if ((text[10] != 'T' && text[10] != ' ') || !h || !mi || text[13] != ':' || *h > 23 || *mi > 59)
        return std::nullopt;
    // 14:05 is 845 minutes, which adds 50700000 ms to the start of the day.
    long long ms = day + (*h * 60LL + *mi) * 60'000;
    if (text.size() == 16)
        return endOfDay ? ms + 59'999 : ms;
    const auto s = digits(text, 17, 2);
    // The length has to be exact, so fractions of a second and offsets such as "+01:00" are
    // refused, as is a leap second written as 60.
    if (text.size() != 19 || text[16] != ':' || !s || *s > 59)
        return std::nullopt;
    ms += *s * 1000LL;
    return endOfDay ? ms + 999 : ms;
}

// The words must not include the program's name: the first one that is not an option is taken as
// the command.
ParseResult parseArguments(const std::vector<std::string>& words) {
    return parse(words, nullptr);
}

ParseResult parseSessionLine(const std::vector<std::string>& words, const Options& session) {
    // A line's command starts from the session's options, with the command's own at their
    // defaults.
    Options base;
    // These are the options marked as the program's in the rule table, apart from help and
    // version. A new one has to be copied here as well, or a session's commands would run without
    // it.
    base.backend = session.backend;
    base.port = session.port;
    base.deviceIndex = session.deviceIndex;
    base.serialNumber = session.serialNumber;
    base.format = session.format;
    base.output = session.output;
    base.logFile = session.logFile;
    base.quiet = session.quiet;
    base.historyFile = session.historyFile;
    base.noHistory = session.noHistory;
    base.noUser = session.noUser;
    ParseResult r = parse(words, &base);
    // The two are read like on the command line and turned down only here, because parse returns
    // before its check for the program's options.
    if (r.kind == ParseResult::Kind::Help || r.kind == ParseResult::Kind::Version)
        return failure("--help and --version are the program's, not a session line's");
    return r;
}

// Splits a line at blanks, with single or double quotes to hold a word together. There is no
// escape character; a quote of one kind is written inside the other. A quote that is never closed
// gives no result at all.
std::optional<std::vector<std::string>> splitWords(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    // Kept apart from the text of the word so that a pair of quotes with nothing between them
    // still counts as a word, an empty one.
    bool inWord = false;
    char quote = 0;
    for (const char c : line) {
        // Within quotes everything else is kept, blanks included. Quotes may also start in the
        // middle of a word: a"b c"d is the one word "ab cd".
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            else
                word += c;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (inWord)
                words.push_back(std::move(word));
            // After the move the string's content is unspecified, so it has to be cleared before
            // the next word is collected.
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quote != 0)
        return std::nullopt;
    // The last word has no blank after it and is added here.
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

namespace {

// The help's two columns: what is typed, then what it does from this column on.
constexpr std::size_t kHelpColumn = 23;

// One entry: `typed` in the first column, `help` beside it or, when `typed` reaches the second
// column, below it; its further lines in the second column.
std::string helpEntry(const std::string& typed, std::string_view help) {
    // "  restart" has 9 characters and gets 14 spaces. A text of 23 or more leaves no gap before
    // the second column, so the help starts on a new line.
    std::string text = typed;
    if (text.size() < kHelpColumn)
        text.append(kHelpColumn - text.size(), ' ');
    else
        text.append("\n").append(kHelpColumn, ' ');
    // Each line break in the help is followed by the indent of the second column. The last line
    // has no break of its own and is added after the loop.
    for (auto end = help.find('\n'); end != std::string_view::npos; end = help.find('\n')) {
        text.append(help.substr(0, end)).append("\n").append(kHelpColumn, ' ');
        help.remove_prefix(end + 1);
    }
    return text.append(help).append("\n");
}

std::string typedOption(const OptionRule& r) {
    std::string typed = "  ";
    if (r.shortName != 0) {
        // The braces make a string of these two characters. Round brackets would mean a number of
        // copies of the second one.
        typed += std::string{'-', r.shortName} + ", ";
        for (const auto& [alias, own] : kShortAliases)
            if (own == r.shortName)
                typed += std::string{'-', alias} + ", ";
    } else {
        // As wide as a letter with its dash, comma and space, so that the long names line up. The
        // version's entry, with its alias, reads "-V, -v, --version".
        typed += "    ";
    }
    typed += "--" + std::string(r.name);
    if (r.takesValue())
        typed += " " + std::string(r.value);
    return typed;
}

} // namespace

std::vector<OptionName> optionNames() {
    std::vector<OptionName> names;
    for (const auto& r : kOptionRules) {
        OptionName n{r.name, r.shortName, r.takesValue(), {}};
        // An option for every command has no bit set, so its list stays empty; an empty list means
        // all commands, not none.
        for (const auto& c : kCommands)
            if ((r.commands & bit(c.command)) != 0)
                n.commands.push_back(c.command);
        names.push_back(std::move(n));
    }
    return names;
}

std::string usageText() {
    std::string text = R"(Usage: rozovuvivod-cli [OPTIONS] COMMAND [ARGS]

The Veze position transducer from the command line, on the window's link and
poll engine. The supply is on for at least 2 s before the sensor is first asked.

Commands:
)";
    // A command without a synopsis, such as zero-point, gets no entry of its own.
    for (const auto& c : kCommands)
        if (!c.synopsis.empty())
            text += helpEntry("  " + std::string(c.synopsis), c.help);
    text += "\nOptions:\n";
    // The rows without a help text share one block from adapterHelp. It is written once, at the
    // place of the first such row, and has to cover all of them: adapter, port, device and serial.
    bool platformsGiven = false;
    for (const auto& r : kOptionRules) {
        if (!r.help.empty())
            text += helpEntry(typedOption(r), r.help);
        else if (!std::exchange(platformsGiven, true))
            text += adapterHelp();
    }
    // The exit codes are written out as text here, so a change to their values has to be repeated
    // by hand.
    return text + R"(
Exit status: 0 done; 1 the sensor did not answer, a value read back differs,
or the output could not be written; 2 usage error, also an adapter this build
does not have; 3 no adapter, or it cannot be opened; 4 a signal came before
the command was complete; 5 report: the history has no event of that sensor.
doctor: 0 when no check is a fault, 3 when one of the path is, 1 when only the
sensor's are, 4 when a signal cut --sensor short.
)";
}

} // namespace rozovuv::cli
