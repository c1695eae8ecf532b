// The main menu and the system settings page, alone and together.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "panel/artwork/panel_texts.h"
#include "panel/lcd/lcd_canvas.h"
#include "panel/runtime/panel_state.h"
#include "panel/runtime/screen_runtime.h"
#include "tests/panel/capture_kit.h"
#include "tests/panel/panel_driver.h"
#include "tests/panel/panel_records.h"

using namespace gp::panel;
using namespace gp::panel::test;

namespace {

constexpr uint8_t kLanguageBit = 0x02;  // byte 60 bit 1: Chinese

Record menuRecord(uint8_t selection, uint8_t flags = 0, uint8_t screen = 12) {
    Record r = electricalRecord(screen);
    r[43] = selection;
    r[60] = flags;
    return r;
}

pui::ColorRef device(uint16_t rgb565) { return LcdDeviceColour(rgb565); }

class MenuAndSettings : public ::testing::Test {
protected:
    // The last drawing of `text` at (x, y) up to `ms`, or nothing.
    const TextDrawn* lastText(const std::string& text, int x, int y, uint64_t ms = UINT64_MAX) const {
        const TextDrawn* found = nullptr;
        for (const TextDrawn& t : driver.texts())
            if (t.bytes == text && t.x == x && t.y == y && t.ms <= ms) found = &t;
        return found;
    }
    bool drew(const std::string& text) const {
        return std::any_of(driver.texts().begin(), driver.texts().end(),
                           [&](const TextDrawn& t) { return t.bytes == text; });
    }
    bool speakerCrossed() const { return driver.canvas().pixel(471, 15) == device(0x8000); }

