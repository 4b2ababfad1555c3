#include "cli/format.h"

#include "link/commands.h"
#include "link/text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace rozovuv::cli {

namespace {

bool isControl(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

std::string hexEscape(std::string_view prefix, char32_t cp, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%.*s%0*X", static_cast<int>(prefix.size()), prefix.data(),
                  digits, static_cast<unsigned>(cp));
    return text;
}

// Characters on a terminal, roughly: code points, not bytes.
std::size_t displayWidth(std::string_view utf8) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        nextCodePoint(utf8, i);
        ++n;
    }
    return n;
}

std::string padLeft(std::string_view s, std::size_t width) {
    const std::size_t w = displayWidth(s);
    return std::string(w < width ? width - w : 0, ' ') + std::string(s);
}

std::string padRight(std::string_view s, std::size_t width) {
    const std::size_t w = displayWidth(s);
    return std::string(s) + std::string(w < width ? width - w : 0, ' ');
}

std::string plain(const Value& v) {
    switch (v.kind) {
    case Value::Kind::Text:
        return v.text;
    case Value::Kind::Integer:
        return std::to_string(v.integer);
    case Value::Kind::Decimal:
        return decimal(v.decimal, v.places);
    case Value::Kind::Flag:
        return v.flag ? "1" : "0";
    case Value::Kind::Null:
    case Value::Kind::TextObject:
        return {};
    }
    return {};
}

std::string textValue(const Value& v) {
    if (v.kind == Value::Kind::Null)
        return "-";
    return visible(plain(v));
}

std::string rangeText(std::optional<int> code) {
    if (!code || *code < 1 || *code > static_cast<int>(kOutputRanges.size()))
        return {};
    return std::string(kOutputRanges[static_cast<std::size_t>(*code - 1)]);
}

} // namespace

Value Value::ofText(std::string utf8) {
    Value v;
    v.kind = Kind::Text;
    v.text = std::move(utf8);
    return v;
}
Value Value::ofInteger(long long n) {
    Value v;
    v.kind = Kind::Integer;
    v.integer = n;
    return v;
}
Value Value::ofOneDecimal(double d) {
    return ofDecimal(d, 1);
}
Value Value::ofDecimal(double d, int places) {
    Value v;
    v.kind = Kind::Decimal;
    v.decimal = d;
    v.places = places;
    return v;
}
Value Value::ofTexts(std::vector<std::pair<std::string, std::string>> utf8) {
    Value v;
    v.kind = Kind::TextObject;
    v.texts = std::move(utf8);
    return v;
}
Value Value::ofFlag(bool b) {
    Value v;
    v.kind = Kind::Flag;
    v.flag = b;
    return v;
}
Value Value::null() {
    return {};
}

std::string csvField(std::string_view utf8) {
    const bool quote = utf8.find_first_of(",\"\r\n") != std::string_view::npos ||
                       (!utf8.empty() && (utf8.front() == ' ' || utf8.back() == ' '));
    if (!quote)
        return std::string(utf8);
    std::string out = "\"";
    for (const char c : utf8) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string csvHeader(const Record& record) {
    std::string out;
    for (std::size_t i = 0; i < record.size(); ++i) {
        if (i > 0)
            out += ',';
        out += csvField(record[i].key);
    }
    return out + '\n';
}

std::string csvLine(const Record& record) {
    // A line with nothing on it is no row to a CSV reader: one empty field is written quoted.
    if (record.size() == 1 && plain(record.front().value).empty())
        return "\"\"\n";
    std::string out;
    for (std::size_t i = 0; i < record.size(); ++i) {
        if (i > 0)
            out += ',';
        out += csvField(plain(record[i].value));
    }
    return out + '\n';
}

std::string jsonString(std::string_view utf8) {
    std::string out = "\"";
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = nextCodePoint(utf8, i);
        switch (cp) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (cp < 0x20)
                out += hexEscape("\\u", cp, 4);
            else
                appendUtf8(out, cp);
        }
    }
    return out + '"';
}

std::string jsonObject(const Record& record) {
    std::string out = "{";
    for (std::size_t i = 0; i < record.size(); ++i) {
        if (i > 0)
            out += ',';
        out += jsonString(record[i].key);
        out += ':';
        const Value& v = record[i].value;
        switch (v.kind) {
        case Value::Kind::Text:
            out += jsonString(v.text);
            break;
        case Value::Kind::Null:
            out += "null";
            break;
        case Value::Kind::TextObject: {
            out += '{';
            for (std::size_t k = 0; k < v.texts.size(); ++k)
                out += (k > 0 ? "," : "") + jsonString(v.texts[k].first) + ':' +
                       jsonString(v.texts[k].second);
            out += '}';
            break;
        }
        default:
            out += plain(v);
        }
    }
    return out + '}';
}

std::string visible(std::string_view utf8) {
    return visible(utf8, false);
}

std::string visibleLines(std::string_view utf8) {
    return visible(utf8, true);
}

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

