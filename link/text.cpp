/*
 * Encodes code points as UTF-8 and, on top of that, converts Windows-1252 text one byte at a time.
 */
#include "link/text.h"

namespace rozovuv {

void appendUtf8(std::string& out, char32_t codePoint) {
    const auto put = [&out](char32_t bits) { out.push_back(static_cast<char>(bits)); };
    if (codePoint < 0x80) {
        put(codePoint);
    } else if (codePoint < 0x800) {
        put(0xC0 | (codePoint >> 6));
        put(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: the euro sign, 0x20AC, becomes E2 82 AC.
        put(0xE0 | (codePoint >> 12));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    } else {
        put(0xF0 | (codePoint >> 18));
        put(0x80 | ((codePoint >> 12) & 0x3F));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    }
}

std::string cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        char32_t cp = b;
        // Only this range needs the table; elsewhere the byte value is the code point, so 0xE9
        // stays U+00E9.
        if (b >= 0x80 && b < 0xA0) {
            const char16_t mapped = kWindows1252High[b - 0x80];
            cp = mapped != 0 ? mapped : kReplacementCharacter;
        }
        appendUtf8(out, cp);
    }
    return out;
}

} // namespace rozovuv
