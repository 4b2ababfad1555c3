#pragma once

// Text inside the tool is UTF-8. The sensor speaks Windows-1252 and an adapter's description comes
// as UTF-8 from the Linux backends or as 8-bit text from a Windows listing; both are decoded here,
// once, before they leave the link and the poll engine. Everything here is a pure function.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace rozovuv {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

struct Utf8Step {
    enum class Kind {
        CodePoint, // a well-formed sequence: `codePoint`, `length` bytes
        Invalid,   // the byte at the start begins no well-formed sequence
        Cut,       // a sequence well-formed so far, but the text ends inside it
    };
    Kind kind = Kind::Invalid;
    char32_t codePoint = kReplacementCharacter;
    std::size_t length = 1;
};

// The UTF-8 sequence at `at`: shortest form only, no surrogates, nothing beyond U+10FFFF.
constexpr Utf8Step decodeUtf8(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return {Utf8Step::Kind::CodePoint, lead, 1};
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0)
        return {};
    char32_t cp = lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if (at + k >= text.size())
            return {Utf8Step::Kind::Cut, kReplacementCharacter, 1};
        const unsigned char c = byte(at + k);
        if ((c & 0xC0u) != 0x80u)
            return {};
        cp = (cp << 6) | (c & 0x3Fu);
    }
    const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return {};
    return {Utf8Step::Kind::CodePoint, cp, length};
}

// One code point at `at`, and `at` moved past it; a byte that begins no well-formed sequence (or
// one the text ends inside) is one U+FFFD.
constexpr char32_t nextCodePoint(std::string_view text, std::size_t& at) {
    const Utf8Step step = decodeUtf8(text, at);
    at += step.length;
    return step.codePoint;
}

struct Utf8Prefix {
    std::size_t valid = 0; // bytes of well-formed UTF-8 from the start
    bool cutAtEnd = false; // what follows is a sequence the text ends inside
};

constexpr Utf8Prefix validUtf8Prefix(std::string_view text) {
    Utf8Prefix prefix;
    while (prefix.valid < text.size()) {
        const Utf8Step step = decodeUtf8(text, prefix.valid);
        if (step.kind != Utf8Step::Kind::CodePoint) {
            prefix.cutAtEnd = step.kind == Utf8Step::Kind::Cut;
            return prefix;
        }
        prefix.valid += step.length;
    }
    return prefix;
}

void appendUtf8(std::string& out, char32_t codePoint);

// Windows-1252 bytes 0x80 ... 0x9F; 0 marks the five the code page leaves undefined.
inline constexpr std::array<char16_t, 32> kWindows1252High{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Every byte is one code point; the five bytes the code page leaves undefined become U+FFFD.
std::string cp1252ToUtf8(std::string_view bytes);

// Whether a code point has a single byte in Windows-1252.
constexpr bool inWindows1252(char32_t codePoint) {
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return true;
    for (const char16_t c : kWindows1252High)
        if (c != 0 && c == codePoint)
            return true;
    return false;
}

// Number of Windows-1252 characters of a UTF-8 text, or npos when the text is no UTF-8 or a
// character has no single-byte form there.
constexpr std::size_t windows1252Length(std::string_view utf8) {
    std::size_t n = 0;
    for (std::size_t at = 0; at < utf8.size(); ++n) {
        const Utf8Step step = decodeUtf8(utf8, at);
        if (step.kind != Utf8Step::Kind::CodePoint || !inWindows1252(step.codePoint))
            return std::string_view::npos;
        at += step.length;
    }
    return n;
}

} // namespace rozovuv
