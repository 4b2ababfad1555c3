#pragma once

// The Veze command set: what is sent, how many reply bytes to wait for, and where the fields of a
// reply sit. Everything here is a pure function of its arguments.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rozovuv {

// A request is the command's characters only: no CR, no LF, no terminating zero.
struct Command {
    std::string_view text;
    std::uint32_t awaited; // reply bytes waited for
};

namespace cmd {
inline constexpr Command A0{"A0", 7};
inline constexpr Command A1{"A1", 7};
inline constexpr Command A2{"A2", 15};
inline constexpr Command A4{"A4", 12}; // at most; read without the failure rule
inline constexpr Command ReadValues{"z", 25};
inline constexpr Command ReadInputs{"G11", 8};
inline constexpr Command ReadSupply{"G12", 8};
inline constexpr Command ReadErrors{"i", 3};
inline constexpr Command SetLowerLimit{"r1", 2};
inline constexpr Command SetUpperLimit{"r2", 2};
inline constexpr Command ResetLimits{"s11100", 2};
inline constexpr std::uint32_t kRangeAwaited = 15; // "b1" ... "b7"
inline constexpr Command Restart{"k", 40};
inline constexpr Command ClearLimitsAndShift{"s11101", 2};
inline constexpr Command FactoryDefaults{"s11102", 2};
inline constexpr Command StartCalibration{"s11103", 0};
inline constexpr Command SetZeroPoint{"s11104", 2};
} // namespace cmd

// The longest command has six characters.
inline constexpr std::size_t kMaxCommandLength = 6;

// The analogue output ranges in code order "1" ... "7"; list index = code - 1.
inline constexpr std::array<std::string_view, 7> kOutputRanges{
    "0 ... 10 V",  "0,5 ... 4,5 V",   "0 ... 5 V",     "4 ... 20 mA",
    "0 ... 20 mA", "0,25 ... 4,75 V", "1,0 ... 4,9 V",
};

// "b" followed by "1" + index, for index 0 ... 6; nothing for any other index.
std::optional<std::string> rangeCommand(int index);

// List index of an output range code "1" ... "7"; nothing for any other character.
std::optional<int> rangeIndexFromCode(char code);

// The output range as a sensor reports it: the first byte of its "A2" reply, decoded once.
struct RangeCode {
    char byte = 0;            // as the sensor sent it
    std::optional<int> index; // list index 0 ... 6; none when the byte is no range code

    static RangeCode of(char byte) { return {byte, rangeIndexFromCode(byte)}; }
    // The code 1 ... 7; none when the byte is no range code.
    std::optional<int> number() const {
        return index ? std::optional<int>(*index + 1) : std::nullopt;
    }
    // The range list's text; empty when the byte is no range code.
    std::string_view text() const {
        return index ? kOutputRanges[static_cast<std::size_t>(*index)] : std::string_view();
    }
    bool operator==(const RangeCode&) const = default;
};

// C's atol: leading white space skipped, optional sign, digits up to the first non-digit; no
// digits give 0. Out of range saturates (atol itself is undefined there).
long atolC(std::string_view text);

// A field copied out of a reply buffer at a fixed position, ending early at a zero byte: a zero
// byte ends the sensor's text. Positions past the end of `reply` give a shorter field.
std::string field(std::span<const std::uint8_t> reply, std::size_t position, std::size_t length);
// Whether the text `field` copies out came with the last reply, of which `received` bytes arrived
// at the start of the buffer: every byte up to the zero byte that ends the field early, or all
// `length` of them. The buffer is never cleared, so the rest is an earlier reply's.
bool fieldArrived(std::span<const std::uint8_t> reply, std::size_t received, std::size_t position,
                  std::size_t length);

// Fields of the replies.
namespace reply {
inline constexpr std::size_t kIdent1Pos = 0, kIdent1Len = 5;  // "A0"
inline constexpr std::size_t kIdent2Pos = 0, kIdent2Len = 5;  // "A1"
inline constexpr std::size_t kIdent3Pos = 0, kIdent3Len = 13; // "A2", first character the range
inline constexpr std::size_t kDeviceValuePos = 0, kDeviceValueLen = 6;
inline constexpr std::size_t kPositionValuePos = 7, kPositionValueLen = 6;
inline constexpr std::size_t kOutputValuePos = 14, kOutputValueLen = 6;
inline constexpr std::size_t kFlagsPos = 21, kFlagsLen = 3;
inline constexpr std::size_t kInputBitsLen = 7; // "G11"
inline constexpr std::size_t kSupplyRawLen = 7; // "G12"
inline constexpr std::size_t kErrorBitsLen = 1; // "i"
inline constexpr std::size_t kSerialMax = 12;   // "A4"
} // namespace reply

// The "z" flags field: positions 21-23, where a ">" (the sensor's prompt) in position 23 is not
// part of the field.
std::string flagsField(std::span<const std::uint8_t> reply);

// The "A4" serial number: the received bytes up to the first ">" or carriage return.
std::string serialNumber(std::span<const std::uint8_t> received);

// Supply voltage from the raw "G12" value, rounded to single precision: the readout shows the
// tenth of that float, which at a rounding boundary can differ from the double's.
float supplyVolts(long raw);
// "%+6.1f V": sign always, one decimal, right-aligned in six characters, a space and "V".
std::string formatVolts(float volts);

inline constexpr bool input1Active(long bits) {
    return (bits & 0x11) != 0;
}
inline constexpr bool input2Active(long bits) {
    return (bits & 0x22) != 0;
}

// "i" error bits.
inline constexpr long kErrLowerLimit = 1;
inline constexpr long kErrUpperLimit = 2;
inline constexpr long kErrHardware = 4;

} // namespace rozovuv
