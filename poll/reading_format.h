#pragma once

// The readings as the front ends write them, as pure functions: one record a row (a key and a
// typed value a field), written as CSV (RFC 4180 quoting) or as a JSON object. One refresh cycle
// is one Row; the command-line program's read and the window's recording write it with the same
// functions, so a file from either reads the same. Every number is written the same whatever the
// locale says. Text is UTF-8; sensor text is only ever quoted or escaped, never interpreted.

#include "poll/poll_events.h"

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rozovuv {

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

// A value as CSV and text write it: a null is empty.
std::string plainValue(const Value& v);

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

// 2026-12-21T02:20:47.123Z: UTC, milliseconds, truncated.
std::string isoTimeUtc(std::chrono::system_clock::time_point t);

// Calibration log text as it goes to a file, a pipe or a terminal: lines end in a line feed alone.
// The engine gives every carriage return of the sensor's a line feed after it, in the same chunk;
// a carriage return without one becomes a line feed.
std::string logLines(std::string_view text);
// One decimal, a point, a minus sign when negative, no plus sign: 24.0, -0.2.
std::string oneDecimal(double d);
// The same with `places` decimals.
std::string decimal(double d, int places);

// A number field of the sensor's reply: its value as the C library reads it, or nothing when the
// field holds no digit at all (the sensor sent something else than a number).
std::optional<long> numberIn(std::string_view field);

// The two switching inputs of one "G11" reply, the three error bits of one "i" reply.
struct RowInputs {
    bool input1 = false;
    bool input2 = false;
};
struct RowErrors {
    bool lowerUnderrun = false;
    bool upperExceeded = false;
    bool hardwareError = false;
};

// One refresh cycle: a values read and the status read after it. Only what the sensor sent in
// this cycle: a field whose bytes did not all come with its reply holds nothing, whatever the
// receive buffer (and the window) still holds there.
struct Row {
    std::chrono::system_clock::time_point time;
    double elapsedSeconds = 0; // since the first row
    // Nothing where the field did not arrive, or held no digit; its text is then in raw*.
    std::optional<long> device = 0;
    std::optional<long> position = 0;
    std::optional<long> output = 0;
    // The number fields' texts as they arrived; nothing where they did not. UTF-8.
    std::optional<std::string> rawDevice = std::string();
    std::optional<std::string> rawPosition = std::string();
    std::optional<std::string> rawOutput = std::string();
    std::optional<std::string> flags = std::string(); // UTF-8
    std::optional<float> supplyVolts = 0.0f;
    std::optional<RowInputs> inputs = RowInputs{};
    std::optional<RowErrors> errors = RowErrors{};
    // Every reply of the cycle came at its awaited length; only the power-on mode goes on
    // polling after one that did not.
    bool repliesWhole = true;
};

inline constexpr std::array<std::string_view, 13> kRowColumns{
    "time",           "elapsed_s",      "device",  "position", "output",
    "flags",          "supply_v",       "input1",  "input2",   "lower_underrun",
    "upper_exceeded", "hardware_error", "replies",
};
// The replies column.
inline constexpr std::string_view kRepliesWhole = "whole";
inline constexpr std::string_view kRepliesShort = "short";

// The row's columns in kRowColumns order; a field that did not arrive, and a number without
// digits, is Null.
Record rowRecord(const Row& row);
// The CSV of rows, one line each; a Null is an empty field.
std::string csvRowHeader();
std::string csvRow(const Row& row);
// One JSON object: the columns, then a "raw" object with the text of every number field that
// arrived without a digit, when there is one.
std::string jsonRow(const Row& row);

// The events of one refresh cycle gathered into its row: the values read starts it, the errors
// read that ends the status read completes it. A cycle cut short (the link stopped, the readout
// cleared) gives no row. Each field is taken only as far as its reading says it arrived.
class CycleRows {
public:
    void valuesRead(const ValuesReading& v, std::chrono::system_clock::time_point now);
    void inputsRead(const InputsReading& r);
    void supplyRead(const SupplyReading& r);
    // The whole row, once per cycle; none when no values read came before.
    std::optional<Row> errorsRead(const ErrorsReading& r);
    void reset() { open_ = false; }
    // When the values of the newest row were read.
    std::chrono::steady_clock::time_point valuesAt() const { return at_; }

private:
    Row row_;
    std::chrono::steady_clock::time_point at_;
    std::optional<std::chrono::steady_clock::time_point> first_; // the first row's values read
    bool open_ = false;
};

} // namespace rozovuv
