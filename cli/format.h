#pragma once

// The data the program prints, as pure functions: one record a row (a key and a typed value a
// field), written as CSV (RFC 4180 quoting), as a JSON object, or as aligned text for a person.
// Every number is written the same whatever the locale says. Text is UTF-8; sensor and USB
// descriptor text is only ever quoted or escaped, never interpreted.

#include "poll/poll_events.h"
#include "poll/reading_format.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rozovuv::cli {

// Records, their CSV and JSON, and the row of one refresh cycle are the core's, shared with the
// window's recording.
using rozovuv::csvField;
using rozovuv::csvHeader;
using rozovuv::csvLine;
using rozovuv::csvRow;
using rozovuv::csvRowHeader;
using rozovuv::decimal;
using rozovuv::Field;
using rozovuv::isoTimeUtc;
using rozovuv::jsonObject;
using rozovuv::jsonRow;
using rozovuv::jsonString;
using rozovuv::kRowColumns;
using rozovuv::logLines;
using rozovuv::numberIn;
using rozovuv::oneDecimal;
using rozovuv::Record;
using rozovuv::Row;
using rozovuv::RowErrors;
using rozovuv::RowInputs;
using rozovuv::rowRecord;
using rozovuv::Value;

// Text for a terminal: control characters (C0, DEL, C1) shown as \xNN, invalid UTF-8 as U+FFFD, so
// nothing the sensor sends can move the cursor or change the terminal.
std::string visible(std::string_view utf8);
// The same for text of several lines: line feeds stay.
std::string visibleLines(std::string_view utf8);
std::string visible(std::string_view utf8, bool keepLineFeeds);

// For a terminal, within 80 columns: the time of day (UTC), the seconds since the read began,
// the numbers, the flags, the supply, the inputs and the errors as letters (L lower limit
// under-run, U upper limit exceeded, H hardware error, - none). A number without digits is "-", a
// field that did not arrive in its cycle "?". Each line ends in a line feed.
std::string textRowHeader();
std::string textRow(const Row& row);

// One line of the calibration log (without its line end) as a record: log.
Record logRecord(std::string_view utf8Line);

// What identify prints: ident1, ident2, ident3, serial, range_code, range (the range list's
// text), line.
Record identificationRecord(const Identification& id);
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
