// The meter companion screen (screen 3 outside the tools modes) and its
// curve page, driven by meter records through the panel driver: readout
// formats, the settling capture with real float readings, the forward-
// voltage adjustment windows, record colours, the sound flag, the range
// ladder, and golden pictures of every page.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "panel/screens/companion_curve.h"
#include "panel/screens/log_cell_colour.h"
#include "panel/screens/measure_state.h"
#include "panel/screens/meter_companion_screen.h"
#include "panel/screens/meter_companion_state.h"
#include "panel/runtime/panel_state.h"
#include "tests/panel/measure_records.h"
#include "tests/panel/panel_driver.h"

using namespace gp::panel;
using namespace gp::panel::test;

namespace {

constexpr uint16_t kRed = 0xF800, kWhite = 0xFFFF, kBlack = 0x0000;

// A mode-3 record of the companion on `page` with the meter reporting.
MeterReading companion(uint8_t page, uint16_t value1Milli = 0) {
    MeterReading m;
    m.screen = 3;
    m.meterMode = 3;
    m.statusFlag = 5;
    m.byte7 = page;
    m.value1Milli = value1Milli;
    m.settings3 = 20;
    return m;
}

// A reading as the intake stores it: whole millivolts over 1000.
float reading(uint16_t milli) { return static_cast<float>(milli / 1000.0); }

std::vector<TextDrawn> textsAt(const PanelDriver& d, uint16_t x, uint16_t y, uint64_t from = 0,
                               uint64_t to = UINT64_MAX) {
    std::vector<TextDrawn> out;
    for (const TextDrawn& t : d.texts())
        if (t.x == x && t.y == y && t.ms >= from && t.ms <= to) out.push_back(t);
    return out;
}

std::string lastTextAt(const PanelDriver& d, uint16_t x, uint16_t y, uint64_t to = UINT64_MAX) {
    const std::vector<TextDrawn> at = textsAt(d, x, y, 0, to);
    return at.empty() ? "<none>" : at.back().bytes;
}

// The page-0 readout (every 200 ms) of a sequence of readings, one per
// update: reading k arrives at 200 k + 100 and is read by the update at
// 200 (k + 1).
void feedPerUpdate(PanelDriver& d, uint8_t page, const std::vector<uint16_t>& milli, uint64_t period = 200) {
    d.electricalAt(0, companion(page, milli.front()).electrical());
    for (size_t k = 0; k < milli.size(); ++k) d.electricalAt(period * k + period / 2, companion(page, milli[k]).electrical());
}

}  // namespace

