// The measurement screen program, driven by meter records through the
// panel driver: pages, trend plots, readouts, gauge, port strip, banner,
// insets, and golden pictures of the three pages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "panel/artwork/panel_texts.h"
#include "panel/lcd/lcd_canvas.h"
#include "panel/lcd/lcd_trace.h"
#include "panel/screens/measure_readouts.h"
#include "panel/screens/measure_screen.h"
#include "panel/screens/measure_state.h"
#include "panel/screens/meter_insets.h"
#include "panel/runtime/panel_state.h"
#include "panel/screens/trend_plot.h"
#include "tests/panel/capture_kit.h"
#include "tests/panel/measure_records.h"
#include "tests/panel/panel_driver.h"

using namespace gp::panel;
using namespace gp::panel::test;

namespace {

// The period in milliseconds shared by `feed` and by the ramp in `LookAsDesigned`.
constexpr uint64_t kRecordEvery = 100;

// Feeds `m` (and `ports`) every 100 ms from `from` to `to`.
[[maybe_unused]] void feed(PanelDriver& d, uint64_t from, uint64_t to, const MeterReading& m, const PortReading* ports = nullptr) {
    // The range is half open: a record is queued at `from` but none at `to`. Two calls such as 0
    // to 500 and 500 to 1500 therefore join without a double record at 500.
    for (uint64_t t = from; t < to; t += kRecordEvery) {
        d.electricalAt(t, m.electrical());
        if (ports) d.auxAt(t, ports->aux());
    }
}

[[maybe_unused]] bool sawText(const PanelDriver& d, const std::string& bytes, uint64_t after = 0) {
    for (const TextDrawn& t : d.texts())
        if (t.ms >= after && t.bytes == bytes) return true;
    return false;
}

// The loop has no early exit, so the latest drawing at exactly (x, y) wins. The result is null if
// nothing was drawn there, and it points into the driver's own list, so it must not outlive `d`.
[[maybe_unused]] const TextDrawn* lastTextAt(const PanelDriver& d, uint16_t x, uint16_t y) {
    const TextDrawn* found = nullptr;
    for (const TextDrawn& t : d.texts())
        if (t.x == x && t.y == y) found = &t;
    return found;
}

[[maybe_unused]] uint16_t rgb565Of(pui::ColorRef c) {
    // Packs 8-bit channels as 5-6-5 by dropping the low bits: full red gives 31 << 11, which is
    // 0xF800, and white gives 0xFFFF.
    return static_cast<uint16_t>((pui::redOf(c) >> 3) << 11 | (pui::greenOf(c) >> 2) << 5 | (pui::blueOf(c) >> 3));
}

// The common starting record. Tests copy it and change single fields, so an edit here also changes
// what the golden pictures of the three pages show.
MeterReading busyMeter() {
    MeterReading m;
    m.busMilliVolts = 5123;
    m.busCurrent = 1234567;  // 123.4567 mA
    m.peakCurrent = 2345678;
    m.vm = 612;
    m.vn = 598;
    m.settings1 = 0;
    m.settings2 = 0;
    m.display[3] = 1;
    m.portStrip = true;
    return m;
}

PortReading busyPorts() {
    PortReading p;
    p.status = {1, 0, 0, 0};
    p.milliVolts = {5012, 0, 0, 0};
    p.milliAmps = {987, 0, 0, 0};
    return p;
}

}  // namespace

// One case per page, so each stays short under the sanitizers.
class MeasurePages : public ::testing::TestWithParam<int> {};

