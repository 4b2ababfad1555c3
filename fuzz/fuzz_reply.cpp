// Every reply field function on arbitrary bytes in the 100-byte receive buffer: fields keep their
// lengths, numbers follow the C library, the voltage text keeps its width, and sensor text always
// reaches the window as valid UTF-8.

#include "fuzz_support.h"
#include "link/commands.h"
#include "link/sensor_link.h"
#include "link/text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

using namespace rozovuv;
using rozovuv::fuzz::asText;
using rozovuv::fuzz::utf8CodePoints;

namespace {

struct FieldAt {
    std::size_t position;
    std::size_t length;
};

constexpr std::array kFields{
    FieldAt{reply::kIdent1Pos, reply::kIdent1Len},
    FieldAt{reply::kIdent3Pos, reply::kIdent3Len},
    FieldAt{reply::kDeviceValuePos, reply::kDeviceValueLen},
    FieldAt{reply::kPositionValuePos, reply::kPositionValueLen},
    FieldAt{reply::kOutputValuePos, reply::kOutputValueLen},
    FieldAt{reply::kFlagsPos, reply::kFlagsLen},
    FieldAt{0, reply::kInputBitsLen},
    FieldAt{0, reply::kErrorBitsLen},
    FieldAt{95, 10}, // runs past the end of the buffer
};

// The C library's own answer, for text without zero bytes.
long libcAtol(const std::string& text) {
    errno = 0;
    return std::strtol(text.c_str(), nullptr, 10); // saturates on overflow
}

void checkText(std::string_view bytes) {
    const std::string utf8 = cp1252ToUtf8(bytes);
    FUZZ_CHECK(utf8CodePoints(utf8) == static_cast<long>(bytes.size()));
}

void checkField(std::span<const std::uint8_t> rx, FieldAt f) {
    const std::string text = field(rx, f.position, f.length);
    FUZZ_CHECK(text.size() <= f.length);
    FUZZ_CHECK(text.find('\0') == std::string::npos);
    // A prefix of the bytes at the field's place, cut only by a zero byte or the buffer's end.
    FUZZ_CHECK(f.position + text.size() <= rx.size() || text.empty());
    if (!text.empty())
        FUZZ_CHECK(std::memcmp(text.data(), rx.data() + f.position, text.size()) == 0);
    const std::size_t end = f.position + text.size();
    FUZZ_CHECK(text.size() == f.length || end >= rx.size() || rx[end] == 0);
    FUZZ_CHECK(atolC(text) == libcAtol(text));
    checkText(text);
}

void checkVolts(float volts) {
    const std::string text = formatVolts(volts);
    FUZZ_CHECK(text.size() >= 8);
    FUZZ_CHECK(text.ends_with(" V"));
    if (std::isfinite(volts) && std::fabs(volts) < 999.9f) {
        FUZZ_CHECK(text.size() == 8);
        FUZZ_CHECK(text.find_first_not_of(' ') < 5);
        const char sign = text[text.find_first_not_of(' ')];
        FUZZ_CHECK(sign == '+' || sign == '-');
        const double back = std::strtod(text.c_str(), nullptr);
        FUZZ_CHECK(std::fabs(back - static_cast<double>(volts)) <= 0.05 + 1e-4);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);

    // The receive buffer is never cleared: behind this reply it holds an older one.
    std::array<std::uint8_t, kRxBufferSize> rx{};
    rx.fill('#');
    std::copy_n(data, std::min(size, rx.size()), rx.begin());

    for (const FieldAt f : kFields) {
        checkField(rx, f);
        checkField(input, f); // a buffer of any length
    }

    const std::string flags = flagsField(rx);
    FUZZ_CHECK(flags.size() <= reply::kFlagsLen);
    FUZZ_CHECK(flags == field(rx, reply::kFlagsPos, rx[23] == '>' ? 2 : 3));
    FUZZ_CHECK(flagsField(input).size() <= reply::kFlagsLen);

    const std::string serial = serialNumber(input);
    FUZZ_CHECK(serial.size() <= reply::kSerialMax);
    FUZZ_CHECK(serial.find_first_of(std::string_view(">\r\0", 3)) == std::string::npos);
    FUZZ_CHECK(asText(input).starts_with(serial));
    checkText(serial);

    const long raw = atolC(field(rx, 0, reply::kSupplyRawLen));
    FUZZ_CHECK(raw >= -999999 && raw <= 9999999); // seven characters hold no more
    checkVolts(supplyVolts(raw));
    if (size >= sizeof(float)) {
        float any = 0;
        std::memcpy(&any, data, sizeof any);
        checkVolts(any);
    }

    const long errors = atolC(field(rx, 0, reply::kErrorBitsLen));
    FUZZ_CHECK(errors >= 0 && errors <= 9);
    const long inputs = atolC(field(rx, 0, reply::kInputBitsLen));
    FUZZ_CHECK(input1Active(inputs) == ((inputs & 0x11) != 0));

    if (const auto index = rangeIndexFromCode(static_cast<char>(rx[0]))) {
        FUZZ_CHECK(*index >= 0 && *index < static_cast<int>(kOutputRanges.size()));
        FUZZ_CHECK(rangeCommand(*index) == std::string{'b', static_cast<char>(rx[0])});
    } else {
        FUZZ_CHECK(rx[0] < '1' || rx[0] > '7');
    }

    FUZZ_CHECK(atolC(asText(input)) ==
               libcAtol(std::string(asText(input).substr(0, asText(input).find('\0')))));
    checkText(asText(input));
    return 0;
}