TEST(MeterCompanion, VoltageTextForms) {
    struct Case {
        float v;
        char sign;
        bool lead, trail, force;
        size_t cut;
        const char* text;
    };
    const Case cases[] = {
        {1.25f, '+', true, true, true, 9, " +1.250V "},
        {12.5f, '+', true, true, true, 9, " +12.50V "},
        {5.5f, '-', true, true, true, 9, " -05.50V "},
        {3.999f, '+', true, true, true, 9, " +3.999V "},
        {4.0f, '+', true, true, true, 9, " +04.00V "},
        {65.535f, '+', true, true, true, 9, " +65.54V "},
        {1.25f, '\0', true, true, true, 9, " +1.250V "},   // no sign yet: '+'
        {1.25f, 'x', true, true, true, 9, " +1.250V "},
        {1.25f, '\0', false, true, false, 63, ""},          // live readout: empty
        {1.25f, '-', false, true, false, 63, "-1.250V "},
        {3.0f, '\0', false, false, true, 8, "+3.000V"},      // measured readout
        {12.345f, '+', false, false, true, 8, "+12.35V"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_STREQ(CompanionVoltsText(c.v, c.sign, c.lead, c.trail, c.force, c.cut).text, c.text);
    }
}

TEST(MeterCompanion, ChangeAndWindowBoundariesWithRecordedFloats) {
    // 5 mV is a small change at every level, whatever the float rounding
    // of the two readings gives; 6 mV is a large one.
    EXPECT_FALSE(CompanionLargeChange(reading(1255), reading(1250)));
    EXPECT_FALSE(CompanionLargeChange(reading(2005), reading(2000)));  // float difference 0.00500011
    EXPECT_FALSE(CompanionLargeChange(reading(65535), reading(65530)));
    EXPECT_TRUE(CompanionLargeChange(reading(1256), reading(1250)));
    EXPECT_TRUE(CompanionLargeChange(reading(2006), reading(2000)));
    EXPECT_FALSE(CompanionLargeChange(reading(994), reading(999)));
    EXPECT_TRUE(CompanionLargeChange(reading(0), 0.999f));
    // The colours of a count of 3.
    for (uint32_t n = 1; n <= 20; ++n) EXPECT_EQ(LogCellColour(n, 3), n < 3 ? kWhite : n == 3 ? kRed : kBlack) << n;
    EXPECT_EQ(LogCellColour(1, 0), kBlack);
}

TEST(MeterCompanion, DcReadoutFormatsAndTheMissingSign) {
    struct Case {
        uint16_t milli;
        uint8_t negative;
        const char* shown;
    };
    const Case cases[] = {{1250, 0, " +1.250V "}, {12500, 0, " +12.50V "}, {5500, 1, " -05.50V "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        PanelDriver d;
        MeterReading m = companion(0, c.milli);
        m.value1Negative = c.negative;
        for (uint64_t t = 0; t < 1000; t += 100) d.electricalAt(t, m.electrical());
        d.show(1000);
        EXPECT_EQ(lastTextAt(d, 0, 100), c.shown);
    }
    // The sign character as a worker can see it before a mode-3 record
    // has written it: still a '+' in second place.
    PanelDriver d;
    for (uint64_t t = 0; t < 500; t += 100) d.electricalAt(t, companion(0, 1250).electrical());
    d.at(550, [] {
        g_panel.value1Sign = '\0';
        g_panel.value1 = 1.3f;
    });
    d.show(1000);
    EXPECT_EQ(g_panel.value1Sign, '\0');
    ASSERT_FALSE(textsAt(d, 0, 100, 550).empty());
    EXPECT_EQ(lastTextAt(d, 0, 100), " +1.300V ");

    // The curve page's live readout takes the sign as it is: without one
    // it draws nothing, while the captured value still gets its '+'.
    PanelDriver curve;
    for (uint64_t t = 0; t < 500; t += 50) curve.electricalAt(t, companion(2, 1500).electrical());
    curve.at(520, [] {
        g_panel.value1Sign = '\0';
        g_panel.value1 = 2.0f;
    });
    curve.show(1200);
    EXPECT_FALSE(textsAt(curve, 70, 253, 0, 500).empty());
    EXPECT_TRUE(textsAt(curve, 70, 253, 530).empty());
    EXPECT_EQ(lastTextAt(curve, 320, 253, 500), "+1.500V");
    const std::vector<TextDrawn> measured = textsAt(curve, 320, 253, 530);
    ASSERT_EQ(measured.size(), 1u);
    EXPECT_EQ(measured[0].bytes, "+2.000V");
}

TEST(MeterCompanion, SettledReadingIsCapturedOnceAndAJumpRearms) {
    // Page-0 updates every 200 ms: 1.250, then small moves; the fourth
    // update captures the shown value (1.254) over the meter's 1.252.
    PanelDriver d;
    feedPerUpdate(d, 0, {1250, 1253, 1254, 1252, 1251, 1300, 1300, 1300, 1300});
    std::vector<uint32_t> captured;
    std::vector<float> value1;
    for (uint64_t t = 250; t <= 1850; t += 200)
        d.at(t, [&] {
            captured.push_back(g_companion.captured);
            value1.push_back(g_panel.value1);
        });
    d.show(1900);
    EXPECT_EQ(captured, (std::vector<uint32_t>{0, 0, 0, 1, 1, 0, 0, 0, 1}));
    EXPECT_FLOAT_EQ(value1[3], reading(1254));  // written back
    EXPECT_EQ(lastTextAt(d, 0, 100, 850), " +1.254V ");
    EXPECT_EQ(lastTextAt(d, 0, 100, 1050), " +1.251V ");
    EXPECT_EQ(lastTextAt(d, 0, 100, 1250), " +1.300V ");

    // 2.000 then 2.005: the float difference is above 0.005, the readings
    // are 5 mV apart: a small change, so the capture still comes.
    PanelDriver d2;
    feedPerUpdate(d2, 0, {2000, 2005, 2005, 2005, 2005});
    uint32_t capturedAfter = 99;
    d2.at(1050, [&] { capturedAfter = g_companion.captured; });
    d2.show(1100);
    EXPECT_EQ(capturedAfter, 1u);
}

TEST(MeterCompanion, TenMillivoltsNeverSettles) {
    struct Case {
        uint16_t milli;
        uint32_t captured;
    };
    for (const Case& c : {Case{10, 0}, Case{11, 1}}) {
        SCOPED_TRACE(c.milli);
        PanelDriver d;
        feedPerUpdate(d, 0, std::vector<uint16_t>(8, c.milli));
        uint32_t captured = 99;
        d.at(1650, [&] { captured = g_companion.captured; });
        d.show(1700);
        EXPECT_EQ(captured, c.captured);
    }
}

TEST(MeterCompanion, RecordValuesAreColouredByTheCount) {
    PanelDriver d;
    RecordedValues volts;
    volts.count = 3;
    for (size_t i = 0; i < 20; ++i) volts.words[i] = static_cast<uint16_t>(1000 + 111 * i);
    volts.words[1] = static_cast<uint16_t>(-2500);  // signed on the DC page
    for (uint64_t t = 0; t < 1000; t += 100) {
        d.electricalAt(t, companion(0, 1200).electrical());
        d.auxAt(t, volts.aux());
    }
    d.show(1000);
    for (uint32_t c = 0; c < 5; ++c)
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t r = i + 4 * c;
            const std::vector<TextDrawn> at = textsAt(d, static_cast<uint16_t>(29 + 96 * c),
                                                      static_cast<uint16_t>(211 + 20 * i));
            ASSERT_FALSE(at.empty()) << r;
            EXPECT_EQ(at.back().colour, r + 1 < 3 ? kWhite : r + 1 == 3 ? kRed : kBlack) << r;
        }
    EXPECT_EQ(textsAt(d, 29, 231).back().bytes, "-2.500V ");
    EXPECT_EQ(textsAt(d, 29, 211).back().bytes, "1.000V ");
    EXPECT_EQ(textsAt(d, 4, 211).back().bytes, "01");
    EXPECT_EQ(textsAt(d, 388, 271).back().bytes, "20");
}

TEST(MeterCompanion, DiodePageOpenEveryTickAndValueEveryTwentyFirst) {
    PanelDriver d;
    MeterReading m = companion(1);
    m.open = 1;
    for (uint64_t t = 0; t < 2000; t += 100) d.electricalAt(t, m.electrical());
    m.open = 0;
    m.value2Milli = 612;
    for (uint64_t t = 2000; t < 5000; t += 100) d.electricalAt(t, m.electrical());
    d.show(5000);
    const size_t opens = textsAt(d, 10, 100, 1000, 1999).size();
    EXPECT_GE(opens, 95u);
    EXPECT_LE(opens, 101u);
    // 2100 ms of ticks: 210 updates, every 21st draws.
    const std::vector<TextDrawn> values = textsAt(d, 30, 100, 2500, 4599);
    EXPECT_GE(values.size(), 9u);
    EXPECT_LE(values.size(), 11u);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back().bytes, " 0.6120 ");
}

