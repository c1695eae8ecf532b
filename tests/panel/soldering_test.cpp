// The soldering station (screen 6) and its setup page (screen 8), alone and
// with the main menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "panel/artwork/panel_texts.h"
#include "panel/lcd/lcd_canvas.h"
#include "panel/runtime/panel_state.h"
#include "panel/screens/soldering_screen.h"
#include "tests/panel/capture_kit.h"
#include "tests/panel/panel_driver.h"
#include "tests/panel/panel_records.h"

using namespace gp::panel;
using namespace gp::panel::test;

namespace {

constexpr uint8_t kLanguageBit = 0x02;  // byte 60 bit 1: Chinese
// Text colours recorded by the driver are compared with these RGB565 values as they stand; canvas
// pixels have to go through device() first.
constexpr uint16_t kSetRed = 0xE800;
constexpr uint16_t kTempBlue = 0x313F;
constexpr uint16_t kChosen = 0x321A;

// The soldering layout of the AuxFrame.
struct Station {
    // The defaults describe a working station with its iron in place and its reading on the set
    // point, so a test sets just the fields it is about.
    uint8_t handle = 0;  // 0 D245, 1 D210, 2 D115
    uint16_t temp = 320;
    uint8_t power = 40;
    uint8_t state = 0;  // 0 working, 1 sleeping, 2 shut down
    uint8_t iron = 1;
    uint8_t pulled = 0;
    uint8_t view = 0;  // 0 station, 1 curve
    uint16_t setPoint = 320;
    uint8_t preset = 0;
    uint16_t presets[3] = {260, 300, 350};
    uint8_t period = 0;
};

// Lays the station over auxRecord(), whose other bytes stay as they are. The presets are three
// 16-bit values at bytes 23, 25 and 27, so they end right before the period at byte 29.
Record stationAux(const Station& s) {
    Record r = auxRecord();
    r[3] = s.handle;
    putU16(r, 12, s.temp);
    r[14] = s.power;
    r[15] = s.state;
    r[16] = s.iron;
    r[17] = s.pulled;
    r[19] = s.view;
    putU16(r, 20, s.setPoint);
    r[22] = s.preset;
    for (int i = 0; i < 3; ++i) putU16(r, 23 + 2 * i, s.presets[i]);
    r[29] = s.period;
    return r;
}

// The ElectricalFrame for `screen`: chart paused (byte 54), scroll (55),
// speed (24) and the language flag.
Record screenRecord(uint8_t screen, uint8_t flags = 0, uint8_t paused = 0, uint8_t scroll = 0, uint8_t speed = 0) {
    Record r = electricalRecord(screen);
    r[24] = speed;
    r[54] = paused;
    r[55] = scroll;
    r[60] = flags;
    return r;
}

// Turns an RGB565 value into the form canvas().pixel() returns, so both sides of a pixel
// comparison are alike.
pui::ColorRef device(uint16_t rgb565) { return LcdDeviceColour(rgb565); }

// A test first queues its records and timed checks on `driver`, then one show(ms) plays them in
// simulated time. The lookups below read what was drawn by the moment they are called. Tests that
// go through a table make a fresh PanelDriver for each row and search that one's texts instead.
class Soldering : public ::testing::Test {
protected:
    void feed(uint64_t ms, const Station& s, uint8_t screen = 6, uint8_t flags = 0, uint8_t paused = 0,
              uint8_t scroll = 0, uint8_t speed = 0) {
        // Both records get the same time, so the screen choice and the station's values belong
        // together. Moving to another screen alone takes just an electrical record.
        driver.electricalAt(ms, screenRecord(screen, flags, paused, scroll, speed));
        driver.auxAt(ms, stationAux(s));
    }
    // The last drawing at (x, y) up to `ms`, or nothing.
    const TextDrawn* lastAt(int x, int y, uint64_t ms = UINT64_MAX) const {
        // The scan doesn't stop at the first match: a later drawing at the same place covers the
        // earlier one, so the last match is what stands there. The result points into the driver's
        // own list.
        const TextDrawn* found = nullptr;
        for (const TextDrawn& t : driver.texts())
            if (t.x == x && t.y == y && t.ms <= ms) found = &t;
        return found;
    }
    std::string lastTextAt(int x, int y, uint64_t ms = UINT64_MAX) const {
        const TextDrawn* t = lastAt(x, y, ms);
        // The placeholder makes a position where nothing was drawn fail as a readable text
        // mismatch instead of a null pointer access.
        return t ? t->bytes : "<none>";
    }
    bool drew(const std::string& text) const {
        // Compares the whole text, padding blanks included, at any position and any time.
        return std::any_of(driver.texts().begin(), driver.texts().end(),
                           [&](const TextDrawn& t) { return t.bytes == text; });
    }
    pui::ColorRef px(int x, int y) const { return driver.canvas().pixel(x, y); }

