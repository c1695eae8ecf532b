#pragma once
// The number a line fault writes into a digit run ("9999"): it can form a
// well-made value that no grammar tells from a real one, so a test of what
// reached the program takes such a value as the fault's own.
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace gp::test {

// The text's digits, read as one run, hold "9999" ("9.99923kV", "9999.00 V").
inline bool digitsCarry9999(std::string_view text) {
    std::string digits;
    for (char ch : text)
        if (ch >= '0' && ch <= '9') digits += ch;
    return digits.find("9999") != std::string::npos;
}

inline bool valueCarries9999(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.12g", std::fabs(v));
    return digitsCarry9999(buf);
}

}  // namespace gp::test
