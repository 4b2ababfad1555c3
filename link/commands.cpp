/*
 * Builds range commands, cuts fields out of sensor replies and turns numbers into the supply
 * readout. The functions share no state. Those that read replies bound every access by the
 * buffer's size, so a short reply gives shorter text. The rules by which field ends its text are
 * repeated in fieldArrived, so the two must change together.
 */
#include "link/commands.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>

namespace rozovuv {

std::optional<std::string> rangeCommand(int index) {
    if (index < 0 || index >= static_cast<int>(kOutputRanges.size()))
        return std::nullopt;
    return std::string{'b', static_cast<char>('1' + index)};
}

std::optional<int> rangeIndexFromCode(char code) {
    if (code < '1' || code > '7')
        return std::nullopt;
    return code - '1';
}

long atolC(std::string_view text) {
    std::size_t i = 0;
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    while (i < text.size() && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate towards the sign so LONG_MIN is reachable.
    long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (negative) {
            // Tested before multiplying, as signed overflow is undefined. With a minimum of -128,
            // -12 followed by 8 passes (-120 / 10 = -12), while 9 saturates (-119 / 10 = -11).
            if (value < (LONG_MIN + digit) / 10)
                return LONG_MIN;
            value = value * 10 - digit;
        } else {
            if (value > (LONG_MAX - digit) / 10)
                return LONG_MAX;
            value = value * 10 + digit;
        }
    }
    return value;
}

std::string field(std::span<const std::uint8_t> reply, std::size_t position, std::size_t length) {
    std::string out;
    for (std::size_t i = position; i < position + length && i < reply.size(); ++i) {
        if (reply[i] == 0)
            break;
        out.push_back(static_cast<char>(reply[i]));
    }
    return out;
}

bool fieldArrived(std::span<const std::uint8_t> reply, std::size_t received, std::size_t position,
                  std::size_t length) {
    // A field wholly past the buffer's end leaves nothing to check and counts as arrived, as field
    // copies nothing there.
    const std::size_t end = std::min(reply.size(), position + length);
    for (std::size_t i = position; i < end; ++i) {
        // Tested before the zero byte: a zero beyond the received bytes is an earlier reply's and
        // proves nothing. With 4 bytes received, a zero at index 3 completes a six-byte field;
        // without one, index 4 fails it.
        if (i >= received)
            return false;
        if (reply[i] == 0)
            return true;
    }
    return true;
}

std::string flagsField(std::span<const std::uint8_t> reply) {
    const bool prompt = reply.size() > reply::kFlagsPos + 2 && reply[reply::kFlagsPos + 2] == '>';
    return field(reply, reply::kFlagsPos, prompt ? reply::kFlagsLen - 1 : reply::kFlagsLen);
}

std::string serialNumber(std::span<const std::uint8_t> received) {
    std::string out;
    // The count is clamped because first() is undefined for more bytes than the span holds.
    for (const std::uint8_t b : received.first(std::min(received.size(), reply::kSerialMax))) {
        if (b == '>' || b == '\r' || b == 0)
            break;
        out.push_back(static_cast<char>(b));
    }
    return out;
}

float supplyVolts(long raw) {
    // A raw 640 gives 23.958 + 0.2, about 24.16 V; a raw 0 still gives 0.2 V.
    return static_cast<float>(static_cast<double>(raw) * 0.037434896 + 0.2);
}

std::string formatVolts(float volts) {
    // "%+6.1f V" as the C locale prints it. Not snprintf: Qt sets the process's locale from the
    // environment at start, and a German desktop would then show "+24,0 V".
    const double v = static_cast<double>(volts);
    // The sign comes from the sign bit and the digits from the absolute value, so -0.04 becomes
    // "-0.0", as printf has it.
    std::string number(1, std::signbit(v) ? '-' : '+');
    if (std::isnan(v)) {
        number += "nan";
    } else if (std::isinf(v)) {
        number += "inf";
    } else {
        std::array<char, 400> digits{}; // the longest double in fixed notation fits
        const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(),
                                             std::fabs(v), std::chars_format::fixed, 1);
        number.append(digits.data(), ec == std::errc{} ? end : digits.data());
    }
    constexpr std::size_t kWidth = 6;
    // Pads on the left only, and longer numbers are not cut: 24.16 becomes "+24.2", then " +24.2
    // V".
    if (number.size() < kWidth)
        number.insert(0, kWidth - number.size(), ' ');
    return number + " V";
}

} // namespace rozovuv