    PanelDriver driver;
};

// ---- station view

struct LargeNumberCase {
    const char* name;
    uint16_t temp;
    uint8_t state;
    uint8_t iron;
    // Goes straight into g_panel, since the unit isn't part of the Station record.
    uint16_t fahrenheit;
    const char* text;
    // The number is aligned at its right: each digit fewer moves the start 30 pixels on, from 142
    // to 172 to 202 for three, two and one digits.
    int x;
};

TEST_F(Soldering, LargeNumberLayouts) {
    // The Fahrenheit rows convert the Celsius reading: 300 * 9 / 5 + 32 = 572 and 20 * 9 / 5 + 32
    // = 68. The wider "572.0F" starts 30 pixels further left than a three-digit Celsius number.
    // The two shut-down rows sit on either side of 70, where dashes give way to the reading.
    const LargeNumberCase cases[] = {
        {"three digits", 320, 0, 1, 0, "320C ", 142},
        {"shut down below 70", 65, 2, 1, 0, "---C ", 142},
        {"shut down at 75, two digits", 75, 2, 1, 0, "75C ", 172},
        {"one digit", 7, 0, 1, 0, "7C ", 202},
        {"fahrenheit", 300, 0, 1, 1, "572.0F", 112},
        {"fahrenheit two digits", 20, 0, 1, 1, "68.0F", 142},
        {"invalid temperature", 501, 0, 1, 0, "---C ", 142},
        {"no iron, fahrenheit", 300, 0, 0, 1, "----F ", 112},
    };
    for (const LargeNumberCase& c : cases) {
        PanelDriver d;
        // Set on every row, so none depends on the unit the row before it used.
        g_panel.fahrenheit = c.fahrenheit;
        Station s;
        s.temp = c.temp;
        s.state = c.state;
        s.iron = c.iron;
        d.electricalAt(0, screenRecord(6));
        d.auxAt(0, stationAux(s));
        d.show(700);  // past the set point's red display
        // The set point and the measured temperature share the line at y 98, so only the last text
        // drawn there is the settled reading.
        const TextDrawn* last = nullptr;
        for (const TextDrawn& t : d.texts())
            if (t.y == 98) last = &t;
        ASSERT_NE(last, nullptr) << c.name;
        EXPECT_EQ(last->bytes, c.text) << c.name;
        EXPECT_EQ(last->x, c.x) << c.name;
        // Black tells the measured reading from the set point, which is drawn in kSetRed.
        EXPECT_EQ(last->colour, 0x0000) << c.name;
    }
}

TEST_F(Soldering, SetPointChangeShowsInRedForOneToTwoPeriods) {
    Station s;
    s.setPoint = 320;
    // Differs from both set points, so the text alone shows whether the reading or the set point
    // was drawn.
    s.temp = 318;
    feed(0, s);
    s.setPoint = 330;
    // Three milliseconds past a 200 ms boundary, so the change falls between two counts and the
    // first count comes early.
    feed(2003, s);
    driver.show(3000);
    const TextDrawn* red = nullptr;
    const TextDrawn* black = nullptr;
    for (const TextDrawn& t : driver.texts()) {
        // Skips the red display that the first record's set point causes on entry.
        if (t.ms < 2003 || t.y != 98) continue;
        if (!red && t.colour == kSetRed) red = &t;
        // Black counts only once red was seen; a reading drawn between the new record and the red
        // text would otherwise be taken for the return to black.
        if (red && !black && t.colour == 0x0000) black = &t;
    }
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->bytes, "330C ");
    EXPECT_EQ(red->x, 142);
    ASSERT_NE(black, nullptr);
    EXPECT_EQ(black->bytes, "318C ");
    // Two counts of tickFlag20 (every 200 ms), the first within 200 ms.
    EXPECT_GE(black->ms - red->ms, 200u);
    EXPECT_LE(black->ms - red->ms, 410u);
}

