// The power log screen (screen 2) through the panel driver: sampling and
// the unit switch, the auto-ranging ladders and their labels, the plot with
// and without the meter's overlay flag, the empty value boxes, and golden
// pictures of the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "panel/lcd/lcd_canvas.h"
#include "panel/screens/measure_state.h"
#include "panel/runtime/panel_state.h"
#include "panel/screens/power_log_screen.h"
#include "panel/screens/trend_plot.h"
#include "tests/panel/measure_records.h"
#include "tests/panel/panel_driver.h"

using namespace gp::panel;
using namespace gp::panel::test;

namespace {

constexpr uint64_t kRecordEvery = 100;
constexpr uint16_t kVoltageTrace = 0x3DA6;
constexpr uint16_t kCurrentTrace = 0xF766;
constexpr uint16_t kGridGrey = 0x4208;

MeterReading logReading(uint16_t milliVolts, uint32_t current) {
    MeterReading m;
    m.screen = 2;
    m.busMilliVolts = milliVolts;
    m.busCurrent = current;
    return m;
}

void feed(PanelDriver& d, uint64_t from, uint64_t to, const MeterReading& m) {
    for (uint64_t t = from; t < to; t += kRecordEvery) d.electricalAt(t, m.electrical());
}

// The last text drawn at (x, y) up to `ms`.
std::string lastTextAt(const PanelDriver& d, uint16_t x, uint16_t y, uint64_t ms = UINT64_MAX) {
    std::string found = "<none>";
    for (const TextDrawn& t : d.texts())
        if (t.x == x && t.y == y && t.ms <= ms) found = t.bytes;
    return found;
}

// The seven labels of the right (current) or left (voltage) column.
std::vector<std::string> labels(const PanelDriver& d, bool right, uint64_t ms = UINT64_MAX) {
    std::vector<std::string> out;
    for (int i = 0; i < 7; ++i) {
        const uint16_t y = static_cast<uint16_t>(156 - 25 * i);
        // Every label text is four characters, so the column is one x.
        out.push_back(lastTextAt(d, right ? 463 - 24 : 27 - 24, y, ms));
    }
    return out;
}

pui::ColorRef device(uint16_t rgb565) { return LcdDeviceColour(rgb565); }

bool ringHolds(const std::array<uint32_t, kHistorySlots>& ring, uint32_t value) {
    return std::find(ring.begin(), ring.end(), value) != ring.end();
}

}  // namespace

