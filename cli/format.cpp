/*
 * Lays out rows, identifications and adapter lists as aligned text for a terminal, and builds the
 * Records that can also be written in other forms. Text from a device goes through visible before
 * it is measured or padded, so columns are aligned on what is really printed and not on raw bytes.
 * Row cells keep two kinds of gap apart: "-" for something that came without a usable value or
 * with nothing to show, and "?" for something that did not arrive.
 */
#include "cli/format.h"

#include "link/commands.h"
#include "link/text.h"

#include <algorithm>
#include <cstdio>

namespace rozovuv::cli {

namespace {

// Decodes one code point at `i` and moves past it; a byte that does not start a valid sequence
// (overlong, surrogate, beyond U+10FFFF, cut short) is one U+FFFD.
bool isControl(char32_t cp) {
    // Works on decoded code points: U+0085 is a control here, while a byte 85 inside a longer
    // UTF-8 sequence is not.
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

std::string hexEscape(std::string_view prefix, char32_t cp, int digits) {
    char text[16];
    // The precision bounds the prefix, as a string_view need not end in a zero. `digits` is a
    // minimum filled up with zeros: a line feed with 2 digits gives "\x0A".
    std::snprintf(text, sizeof text, "%.*s%0*X", static_cast<int>(prefix.size()), prefix.data(),
                  digits, static_cast<unsigned>(cp));
    return text;
}

// Characters on a terminal, roughly: code points, not bytes.
std::size_t displayWidth(std::string_view utf8) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        // nextCodePoint moves `i` forward; the loop has no other step.
        nextCodePoint(utf8, i);
        ++n;
    }
    return n;
}

std::string padLeft(std::string_view s, std::size_t width) {
    const std::size_t w = displayWidth(s);
    // The comparison comes before the subtraction because sizes are unsigned and would wrap
    // around. Text that is already wider is kept whole, never cut.
    return std::string(w < width ? width - w : 0, ' ') + std::string(s);
}

std::string padRight(std::string_view s, std::size_t width) {
    const std::size_t w = displayWidth(s);
    return std::string(s) + std::string(w < width ? width - w : 0, ' ');
}

std::string textValue(const Value& v) {
    if (v.kind == Value::Kind::Null)
        return "-";
    return visible(plainValue(v));
}

} // namespace

std::string visible(std::string_view utf8) {
    return visible(utf8, false);
}

std::string visibleLines(std::string_view utf8) {
    return visible(utf8, true);
}

// Decodes and encodes again instead of copying bytes, which is how invalid input ends up as
// U+FFFD. Tabs and carriage returns are escaped in both modes; only the line feed can be kept.
std::string visible(std::string_view utf8, bool keepLineFeeds) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = nextCodePoint(utf8, i);
        if (isControl(cp) && !(keepLineFeeds && cp == '\n'))
            out += hexEscape("\\x", cp, 2);
        else
            appendUtf8(out, cp);
    }
    return out;
}

namespace {

struct TextColumn {
    std::string_view name;
    // A minimum: a longer cell pushes the rest of its row to the right and loses nothing.
    std::size_t width;
    bool left; // text reads from the left, numbers from the right
};

// 75 columns with the single blanks between them: a terminal's 80 with room to spare.
constexpr std::array<TextColumn, 10> kTextColumns{{
    {"time", 12, true},
    {"elapsed_s", 9, false},
    {"device", 6, false},
    {"position", 8, false},
    {"output", 6, false},
    {"flags", 5, true},
    {"supply_v", 8, false},
    {"in1", 3, false},
    {"in2", 3, false},
    {"errors", 6, true},
}};

// Cells are matched to columns by index. The last column is left-aligned and gets no padding, so a
// row does not end in blanks.
std::string alignedRow(const std::array<std::string, kTextColumns.size()>& cells) {
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const TextColumn& c = kTextColumns[i];
        if (i > 0)
            out += ' ';
        const bool last = i + 1 == cells.size();
        out +=
            c.left ? (last ? cells[i] : padRight(cells[i], c.width)) : padLeft(cells[i], c.width);
    }
    return out + '\n';
}

constexpr std::string_view kNotArrived = "?";

// The letters come in the fixed order L, U, H and may be combined: an under-run together with a
// hardware error gives "LH".
std::string errorLetters(const std::optional<RowErrors>& errors) {
    if (!errors)
        return std::string(kNotArrived);
    std::string letters;
    if (errors->lowerUnderrun)
        letters += 'L';
    if (errors->upperExceeded)
        letters += 'U';
    if (errors->hardwareError)
        letters += 'H';
    return letters.empty() ? "-" : letters;
}