TEST_F(Soldering, WattsHandleAndPowerBar) {
    Station s;
    s.handle = 1;  // D210
    s.power = 40;
    feed(0, s);
    driver.show(1200);
    // 26 W at 40 % fits 65 W at full power for this handle, half of the 130 W that handle 0 shows
    // in the next test.
    EXPECT_EQ(lastTextAt(5, 7), " 26W ");
    EXPECT_EQ(lastTextAt(405, 10), "D210");
    EXPECT_EQ(lastTextAt(18, 285), "40% ");
    // 40 % is 88 coloured rows at the bottom of the 220-row bar.
    EXPECT_EQ(px(20, 56 + 131), device(0xDEDB));
    // 220 - 88 = 132 is the first coloured row. Its red is full and its green is (254 - 132) >> 2
    // = 30, shifted into the green field: 0xFBC0. Green falls towards the bottom, where row 219
    // has 35 >> 2 = 8, which gives 0xF900.
    EXPECT_EQ(px(20, 56 + 132), device(0xF800 | ((254 - 132) >> 2) << 5));
    EXPECT_EQ(px(20, 275), device(0xF800 | ((254 - 219) >> 2) << 5));
}

TEST_F(Soldering, PowerIsClampedAndZeroUnlessWorking) {
    struct Case {
        const char* name;
        uint8_t power, state, iron;
        const char* percent;
        int x;
        const char* watts;
    } const cases[] = {
        {"over 100 %", 255, 0, 1, "100% ", 10, "130W "},
        {"sleeping", 80, 1, 1, "00% ", 18, "  0W "},
        {"no iron", 80, 0, 0, "00% ", 18, "     "},
    };
    // A power of 255 must read as 100 %. A station that sleeps or has no iron must read as zero
    // although its record says 80; without an iron the watts are five blanks drawn over the field,
    // not "0W".
    for (const Case& c : cases) {
        PanelDriver d;
        Station s;
        s.power = c.power;
        s.state = c.state;
        s.iron = c.iron;
        d.electricalAt(0, screenRecord(6));
        d.auxAt(0, stationAux(s));
        d.show(1200);
        std::string percent, watts;
        for (const TextDrawn& t : d.texts()) {
            if (t.x == c.x && t.y == 285) percent = t.bytes;
            if (t.x == 5 && t.y == 7) watts = t.bytes;
        }
        EXPECT_EQ(percent, c.percent) << c.name;
        EXPECT_EQ(watts, c.watts) << c.name;
        // Full bar over 100 %, grey to the bottom otherwise.
        EXPECT_EQ(d.canvas().pixel(20, 56), c.power > 100 ? device(0xFFE0) : device(0xDEDB)) << c.name;
        // Row 219 of a full bar: 254 - 219 = 35, the same gradient as in WattsHandleAndPowerBar.
        EXPECT_EQ(d.canvas().pixel(20, 275), c.power > 100 ? device(0xF800 | (35 >> 2) << 5) : device(0xDEDB))
            << c.name;
        if (c.state != 0 || c.iron == 0) {
            // Byte 14 is where stationAux put the power of 80, so the zero must reach the panel's
            // stored record and not just the drawing.
            EXPECT_EQ(g_panel.solderByte14, 0u) << c.name;  // written back
        }
    }
}