TEST(MeterCompanion, SoundIsOffWhileShownAndRestoredOnLeaving) {
    for (uint8_t before : {uint8_t{1}, uint8_t{0}}) {
        SCOPED_TRACE(int(before));
        PanelDriver d;
        MeterReading measure;  // screen 0
        d.electricalAt(0, measure.electrical());
        d.at(200, [before] { g_panel.soundOn = before; });
        for (uint64_t t = 500; t < 1500; t += 100) d.electricalAt(t, companion(0, 1000).electrical());
        for (uint64_t t = 1500; t < 2000; t += 100) d.electricalAt(t, measure.electrical());
        for (uint64_t t = 2000; t < 2500; t += 100) d.electricalAt(t, companion(0, 1000).electrical());
        std::vector<int> seen;
        for (uint64_t t : {1000, 1900, 2400}) d.at(t, [&] { seen.push_back(g_panel.soundOn); });
        d.show(2500);  // the hide ends the companion's second visit
        EXPECT_EQ(seen, (std::vector<int>{0, before, 0}));
        EXPECT_EQ(g_panel.soundOn, before);
    }
}

TEST(MeterCompanion, EntryClampsThePeriodAndModeElevenKeepsTheCompanion) {
    for (uint8_t period : {uint8_t{0}, uint8_t{255}}) {
        SCOPED_TRACE(int(period));
        PanelDriver d;
        MeterReading m = companion(2);
        m.settings3 = period;
        d.electricalAt(0, m.electrical());
        uint16_t seen = 0;
        d.at(500, [&] { seen = g_panel.settings3; });
        d.show(600);
        EXPECT_EQ(seen, period == 0 ? 1 : 255);
    }
    PanelDriver d;
    MeterReading m = companion(0);
    m.meterMode = 11;
    d.electricalAt(0, m.electrical());
    d.show(500);
    EXPECT_EQ(lastTextAt(d, 120, 6), "Multimeter companion");
    // Without mode-3 records the page stays the diode page set on entry.
    EXPECT_EQ(g_panel.runState, 1);
    EXPECT_EQ(lastTextAt(d, 110, 50), "Diode MEAS.");
}

