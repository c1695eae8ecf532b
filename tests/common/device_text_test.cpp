// Device text made safe for the model, the title and the logs.
#include <gtest/gtest.h>

#include <string>

#include "common/device_text.h"

namespace {

// One row of the table: `what` is printed when the row fails, `raw` goes in and `clean` must come
// out byte for byte.
struct Case {
    const char* what;
    std::string raw;
    std::string clean;
};

// U+FFFD in UTF-8, three bytes long. The table expects one for each rejected byte, not one for
// each broken sequence: the two bytes C0 AF give two of them.
const std::string kFffd = "\xEF\xBF\xBD";

TEST(DeviceText, Table) {
    // A control character becomes one '?' however many bytes encode it, so C2 9B gives a single
    // '?'. Literals are split after some hex escapes because the escape would otherwise swallow a
    // following hex digit, such as the 2 of "2J".
    const Case cases[] = {
        {"ordinary id", "OWON,XDM1041,2208178,V3.8.0,2", "OWON,XDM1041,2208178,V3.8.0,2"},
        {"spaces kept, leading and trailing", " UNI-T UT61E+ ", " UNI-T UT61E+ "},
        {"empty", "", ""},
        {"terminal escape", "OWON\x1b[2J\x1b]0;pwned\x07", "OWON?[2J?]0;pwned?"},
        {"line breaks and tab inside", "A\r\nB\tC", "A??B?C"},
        {"trailing line end dropped", "SIGLENT,SDM3065X,1,2\n", "SIGLENT,SDM3065X,1,2"},
        {"trailing CR LF pairs dropped", "X\r\n\r\n", "X"},
        {"NUL inside", std::string("X\0Y", 3), "X?Y"},
        {"DEL", "A\x7f", "A?"},
        {"C1 control in UTF-8 (U+009B CSI)", "A\xC2\x9B" "2J", "A?2J"},
        {"valid two, three and four byte forms", "5 \xC2\xB5" "A \xE2\x84\xA6 \xF0\x9F\x94\x8C",
         "5 \xC2\xB5" "A \xE2\x84\xA6 \xF0\x9F\x94\x8C"},
        {"Latin-1 byte", "25\xB0" "C", "25" + kFffd + "C"},
        {"stray continuation", "\x80" "a", kFffd + "a"},
        {"overlong slash", "\xC0\xAF", kFffd + kFffd},
        {"overlong three-byte NUL", "\xE0\x80\x80", kFffd + kFffd + kFffd},
        {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
        {"past U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
        {"sequence cut short at the end", "ab\xE2\x84", "ab" + kFffd + kFffd},
        {"sequence cut short by ASCII", "\xE2" "A", kFffd + "A"},
        {"0xFF", "\xFF", kFffd},
    };
    for (const Case& c : cases) EXPECT_EQ(gp::sanitizeDeviceText(c.raw), c.clean) << c.what;
}

TEST(DeviceText, LengthIsBoundedOnACharacterBoundary) {
    const std::string longAscii(1000, 'A');
    EXPECT_EQ(gp::sanitizeDeviceText(longAscii), std::string(gp::kDeviceTextMaxBytes, 'A'));
    // 255 ASCII bytes then a two-byte character: the character does not fit
    // whole, so it is left out rather than cut.
    const std::string edge = std::string(255, 'B') + "\xC2\xB5";
    EXPECT_EQ(gp::sanitizeDeviceText(edge), std::string(255, 'B'));
    // Invalid bytes grow to three bytes each, and the bound still holds.
    const std::string bad(200, '\xFF');
    // 85 replacements make 255 bytes and an 86th would reach 258, so the bound counts the bytes
    // that come out, not the 200 that went in.
    const std::string clean = gp::sanitizeDeviceText(bad);
    EXPECT_EQ(clean.size(), 255u);
    EXPECT_EQ(gp::sanitizeDeviceText("abcdef", 4), "abcd");
}

TEST(DeviceText, CleanTextIsAFixedPoint) {
    const std::string raw = std::string("\x1b[31mSDM3065X\xFF\xC2\x9B\r\n") + std::string(400, 'x');
    const std::string once = gp::sanitizeDeviceText(raw);
    EXPECT_EQ(gp::sanitizeDeviceText(once), once);
    // Read as unsigned char: where char is signed, the bytes of U+FFFD would be negative and pass
    // for controls below 0x20.
    for (unsigned char c : once) EXPECT_FALSE(c < 0x20 || c == 0x7F) << int(c);
}

}  // namespace
