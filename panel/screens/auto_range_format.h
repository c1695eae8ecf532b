#pragma once
// Number formatting for the readouts. Every conversion goes through snprintf
// into a 64-byte buffer, so any float a record can carry (3.4e38, inf, NaN)
// is written safely, and the result is then cut to what the caller's buffer
// and the readout hold.
#include <cstddef>
#include <cstdint>

namespace gp::panel {

// A formatted number: at most 63 characters and the terminator.
struct NumberText {
    static constexpr size_t kCapacity = 64;
    char text[kCapacity] = {};
    size_t length() const;
    // Cuts the text after `maxChars` characters.
    void cut(size_t maxChars);
    // Makes the character at `index` `to` when it is `from`.
    void replaceAt(size_t index, char from, char to);
    // Makes the character at `index` `ch`; an index one past the end
    // lengthens the text by that character.
    void setAt(size_t index, char ch);
};

// printf-style formatting of one number (a double, or an int for integer
// formats through the second form).
NumberText FormatNumber(const char* format, double value);
// The same, cut after `maxChars` characters.
NumberText FormatNumber(const char* format, double value, size_t maxChars);
NumberText FormatInteger(const char* format, long long value);

// The value in thousandths, as a single-precision float divided by 1000,
// with the decimals picked from the quotient (below 10, below 100, above):
//   FormatAutoRange3: "%3.2f", "%3.1f", "%3.0f"
//   FormatAutoRange4: "%4.3f", "%4.2f", "%4.1f"
//   FormatAutoRange5: "%5.4f", "%5.3f", "%5.2f"
// then `unit` (when not null) appended without a blank. The result is cut
// to fit `outSize` bytes with its terminator.
void FormatAutoRange3(char* out, size_t outSize, uint32_t thousandths, const char* unit);
void FormatAutoRange4(char* out, size_t outSize, uint32_t thousandths, const char* unit);
void FormatAutoRange5(char* out, size_t outSize, uint32_t thousandths, const char* unit);

}  // namespace gp::panel
