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
#include <utility>
#include <vector>

namespace rozovuv::cli {

struct Value {
    // TextObject: keys with texts, a JSON object of its own; empty in CSV and text.
    enum class Kind { Text, Integer, Decimal, Flag, Null, TextObject };
    Kind kind = Kind::Null;
    std::string text;
    long long integer = 0;
    double decimal = 0;
    int places = 1;
    bool flag = false;
    std::vector<std::pair<std::string, std::string>> texts;

    static Value ofText(std::string utf8);
    static Value ofInteger(long long n);
    static Value ofOneDecimal(double d);
    static Value ofDecimal(double d, int places);
    static Value ofFlag(bool b); // 0 or 1
    static Value ofTexts(std::vector<std::pair<std::string, std::string>> utf8);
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
// The same with `places` decimals.
std::string decimal(double d, int places);

// A number field of the sensor's reply: its value as the C library reads it, or nothing when the
// field holds no digit at all (the sensor sent something else than a number).
std::optional<long> numberIn(std::string_view field);

// One refresh cycle: a values read and the status read after it.
struct Row {
    std::chrono::system_clock::time_point time;
    double elapsedSeconds = 0; // since the read began
    // Nothing where the field held no digit; the field's text is then in raw*.
    std::optional<long> device = 0;
    std::optional<long> position = 0;
    std::optional<long> output = 0;
    std::string rawDevice, rawPosition, rawOutput; // UTF-8
    std::string flags;                             // UTF-8
    float supplyVolts = 0;
    bool input1 = false;
    bool input2 = false;
    bool lowerUnderrun = false;
    bool upperExceeded = false;
    bool hardwareError = false;
};

inline constexpr std::array<std::string_view, 12> kRowColumns{
    "time",     "elapsed_s", "device", "position",       "output",         "flags",
    "supply_v", "input1",    "input2", "lower_underrun", "upper_exceeded", "hardware_error",
};

// The row's columns in kRowColumns order; a number without digits is Null.
Record rowRecord(const Row& row);
// The CSV of rows, one line each; a number without digits is an empty field. Pure, so any
// recording of rows writes the same file.
std::string csvRowHeader();
std::string csvRow(const Row& row);
// One JSON object: the columns, then a "raw" object with the text of every number field that
// held no digit, when there is one.
std::string jsonRow(const Row& row);
// For a terminal, within 80 columns: the time of day (UTC), the seconds since the read began,
// the numbers, the flags, the supply, the inputs and the errors as letters (L lower limit
// under-run, U upper limit exceeded, H hardware error, - none). Each line ends in a line feed.
std::string textRowHeader();
std::string textRow(const Row& row);

// One line of the calibration log (without its line end) as a record: log.
Record logRecord(std::string_view utf8Line);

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
    std::string description;  // UTF-8
    std::string port;         // the serial backend's path; empty for the others
    std::string serialNumber; // the USB serial number, UTF-8; empty when there is none
};

// index, serial_number, description, and port when `withPort`.
Record scanRecord(const ScanEntry& entry, bool withPort);
// One line an adapter, the columns aligned over all of them.
std::string textScan(const std::vector<ScanEntry>& entries, bool withPort);

} // namespace rozovuv::cli
