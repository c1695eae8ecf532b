/*
 * Checks decimal text by hand, then converts it with strtod in a fixed C locale. readWholeDecimal
 * lets decimalPrefixLength judge the grammar first, so the hex, infinity and NaN forms strtod
 * would accept never reach it.
 */
#include "common/c_number.h"

#include <clocale>
#include <cstdlib>

#include <locale.h>

namespace gp {

namespace {

// strtod in the C locale: "." is the decimal point whatever LC_NUMERIC says.
double strtodC(const char* text) {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text, nullptr, c);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

size_t digitRun(std::string_view t, size_t at) {
    size_t n = at;
    while (n < t.size() && isDigit(t[n])) ++n;
    return n - at;
}

constexpr size_t kMaxDecimalText = 63;

}  // namespace

size_t decimalPrefixLength(std::string_view t) {
    size_t at = 0;
    if (at < t.size() && (t[at] == '+' || t[at] == '-')) ++at;
    const size_t whole = digitRun(t, at);
    at += whole;
    size_t fraction = 0;
    // A point needs a digit on at least one side: "5." gives 2, ".5" gives 2 and "." gives 0.
    if (at < t.size() && t[at] == '.') {
        fraction = digitRun(t, at + 1);
        if (whole > 0 || fraction > 0) at += 1 + fraction;
    }
    if (whole == 0 && fraction == 0) return 0;
    // The exponent counts only if digits follow: "1e+" gives 1, "2.5e-3x" gives 6.
    if (at < t.size() && (t[at] == 'e' || t[at] == 'E')) {
        size_t e = at + 1;
        if (e < t.size() && (t[e] == '+' || t[e] == '-')) ++e;
        const size_t digits = digitRun(t, e);
        if (digits > 0) at = e + digits;
    }
    return at;
}

bool readWholeDecimal(std::string_view text, double& out) {
    if (text.empty() || text.size() > kMaxDecimalText || decimalPrefixLength(text) != text.size()) return false;
    // A string_view need not end in a null, which strtod needs.
    char buf[kMaxDecimalText + 1];
    text.copy(buf, text.size());
    buf[text.size()] = '\0';
    out = strtodC(buf);
    return true;
}

}  // namespace gp
