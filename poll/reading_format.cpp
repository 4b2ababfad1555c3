/*
 * Turns the readings of one refresh cycle into a row and writes it as a CSV line or a JSON object.
 * CycleRows gathers the events: the values read opens a row, the inputs and supply reads fill it
 * in, and the errors read closes it and hands it out. rowRecord then maps the row to keyed, typed
 * values, and both output forms are built from that record, so their columns cannot drift apart. A
 * missing reading travels as an empty optional, becomes a Null value, and ends as an empty CSV
 * field or a JSON null. Apart from CycleRows, nothing here keeps state between calls.
 */
#include "poll/reading_format.h"

#include "link/commands.h"
#include "link/text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace rozovuv {

namespace {

std::string hexEscape(std::string_view prefix, char32_t cp, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%.*s%0*X", static_cast<int>(prefix.size()), prefix.data(),
                  digits, static_cast<unsigned>(cp));
    return text;
}

} // namespace

std::string plainValue(const Value& v) {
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
    // Reached only by a kind outside the enumerators, as every case above returns.
    return {};
}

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
    // Spaces at the ends are quoted because some CSV readers trim unquoted fields. The empty test
    // must come before front() and back(), which need at least one character.
    const bool quote = utf8.find_first_of(",\"\r\n") != std::string_view::npos ||
                       (!utf8.empty() && (utf8.front() == ' ' || utf8.back() == ' '));
    if (!quote)
        return std::string(utf8);
    std::string out = "\"";
    // A quote inside is written twice: a"b becomes "a""b".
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
    if (record.size() == 1 && plainValue(record.front().value).empty())
        return "\"\"\n";
    std::string out;
    for (std::size_t i = 0; i < record.size(); ++i) {
        if (i > 0)
            out += ',';
        out += csvField(plainValue(record[i].value));
    }
    return out + '\n';
}

std::string jsonString(std::string_view utf8) {
    std::string out = "\"";
    // The loop header has no increment: nextCodePoint moves `i` past the bytes it took.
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
            for (std::size_t k = 0; k < v.texts.size(); ++k) {
                // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about a short literal
                // added in front of a temporary string at -O2 and above.
                if (k > 0)
                    out += ',';
                out += jsonString(v.texts[k].first);
                out += ':';
                out += jsonString(v.texts[k].second);
            }
            out += '}';
            break;
        }
        // Integers, decimals and flags share the CSV spelling, so a flag is the number 1 or 0 in
        // JSON, not true or false.
        default:
            out += plainValue(v);
        }
    }
    return out + '}';
}

