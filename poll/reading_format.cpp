#include "poll/reading_format.h"

#include "link/commands.h"
#include "link/text.h"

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
    case Value::Kind::OneDecimal:
        return oneDecimal(v.decimal);
    case Value::Kind::Flag:
        return v.flag ? "1" : "0";
    case Value::Kind::Null:
        return {};
    }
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
    Value v;
    v.kind = Kind::OneDecimal;
    v.decimal = d;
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
        default:
            out += plainValue(v);
        }
    }
    return out + '}';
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
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, d, std::chars_format::fixed, 1);
    if (ec != std::errc{})
        return "nan";
    std::string s(text, end);
    if (s == "-0.0") // a small negative value rounds to zero: no sign on it
        s = "0.0";
    return s;
}

Record rowRecord(const Row& row) {
    return {
        {kRowColumns[0], Value::ofText(isoTimeUtc(row.time))},
        {kRowColumns[1], Value::ofInteger(row.device)},
        {kRowColumns[2], Value::ofInteger(row.position)},
        {kRowColumns[3], Value::ofInteger(row.output)},
        {kRowColumns[4], Value::ofText(row.flags)},
        {kRowColumns[5], Value::ofOneDecimal(static_cast<double>(row.supplyVolts))},
        {kRowColumns[6], Value::ofFlag(row.input1)},
        {kRowColumns[7], Value::ofFlag(row.input2)},
        {kRowColumns[8], Value::ofFlag(row.lowerUnderrun)},
        {kRowColumns[9], Value::ofFlag(row.upperExceeded)},
        {kRowColumns[10], Value::ofFlag(row.hardwareError)},
    };
}

void CycleRows::valuesRead(const ValuesReading& v, std::chrono::system_clock::time_point now) {
    row_ = Row{};
    row_.time = now;
    row_.device = atolC(v.device);
    row_.position = atolC(v.position);
    row_.output = atolC(v.output);
    row_.flags = v.flags;
    open_ = true;
}

void CycleRows::inputsRead(const InputsReading& r) {
    row_.input1 = r.input1;
    row_.input2 = r.input2;
}

void CycleRows::supplyRead(const SupplyReading& r) {
    row_.supplyVolts = r.volts;
}

std::optional<Row> CycleRows::errorsRead(const ErrorsReading& r) {
    if (!open_)
        return std::nullopt;
    open_ = false;
    row_.lowerUnderrun = r.lowerUnderrun;
    row_.upperExceeded = r.upperExceeded;
    row_.hardwareError = r.hardwareError;
    return row_;
}

} // namespace rozovuv