// The curve page samples at its longest period, 255 ms, too (every 26 ticks).
TEST(MeterCompanion, TheCurveSamplesAtTheLongestPeriod) {
    PanelDriver d;
    MeterReading m = companion(2);
    m.settings3 = 255;
    for (uint64_t t = 0; t < 3000; t += 100) d.electricalAt(t, m.electrical());
    uint16_t before = 0;
    d.at(400, [&] { before = g_companion.curveIndex; });
    d.show(3000);
    EXPECT_GE(static_cast<uint16_t>(g_companion.curveIndex - before), 9);
}

TEST(MeterCompanion, OutOfRangePageIsTheDcPage) {
    PanelDriver d;
    for (uint64_t t = 0; t < 1000; t += 100) d.electricalAt(t, companion(7, 1500).electrical());
    d.show(1000);
    EXPECT_EQ(g_panel.runState, 0);
    EXPECT_EQ(g_companion.drawnPage, 0);
    EXPECT_EQ(lastTextAt(d, 0, 100), " +1.500V ");
}

TEST(MeterCompanion, NoDataFallsToDashesAsTheStatusCountsDown) {
    PanelDriver d;
    MeterReading m = companion(0, 1500);
    m.statusFlag = 2;
    d.electricalAt(0, m.electrical());
    d.electricalAt(100, m.electrical());
    d.show(4000);
    // Two 100-tick steps bring the flag to 0; the readout then shows dashes.
    EXPECT_EQ(g_panel.statusFlag, 0);
    EXPECT_EQ(lastTextAt(d, 0, 100), "  ---- ");
    EXPECT_FLOAT_EQ(g_companion.shownVoltage, 0.999f);
}

TEST(MeterCompanion, ASteadyReadingReturnsAfterAPageChange) {
    // DC page, diode page, DC page again, then the curve page, with the
    // meter's voltage steady at 5.000 V: each page shows it again (its
    // dashes are not left standing because the value did not change).
    PanelDriver d;
    const uint8_t pages[] = {0, 1, 0, 2};
    for (uint64_t t = 0; t < 8000; t += 100) d.electricalAt(t, companion(pages[t / 2000], 5000).electrical());
    d.show(8000);
    EXPECT_EQ(lastTextAt(d, 0, 100, 1999), " +05.00V ");
    EXPECT_EQ(lastTextAt(d, 0, 100, 5999), " +05.00V ");
    EXPECT_GT(textsAt(d, 0, 100, 4000, 5999).size(), 1u);
    EXPECT_EQ(lastTextAt(d, 320, 253), "+05.00V");
}

// ---- curve page

