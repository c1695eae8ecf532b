/*
 * Pins the exact text of the readout: a value goes through formatMeasurement and the result is
 * compared with padding, prefix and unit included. With decimals shown, the integer part is padded
 * to five columns, which keeps the point at index 5 while digits change. The mode tests look up
 * names and units by enum value, also for values outside the enum.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "app/readout/measurement_format.h"

namespace {

struct FormatCase {
    double value;
    const char* unit;
    int decimals;
    const char* expected;
};

// Greek omega, U+03A9. The look-alike U+2126 is not treated as ohms: 0.5 gives "500.00m" with it
// but "0.50 " with this one.
const char* const kOhm = "\u03A9";

TEST(FormatMeasurement, ExamplesAndBoundaries) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The prefix is chosen before rounding, so 999.999 V reads 1000.00V, not 1.00kV. Ohms stop at
    // M, hence 1e9 reads 1000.00M, and a space fills the place of an absent prefix.
    const FormatCase cases[] = {
        {1.234, "V", 2, "    1.23V"},
        {-12.5, "V", 2, "  -12.50V"},
        {0.0123, "A", 2, "   12.30mA"},
        {47, kOhm, 2, "   47.00 \u03A9"},
        {1500, kOhm, 2, "    1.50k\u03A9"},
        {4.7e-7, "F", 2, "  470.00nF"},
        {1.5e-10, "F", 2, "    1.50e-10F"},
        {999.999, "V", 2, " 1000.00V"},
        {0.0009999, "A", 2, "    0.00A"},
        {0.0123, "V", 2, "    0.01V"},
        {0.0005, "A", 2, "    0.00A"},
        {0.5, "\u00B0C", 2, "  500.00m\u00B0C"},
        {1500, "\u00B0C", 2, "    1.50k\u00B0C"},
        {1e9, "V", 2, "    1.00GV"},
        {1e6, kOhm, 2, "    1.00M\u03A9"},
        {1e9, kOhm, 2, " 1000.00M\u03A9"},
        {1e-3, "A", 2, "    1.00mA"},
        {2.2e-6, "F", 3, "    2.200\u00B5F"},
        {0.5, kOhm, 2, "    0.50 \u03A9"},
        {0.0, "V", 2, "    0.00V"},
        {-0.0, kOhm, 2, "    0.00 \u03A9"},
        {0.0, "", 3, "    0.000"},
        {12.0, "V", 0, "12V"},
        {0.5, "mV", 2, "  500.00mmV"},
        {0.5, "v", 2, "  500.00mv"},
        {0.5, "\u2126", 2, "  500.00m\u2126"},
        {nan, "V", 2, "  ------  "},
        {inf, kOhm, 2, "  ------  "},
        {-inf, "", 2, "  ------  "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatMeasurement(c.value, c.unit, c.decimals), c.expected)
            << c.value << " " << c.unit << " " << c.decimals;
    }
}

TEST(FormatMeasurement, OverloadValueIsFormattedWithoutPadding) {
    const std::string s = formatMeasurement(kScpiOverloadValue, "V", 2);
    // Too many integer digits for the five columns: the text grows to the left of the point
    // instead of being cut.
    EXPECT_NE(s[0], ' ');
    EXPECT_EQ(s.substr(s.size() - 2), "GV");
    EXPECT_GT(s.find('.'), 5u);
}

TEST(FormatMeasurement, IgnoresNumericLocale) {
    // A comma locale must not change the point the readout aligns on.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because the next setlocale call may overwrite the returned string.
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE locale";
    const std::string s = formatMeasurement(1.5, "V", 2);
    // The locale is process-wide, so it is restored before later tests run.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(s, "    1.50V");
}

TEST(MeterModeNames, TableAndUnknown) {
    const char* names[] = {"Volts DC", "Volts AC", "Amps DC", "Amps AC", "Ohms", "Cap",
                           "Freq", "Period", "Diode", "Cont", "Temp", "Duty",
                           "Temp \u00B0F", "hFE", "NCV", "Live"};
    // The array follows the enum's numeric order, 0 to 15.
    for (int i = 0; i < 16; ++i) EXPECT_STREQ(meterModeToString(static_cast<MeterMode>(i)), names[i]);
    for (int v : {16, -1, 17, 1000}) EXPECT_STREQ(meterModeToString(static_cast<MeterMode>(v)), "UNKNOWN");
    EXPECT_STREQ(meterModeUnit(MeterMode::Ohms), "\xCE\xA9");
    EXPECT_STREQ(meterModeUnit(MeterMode::TempF), "\u00B0F");
    EXPECT_STREQ(meterModeUnit(MeterMode::NCV), "");
    EXPECT_STREQ(meterModeUnit(static_cast<MeterMode>(-3)), "");
}

}  // namespace
