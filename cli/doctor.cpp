/*
 * Turns a list of checks, and the sensor's timing where it was measured, into a report and an exit
 * status. The system's checks are gathered first, the sensor's part follows only on request, and
 * the finished report is then rendered once as text, JSON or CSV. The exit status is derived from
 * that same report, so what is printed and what is returned rest on the same verdicts. Nothing is
 * kept between calls: the report is built up and then passed to the functions that render and
 * judge it.
 */
#include "cli/doctor.h"

#include "cli/doctor_sensor.h"
#include "cli/exit_status.h"
#include "cli/format.h"
#include "cli/messages.h"

#include <algorithm>

namespace rozovuv::cli {

namespace {

// Both the JSON and the CSV report are built from this record, so a field added or renamed here
// changes the two together.
Record checkRecord(const Check& c) {
    return {{"check", Value::ofText(c.name)},
            {"verdict", Value::ofText(std::string(verdictWord(c.verdict)))},
            {"found", Value::ofText(c.found)},
            {"remedy", Value::ofText(c.remedy)}};
}

Record timingRecord(const ExchangeTiming& t) {
    // Without a whole reply the zeros in min, median and max are no measurement, so they go out as
    // null: 20 exchanges with 20 short replies give null, with 19 short replies the one whole
    // exchange gives figures.
    const bool any = t.exchanges > t.shortReplies;
    const auto figure = [any](double v) { return any ? Value::ofDecimal(v, 2) : Value::null(); };
    return {{"command", Value::ofText(t.command)},
            {"awaited", Value::ofInteger(t.awaited)},
            {"exchanges", Value::ofInteger(t.exchanges)},
            {"short_replies", Value::ofInteger(t.shortReplies)},
            {"wire_ms", Value::ofDecimal(t.wireMs, 2)},
            {"min_ms", figure(t.minMs)},
            {"median_ms", figure(t.medianMs)},
            {"max_ms", figure(t.maxMs)}};
}

std::string sensorJson(const SensorFigures& f) {
    std::string commands;
    for (const ExchangeTiming& t : f.commands)
        commands += (commands.empty() ? "" : ",") + jsonObject(timingRecord(t));
    const Record head{
        {"identified", Value::ofFlag(f.identified)},
        {"identification", Value::ofText(f.identification)},
        {"power_up_wait_ms", Value::ofDecimal(f.powerUpWaitMs, 1)},
        {"cycle_ms", f.commands.empty() ? Value::null() : Value::ofDecimal(f.cycleMs, 2)},
        {"cycle_ideal_ms",
         f.commands.empty() ? Value::null() : Value::ofDecimal(f.cycleIdealMs, 2)},
        {"supply_v", f.supplyVolts ? Value::ofOneDecimal(*f.supplyVolts) : Value::null()},
        {"supply_off_at_end", Value::ofFlag(f.supplyOffAtEnd)},
        {"interrupted", Value::ofFlag(f.interrupted)},
    };
    std::string object = jsonObject(head);
    object.pop_back(); // the closing brace: the commands go in before it
    return object + ",\"commands\":[" + commands + "]}";
}

// Columns a UTF-8 text takes, a character each.
std::size_t columns(std::string_view utf8) {
    // Counts the bytes that begin a character; continuation bytes have the form 10xxxxxx and are
    // skipped. "ü" is 0xC3 0xBC: the first byte counts, the second does not, so it takes one
    // column.
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char ch) {
        return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    }));
}

// `text` cut at blanks into lines of at most kTextWidth columns, each further line indented by
// `indent` columns, as the first one is by what stands before it. A word longer than a line
// stays whole.
constexpr std::size_t kTextWidth = 80;
std::string wrapped(const std::string& text, std::size_t indent) {
    std::string out;
    std::size_t used = indent;
    std::size_t start = 0;
    // The bound is inclusive so that an empty text, or one ending in a blank, still yields its
    // last, empty word; start = end + 1 then passes the size and ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view word(text.data() + start, end - start);
        const std::size_t w = columns(word);
        // The 1 is the blank before the word: at used = 75 a word of 4 columns fits (80), one of 5
        // goes to the next line (81). Requiring used > indent keeps an overlong word from leaving
        // an empty line before it.
        if (used > indent && used + 1 + w > kTextWidth) {
            out += "\n" + std::string(indent, ' ');
            used = indent;
        } else if (used > indent || start > 0) {
            out += ' ';
            ++used;
        }
        out += word;
        used += w;
        start = end + 1;
    }
    return out;
}

} // namespace

