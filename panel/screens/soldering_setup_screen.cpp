/*
 * Paints the settings page once and then only waits, clearing tick flags and polling for a screen
 * change. DrawSolderSetupPage first corrects the stored settings, then draws the frame and each
 * value through DrawSolderSetupItem, so the boxes show values within their ranges. Nothing in the
 * loop redraws, so a setting that changes while the page is up appears only when the page is drawn
 * again.
 */
#include "panel/screens/soldering_setup_screen.h"

#include <cstdio>
#include <string>

#include "panel/artwork/panel_artwork.h"
#include "panel/artwork/panel_texts.h"
#include "panel/runtime/key_queue.h"
#include "panel/lcd/lcd_canvas.h"
#include "panel/lcd/lcd_image.h"
#include "panel/lcd/lcd_text.h"
#include "panel/runtime/panel_state.h"
#include "panel/runtime/screen_runtime.h"
#include "panel/screens/soldering_screen.h"

namespace gp::panel {
namespace {

constexpr uint16_t kBlack = 0x0000;
constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kRed = 0xF800;
constexpr uint16_t kHighlight = 0xEE40;
constexpr uint16_t kChosen = 0x321A;


void textStyle(uint8_t asciiFont, uint8_t gbkSize, uint16_t fg, uint16_t bg) {
    g_panel.asciiFont = asciiFont;
    g_panel.gbkFontSize = gbkSize;
    g_panel.fgColor = fg;
    g_panel.bgColor = bg;
}

// The page's body text: ASCII font 4, GBK size 2.
void bodyText(uint32_t x, uint32_t y, const char* text, uint16_t fg, uint16_t bg) {
    // Setting the full style on each call frees callers from whatever style was used before.
    textStyle(4, 2, fg, bg);
    LcdDrawText(x, y, text);
}

void drawFrame(uint16_t row) {
    const bool zh = g_panel.chinese();
    // The three bands of 38, 251 and 31 rows cover the full height, so this erases anything drawn
    // earlier.
    LcdFillRect(0, 0, 480, 38, kBlack);
    LcdFillRect(0, 38, 480, 251, kWhite);
    LcdFillRect(0, 289, 480, 31, kBlack);
    textStyle(5, 16, kWhite, kBlack);
    LcdDrawText(zh ? 181 : 141, 6, PanelText(art::kTextSolderSetupTitle, 0));
    for (uint16_t r = 0; r < 6; ++r) {
        // Only the background behind the caption marks the selected row; a `row` above 5
        // highlights none.
        bodyText(38, 67 + 38 * r, PanelText(art::kTextSolderSetupRows, r), kBlack, r == row ? kHighlight : kWhite);
        LcdHLine(26, 94 + 38 * r, 428, kBlack);
    }
    // Field k belongs to row k + 1, as 105 is one 38-row step below 67. Value boxes are drawn over
    // these texts later.
    for (int k = 0; k < 5; ++k) bodyText(zh ? 160 : 200, 105 + 38 * k, PanelText(art::kTextSolderSetupFields, k), kBlack, kWhite);
    const uint8_t* const icons[4] = {art::kImgFooterSwitch1, art::kImgFooterSwitch2, art::kImgFooterSave,
                                     art::kImgFooterBack};
    for (uint32_t k = 0; k < 4; ++k) {
        LcdDrawMask(12 + 120 * k, 297, icons[k], kWhite, kBlack, 0);
        textStyle(4, 2, kWhite, kBlack);
        if (zh)
            LcdDrawTextTransparent(54 + 120 * k, 298, PanelText(art::kTextSolderSetupFooter, static_cast<int>(k)));
        else
            LcdDrawTextTransparent(44 + 120 * k, 296, PanelText(art::kTextSolderSetupFooter, static_cast<int>(k)));
    }
    for (uint32_t x : {120u, 240u, 360u}) LcdVLine(x, 289, 31, kRed);
}

void drawPresets() {
    // The template reserves the gaps, and the values are then written into them 80 columns apart.
    bodyText(145, 65, " A:     |B:     |C:      ", kBlack, kWhite);
    for (uint32_t i = 0; i < 3; ++i)
        bodyText(174 + 80 * i, 65, SolderTempText(g_panel.solderWords23[i], "%3d  ").c_str(), kBlack, kWhite);
    const uint32_t i = g_panel.solderByte22;
    // Without a valid selection the three presets stay unmarked.
    if (i > 2) return;
    LcdFillRect(153 + 80 * i, 65, 55, 20, kChosen);
    // The highlight covers letter and value, so both are written again: index 1 gives "B:" and its
    // temperature at x 235.
    const std::string text = std::string(1, static_cast<char>('A' + i)) + ":" +
                             SolderTempText(g_panel.solderWords23[i], "%3d  ");
    bodyText(155 + 80 * i, 65, text.c_str(), kWhite, kChosen);
}

// A value box on row `y` with its text at (x + 2, textY); x is 320, or 240
// in Chinese.
void drawValueBox(uint32_t y, uint32_t w, uint32_t textY, const char* text) {
    const uint32_t x = g_panel.chinese() ? 240 : 320;
    LcdFillRect(x, y, w, 23, kChosen);
    bodyText(x + 2, textY, text, kWhite, kChosen);
}

void drawCloseTime(uint32_t minutes) {
    char buf[16];
    // Zero minutes leaves the buffer unwritten, and the next line then picks field text 5 instead.
    // Otherwise 5 gives "  5 MIN".
    if (minutes != 0) std::snprintf(buf, sizeof buf, "%3u MIN", minutes);
    drawValueBox(141, 100, 143, minutes != 0 ? buf : PanelText(art::kTextSolderSetupFields, 5));
}

// Two 72 x 25 boxes on row `y`, texts k and k + 1 of the fields table on
// row textY; the chosen one dark blue with white text.
void drawSelector(uint32_t y, uint32_t textY, int k, bool leftChosen) {
    const bool zh = g_panel.chinese();
    const uint32_t boxX[2] = {zh ? 155u : 195u, zh ? 248u : 288u};
    const uint32_t textX[2] = {zh ? 160u : 200u, zh ? 248u : 288u};
    for (int side = 0; side < 2; ++side) {
        // True for exactly one of the two sides, whichever value `leftChosen` has.
        const bool chosen = (side == 0) == leftChosen;
        const uint16_t colour = chosen ? kChosen : kWhite;
        LcdFillRect(boxX[side], y, 72, 25, colour);
        bodyText(textX[side], textY, PanelText(art::kTextSolderSetupFields, k + side), chosen ? kWhite : kBlack, colour);
    }
}

}  // namespace

void DrawSolderSetupItem(int part, uint32_t value) {
    switch (part) {
    case 0: drawFrame(static_cast<uint16_t>(value)); break;
    // Celsius, value 0, marks the left box and any other value the right one.
    case 1: drawSelector(176, 181, 6, value == 0); break;
    // The opposite sense to the unit: sound on, value 1, is the left box.
    case 2: drawSelector(214, 219, 8, value == 1); break;
    case 3: drawPresets(); break;
    case 4: drawValueBox(103, 40, 103, SolderTempText(value, "%3d").c_str()); break;
    case 6: drawCloseTime(value); break;
    default: break;
    }
}

void DrawSolderSetupPage(uint16_t row) {
    const int32_t calibration = g_panel.tempCalibration;
    // The fallback 128 is the middle of the accepted range 78..178. Both ends are checked here,
    // while EnterSoldering checks only the upper one.
    if (calibration < 78 || calibration > 178) g_panel.tempCalibration = 128;
    if (g_panel.solderByte22 > 2) g_panel.solderByte22 = 0;
    // Out-of-range values are written back, not just drawn differently: 20 is stored as 50 and 300
    // as 200.
    if (g_panel.dormantTemp < 50) g_panel.dormantTemp = 50;
    if (g_panel.dormantTemp > 200) g_panel.dormantTemp = 200;
    if (g_panel.closeMinutes > 30) g_panel.closeMinutes = 30;

    // The frame repaints the whole page, so it must precede the value items.
    DrawSolderSetupItem(0, row);
    DrawSolderSetupItem(3, 0);
    DrawSolderSetupItem(4, g_panel.dormantTemp);
    DrawSolderSetupItem(1, g_panel.fahrenheit);
    DrawSolderSetupItem(2, g_panel.soundOn);
    DrawSolderSetupItem(6, g_panel.closeMinutes);
}

void RefreshSolderSetup() {
    // No flag has work to trigger here; they are cleared so that none stays pending.
    g_panel.tickFlag2 = 0;
    g_panel.tickFlag10 = 0;
    g_panel.secondFlag = 0;
    g_panel.tickFlag100 = 0;
}

int SolderingSetupScreen() {
    g_panel.setupRow = 0;
    DrawSolderSetupPage(0);
    while (g_panel.running.load()) {
        PanelSleep(2);
        RefreshSolderSetup();
        // Takes one key per pass and ignores the rest; the new screen's index is handed to the
        // caller.
        if (KeyQueuePop() == ScreenChangedKey) return g_panel.screenIndex;
        BlitCanvas();
        if (g_panel.loopEnable == 0) return 0;
    }
    return 0;
}

}  // namespace gp::panel