std::string isoTimeUtc(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    // floor rounds towards the past, also before 1970, where a cast would round towards zero. The
    // time of day below therefore never turns negative: one millisecond before the epoch is
    // 23:59:59.999 of the previous day.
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

// to_chars ignores the locale, so the point stays a point. With one place, -0.04 is first written
// "-0.0" and loses its sign, while -0.06 stays "-0.1". A value whose text does not fit the 64
// characters, such as 1e70, comes back as "nan".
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

// The digit test keeps text such as "----" apart from a real 0, since C number parsing gives 0 for
// both. It asks only for a digit somewhere in the field; the conversion itself is left to atolC.
std::optional<long> numberIn(std::string_view field) {
    if (std::none_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return atolC(field);
}

namespace {

// The value of a field that arrived, Null for one that did not.
template <typename T, typename Make> Value arrivedValue(const std::optional<T>& field, Make make) {
    return field ? make(*field) : Value::null();
}

// Joins a reading's value and its arrived flag into one optional, so leftover bytes of an earlier
// reply go no further than this.
template <typename T> std::optional<T> ifArrived(bool arrived, T value) {
    return arrived ? std::optional<T>(std::move(value)) : std::nullopt;
}

} // namespace

// Each entry is tied to its column name by index, so a new column needs its name in kRowColumns
// and its value here at the same position. Every column is present whatever arrived, which keeps
// CSV lines aligned with the header.
Record rowRecord(const Row& row) {
    const auto number = [](long n) { return Value::ofInteger(n); };
    const auto flag = [](bool b) { return Value::ofFlag(b); };
    // Takes a pointer to the member so that both input columns share one test: without an inputs
    // reply, both are Null. `error` does the same for its three bits.
    const auto input = [&](bool RowInputs::*bit) {
        return arrivedValue(row.inputs, [&](const RowInputs& i) { return flag(i.*bit); });
    };
    const auto error = [&](bool RowErrors::*bit) {
        return arrivedValue(row.errors, [&](const RowErrors& e) { return flag(e.*bit); });
    };
    return {
        {kRowColumns[0], Value::ofText(isoTimeUtc(row.time))},
        {kRowColumns[1], Value::ofDecimal(row.elapsedSeconds, 3)},
        {kRowColumns[2], arrivedValue(row.device, number)},
        {kRowColumns[3], arrivedValue(row.position, number)},
        {kRowColumns[4], arrivedValue(row.output, number)},
        {kRowColumns[5],
         arrivedValue(row.flags, [](const std::string& t) { return Value::ofText(t); })},
        {kRowColumns[6],
         arrivedValue(row.supplyVolts,
                      [](float v) { return Value::ofOneDecimal(static_cast<double>(v)); })},
        {kRowColumns[7], input(&RowInputs::input1)},
        {kRowColumns[8], input(&RowInputs::input2)},
        {kRowColumns[9], error(&RowErrors::lowerUnderrun)},
        {kRowColumns[10], error(&RowErrors::upperExceeded)},
        {kRowColumns[11], error(&RowErrors::hardwareError)},
        {kRowColumns[12],
         Value::ofText(std::string(row.repliesWhole ? kRepliesWhole : kRepliesShort))},
    };
}

// Only the keys of this default row are used; its values never reach the output.
std::string csvRowHeader() {
    return csvHeader(rowRecord(Row{}));
}

std::string csvRow(const Row& row) {
    return csvLine(rowRecord(row));
}

// A position field that arrived as "----" gives "position":null and "raw":{"position":"----"}. A
// field that did not arrive is null with no raw text, so a reader can tell the two cases apart.
// "raw" is added to this copy of the record only, so CSV rows keep their fixed columns.
std::string jsonRow(const Row& row) {
    Record record = rowRecord(row);
    std::vector<std::pair<std::string, std::string>> raw;
    if (!row.device && row.rawDevice)
        raw.emplace_back("device", *row.rawDevice);
    if (!row.position && row.rawPosition)
        raw.emplace_back("position", *row.rawPosition);
    if (!row.output && row.rawOutput)
        raw.emplace_back("output", *row.rawOutput);
    if (!raw.empty())
        record.push_back({"raw", Value::ofTexts(std::move(raw))});
    return jsonObject(record);
}

// The carriage return of a pair is skipped and its line feed kept: "a\r\nb\rc" becomes "a\nb\nc".
// One at the very end becomes a line feed at once, so a pair split over two calls would give two
// line ends.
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

void CycleRows::valuesRead(const ValuesReading& v, std::chrono::system_clock::time_point now) {
    // Drops a cycle that was never finished. A fresh Row holds zeros rather than nothing, so every
    // optional is set again below; otherwise a supply reply that never came would be written as
    // 0.0 volts.
    row_ = Row{};
    row_.time = now;
    // The steady clock is kept beside the wall time so that elapsed seconds do not jump when the
    // system time is changed.
    at_ = std::chrono::steady_clock::now();
    row_.rawDevice = ifArrived(v.deviceArrived, v.device);
    row_.rawPosition = ifArrived(v.positionArrived, v.position);
    row_.rawOutput = ifArrived(v.outputArrived, v.output);
    const auto number = [](const std::optional<std::string>& text) {
        return text ? numberIn(*text) : std::nullopt;
    };
    // The numbers are parsed from the raw texts, which must be set first. A text without a digit
    // leaves its number empty but stays in the raw field.
    row_.device = number(row_.rawDevice);
    row_.position = number(row_.rawPosition);
    row_.output = number(row_.rawOutput);
    row_.flags = ifArrived(v.flagsArrived, v.flags);
    // Nothing of the status read until it comes.
    row_.supplyVolts = std::nullopt;
    row_.inputs = std::nullopt;
    row_.errors = std::nullopt;
    row_.repliesWhole = v.whole;
    open_ = true;
}

// Does not check for an open cycle: what it writes outside one is never handed out, because the
// next values read starts a new row.
void CycleRows::inputsRead(const InputsReading& r) {
    row_.inputs = ifArrived(r.arrived, RowInputs{r.input1, r.input2});
    // One short reply marks the whole cycle; later whole replies do not clear it.
    row_.repliesWhole = row_.repliesWhole && r.whole;
}

void CycleRows::supplyRead(const SupplyReading& r) {
    row_.supplyVolts = ifArrived(r.arrived, r.volts);
    row_.repliesWhole = row_.repliesWhole && r.whole;
}

// Closing the cycle first means a second errors read yields no duplicate row. A row is handed out
// even when the error bits did not arrive; they are then empty.
std::optional<Row> CycleRows::errorsRead(const ErrorsReading& r) {
    if (!open_)
        return std::nullopt;
    open_ = false;
    row_.errors =
        ifArrived(r.arrived, RowErrors{r.lowerUnderrun, r.upperExceeded, r.hardwareError});
    row_.repliesWhole = row_.repliesWhole && r.whole;
    // Time zero is the values read of the first completed row, so a cycle cut short before it does
    // not count. That row gets 0; one whose values were read 2.5 s later gets 2.5. reset() leaves
    // this start in place, so the count runs on after it.
    if (!first_)
        first_ = at_;
    row_.elapsedSeconds = std::chrono::duration<double>(at_ - *first_).count();
    return row_;
}

} // namespace rozovuv