std::string logLines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i] == '\r' ? '\n' : text[i];
    }
    return out;
}

std::string isoTimeUtc(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(t);
    const auto day = floor<days>(ms);
    const year_month_day ymd{day};
    const hh_mm_ss hms{ms - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(ymd.year()),
                  unsigned(ymd.month()), unsigned(ymd.day()), int(hms.hours().count()),
                  int(hms.minutes().count()), int(hms.seconds().count()),
                  int(hms.subseconds().count()));
    return text;
}

std::string oneDecimal(double d) {
    return decimal(d, 1);
}

std::string decimal(double d, int places) {
    char text[64];
    const auto [end, ec] =
        std::to_chars(text, text + sizeof text, d, std::chars_format::fixed, places);
    if (ec != std::errc{})
        return "nan";
    std::string s(text, end);
    // A small negative value rounds to zero: no sign on it.
    if (s.front() == '-' && s.find_first_not_of("-0.") == std::string::npos)
        s.erase(0, 1);
    return s;
}

std::optional<long> numberIn(std::string_view field) {
    if (std::none_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return atolC(field);
}

namespace {

Value numberValue(const std::optional<long>& n) {
    return n ? Value::ofInteger(*n) : Value::null();
}

} // namespace

Record rowRecord(const Row& row) {
    return {
        {kRowColumns[0], Value::ofText(isoTimeUtc(row.time))},
        {kRowColumns[1], Value::ofDecimal(row.elapsedSeconds, 3)},
        {kRowColumns[2], numberValue(row.device)},
        {kRowColumns[3], numberValue(row.position)},
        {kRowColumns[4], numberValue(row.output)},
        {kRowColumns[5], Value::ofText(row.flags)},
        {kRowColumns[6], Value::ofOneDecimal(static_cast<double>(row.supplyVolts))},
        {kRowColumns[7], Value::ofFlag(row.input1)},
        {kRowColumns[8], Value::ofFlag(row.input2)},
        {kRowColumns[9], Value::ofFlag(row.lowerUnderrun)},
        {kRowColumns[10], Value::ofFlag(row.upperExceeded)},
        {kRowColumns[11], Value::ofFlag(row.hardwareError)},
    };
}

std::string csvRowHeader() {
    return csvHeader(rowRecord(Row{}));
}

std::string csvRow(const Row& row) {
    return csvLine(rowRecord(row));
}

std::string jsonRow(const Row& row) {
    Record record = rowRecord(row);
    std::vector<std::pair<std::string, std::string>> raw;
    if (!row.device)
        raw.emplace_back("device", row.rawDevice);
    if (!row.position)
        raw.emplace_back("position", row.rawPosition);
    if (!row.output)
        raw.emplace_back("output", row.rawOutput);
    if (!raw.empty())
        record.push_back({"raw", Value::ofTexts(std::move(raw))});
    return jsonObject(record);
}

namespace {

struct TextColumn {
    std::string_view name;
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

std::string errorLetters(const Row& row) {
    std::string letters;
    if (row.lowerUnderrun)
        letters += 'L';
    if (row.upperExceeded)
        letters += 'U';
    if (row.hardwareError)
        letters += 'H';
    return letters.empty() ? "-" : letters;
}

std::string textNumber(const std::optional<long>& n) {
    return n ? std::to_string(*n) : "-";
}

} // namespace

std::string textRowHeader() {
    std::array<std::string, kTextColumns.size()> cells;
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i] = std::string(kTextColumns[i].name);
    return alignedRow(cells);
}

std::string textRow(const Row& row) {
    const std::string iso = isoTimeUtc(row.time); // 2026-12-21T02:20:47.123Z
    return alignedRow({
        iso.substr(11, 12),
        decimal(row.elapsedSeconds, 3),
        textNumber(row.device),
        textNumber(row.position),
        textNumber(row.output),
        visible(row.flags),
        oneDecimal(static_cast<double>(row.supplyVolts)),
        row.input1 ? "1" : "0",
        row.input2 ? "1" : "0",
        errorLetters(row),
    });
}

Record logRecord(std::string_view utf8Line) {
    return {{"log", Value::ofText(std::string(utf8Line))}};
}

Record identificationRecord(const IdentificationData& id) {
    const std::string range = rangeText(id.rangeCode);
    return {
        {"ident1", Value::ofText(id.ident1)},
        {"ident2", Value::ofText(id.ident2)},
        {"ident3", Value::ofText(id.ident3)},
        {"serial", Value::ofText(id.serial)},
        {"range_code", id.rangeCode ? Value::ofInteger(*id.rangeCode) : Value::null()},
        {"range", range.empty() ? Value::null() : Value::ofText(range)},
        {"line", Value::ofText(id.line)},
    };
}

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
        line += withPort ? padRight(description, descriptionWidth) + "  " + visible(e.port)
                         : description;
        out += line + '\n';
    }
    return out;
}

} // namespace rozovuv::cli