TEST(MeterCompanionCurve, RisingReadingIsAdjustedInTheTwoWindows) {
    struct Case {
        uint16_t before, after;
        const char* measured;  // null: not adjusted
    };
    const Case cases[] = {
        {150, 300, "+3.000V"}, {150, 200, "+2.900V"}, {150, 400, "+3.100V"}, {150, 401, nullptr},
        {150, 199, nullptr},   {10, 20, "+1.120V"},   {10, 40, "+1.140V"},   {10, 41, nullptr},
        {10, 19, nullptr},     {500, 300, nullptr},  // not higher than the previous reading
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " -> " + std::to_string(c.after));
        PanelDriver d;
        // 10-tick updates every 100 ms: the one at 100 sees `before`, the
        // one at 200 sees `after`.
        for (uint64_t t : {0, 50}) d.electricalAt(t, companion(2, c.before).electrical());
        d.electricalAt(150, companion(2, c.after).electrical());
        d.show(290);
        const std::vector<TextDrawn> shown = textsAt(d, 320, 253, 190, 260);
        size_t beeps = 0;
        for (const BeepPlayed& b : d.beeps())
            if (b.ms >= 190 && b.ms <= 260 && b.hz == 1500 && b.durationMs == 22) ++beeps;
        if (c.measured) {
            ASSERT_FALSE(shown.empty());
            EXPECT_EQ(shown.front().bytes, c.measured);
            EXPECT_EQ(beeps, 1u);
        } else {
            EXPECT_TRUE(shown.empty()) << shown.front().bytes;
            EXPECT_EQ(beeps, 0u);
        }
    }
}

TEST(MeterCompanionCurve, AdjustedValueIsSampledUntilTheNextUpdate) {
    PanelDriver d;
    for (uint64_t t : {0, 50}) d.electricalAt(t, companion(2, 150).electrical());
    for (uint64_t t = 150; t < 400; t += 30) d.electricalAt(t, companion(2, 300).electrical());
    std::vector<uint32_t> samples;
    for (uint64_t t = 230; t < 300; t += 20) d.at(t, [&] { samples.push_back(g_measure.voltageHistory[g_companion.curveIndex]); });
    d.show(300);
    EXPECT_EQ(samples, std::vector<uint32_t>(samples.size(), 3000u));
    EXPECT_FALSE(samples.empty());
    EXPECT_EQ(lastTextAt(d, 320, 253, 260), "+3.000V");
}

TEST(MeterCompanionCurve, SteadyReadingIsCapturedOnTheFourthUpdate) {
    PanelDriver d;
    for (uint64_t t = 0; t < 1000; t += 50) d.electricalAt(t, companion(2, 1500).electrical());
    d.show(1000);
    const std::vector<TextDrawn> measured = textsAt(d, 320, 253);
    ASSERT_EQ(measured.size(), 2u);
    EXPECT_EQ(measured[0].bytes, " ----  ");  // first update after another page
    EXPECT_EQ(measured[1].bytes, "+1.500V");
    EXPECT_GE(measured[1].ms, 400u);
    EXPECT_LT(measured[1].ms, 420u);
    EXPECT_EQ(lastTextAt(d, 70, 253), "+1.500V ");
}

TEST(MeterCompanionCurve, LevelRisesUntilTheWindowIsFullThenFollowsItsMaximum) {
    PanelDriver d;
    MeterReading high = companion(2, 5000), low = companion(2, 1000);
    high.settings3 = low.settings3 = 10;  // one sample per tick
    for (uint64_t t = 0; t < 1000; t += 50) d.electricalAt(t, high.electrical());
    for (uint64_t t = 1000; t < 8000; t += 50) d.electricalAt(t, low.electrical());
    std::vector<uint16_t> levels;
    for (uint64_t t : {900, 3000, 7500}) d.at(t, [&] { levels.push_back(g_companion.level); });
    d.show(7600);
    EXPECT_EQ(levels, (std::vector<uint16_t>{1, 1, 0}));
    // The top label of each level: 8 steps.
    EXPECT_EQ(lastTextAt(d, 4, 5, 3000), "8.00");
    EXPECT_EQ(lastTextAt(d, 4, 5), "4.80");
    EXPECT_EQ(lastTextAt(d, 437, 5), "4.80");
    EXPECT_EQ(CurveLevel(6).bound, ~0ull);
    EXPECT_EQ(CurveLevel(5).bound, 20000u);
    EXPECT_EQ(ChooseLevel(23999, 0, kCurveTopLevel, CurveLevel), 6);
    EXPECT_EQ(ChooseLevel(4799, 0, kCurveTopLevel, CurveLevel), 0);
    EXPECT_EQ(ChooseLevel(4800, 0, kCurveTopLevel, CurveLevel), 1);
}