    PanelDriver driver;
};

TEST_F(MenuAndSettings, MenuFollowsTheMetersHighlight) {
    driver.electricalAt(0, menuRecord(2));
    driver.electricalAt(500, menuRecord(7));
    driver.show(400);
    // Entry 2: frame in the selection colour, label red.
    EXPECT_EQ(driver.canvas().pixel(31 + 89 * 2 - 4, 69), device(64528));
    ASSERT_NE(lastText("PowerAN", 61 + 89 * 2 - 4 * 7, 141), nullptr);
    EXPECT_FALSE(speakerCrossed());  // each show starts with the beeper on
    gp::test::expectCanvasMatchesGolden("main_menu_en");

    driver.show(900);
    // Entry 2's frame black, its label white; entry 7 (second row, column 2) selected.
    EXPECT_EQ(driver.canvas().pixel(31 + 89 * 2 - 4, 69), device(0x0000));
    EXPECT_EQ(driver.canvas().pixel(31 + 89 * 2 - 4, 169), device(64528));
    EXPECT_EQ(driver.canvas().pixel(31 + 89 * 2 - 2, 235), device(64528));
    const TextDrawn* erased = nullptr;
    for (const TextDrawn& t : driver.texts())
        if (t.bytes == "PowerAN" && t.ms >= 500 && t.colour == 0xFFFF) erased = &t;
    EXPECT_NE(erased, nullptr);
    const TextDrawn* selected = lastText("oilEVAL", 61 + 89 * 2 - 4 * 7, 241);
    ASSERT_NE(selected, nullptr);
}

TEST_F(MenuAndSettings, MenuClockIsUtcAndTheHighlightBlinks) {
    PanelDriver& d = driver;
    d.electricalAt(0, menuRecord(0));
    d.show(3500);
    // The driver's UTC clock starts at 12:00:00.
    EXPECT_NE(lastText("12:00:02", 330, 18), nullptr);
    std::vector<uint16_t> blink;
    for (const TextDrawn& t : d.texts())
        if (t.bytes == "MulfuctM" && t.ms > 0 && (t.colour == 0xF800 || t.colour == 0x0000)) blink.push_back(t.colour);
    ASSERT_GE(blink.size(), 3u);
    // Taken counts 0, 1, 2, ...: black, red, black.
    EXPECT_EQ(blink[blink.size() - 3], blink[blink.size() - 1]);
    EXPECT_NE(blink[blink.size() - 2], blink[blink.size() - 1]);
}

TEST_F(MenuAndSettings, ChineseMenuLayout) {
    driver.electricalAt(0, menuRecord(0, kLanguageBit));
    driver.show(2500);  // past the second tick: the highlighted label red
    EXPECT_NE(lastText(art::kTextMenuTitle[1], 8, 15), nullptr);
    EXPECT_NE(lastText("V1.54", 135, 25), nullptr);
    EXPECT_NE(lastText("12:00:01", 280, 14), nullptr);
    gp::test::expectCanvasMatchesGolden("main_menu_zh");
}

TEST_F(MenuAndSettings, ScreenFourteenKeepsTheMenuAndAnEnabledScreenEndsIt) {
    static std::vector<std::pair<uint64_t, int>> starts;
    static PanelDriver* d = nullptr;
    starts.clear();
    d = &driver;
    ScreenPrograms programs = ScreenDispatchTable();
    programs.byIndex[12] = [] {
        starts.push_back({d->nowMs(), 12});
        return ScreenDispatchTable().byIndex[12]();
    };
    programs.byIndex[2] = [] {
        starts.push_back({d->nowMs(), 2});
        while (g_panel.running && g_panel.loopEnable) PanelSleep(2);
        return 0;
    };
    driver.electricalAt(0, menuRecord(1));
    driver.electricalAt(300, menuRecord(1, 0, 14));
    driver.electricalAt(600, menuRecord(1, 0, 2));
    driver.show(900, programs);
    ASSERT_GE(starts.size(), 2u);
    // Nothing starts between the menu's own start and the change to screen 2.
    EXPECT_EQ(starts[starts.size() - 2].second, 12);
    EXPECT_LT(starts[starts.size() - 2].first, 300u);
    EXPECT_EQ(starts.back().second, 2);
    EXPECT_GE(starts.back().first, 600u);
}

TEST_F(MenuAndSettings, SelectionPastTheFirstPageShowsItsTilesAndRestartsAtZero) {
    driver.electricalAt(0, menuRecord(13));
    driver.show(300);
    // 13 shows as entry 3 of the first page.
    EXPECT_EQ(driver.canvas().pixel(31 + 89 * 3 - 4, 69), device(64528));
    EXPECT_EQ(g_panel.menuSelection, 13);
}

TEST_F(MenuAndSettings, SettingsDefaultsAndTheirEffectOnTheMenusSpeaker) {
    Record settings = electricalRecord(9);
    settings[38] = 1;  // curve voltage on
    driver.electricalAt(0, settings);
    Record laterOff = settings;
    laterOff[38] = 0;
    driver.electricalAt(600, laterOff);
    driver.at(1150, [] {
        gp::test::expectCanvasMatchesGolden("system_settings_en");
    });
    // Each show starts with the beeper mark on; the settings page turns it off.
    driver.electricalAt(1200, menuRecord(0));
    driver.show(1600);
    EXPECT_TRUE(speakerCrossed());
    EXPECT_TRUE(drew("1.Language"));
    const int rightEdge = 480 - 40;
    EXPECT_NE(lastText("OFF ", rightEdge - 32, 40 + 32 * 1 + 8), nullptr);        // sound
    EXPECT_NE(lastText("  0%", rightEdge - 32, 40 + 32 * 2 + 8), nullptr);        // brightness
    EXPECT_NE(lastText("  0%", rightEdge - 32, 40 + 32 * 3 + 8), nullptr);        // dim
    EXPECT_NE(lastText("    Stay On", rightEdge - 88, 40 + 32 * 4 + 8), nullptr);  // screen off
    EXPECT_NE(lastText("ON ", rightEdge - 24, 40 + 32 * 5 + 8), nullptr);          // taken at draw time
    EXPECT_NE(lastText("OFF ", rightEdge - 32, 40 + 32 * 6 + 8), nullptr);
    EXPECT_NE(lastText("12:00:01", 290, 8), nullptr);
    const std::string help = art::kTextSettingsHelp[0];
    EXPECT_NE(lastText(help, 240 - 4 * int(help.size()), 268), nullptr);
    EXPECT_NE(lastText(art::kTextSettingsHelp[3], 240 - 4 * int(help.size()) - 16, 268), nullptr);
    EXPECT_NE(lastText(art::kTextSettingsHelp[3], 240 + 4 * int(help.size()), 268), nullptr);
    EXPECT_EQ(g_panel.soundOn, 0);
}

TEST_F(MenuAndSettings, SettingsClampAndChineseValues) {
    g_panel.soundVolume = 30;
    g_panel.lcdBrightness = 120;
    g_panel.dimBrightness = 21;
    driver.electricalAt(0, electricalRecord(9));
    driver.at(1, [] { g_panel.screenOffMinutes = 25; });  // after the show's defaults
    Record zh = electricalRecord(9);
    zh[60] = kLanguageBit;
    driver.electricalAt(0, zh);
    driver.show(1200);
    EXPECT_EQ(g_panel.soundVolume, 10);
    EXPECT_EQ(g_panel.lcdBrightness, 50);
    EXPECT_EQ(g_panel.dimBrightness, 20);
    EXPECT_EQ(g_panel.soundOn, 1);
    EXPECT_TRUE(drew(" 50%"));  // volume 10 x 5
    EXPECT_NE(lastText("12:00:01", 240, 10), nullptr);
    gp::test::expectCanvasMatchesGolden("system_settings_zh");
}

// The menu and settings loops pause between passes, so a panel left on
// either screen does not keep a core busy.
TEST_F(MenuAndSettings, MenuAndSettingsLoopsPauseBetweenPasses) {
    for (uint8_t screen : {uint8_t(12), uint8_t(9)}) {
        PanelDriver d;
        d.electricalAt(0, menuRecord(0, 0, screen));
        d.show(1000);
        EXPECT_LE(d.blits(), 400) << int(screen);
        EXPECT_GE(d.blits(), 200) << int(screen);
    }
}

}  // namespace
