/*
 * Cleans text one UTF-8 sequence at a time: utf8SequenceAt decodes and validates, and
 * sanitizeDeviceText uses its result to append the original bytes or a substitute.
 */
#include "common/device_text.h"

#include <cstdint>

namespace gp {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

bool controlCharacter(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

// `i` must be below s.size(). On a return of 0, `cp` may hold a partly decoded value.
size_t utf8SequenceAt(std::string_view s, size_t i, uint32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t n;
    uint32_t min;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2, min = 0x80, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3, min = 0x800, cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4, min = 0x10000, cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (s.size() - i < n) return 0;
    for (size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (!continuation(b)) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // The minimum catches longer overlong forms: E0 80 80 decodes to 0, below 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

std::string sanitizeDeviceText(std::string_view raw, size_t maxBytes) {
    while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.remove_suffix(1);
    std::string out;
    out.reserve(raw.size() < maxBytes ? raw.size() : maxBytes);
    size_t i = 0;
    while (i < raw.size()) {
        uint32_t cp = 0;
        const size_t n = utf8SequenceAt(raw, i, cp);
        std::string_view piece;
        if (n == 0)
            piece = kReplacement;
        else if (controlCharacter(cp))
            piece = "?";
        else
            piece = raw.substr(i, n);
        // A piece goes in whole or not at all: with maxBytes 4, "ab" and a three-byte character
        // give "ab".
        if (out.size() + piece.size() > maxBytes) break;
        out += piece;
        // After a bad byte only that byte is skipped, so a valid character right behind it
        // survives.
        i += n == 0 ? 1 : n;
    }
    return out;
}

}  // namespace gp
