// The auto-ranging formatters and the bounded number text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "panel/screens/auto_range_format.h"

using namespace gp::panel;

namespace {

using Formatter = void (*)(char*, size_t, uint32_t, const char*);

// The buffer starts full of 'x', so a text left without its terminator would show up as trailing
// characters in the comparison. size is the limit the formatter is told, from 1 to 64.
std::string format(Formatter f, uint32_t value, const char* unit, size_t size = 32) {
    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    f(buf, size, value, unit);
    return buf;
}

}  // namespace

// Values are thousandths, and the decimals follow from the quotient before it is rounded: 99999 is
// 99.999, still below 100, so it keeps one decimal and rounds up to "100.0". In the last row
// 4294967.295 falls between floats 0.5 apart, and the nearest is 4294967.5.
TEST(AutoRangeFormat, PicksDecimalsFromTheQuotient) {
    const struct {
        Formatter f;
        uint32_t value;
        const char* unit;
        const char* want;
    } rows[] = {
        {FormatAutoRange3, 99999, nullptr, "100.0"},  // 99.999 under %3.1f
        {FormatAutoRange3, 100000, nullptr, "100"},
        {FormatAutoRange3, 9999, nullptr, "10.00"},   // 9.999 under %3.2f
        {FormatAutoRange3, 5000, "V", "5.00V"},
        {FormatAutoRange3, 0, "A", "0.00A"},
        {FormatAutoRange4, 5000, nullptr, "5.000"},
        {FormatAutoRange4, 12345, "W", "12.35W"},
        {FormatAutoRange4, 123456, nullptr, "123.5"},
        {FormatAutoRange5, 5000, nullptr, "5.0000"},
        {FormatAutoRange5, 54321, "V", "54.321V"},
        {FormatAutoRange5, 4294967295u, nullptr, "4294967.50"},  // as a float
    };
    for (const auto& r : rows) EXPECT_EQ(format(r.f, r.value, r.unit), r.want) << r.value;
}

TEST(AutoRangeFormat, CutsToTheCallersBuffer) {
    // The size counts the terminator, so 4 leaves three characters of "5.000V".
    EXPECT_EQ(format(FormatAutoRange4, 5000, "V", 4), "5.0");
    EXPECT_EQ(format(FormatAutoRange4, 5000, "V", 1), "");
    char untouched = 'q';
    // Called directly because format() would read back a buffer that a zero size leaves
    // unterminated.
    FormatAutoRange3(&untouched, 0, 5000, "V");
    EXPECT_EQ(untouched, 'q');
}

TEST(NumberTextFormat, AnyRecordFloatFitsAndCuts) {
    const double values[] = {3.4e38, -3.4e38, std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::max()};
    for (double v : values) {
        const NumberText t = FormatNumber("%5.4f", v);
        EXPECT_LT(t.length(), NumberText::kCapacity) << v;
    }
    // 39 integer digits, the point and 3 decimals.
    EXPECT_EQ(std::string(FormatNumber("%1.3f", 3.4e38).text).size(), 43u);
    NumberText t = FormatNumber("%1.1f ", 2.5);  // "2.5 "
    t.replaceAt(1, '.', ' ');
    // Drops the trailing blank of "2 5 ".
    t.cut(3);
    EXPECT_STREQ(t.text, "2 5");
    t.replaceAt(9, '5', 'x');  // past the end: nothing
    t.cut(100);
    EXPECT_STREQ(t.text, "2 5");
    EXPECT_STREQ(FormatInteger("%.2d", 7).text, "07");
}