// Three cases: a number is printed; raw text without a number gives "-"; neither gives "?". The
// raw text itself is not shown.
std::string textNumber(const std::optional<long>& n, const std::optional<std::string>& raw) {
    return n ? std::to_string(*n) : raw ? "-" : std::string(kNotArrived);
}

// The pointer to member picks the input, so in1 and in2 share one rule for a missing reply.
std::string textInput(const std::optional<RowInputs>& inputs, bool RowInputs::*input) {
    return inputs ? ((*inputs).*input ? "1" : "0") : std::string(kNotArrived);
}

} // namespace

// Goes through the same alignedRow as the data, so the names stand over their columns when a width
// is changed.
std::string textRowHeader() {
    std::array<std::string, kTextColumns.size()> cells;
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i] = std::string(kTextColumns[i].name);
    return alignedRow(cells);
}

std::string textRow(const Row& row) {
    const std::string iso = isoTimeUtc(row.time); // 2026-12-21T02:20:47.123Z
    // The cells must stand in the order of kTextColumns. From the time above, the 12 characters at
    // offset 11 are "02:20:47.123", which fills the first column exactly.
    return alignedRow({
        iso.substr(11, 12),
        decimal(row.elapsedSeconds, 3),
        textNumber(row.device, row.rawDevice),
        textNumber(row.position, row.rawPosition),
        textNumber(row.output, row.rawOutput),
        row.flags ? visible(*row.flags) : std::string(kNotArrived),
        row.supplyVolts ? oneDecimal(static_cast<double>(*row.supplyVolts))
                        : std::string(kNotArrived),
        textInput(row.inputs, &RowInputs::input1),
        textInput(row.inputs, &RowInputs::input2),
        errorLetters(row.errors),
    });
}

Record logRecord(std::string_view utf8Line) {
    return {{"log", Value::ofText(std::string(utf8Line))}};
}

// The range's text is taken only when its code is a number; otherwise both fields are null, which
// textKeyValues prints as "-".
Record identificationRecord(const Identification& id) {
    const auto code = id.range.number();
    return {
        {"ident1", Value::ofText(id.ident1)},
        {"ident2", Value::ofText(id.ident2)},
        {"ident3", Value::ofText(id.ident3)},
        {"serial", Value::ofText(id.serial)},
        {"range_code", code ? Value::ofInteger(*code) : Value::null()},
        {"range", code ? Value::ofText(std::string(id.range.text())) : Value::null()},
        {"line", Value::ofText(id.line)},
    };
}

// Two passes, as the longest key must be known before the first line is written: beside
// "range_code" the key "serial" gets 4 blanks and then the 2 between the columns. An empty record
// gives an empty text.
std::string textKeyValues(const Record& record) {
    std::size_t width = 0;
    for (const Field& f : record)
        width = std::max(width, f.key.size());
    std::string out;
    for (const Field& f : record)
        out += padRight(f.key, width) + "  " + textValue(f.value) + '\n';
    return out;
}

Record scanRecord(const ScanEntry& entry, bool withPort) {
    Record r{
        {"index", Value::ofInteger(entry.index)},
        {"serial_number", Value::ofText(entry.serialNumber)},
        {"description", Value::ofText(entry.description)},
    };
    if (withPort)
        r.push_back({"port", Value::ofText(entry.port)});
    return r;
}

// Measures all entries first and writes them afterwards. The widths start at 1 because an empty
// serial number or description is printed as "-".
std::string textScan(const std::vector<ScanEntry>& entries, bool withPort) {
    std::size_t indexWidth = 1, serialWidth = 1, descriptionWidth = 1;
    for (const ScanEntry& e : entries) {
        indexWidth = std::max(indexWidth, std::to_string(e.index).size());
        serialWidth = std::max(serialWidth, displayWidth(visible(e.serialNumber)));
        descriptionWidth = std::max(descriptionWidth, displayWidth(visible(e.description)));
    }
    std::string out;
    for (const ScanEntry& e : entries) {
        std::string line = padLeft(std::to_string(e.index), indexWidth) + "  ";
        line +=
            padRight(visible(e.serialNumber.empty() ? "-" : e.serialNumber), serialWidth) + "  ";
        const std::string description = visible(e.description.empty() ? "-" : e.description);
        // The description is padded only when a port follows it; as the last column it would leave
        // blanks at the end of the line.
        line += withPort ? padRight(description, descriptionWidth) + "  " + visible(e.port)
                         : description;
        out += line + '\n';
    }
    return out;
}

} // namespace rozovuv::cli
