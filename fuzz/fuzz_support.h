#pragma once

// What every fuzz target needs: an invariant check that stops the run with the reason, and a
// strict UTF-8 check for text on its way to the window.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

namespace rozovuv::fuzz {

[[noreturn]] inline void broken(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::abort();
}

// Code points in `s` if it is well-formed UTF-8 (shortest forms only, no surrogates, nothing
// beyond U+10FFFF); -1 otherwise.
inline long utf8CodePoints(std::string_view s) {
    long count = 0;
    for (std::size_t i = 0; i < s.size(); ++count) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t extra = 0;
        char32_t cp = 0;
        if (b < 0x80) {
            cp = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            cp = b & 0x1Fu;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            cp = b & 0x0Fu;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            cp = b & 0x07u;
        } else {
            return -1;
        }
        if (i + extra >= s.size() && extra > 0)
            return -1; // cut off inside a sequence
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0u) != 0x80u)
                return -1;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
        if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return -1;
        i += extra + 1;
    }
    return count;
}

inline std::string_view asText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace rozovuv::fuzz

// Variadic so that a condition may hold braces and commas.
#define FUZZ_CHECK(...)                                                                            \
    ((__VA_ARGS__) ? static_cast<void>(0)                                                          \
                   : ::rozovuv::fuzz::broken(#__VA_ARGS__, __FILE__, __LINE__))
