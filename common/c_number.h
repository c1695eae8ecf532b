#pragma once
// Number reading that does not follow the process locale.
#include <cstddef>
#include <string_view>

namespace gp {

// Length of the decimal number that opens `text`: an optional sign, digits
// with an optional fraction (or a fraction alone), then an optional exponent
// (e or E, optional sign, digits). 0 when the text opens no such number. No
// hex floats, no infinity or NaN words, "." is the only decimal point.
size_t decimalPrefixLength(std::string_view text);

// True when `text` is one decimal number and nothing else (at most 63
// characters); `out` may be infinite when the number overflows.
bool readWholeDecimal(std::string_view text, double& out);

}  // namespace gp