TEST(PowerLog, PageLooksAsDesigned) {
    struct Case {
        const char* name;
        bool chinese;
        uint8_t statusFlag;
    };
    const Case cases[] = {
        {"power_log_en", false, 0},
        {"power_log_zh", true, 0},
        {"power_log_overlay_en", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelDriver d;
        // A current sawtooth of 0.2 to 1.1 mA (level 19) and a voltage in
        // steps between 5.05 and 5.5 V (level 1).
        for (uint64_t t = 0; t < 3000; t += kRecordEvery) {
            MeterReading m = logReading(static_cast<uint16_t>(5500 - (t / 100 % 4) * 150),
                                        2000 + static_cast<uint32_t>(t % 1000) * 9);
            m.chinese = c.chinese;
            m.statusFlag = c.statusFlag;
            d.electricalAt(t, m.electrical());
        }
        d.show(3000);
        EXPECT_EQ(g_powerLog.currentLevel, 19);
        EXPECT_EQ(g_powerLog.voltageLevel, 1);
        gp::test::expectCanvasMatchesGolden(c.name);
    }
}

TEST(PowerLog, OneSamplePerPass) {
    PanelDriver d;
    feed(d, 0, 2000, logReading(5000, 1234));
    uint16_t index0 = 0;
    int blits0 = 0;
    d.at(1000, [&] {
        index0 = g_powerLog.voltageIndex;
        blits0 = d.blits();
    });
    d.at(1600, [&] {
        EXPECT_EQ(g_powerLog.voltageIndex - index0, d.blits() - blits0);
        EXPECT_EQ(g_powerLog.currentIndex, g_powerLog.voltageIndex);
        EXPECT_EQ(g_measure.voltageHistory[g_powerLog.voltageIndex], 5000u);
        EXPECT_EQ(g_measure.currentHistory[g_powerLog.currentIndex], 1234u);
    });
    d.show(2000);
    EXPECT_GT(d.blits(), 500);
}

TEST(PowerLog, CurrentSwitchesToTheCoarseUnitAt63000) {
    PanelDriver d;
    feed(d, 0, 500, logReading(5000, 62999));
    d.at(490, [] {
        EXPECT_EQ(g_powerLog.highCurrent, 0);
        EXPECT_EQ(g_measure.currentHistory[g_powerLog.currentIndex], 62999u);
        EXPECT_GT(g_powerLog.currentIndex, 100);
    });
    feed(d, 500, 1000, logReading(5000, 63000));
    int passesSinceSwitch = 0;
    d.at(500, [&] { passesSinceSwitch = -d.blits(); });
    d.at(990, [&] {
        passesSinceSwitch += d.blits();
        EXPECT_EQ(g_powerLog.highCurrent, 1);
        EXPECT_EQ(g_measure.currentHistory[g_powerLog.currentIndex], 63u);
        // The log started again: the fine samples are gone.
        EXPECT_FALSE(ringHolds(g_measure.currentHistory, 62999));
        EXPECT_LE(g_powerLog.currentIndex, passesSinceSwitch);
        EXPECT_EQ(g_powerLog.currentLevel, 0);  // 63 < 90
    });
    feed(d, 1000, 1500, logReading(5000, 5000000));  // 500 mA
    d.at(1490, [] {
        EXPECT_EQ(g_measure.currentHistory[g_powerLog.currentIndex], 5000u);
        EXPECT_EQ(g_powerLog.currentLevel, 14);  // S = 0.06 A: 4500 <= 5000 < 5400
    });
    feed(d, 1500, 2000, logReading(5000, 62999));
    d.show(2000);
    EXPECT_EQ(g_powerLog.highCurrent, 0);
    EXPECT_EQ(g_measure.currentHistory[g_powerLog.currentIndex], 62999u);
    EXPECT_FALSE(ringHolds(g_measure.currentHistory, 5000));
}

TEST(PowerLog, LevelsOnlyRiseUntilTheNextReset) {
    PanelDriver d;
    feed(d, 0, 300, logReading(5000, 100));
    feed(d, 300, 800, logReading(5000, 10));
    d.at(790, [] {
        EXPECT_EQ(g_measure.currentHistory[g_powerLog.currentIndex], 10u);
        EXPECT_EQ(g_powerLog.currentLevel, 1);
    });
    // Leaving the screen and coming back resets the log.
    MeterReading away = logReading(5000, 10);
    away.screen = 0;
    feed(d, 800, 1000, away);
    feed(d, 1000, 1500, logReading(5000, 10));
    d.show(1500);
    EXPECT_EQ(g_powerLog.currentLevel, 0);
    EXPECT_EQ(labels(d, true), (std::vector<std::string>{".000", ".001", ".002", ".003", ".004", ".005", ".006"}));
}

TEST(PowerLog, LaddersAndTheirLabels) {
    struct Case {
        const char* name;
        uint16_t milliVolts;
        uint32_t current;
        uint16_t voltageLevel, currentLevel;
        std::vector<std::string> left, right;
    };
    const Case cases[] = {
        {"at rest", 0, 0, 0, 0,
         {"0.00", "0.60", "1.20", "1.80", "2.40", "3.00", "3.60"},
         {".000", ".001", ".002", ".003", ".004", ".005", ".006"}},
        {"20 V, 2.7 mA", 20000, 26999, 4, 20,
         {"0.00", "3.00", "6.00", "9.00", "12.0", "15.0", "18.0"},
         {"0.00", "0.30", "0.60", "0.90", "1.20", "1.50", "1.80"}},
        {"9 mA in the coarse unit", 5000, 90000, 0, 1,
         {"0.00", "0.60", "1.20", "1.80", "2.40", "3.00", "3.60"},
         {".000", ".002", ".004", ".006", ".008", ".010", ".012"}},
        {"10 A, top of both ladders", 36000, 100000000, 5, 27,
         {"0.00", "4.00", "8.00", "12.0", "16.0", "20.0", "24.0"},
         {"0.00", "1.00", "2.00", "3.00", "4.00", "5.00", "6.00"}},
        {"beyond every bound", 65535, 0xFFFFFFFF, 5, 27,
         {"0.00", "4.00", "8.00", "12.0", "16.0", "20.0", "24.0"},
         {"0.00", "1.00", "2.00", "3.00", "4.00", "5.00", "6.00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelDriver d;
        feed(d, 0, 600, logReading(c.milliVolts, c.current));
        d.show(600);
        EXPECT_EQ(g_powerLog.voltageLevel, c.voltageLevel);
        EXPECT_EQ(g_powerLog.currentLevel, c.currentLevel);
        EXPECT_EQ(labels(d, false), c.left);
        EXPECT_EQ(labels(d, true), c.right);
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(d.canvas().pixel(2, 156 - 25 * i), device(0x0000));  // left of the left column
        }
    }
    EXPECT_EQ(PowerLogCurrentLevel(26).bound, 81000u);
    EXPECT_EQ(PowerLogCurrentLevel(27).bound, ~0ull);
    EXPECT_EQ(PowerLogVoltageLevel(4).bound, 27000u);
    EXPECT_EQ(PowerLogVoltageLevel(5).bound, ~0ull);
}

TEST(PowerLog, OffScaleSamplesStayOnTheTopRow) {
    PanelDriver d;
    // Past 394 passes, so the whole window holds the sample.
    feed(d, 0, 2000, logReading(65535, 0xFFFFFFFF));
    d.show(2000);
    // Both traces on row 14, the current drawn last; the grid row gives way.
    for (int x : {44, 100, 300, 435}) {
        EXPECT_EQ(d.canvas().pixel(x, 14), device(kCurrentTrace)) << x;
        EXPECT_EQ(d.canvas().pixel(x, 13), device(0x0000)) << x;
        EXPECT_EQ(d.canvas().pixel(x, 15), device(0x0000)) << x;
    }
}

TEST(PowerLog, OverlayFlagSkipsBandSegmentsAndTheGrid) {
    for (uint8_t flag : {0, 1}) {
        SCOPED_TRACE(flag);
        PanelDriver d;
        MeterReading m = logReading(3000, 0);
        m.statusFlag = flag;
        feed(d, 0, 2000, m);
        d.show(2000);
        const int vy = TrendY(3000, PowerLogVoltageLevel(0).scale, 164, 14);
        ASSERT_GE(vy, 15);
        ASSERT_LE(vy, 103);
        const pui::ColorRef black = device(0x0000);
        // Left of x 50 the segments are always drawn.
        EXPECT_EQ(d.canvas().pixel(46, vy), device(kVoltageTrace));
        EXPECT_EQ(d.canvas().pixel(46, 164), device(kCurrentTrace));
        // Inside, both traces lie in the bands (the zero current on row 164).
        EXPECT_EQ(d.canvas().pixel(200, vy), flag ? black : device(kVoltageTrace));
        EXPECT_EQ(d.canvas().pixel(200, 164), flag ? black : device(kCurrentTrace));
        for (int row : {39, 64, 89, 114, 139})
            EXPECT_EQ(d.canvas().pixel(200, row), flag ? black : device(kGridGrey)) << row;
    }
}

TEST(PowerLog, ValueBoxesStayBlackWhateverTheRecordsHold) {
    PanelDriver d;
    std::mt19937 rng(26);
    for (uint64_t t = 0; t < 3000; t += 20) d.electricalAt(t, randomRecord(rng, true, 2, 0));
    d.show(3000);
    for (int r = 0; r < 4; ++r) {
        const int y = 186 + 33 * r + 2;
        for (int x0 : {142, 377})
            for (int yy = y; yy < y + 27; ++yy)
                for (int x = x0; x < x0 + 95; ++x)
                    ASSERT_EQ(d.canvas().pixel(x, yy), device(0x0000)) << r << " " << x << "," << yy;
    }
}