TEST_F(Soldering, StatusTexts) {
    struct Case {
        uint8_t state, iron, pulled;
        int x;
        const char* text;
    } const cases[] = {
        {0, 1, 0, 190, " Working"}, {1, 1, 0, 185, " Sleeping"}, {2, 1, 0, 185, " Shutdown"},
        {0, 0, 1, 185, "Pulled Out"}, {0, 0, 0, 185, " PNO TOOL"},
    };
    // The state decides the text only while an iron is present. With iron 0 the state is 0 in both
    // rows, yet "Working" must not appear; `pulled` then picks between the two texts.
    for (const Case& c : cases) {
        PanelDriver d;
        Station s;
        s.state = c.state;
        s.iron = c.iron;
        s.pulled = c.pulled;
        d.electricalAt(0, screenRecord(6));
        d.auxAt(0, stationAux(s));
        d.show(300);
        std::string shown;
        for (const TextDrawn& t : d.texts())
            if (t.x == c.x && t.y == 55) shown = t.bytes;
        EXPECT_EQ(shown, c.text);
    }
}

TEST_F(Soldering, EntryClampsAndTheStationsSoundSetting) {
    Station s;
    // Each value here lies outside its range, in one of two ways. A preset that is too low falls
    // back to its own default (30 to 260, 10 to 350), while one that is too high stops at the
    // limit (451 to 450, like the set point's 600).
    s.preset = 5;
    s.presets[0] = 30;
    s.presets[1] = 451;
    s.presets[2] = 10;
    s.setPoint = 600;
    feed(0, s);
    // These settings don't come with the station's record, so they are put into g_panel before
    // show() lets the screen see them. Bad ones go to a default, not to the nearest limit: 3 to 0,
    // 200 to 128, 7 to 1.
    g_panel.solderSound = 7;
    g_panel.fahrenheit = 3;
    g_panel.tempCalibration = 200;
    driver.show(300);
    EXPECT_EQ(g_panel.solderByte22, 0u);
    EXPECT_EQ(g_panel.solderWords23[0], 260u);
    EXPECT_EQ(g_panel.solderWords23[1], 450u);
    EXPECT_EQ(g_panel.solderWords23[2], 350u);
    EXPECT_EQ(g_panel.solderSetPoint, 450);
    EXPECT_EQ(g_panel.fahrenheit, 0);
    EXPECT_EQ(g_panel.tempCalibration, 128);
    EXPECT_EQ(g_panel.solderSound, 1);
    EXPECT_EQ(g_panel.soundOn, 1);
    EXPECT_EQ(g_panel.savedSoundOn, 1);  // each show starts with the beeper on
    // The selected preset button is orange with white text.
    EXPECT_EQ(px(130, 253), device(0xFB20));
    // The second button stays grey: preset 5 fell back to 0, so just the first one is marked.
    EXPECT_EQ(px(230, 253), device(0xC618));
    EXPECT_NE(lastAt(112, 260), nullptr);
    EXPECT_EQ(lastAt(112, 260)->colour, 0xFFFF);
}

TEST_F(Soldering, ScreenNineKeepsTheStationOnThePanel) {
    Station s;
    feed(0, s);
    // Only the electrical record names screen 9. The station must go on redrawing and the settings
    // texts must not turn up.
    driver.electricalAt(500, screenRecord(9));
    driver.show(1500);
    EXPECT_FALSE(drew(art::kTextSettingsItems[0]));
    const TextDrawn* watts = lastAt(5, 7);
    ASSERT_NE(watts, nullptr);
    EXPECT_GE(watts->ms, 1000u);  // the station's once-a-second redraw
}

TEST_F(Soldering, StationGoldens) {
    Station s;
    s.temp = 342;
    s.power = 63;
    s.preset = 1;
    s.setPoint = 340;
    s.presets[1] = 340;
    feed(0, s);
    // Runs inside show() at 1400 ms, before the Chinese records queued below take effect.
    driver.at(1400, [] { gp::test::expectCanvasMatchesGolden("soldering_station_en"); });
    feed(1500, s, 6, kLanguageBit);
    // Going to screen 12 and back makes the station draw itself anew in the new language before
    // the second picture is compared.
    driver.electricalAt(1600, screenRecord(12, kLanguageBit));
    driver.electricalAt(1700, screenRecord(6, kLanguageBit));
    driver.at(3100, [] { gp::test::expectCanvasMatchesGolden("soldering_station_zh"); });
    driver.show(3200);
    EXPECT_TRUE(drew(art::kTextSolderStatus[1]));
}