// Each language and inversion variant gets its own driver and its own golden name, for example
// "measure_page0_en". The trace carries that name, so a failure in the loop tells which picture
// differs.
TEST_P(MeasurePages, LookAsDesigned) {
    const uint8_t page = static_cast<uint8_t>(GetParam());
    struct Variant {
        const char* suffix;
        bool chinese, inverted;
    };
    for (const Variant& v : {Variant{"en", false, false}, Variant{"zh", true, false},
                             Variant{"en_inverted", false, true}, Variant{"zh_inverted", true, true}}) {
        const std::string name = "measure_page" + std::to_string(page) + "_" + v.suffix;
        SCOPED_TRACE(name);
        PanelDriver d;
        MeterReading m = busyMeter();
        m.subPage = page;
        m.chinese = v.chinese;
        m.inverted = v.inverted;
        const PortReading ports = busyPorts();
        // A ramp of current so the plots have a shape.
        for (uint64_t t = 0; t < 6000; t += kRecordEvery) {
            MeterReading r = m;
            // The current climbs from 200000 to 1150000 (20 mA to 115 mA) and drops back every 2
            // s, which makes three teeth in the 6 s. The voltage below repeats every 700 ms
            // instead, so the two curves do not move in step.
            r.busCurrent = 200000 + static_cast<uint32_t>(t % 2000) * 500;
            r.busMilliVolts = static_cast<uint16_t>(5000 + (t / 100 % 7) * 40);
            d.electricalAt(t, r.electrical());
            d.auxAt(t, ports.aux());
        }
        d.show(6000);
        // Only a name is passed, so the check finds the canvas through shared state. It has to run
        // right after `show`, while `d` is still alive.
        gp::test::expectCanvasMatchesGolden(name.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(MeasureScreen, MeasurePages, ::testing::Values(0, 1, 2));

TEST(MeasureScreen, ReadoutFormatsAndGaugePositions) {
    EXPECT_STREQ(FormatCurrent(5, true).text, "000.5");
    EXPECT_STREQ(FormatCurrent(10, true).text, "001.0");
    // The count is in tenths of a microampere and surplus digits are cut, not rounded: 1234567 is
    // 123.4567 mA and shows 123.4, while 12345678 is past one ampere and shows 1.234.
    EXPECT_STREQ(FormatCurrent(1234567, false).text, "123.4");
    EXPECT_STREQ(FormatCurrent(12345678, false).text, "1.234");
    EXPECT_STREQ(FormatCurrent(5, false, {"uA", "mA", "A"}).text, "000.0mA");
    // Range 0 of the normal range is 50 mA full scale (unit 10000).
    EXPECT_EQ(GaugePosition(100000, GaugeRangeUnit(0, false)), 51);
    // A value scales to five times value over unit, then settles on a multiple of three: 70000
    // gives 35 and lands on 36, 100000 gives 50 and lands on 51. Full scale is the exception and
    // stays at 250.
    EXPECT_EQ(GaugePosition(500000, 10000), 250);
    EXPECT_EQ(GaugePosition(0xFFFFFFFFu, 40), 250);  // 64-bit: no wrap
    EXPECT_EQ(GaugePosition(70000, 10000), 36);      // 35 rounds up
    EXPECT_EQ(GaugePosition(68000, 10000), 33);      // 34 rounds down
    // Converting NaN or an out-of-range double to an integer is undefined in C++, so the helper
    // has to settle these cases before its cast: NaN and negatives become 0, large values the
    // 32-bit maximum.
    EXPECT_EQ(ClampToU32(std::numeric_limits<double>::quiet_NaN()), 0u);
    EXPECT_EQ(ClampToU32(3.4e38), 0xFFFFFFFFu);
    EXPECT_EQ(ClampToU32(-5.0), 0u);
}

TEST(MeasureScreen, InsetTextsAndResistances) {
    EXPECT_STREQ(CompanionVoltageText(0.004f, '+').text, "+0.004V");
    EXPECT_STREQ(CompanionVoltageText(12.5f, '-').text, "-12.50V");
    EXPECT_STREQ(CompanionVoltageText(123.45f, '+').text, "+123.4V");
    // A sign character of 'x' still prints a plus.
    EXPECT_STREQ(CompanionVoltageText(5.0f, 'x').text, "+05.00V");
    // The expected value fits 4400 * V / (2.35 - V): 2640 / 1.75 is 1508.57. At 2.35 V the divisor
    // is zero and above it the result turns negative, and both must come back as 0.
    EXPECT_NEAR(DiodeResistance(0.6f), 1508.57, 0.01);
    EXPECT_EQ(DiodeResistance(2.3505f), 0.0);  // 2.350 V divides by zero
    EXPECT_EQ(DiodeResistance(8.888f), 0.0);  // negative
    EXPECT_EQ(DiodeResistance(std::numeric_limits<float>::quiet_NaN()), 0.0);
    EXPECT_EQ(ToolsResistance(4.0f), 0.0);  // negative
    EXPECT_EQ(ToolsResistance(5.0f), 0.0);
    EXPECT_EQ(ToolsResistance(std::numeric_limits<float>::infinity()), 0.0);
    // This value fits 3231 * V / (3.995 - V), so here the pole lies just under 4 V. That is why
    // 4.0 already counts as negative above.
    EXPECT_NEAR(ToolsResistance(1.0f), 3231.0 / 2.995, 0.001);
}

TEST(MeasureScreen, LaddersFollowTheRule) {
    // Page-0 current in uA: the first level whose threshold exceeds the value.
    struct Case {
        uint32_t microAmps;
        uint16_t present, level;
    };
    const Case cases[] = {
        {1000, 26, 26},      // 1 mA in the normal range: 4.5 mA full scale
        {20000, 26, 31},     // 20 mA is not below 20 mA: the 25 mA level
        {3000000, 0, 51},    // 3 A is not below 3 A: the 3.5 A level
        {4, 0, 0},           {5, 0, 1},
        {9000000, 0, 56},    {0xFFFFFFFFu, 0, 56},
        {10, 30, 30},        // never below the present level
    };
    // The present level acts as a floor and the top level as a ceiling. A value equal to a
    // threshold moves on: 4 stays at level 0, but 5 goes to level 1.
    for (const Case& c : cases)
        EXPECT_EQ(ChooseLevel(c.microAmps, c.present, kSmallCurrentTop, SmallCurrentLevel), c.level) << c.microAmps;
    EXPECT_STREQ(TrendLabel(0, 1, 1000).text, ".000");
    EXPECT_STREQ(TrendLabel(5, 1, 1000).text, ".005");
    // Labels keep to four characters, so decimals give way to integer digits: 4500 / 1000 prints
    // 4.50 and 10800 / 1000 prints 10.8. A small value may lose its leading zero instead, as .018
    // does.
    EXPECT_STREQ(TrendLabel(4500, 900, 1000).text, "4.50");
    EXPECT_STREQ(TrendLabel(10000000, 2000000, 1000000).text, "10.0");
    EXPECT_STREQ(TrendLabel(900, 100, 10000).text, "0.09");  // page-1 level 9
    EXPECT_STREQ(TrendLabel(180000, 20000, 10000000).text, ".018");
    EXPECT_STREQ(TrendLabel(10800, 1200, 1000).text, "10.8");
    EXPECT_EQ(LargeCurrentLevel(54, 9).step, 10000000u);
    // Any scroll byte keeps the window inside the rings.
    for (uint16_t scroll : {0, 1, 47, 55, 200, 255})
        for (uint16_t index : {0, 1, 393, 2759}) {
            EXPECT_LT(HistoryWindowEnd(index, scroll), kHistorySlots);
            // The window's first slot is checked as well as its end, because an end near the start
            // of the ring makes the window reach back across the wrap.
            EXPECT_LT(HistoryWindowSlot(HistoryWindowEnd(index, scroll), 0), kHistorySlots);
        }
    // One scroll step moves the window by 50 slots: 2400 - 47 * 50 = 50. In the next line the
    // shift of 12750 is first reduced modulo the ring size and a full ring is added, so the
    // unsigned index cannot go below zero.
    EXPECT_EQ(HistoryWindowEnd(2400, 47), 50);
    EXPECT_EQ(HistoryWindowEnd(10, 255), (10 + kHistorySlots - (255 * 50) % kHistorySlots) % kHistorySlots);
}

TEST(MeasureScreen, ActivePortRotationAndMergedPairs) {
    PanelDriver d;  // resets the process-wide state
    g_panel.portStatus[0] = 1;
    g_panel.portStatus[2] = 1;
    g_panel.channels[0].milliVolts = 5000;
    g_panel.channels[2].milliVolts = 9000;
    std::vector<uint8_t> seen;
    // With ports 0 and 2 both at status 1, calls 1 to 15 stay on port 2, calls 16 to 31 give port
    // 0, calls 32 to 47 give port 2, and call 48 returns to port 0. This is why the voltage read
    // afterwards is that of port 0.
    for (int call = 0; call < 48; ++call) {
        SelectActivePort();
        seen.push_back(g_measure.activePort);
    }
    EXPECT_EQ(seen[0], 2);  // the last port that came up
    EXPECT_EQ(seen[14], 2);
    EXPECT_EQ(seen[15], 0);  // the 16th call rotates
    EXPECT_EQ(seen[30], 0);
    EXPECT_EQ(seen[31], 2);
    EXPECT_EQ(seen[47], 0);
    EXPECT_EQ(g_measure.portMilliVolts, 5000);

    // A port at status 2 and none at 1: the search ends, the port stays.
    for (auto& s : g_panel.portStatus) s = 0;
    g_panel.portStatus[1] = 2;
    // Forty calls pass the 16-call rotation point twice, so the search for another port at status
    // 1 really runs with none to find. It must stop by itself and leave a valid index.
    for (int call = 0; call < 40; ++call) SelectActivePort();
    EXPECT_LT(g_measure.activePort, 4);

    g_panel.flagsBit6 = 1;
    SelectActivePort();
    EXPECT_EQ(g_measure.activePort, 0);
    // Bit 6 is cleared before bit 7 is set, so each flag is tested alone: bit 6 selects port 0 and
    // bit 7 port 2, whatever the rotation had chosen.
    g_panel.flagsBit6 = 0;
    g_panel.flagsBit7 = 1;
    SelectActivePort();
    EXPECT_EQ(g_measure.activePort, 2);
}

TEST(MeasureScreen, OverVoltageBannerBeepsOnlyWithoutLoad) {
    struct Case {
        uint32_t current;
        uint8_t limit;
        bool beeps;
    };
    // The bus stands at 6 V in all four cases. Only limit code 5 trips here, and a current of
    // 10000 (1 mA) already counts as a load and silences the beep.
    const Case cases[] = {{0, 5, true}, {10000, 5, false}, {0, 2, false}, {0, 6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current << " " << int(c.limit));
        PanelDriver d;
        MeterReading m;
        m.busMilliVolts = 6000;
        m.busCurrent = c.current;
        m.stateD = c.limit;
        // Red phases start every 2 s; 12 s hold six of them.
        const uint64_t until = c.beeps ? 12000 : 3000;
        feed(d, 0, until, m);
        d.show(until);
        EXPECT_EQ(!d.beeps().empty(), c.beeps);
        for (const BeepPlayed& b : d.beeps()) EXPECT_EQ(b.durationMs, 7u);
        if (c.beeps) {
            // The first red phase beeps, then every fifth: phases 1 and 6.
            ASSERT_EQ(d.beeps().size(), 2u);
            EXPECT_NEAR(static_cast<double>(d.beeps()[1].ms - d.beeps()[0].ms), 10000.0, 50.0);
        }
        // The state is 0 for no over-voltage, 1 without a load and 2 with one.
        EXPECT_EQ(g_measure.overVoltage, c.limit == 5 ? (c.current ? 2 : 1) : 0);
    }
}

TEST(MeasureScreen, PageThreeFallsBackToOverviewAndScreensLookTheSame) {
    PanelDriver d;
    MeterReading m = busyMeter();
    m.subPage = 3;
    feed(d, 0, 1000, m);
    d.show(1000);
    EXPECT_EQ(MeasurePage(), 0);
    // Kept before the second driver is built, because constructing a driver resets the
    // process-wide state.
    const auto overviewFromZero = d.canvas().drawn();

    PanelDriver e;
    MeterReading one = busyMeter();
    one.screen = 1;
    feed(e, 0, 1000, one);
    e.show(1000);
    EXPECT_EQ(e.canvas().drawn(), overviewFromZero);  // both screens fill the whole canvas
}

TEST(MeasureScreen, HostileRecordsNeitherCrashNorHang) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {nan, 3.4e38f, std::numeric_limits<float>::infinity(), -3.4e38f};
    for (uint8_t page = 0; page < 3; ++page)
        for (uint8_t mode : {0, 3, 10}) {
            SCOPED_TRACE(testing::Message() << "page " << int(page) << " mode " << int(mode));
            PanelDriver d;
            PortReading ports;
            ports.status = {2, 2, 2, 2};
            ports.milliVolts = {65535, 65535, 65535, 65535};
            ports.milliAmps = {65535, 65535, 65535, 65535};
            for (uint64_t t = 0; t < 4000; t += 50) {
                MeterReading m;
                m.subPage = page;
                m.meterMode = mode;
                m.statusFlag = 1;
                m.statusA = 1;
                // The cycles have different lengths on purpose. Seven values of `byte7` against
                // four readings meet in all 28 pairs within the 80 records. `subMode` repeats
                // every 16 records, a multiple of four, so each sub-mode always meets the same
                // reading.
                m.byte7 = static_cast<uint8_t>(t / 50 % 7);
                m.rangeCode = static_cast<uint8_t>(t / 100 % 5);
                m.subMode = static_cast<uint8_t>(t / 50 % 16);
                m.reading = values[t / 50 % 4];
                m.busMilliVolts = 65535;
                m.busCurrent = 0xFFFFFFFFu;
                m.peakCurrent = 0xFFFFFFFFu;
                m.microRange = static_cast<uint8_t>(t / 200 % 2);
                m.display[1] = 1;
                m.display[2] = 255;
                m.display[3] = 1;
                m.settings1 = m.settings2 = 0;
                m.hold0 = m.hold1 = t > 2000 ? 1 : 0;
                // The scroll jumps to its maximum 500 ms after the hold begins, so the plots are
                // seen running, held, and then held and scrolled.
                m.scroll0 = m.scroll1 = static_cast<uint8_t>(t > 2500 ? 255 : 0);
                m.stateC = m.stateD = 1;
                m.value1Milli = m.value2Milli = 65535;
                m.portStrip = m.flag2 = true;
                m.settings5 = 1;
                m.settings6 = static_cast<uint8_t>(t / 400 % 13);
                d.electricalAt(t, m.electrical());
                d.auxAt(t, ports.aux());
            }
            d.show(4000);
            // A minimum number of blits shows that the screen loop kept turning over the 4 s and
            // did not stall on one of the records.
            EXPECT_GE(d.blits(), 100);
            EXPECT_LT(g_measure.activePort, 4);
        }
}

// Small changes (up to 5 mV, in whole millivolts: 2.000 V to 2.005 V is a
// float difference of 0.00500011) keep the value shown; above 10 mV the
// third small reading writes it back.
TEST(MeasureScreen, CompanionVoltageSettlesAndIsWrittenBack) {
    struct Case {
        uint16_t first, then;
        float shown;
        bool writtenBack;
    };
    const Case cases[] = {{4, 6, 0.004f, false},  // 6 mV is below 10 mV: no count
                          {2000, 2005, 2.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.then);
        PanelDriver d;
        MeterReading m;
        m.meterMode = 3;
        m.statusFlag = 1;
        m.byte7 = 0;  // voltmeter
        m.value1Milli = c.first;
        feed(d, 0, 500, m);
        m.value1Milli = c.then;
        // Ten records carry the second value, well over the three small readings that the
        // write-back needs. The value shown must still be the first one, even in the case that
        // writes back.
        feed(d, 500, 1500, m);
        d.show(1500);
        EXPECT_FLOAT_EQ(g_measure.insets[0].shownValue1, c.shown);
        EXPECT_EQ(g_measure.value1WrittenBack, c.writtenBack);
    }
}
