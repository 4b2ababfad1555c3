#pragma once

// The data the program prints, as pure functions: one record a row (a key and a typed value a
// field), written as CSV (RFC 4180 quoting), as a JSON object, or as aligned text for a person.
// Every number is written the same whatever the locale says. Text is UTF-8; sensor and USB
// descriptor text is only ever quoted or escaped, never interpreted.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rozovuv::cli {

struct Value {
    enum class Kind { Text, Integer, OneDecimal, Flag, Null };
    Kind kind = Kind::Null;
    std::string text;
    long long integer = 0;
    double decimal = 0;
    bool flag = false;

    static Value ofText(std::string utf8);
    static Value ofInteger(long long n);
    static Value ofOneDecimal(double d);
    static Value ofFlag(bool b); // 0 or 1
    static Value null();
};

struct Field {
    std::string_view key;
    Value value;
};
using Record = std::vector<Field>;

// A CSV field: quoted when it holds a comma, a double quote, a carriage return or a line feed, or
// starts or ends with a space; double quotes doubled inside.
std::string csvField(std::string_view utf8);
// The keys, then the values, comma-separated, each line ending in a line feed.
std::string csvHeader(const Record& record);
std::string csvLine(const Record& record);

// A JSON string literal: quotes, backslash and control characters escaped, invalid UTF-8 replaced
// by U+FFFD so the document stays valid.
std::string jsonString(std::string_view utf8);
// One object on one line, keys in record order, no line feed.
std::string jsonObject(const Record& record);

// Text for a terminal: control characters (C0, DEL, C1) shown as \xNN, invalid UTF-8 as U+FFFD, so
// nothing the sensor sends can move the cursor or change the terminal.
std::string visible(std::string_view utf8);
// The same for text of several lines: line feeds stay.
std::string visibleLines(std::string_view utf8);
std::string visible(std::string_view utf8, bool keepLineFeeds);

// Calibration log text as it goes to a file, a pipe or a terminal: lines end in a line feed alone.
// The engine gives every carriage return of the sensor's a line feed after it, in the same chunk;
// a carriage return without one becomes a line feed.
std::string logLines(std::string_view text);

// 2026-12-21T02:20:47.123Z: UTC, milliseconds, truncated.
std::string isoTimeUtc(std::chrono::system_clock::time_point t);
// One decimal, a point, a minus sign when negative, no plus sign: 24.0, -0.2.
std::string oneDecimal(double d);

// One refresh cycle: a values read and the status read after it.
struct Row {
    std::chrono::system_clock::time_point time;
    long device = 0;
    long position = 0;
    long output = 0;
    std::string flags; // UTF-8
    float supplyVolts = 0;
    bool input1 = false;
    bool input2 = false;
    bool lowerUnderrun = false;
    bool upperExceeded = false;
    bool hardwareError = false;
};

inline constexpr std::array<std::string_view, 11> kRowColumns{
    "time",   "device", "position",       "output",         "flags",          "supply_v",
    "input1", "input2", "lower_underrun", "upper_exceeded", "hardware_error",
};

Record rowRecord(const Row& row);
// Aligned columns under a header line of the column names; each line ends in a line feed.
std::string textRowHeader();
std::string textRow(const Row& row);

// What identify prints. All texts UTF-8.
struct IdentificationData {
    std::string ident1;
    std::string ident2;
    std::string ident3;
    std::string serial;
    std::optional<int> rangeCode; // 1 ... 7; none when the sensor gave another character
    std::string line;
};

// ident1, ident2, ident3, serial, range_code, range (the range list's text), line.
Record identificationRecord(const IdentificationData& id);
// "key  value" lines, the values aligned.
std::string textKeyValues(const Record& record);

struct ScanEntry {
    int index = 0;
    std::string description; // UTF-8
    std::string port;        // the serial backend's path; empty for the others
};

// index, description, and port when `withPort`.
Record scanRecord(const ScanEntry& entry, bool withPort);
// One line an adapter, the columns aligned over all of them.
std::string textScan(const std::vector<ScanEntry>& entries, bool withPort);

} // namespace rozovuv::cli