// ---- curve view

TEST_F(Soldering, ChartStartsFromItsScalesAndClampsPower) {
    Station s;
    s.view = 1;
    s.power = 255;  // beyond 100 %: drawn at the top, never past it
    s.temp = 250;
    feed(0, s);
    driver.show(2500);
    EXPECT_EQ(lastTextAt(160, 54), "100% ");
    EXPECT_EQ(lastTextAt(21, 9), "250");
    EXPECT_EQ(lastTextAt(221, 43), "320");
    // Every column holds the same samples: power at the top row, the
    // temperature at 303 - 250 / 2.272.
    const int tempY = 303 - static_cast<int>(250 / kTempScale);
    // 250 / 2.272 is 110.03, cut to 110, so tempY is 193. Full power is 220 rows above the same
    // origin: 303 - 220 = 83.
    for (int x : {40, 200, 400, 430}) {
        EXPECT_EQ(px(x, 83), device(kSetRed)) << x;
        EXPECT_EQ(px(x, tempY), device(kTempBlue)) << x;
        EXPECT_EQ(px(x, tempY + 1), device(0xFFFF)) << x;
        EXPECT_EQ(px(x, 304), device(0xCE59)) << x;  // base line
    }
    // The newest samples' dots, black at their centre.
    EXPECT_EQ(px(438, tempY), device(0x0000));
    // The position names the newest sample, not the next free slot. The sample is stored already
    // limited to 100, not as the record's 255.
    EXPECT_EQ(g_panel.powerHistory[g_panel.powerHistoryPos], 100);
}

TEST_F(Soldering, InvalidTemperatureStoresZeroSamples) {
    Station s;
    s.view = 1;
    s.temp = 600;
    // A valid power, so the zero expected in the power history can only come from the invalid
    // temperature.
    s.power = 50;
    feed(0, s);
    driver.show(400);
    EXPECT_EQ(lastTextAt(21, 9), "---");
    EXPECT_EQ(g_panel.tempHistory[g_panel.tempHistoryPos], 0);
    EXPECT_EQ(g_panel.powerHistory[g_panel.powerHistoryPos], 0);
}

TEST_F(Soldering, SamplePeriodZeroSamplesOnEveryPass) {
    Station s;
    s.view = 1;
    feed(0, s);
    int blitsAt500 = 0;
    uint16_t posAt500 = 0;
    // Both counters are taken in one callback, between passes, so their later differences cover
    // the same passes.
    driver.at(500, [&] {
        blitsAt500 = driver.blits();
        posAt500 = g_panel.powerHistoryPos;
    });
    driver.show(1000);
    // One pass: a refresh, then a blit. Both counters move together.
    EXPECT_EQ(g_panel.powerHistoryPos - posAt500, driver.blits() - blitsAt500);
    // Without this floor the comparison above would also hold if neither counter had moved.
    EXPECT_GT(driver.blits() - blitsAt500, 100);
}

TEST_F(Soldering, SamplePeriodInAccumulatorUnits) {
    Station s;
    s.view = 1;
    // Each 10 ms tick adds 10 units, so 100 is reached after ten ticks, or 100 ms: ten samples in
    // the 1000 ms measured.
    s.period = 100;  // ten ticks
    feed(0, s);
    // Between two moments off the tick, one sample per 100 ms.
    uint16_t posBefore = 0;
    driver.at(1005, [&] { posBefore = g_panel.powerHistoryPos; });
    driver.show(2005);
    EXPECT_EQ(g_panel.powerHistoryPos - posBefore, 10);
}

// The longest period, 255, is reached too: one sample per 26 ticks.
TEST_F(Soldering, TheLongestPeriodSamples) {
    Station s;
    s.view = 1;
    // 25 ticks add up to 250, still short of 255; the 26th makes 260. At 260 ms a sample, the 2600
    // ms measured hold ten.
    s.period = 255;
    feed(0, s);
    uint16_t posBefore = 0;
    driver.at(1005, [&] { posBefore = g_panel.powerHistoryPos; });
    driver.show(3605);
    EXPECT_EQ(g_panel.powerHistoryPos - posBefore, 10);  // 2600 ms
}