TEST(MeterCompanionCurve, HoldScrollAndItsReadouts) {
    struct Case {
        uint8_t hold, scroll;
        const char* percent;
        const char* key;
    };
    const Case cases[] = {{1, 47, "100%", " WF Stop "}, {1, 255, "542%", " WF Stop "}, {0, 47, "  0%", " WF Samp "},
                          {2, 3, "  6%", " WF Stop "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        PanelDriver d;
        MeterReading m = companion(2, 1800);
        for (uint64_t t = 0; t < 3000; t += 50) d.electricalAt(t, m.electrical());
        m.hold2 = c.hold;
        m.scroll2 = c.scroll;
        for (uint64_t t = 3000; t < 4000; t += 50) d.electricalAt(t, m.electrical());
        uint16_t indexAtHold = 0;
        d.at(3100, [&] { indexAtHold = g_companion.curveIndex; });
        d.show(4000);
        EXPECT_EQ(lastTextAt(d, 230, 235), c.percent);
        EXPECT_EQ(lastTextAt(d, 240 + 78 - 4 * 9, 300), c.key);
        if (c.hold != 0) {
            EXPECT_EQ(g_companion.curveIndex, indexAtHold);  // no samples while held
        }
    }
}

TEST(MeterCompanionCurve, ReleasingTheHoldRestartsTheCurve) {
    PanelDriver d;
    MeterReading m = companion(2, 1800);
    for (uint64_t t = 0; t < 2000; t += 50) d.electricalAt(t, m.electrical());
    m.hold2 = 1;
    for (uint64_t t = 2000; t < 2500; t += 50) d.electricalAt(t, m.electrical());
    m.hold2 = 0;
    for (uint64_t t = 2500; t < 2600; t += 50) d.electricalAt(t, m.electrical());
    uint32_t oldSlot = 1;
    uint16_t indexAfter = 999;
    d.at(2530, [&] {
        oldSlot = g_measure.voltageHistory[50];
        indexAfter = g_companion.curveIndex;
    });
    d.show(2540);
    EXPECT_EQ(oldSlot, 0u);
    EXPECT_LT(indexAfter, 5);
}

// ---- pictures

TEST(MeterCompanion, PagesLookAsDesigned) {
    struct Case {
        const char* name;
        uint8_t page;
        bool chinese;
        uint8_t open = 0, hold = 0, scroll = 0;
        uint8_t status = 5;
    };
    const Case cases[] = {
        {"companion_dc_en", 0, false},
        {"companion_dc_zh", 0, true},
        {"companion_dc_nodata_en", 0, false, 0, 0, 0, 0},
        {"companion_diode_en", 1, false},
        {"companion_diode_zh", 1, true},
        {"companion_diode_open_en", 1, false, 1},
        {"companion_curve_en", 2, false},
        {"companion_curve_zh", 2, true},
        {"companion_curve_held_en", 2, false, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelDriver d;
        RecordedValues values;
        values.count = 7;
        for (size_t i = 0; i < 20; ++i)
            values.words[i] = static_cast<uint16_t>(c.page == 1 ? 5800 + 37 * i : 3300 + 211 * i);
        // A curve with a shape: a ramp, a step and a settled plateau.
        for (uint64_t t = 0; t < 6000; t += 50) {
            const uint16_t mv = t < 2000 ? static_cast<uint16_t>(500 + t * 2) : t < 3500 ? 4800 : 3300;
            MeterReading m = companion(c.page, c.page == 2 ? mv : 3300);
            m.chinese = c.chinese;
            m.open = c.open;
            m.statusFlag = c.status;
            m.value2Milli = 612;
            if (t >= 5000) {
                m.hold2 = c.hold;
                m.scroll2 = c.scroll;
            }
            d.electricalAt(t, m.electrical());
            d.auxAt(t, values.aux());
        }
        d.show(6000);
        gp::test::expectCanvasMatchesGolden(c.name);
    }
}