std::string_view verdictWord(Verdict v) {
    switch (v) {
    case Verdict::Ok:
        return "ok";
    case Verdict::Warning:
        return "warning";
    case Verdict::Fault:
        return "fault";
    }
    return "fault";
}

std::string doctorText(const DoctorReport& report) {
    std::size_t width = 0;
    for (const Check& c : report.checks)
        width = std::max(width, c.name.size());
    std::string text;
    for (const Check& c : report.checks) {
        std::string word(verdictWord(c.verdict));
        // The longest verdict word, "warning", has 7 letters, so 8 leaves at least one blank
        // before the name.
        word.resize(8, ' ');
        std::string name = c.name;
        name.resize(width, ' ');
        // Where the found text starts: verdict, name, two blanks. With "sensor adapter" (14) as
        // the longest name this is 24, and a remedy wraps at 27, past its "-> ".
        const std::size_t indent = 8 + width + 2;
        text += word + name + "  " + wrapped(visible(c.found), indent) + "\n";
        if (!c.remedy.empty())
            text +=
                std::string(indent, ' ') + "-> " + wrapped(visible(c.remedy), indent + 3) + "\n";
    }
    const auto count = [&](Verdict v) {
        return std::count_if(report.checks.begin(), report.checks.end(),
                             [v](const Check& c) { return c.verdict == v; });
    };
    text += std::to_string(count(Verdict::Fault)) + " faults, " +
            std::to_string(count(Verdict::Warning)) + " warnings, " +
            std::to_string(count(Verdict::Ok)) + " ok\n";
    return text;
}

std::string doctorJson(const DoctorReport& report) {
    std::string checks;
    for (const Check& c : report.checks)
        checks += (checks.empty() ? "" : ",\n  ") + jsonObject(checkRecord(c));
    std::string text = "{\"checks\":[\n  " + checks + "\n]";
    if (report.sensor)
        text += ",\n\"sensor\":" + sensorJson(*report.sensor);
    return text + "}\n";
}

// The header comes with the first check, so a report without checks gives an empty text. The
// sensor's timing figures are not part of this form.
std::string doctorCsv(const DoctorReport& report) {
    std::string text;
    for (const Check& c : report.checks) {
        const Record r = checkRecord(c);
        if (text.empty())
            text = csvHeader(r);
        text += csvLine(r);
    }
    return text;
}

int doctorExitStatus(const DoctorReport& report) {
    // Both kinds are collected before deciding, so the order of the checks does not matter: a
    // fault of the path outranks one of the sensor even when listed after it. Warnings leave the
    // status alone.
    bool pathFault = false, sensorFault = false;
    for (const Check& c : report.checks) {
        if (c.verdict != Verdict::Fault)
            continue;
        (c.sensor ? sensorFault : pathFault) = true;
    }
    if (pathFault)
        return kExitAdapter;
    if (sensorFault)
        return kExitSensor;
    return report.sensor && report.sensor->interrupted ? kExitInterrupted : kExitDone;
}

int runDoctor(const Options& options, const AdapterMaker& makeAdapter, DataOutput& output,
              Format format, std::FILE* messages, const SystemScope& scope) {
    const auto say = [&](const std::string& text) {
        if (!options.quiet)
            std::fprintf(messages, "%.*s doctor: %s\n", static_cast<int>(kProgramName.size()),
                         kProgramName.data(), text.c_str());
    };
    DoctorReport report;
    report.checks = systemChecks(scope);
    if (options.sensor) {
        AdapterOptions adapterOptions{
            options.backend, options.port, {options.deviceIndex, options.serialNumber}};
        AdapterChoice choice = makeAdapter(adapterOptions);
        // A failed choice of adapter becomes a check marked as the sensor's, so alone it leads to
        // kExitSensor, not kExitAdapter, and the report carries no sensor figures.
        if (!choice.adapter)
            report.checks.push_back({"sensor adapter", Verdict::Fault, choice.error,
                                     "Choose a backend this build has (see --help).", true});
        else
            report.sensor = measureSensor(*choice.adapter, report.checks, say);
    }
    const std::string text = format == Format::Json  ? doctorJson(report)
                             : format == Format::Csv ? doctorCsv(report)
                                                     : doctorText(report);
    // Only Failed is an error here; after a Closed result the status still comes from the report.
    // A failed write skips the commit.
    if (output.write(text) == DataOutput::Result::Failed ||
        output.commit() == DataOutput::Result::Failed) {
        std::fprintf(messages, "%s\n",
                     usageMessage("doctor", "cannot write " + output.error()).c_str());
        return kExitSensor;
    }
    return doctorExitStatus(report);
}

} // namespace rozovuv::cli