TEST_F(Soldering, PauseScrollAndResume) {
    // A sample on every pass while the temperature climbs, then paused,
    // scrolled 250 samples back, scrolled beyond the ring, resumed.
    for (int i = 0; i < 250; ++i) {
        // The period stays 0, hence a sample on every pass. The temperature climbs from 100 to 349
        // and the power runs from 0 to 99 over and over, so a shifted or wrapped curve looks
        // different.
        Station s;
        s.view = 1;
        s.temp = static_cast<uint16_t>(100 + i);
        s.power = static_cast<uint8_t>(i % 100);
        feed(10 * i, s, 6, 0, 0, 0, 42);
    }
    driver.electricalAt(2500, screenRecord(6, 0, 1, 0, 42));
    uint16_t posAtPause = 0;
    // Taken 100 ms after the pause record, so that the pause has taken hold; the check at 4050
    // compares with it after both scrolls.
    driver.at(2600, [&] { posAtPause = g_panel.powerHistoryPos; });
    driver.electricalAt(2700, screenRecord(6, 0, 1, 5, 42));
    driver.at(3050, [] {
        EXPECT_EQ(g_panel.chartScroll, 5);
        gp::test::expectCanvasMatchesGolden("soldering_curve_paused_en");
    });
    driver.electricalAt(3100, screenRecord(6, 0, 1, 200, 42));  // wraps round the ring, shows 100 %
    driver.at(4050, [&] { EXPECT_EQ(g_panel.powerHistoryPos, posAtPause); });  // no samples while paused
    // The scroll byte is still 200 here, yet chartScroll is expected to be 0 at the end: resuming
    // has to reset it whatever the record says.
    driver.electricalAt(4100, screenRecord(6, 0, 0, 200, 42));
    driver.show(4200);
    const TextDrawn* stop = nullptr;
    for (const TextDrawn& t : driver.texts())
        if (t.bytes == "WF Stop" && t.x == 100 && t.y == 304) stop = &t;
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->colour, 0xF800);
    EXPECT_TRUE(std::any_of(driver.images().begin(), driver.images().end(), [](const ImageDrawn& i) {
        return i.name == std::string("PauseMark") && i.x == 408 && i.y == 279;
    }));
    // The time limits separate the two scroll positions, which are drawn at the same place: 3050
    // is before the record that scrolls to 200, 4050 after it.
    EXPECT_EQ(lastTextAt(200, 304, 3050), "  9%");
    EXPECT_EQ(lastTextAt(200, 304, 4050), "100%");
    EXPECT_EQ(lastTextAt(283, 304, 4050), ": 42");
    // Resumed: histories zeroed, the power ring from its start.
    EXPECT_EQ(g_panel.chartPaused, 0);
    EXPECT_EQ(g_panel.chartScroll, 0);
    // Just 100 ms pass after resuming, so a small position shows that the ring began again from
    // its start instead of going on from the pause.
    EXPECT_LE(g_panel.powerHistoryPos, 40);
    // The slot after the newest sample is the oldest one in the ring, the last to be overwritten,
    // so a zero there shows that the history was cleared. The remainder covers a newest sample in
    // the last slot.
    EXPECT_EQ(g_panel.tempHistory[(g_panel.tempHistoryPos + 1) % PanelState::kSolderHistorySlots], 0);
}

TEST_F(Soldering, CurveGoldens) {
    // Heating up from 25 C to the set point while the heater power falls.
    for (int i = 0; i < 450; ++i) {
        Station s;
        s.view = 1;
        s.period = 10;
        s.setPoint = 350;
        // Reaches 350 at i = 217 (25 + 325) and stays there; the power falls to its floor of 18 at
        // i = 246 (100 - 82). The picture thus has both slopes and both flat ends.
        s.temp = static_cast<uint16_t>(std::min(350, 25 + i * 3 / 2));
        s.power = static_cast<uint8_t>(std::max(18, 100 - i / 3));
        feed(10 * i, s, 6, 0, 0, 0, 12);
    }
    // Five milliseconds after the last of the 450 records, at 4490, and before the switch to
    // Chinese at 4500.
    driver.at(4495, [] { gp::test::expectCanvasMatchesGolden("soldering_curve_en"); });
    // Chinese, by way of the menu: the view is drawn anew.
    Station zh;
    zh.view = 1;
    zh.state = 1;
    zh.temp = 210;
    zh.power = 0;
    feed(4500, zh, 12, kLanguageBit);
    feed(4600, zh, 6, kLanguageBit);
    driver.at(5500, [] { gp::test::expectCanvasMatchesGolden("soldering_curve_zh"); });
    driver.show(5600);
}

