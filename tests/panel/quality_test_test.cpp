// The quality test screen (screen 7) through the panel driver: the live test
// voltage, the three boxes no record fills, the refresh rate, and golden
// pictures of the page.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "panel/screens/auto_range_format.h"
#include "panel/runtime/panel_state.h"
#include "panel/screens/quality_test_screen.h"
#include "tests/panel/measure_records.h"
#include "tests/panel/panel_driver.h"

using namespace gp::panel;
using namespace gp::panel::test;

namespace {

constexpr uint16_t kValue = 0x06FA;

MeterReading qualityReading(uint16_t milliVolts, bool chinese = false) {
    MeterReading m;
    m.screen = 7;
    m.busMilliVolts = milliVolts;
    m.chinese = chinese;
    return m;
}

std::vector<TextDrawn> textsAt(const PanelDriver& d, uint16_t x, uint16_t y) {
    std::vector<TextDrawn> out;
    for (const TextDrawn& t : d.texts())
        if (t.x == x && t.y == y) out.push_back(t);
    return out;
}

}  // namespace

TEST(QualityTest, PageLooksAsDesigned) {
    for (bool chinese : {false, true}) {
        const std::string name = chinese ? "quality_test_zh" : "quality_test_en";
        SCOPED_TRACE(name);
        PanelDriver d;
        for (uint64_t t = 0; t < 1500; t += 100) d.electricalAt(t, qualityReading(5123, chinese).electrical());
        d.show(1500);
        gp::test::expectCanvasMatchesGolden(name);
    }
}

TEST(QualityTest, VoltageIsLiveTheOtherBoxesShowZero) {
    PanelDriver d;
    std::mt19937 rng(7);
    // Random records on screen 7 with the bus voltage at 5123 mV.
    for (uint64_t t = 0; t < 2500; t += 50) {
        Record r = randomRecord(rng, true, 7, 0);
        putU16(r, 15, 5123);
        d.electricalAt(t, r);
    }
    d.show(2500);
    const std::vector<TextDrawn> volts = textsAt(d, 95, 55);
    ASSERT_GE(volts.size(), 2u);
    EXPECT_EQ(volts.back().bytes, "5.12V");
    EXPECT_EQ(volts.back().colour, kValue);
    const struct {
        uint16_t x, y;
        const char* text;
    } zeros[] = {{300, 55, " 0.0uA "}, {90, 139, "00:00:00"}, {335, 135, "000R"}};
    for (const auto& z : zeros) {
        const std::vector<TextDrawn> drawn = textsAt(d, z.x, z.y);
        ASSERT_EQ(drawn.size(), volts.size()) << z.text;
        for (const TextDrawn& t : drawn) EXPECT_EQ(t.bytes, z.text);
    }
}

TEST(QualityTest, VoltageChangesOnScreenAtMostEvery100Ticks) {
    PanelDriver d;
    // A new voltage every 10 ms.
    for (uint64_t t = 0; t < 4000; t += 10)
        d.electricalAt(t, qualityReading(static_cast<uint16_t>(1000 + t)).electrical());
    d.show(4000);
    const std::vector<TextDrawn> volts = textsAt(d, 95, 55);
    ASSERT_GE(volts.size(), 4u);
    // Drawn with the page (twice: the first record's screen change enters
    // the screen again), then once per tickFlag100.
    EXPECT_LT(volts[1].ms, 100u);
    for (size_t k = 3; k < volts.size(); ++k) {
        EXPECT_GE(volts[k].ms - volts[k - 1].ms, 995u) << k;
        EXPECT_LE(volts[k].ms - volts[k - 1].ms, 1005u) << k;
    }
    // Each shows the voltage of its moment: 1000 + t mV, at most 10 ms old.
    const TextDrawn& last = volts.back();
    char expected[16];
    FormatAutoRange3(expected, sizeof expected, static_cast<uint32_t>(1000 + last.ms / 10 * 10), "V");
    EXPECT_EQ(last.bytes, expected);
}

TEST(QualityTest, ValueTexts) {
    EXPECT_EQ(QualityCurrentText(0), " 0.0uA ");
    EXPECT_EQ(QualityCurrentText(12345), " 1234.5uA ");
    EXPECT_EQ(QualityTimeText(0), "00:00:00");
    EXPECT_EQ(QualityTimeText(3725), "01:02:05");
    EXPECT_EQ(QualityTimeText(100 * 3600 + 59), "100:00:59");
    EXPECT_EQ(QualityResistanceText(0), "000R");
    EXPECT_EQ(QualityResistanceText(47), "047R");
    char volts[16];
    FormatAutoRange3(volts, sizeof volts, 65535, "V");  // the largest record value
    EXPECT_STREQ(volts, "65.5V");
}

TEST(QualityTest, LanguageChangeShowsOnTheNextEntry) {
    PanelDriver d;
    for (uint64_t t = 0; t < 3000; t += 100) {
        MeterReading m = qualityReading(5000, t >= 1000);
        if (t >= 2000 && t < 2200) m.screen = 0;  // away and back
        d.electricalAt(t, m.electrical());
    }
    d.show(3000);
    // The prompt is drawn with the page only.
    uint64_t englishUntil = 0, chineseFrom = UINT64_MAX;
    for (const TextDrawn& t : d.texts()) {
        if (t.x != 187 || t.y != 238) continue;
        if (t.bytes == "start testing") englishUntil = t.ms;
        else if (chineseFrom == UINT64_MAX) chineseFrom = t.ms;
    }
    EXPECT_LT(englishUntil, 1000u);
    EXPECT_GE(chineseFrom, 2200u);
    EXPECT_LT(chineseFrom, 2300u);
}
