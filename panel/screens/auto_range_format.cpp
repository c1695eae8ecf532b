/*
 * Turns numbers into short texts held by value in a NumberText, so a result needs no buffer from
 * the caller and no freeing. The FormatAutoRange functions differ only in their table of three
 * formats and share formatAutoRange, which picks the decimals, formats the number and then writes
 * it with its unit into the caller's buffer. The edits on a NumberText check their index first, so
 * the text keeps its terminator.
 */
#include "panel/screens/auto_range_format.h"

#include <cstdio>
#include <cstring>

namespace gp::panel {

size_t NumberText::length() const { return std::strlen(text); }

void NumberText::cut(size_t maxChars) {
    if (maxChars < kCapacity) text[maxChars] = '\0';
}

void NumberText::replaceAt(size_t index, char from, char to) {
    if (index < length() && text[index] == from) text[index] = to;
}

void NumberText::setAt(size_t index, char ch) {
    const size_t n = length();
    // Index 62 is the last one accepted, which leaves byte 63 for the terminator that an append
    // moves along.
    if (index > n || index + 1 >= kCapacity) return;
    text[index] = ch;
    if (index == n) text[index + 1] = '\0';
}

NumberText FormatNumber(const char* format, double value) {
    NumberText t;
    std::snprintf(t.text, sizeof t.text, format, value);
    return t;
}

NumberText FormatNumber(const char* format, double value, size_t maxChars) {
    NumberText t = FormatNumber(format, value);
    t.cut(maxChars);
    return t;
}

NumberText FormatInteger(const char* format, long long value) {
    NumberText t;
    std::snprintf(t.text, sizeof t.text, format, value);
    return t;
}

namespace {

// Formats for a quotient of 100 or more, 10 to 100, and below 10.
void formatAutoRange(char* out, size_t outSize, uint32_t thousandths, const char* unit, const char* const formats[3]) {
    if (out == nullptr || outSize == 0) return;
    const float q = static_cast<float>(thousandths) / 1000.0f;
    // The format is chosen before rounding: 12345 gives 12.345 and, in the FormatAutoRange3
    // formats, "12.3", while 9999 still counts as below 10 and prints as "10.00".
    const char* format = q >= 100.0f ? formats[0] : q >= 10.0f ? formats[1] : formats[2];
    char buf[NumberText::kCapacity];
    std::snprintf(buf, sizeof buf, format, static_cast<double>(q));
    std::snprintf(out, outSize, "%s%s", buf, unit != nullptr ? unit : "");
}

}  // namespace

void FormatAutoRange3(char* out, size_t outSize, uint32_t thousandths, const char* unit) {
    static const char* const kFormats[3] = {"%3.0f", "%3.1f", "%3.2f"};
    formatAutoRange(out, outSize, thousandths, unit, kFormats);
}

void FormatAutoRange4(char* out, size_t outSize, uint32_t thousandths, const char* unit) {
    static const char* const kFormats[3] = {"%4.1f", "%4.2f", "%4.3f"};
    formatAutoRange(out, outSize, thousandths, unit, kFormats);
}

void FormatAutoRange5(char* out, size_t outSize, uint32_t thousandths, const char* unit) {
    static const char* const kFormats[3] = {"%5.2f", "%5.3f", "%5.4f"};
    formatAutoRange(out, outSize, thousandths, unit, kFormats);
}

}  // namespace gp::panel