// ---- setup page

TEST_F(Soldering, SetupFirstRunDefaults) {
    Station s;
    // The setup page shows zero presets as they are ("A:  0  "), unlike the station, which
    // replaces low ones with defaults.
    s.presets[0] = s.presets[1] = s.presets[2] = 0;
    feed(0, s, 8);
    driver.at(400, [] { gp::test::expectCanvasMatchesGolden("soldering_setup_en"); });
    driver.show(500);
    EXPECT_EQ(g_panel.dormantTemp, 50);
    EXPECT_EQ(g_panel.tempCalibration, 128);
    EXPECT_EQ(lastTextAt(322, 103), " 50");
    EXPECT_EQ(lastTextAt(322, 143), "     OFF   ");
    EXPECT_EQ(lastTextAt(155, 65), "A:  0  ");
    EXPECT_EQ(px(154, 66), device(kChosen));  // preset A highlighted
    EXPECT_EQ(px(196, 177), device(kChosen));  // C chosen
    EXPECT_EQ(px(289, 177), device(0xFFFF));
    EXPECT_EQ(px(196, 215), device(kChosen));  // sound ON (each show starts with it on)
    EXPECT_EQ(px(125, 68), device(0xEE40));   // row 0 highlighted
}

TEST_F(Soldering, SetupClampsAndFahrenheit) {
    // Too high a value stops at its limit here (250 to 200, 45 to 30), but the calibration of 77
    // goes back to 128. The unit, being valid, is kept.
    g_panel.dormantTemp = 250;
    g_panel.closeMinutes = 45;
    g_panel.tempCalibration = 77;
    g_panel.fahrenheit = 1;
    Station s;
    s.preset = 5;
    s.presets[0] = 300;
    feed(0, s, 8, kLanguageBit);
    driver.at(400, [] { gp::test::expectCanvasMatchesGolden("soldering_setup_zh"); });
    driver.show(500);
    EXPECT_EQ(g_panel.solderByte22, 0u);  // written back
    EXPECT_EQ(g_panel.dormantTemp, 200);
    EXPECT_EQ(g_panel.closeMinutes, 30);
    EXPECT_EQ(g_panel.tempCalibration, 128);
    // The preset is shown converted, 300 * 9 / 5 + 32 = 572, and so is the limited dormantTemp:
    // 200 gives 392. g_panel itself keeps Celsius.
    EXPECT_EQ(lastTextAt(155, 65), "A:572.0");
    EXPECT_EQ(lastTextAt(242, 103), "392.0");
    EXPECT_EQ(lastTextAt(242, 143), " 30 MIN");
    EXPECT_EQ(px(249, 177), device(kChosen));  // F chosen (Chinese layout)
}

// ---- across screens

TEST_F(Soldering, AfterTheStationTheMenuAndSetupShowTheSoundOff) {
    Station s;
    feed(0, s);
    driver.electricalAt(500, screenRecord(12));
    // Checked during the run, because the setup page replaces the menu at 1000 ms.
    driver.at(900, [this] { EXPECT_EQ(px(471, 15), device(0x8000)); });  // the menu's speaker crossed
    driver.electricalAt(1000, screenRecord(8));
    driver.show(1400);
    // Opened directly, the setup page shows the sound on (SetupFirstRunDefaults). Here the station
    // was shown first, and leaving it must have turned the sound off for the menu and the setup
    // page alike.
    EXPECT_EQ(g_panel.soundOn, 0);
    EXPECT_EQ(px(289, 215), device(kChosen));  // OFF chosen
    EXPECT_EQ(px(196, 215), device(0xFFFF));
}

}  // namespace
