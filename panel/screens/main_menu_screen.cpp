/*
 * Paints ten tiles in two rows of five and runs the loop that keeps them current. MainMenuScreen
 * draws the whole page once through DrawMainMenu; each pass then moves the frame when
 * g_panel.display8 differs from g_panel.menuSelection, refreshes the clock, pops one key and shows
 * the canvas. Fonts and colours travel to the text calls through fields of g_panel, so a style
 * stays in force until the next one is set.
 */
#include "panel/screens/main_menu_screen.h"

#include <cstdio>
#include <cstring>

#include "panel/artwork/panel_artwork.h"
#include "panel/artwork/panel_texts.h"
#include "panel/lcd/compressed_image.h"
#include "panel/runtime/key_queue.h"
#include "panel/lcd/lcd_canvas.h"
#include "panel/lcd/lcd_image.h"
#include "panel/lcd/lcd_text.h"
#include "panel/runtime/panel_state.h"
#include "panel/runtime/screen_runtime.h"

namespace gp::panel {
namespace {

constexpr int kEntries = 10;
// Indexed by entry in the same order as kIcons, and drawEntry uses both with one index, so the two
// lists must be reordered together.
constexpr uint16_t kTileColours[kEntries] = {0x8191, 0xFC86, 0x5D69, 0x4511, 0xEA32,
                                             0x5D9A, 0x48D7, 0xE1C5, 0xFCC1, 0x1B96};
const uint8_t* const kIcons[kEntries] = {art::kImgMenuIcon0, art::kImgMenuIcon1, art::kImgMenuIcon2,
                                         art::kImgMenuIcon3, art::kImgMenuIcon4, art::kImgMenuIcon5,
                                         art::kImgMenuIcon6, art::kImgMenuIcon7, art::kImgMenuIcon8,
                                         art::kImgMenuIcon9};
constexpr uint16_t kSelectColour = 64528;
constexpr uint16_t kLabelRed = 0xF800;
// "RV_Q70 V1.54": the menu shows what follows the project tag and its blank.
constexpr const char* kVersionText = "RV_Q70 V1.54";


// Entries 10 to 14 have no artwork of their own: they show the first page's.
int entryOf(uint16_t index) { return index % kEntries; }

// The table holds two texts per entry, the second being the Chinese one: entry 3 uses element 6 or
// 7.
const char* labelOf(int entry) { return art::kTextMenuLabels[2 * entry + (g_panel.chinese() ? 1 : 0)]; }

int centreX(int column) { return 61 + 89 * column; }

void labelStyle(uint16_t fg) {
    g_panel.asciiFont = 2;
    g_panel.gbkFontSize = 5;
    g_panel.fgColor = fg;
    g_panel.bgColor = 0x0000;
}

void drawLabel(int entry, uint16_t fg) {
    labelStyle(fg);
    const char* label = labelOf(entry);
    const int column = entry % 5, row = entry / 5;
    // Four pixels per byte is half the width of a label at 8 pixels per byte, so a 6-byte label
    // starts 24 pixels left of the column's centre.
    LcdDrawText(centreX(column) - 4 * static_cast<int>(std::strlen(label)), 141 + 100 * row, label);
}

// The size comes from the image's own header, so images of different sizes share one centre.
void drawCentredMask(int cx, int cy, const uint8_t* image, uint16_t fg, uint16_t bg) {
    const CompressedImageHeader h = ReadCompressedImageHeader(image);
    LcdDrawMask(cx - h.width / 2, cy - h.height / 2, image, fg, bg, 0);
}

void drawEntry(int entry) {
    const int column = entry % 5, row = entry / 5;
    const uint16_t colour = kTileColours[entry];
    drawLabel(entry, 0xFFFF);
    LcdDrawMask(31 + 89 * column, 73 + 100 * row, art::kImgMenuTile, colour, 0x0000, 0);
    // The icon follows the tile and takes the tile's colour as its background, so its edges blend
    // into the tile. The padlock of a disabled entry comes last, on top of both.
    drawCentredMask(centreX(column), 103 + 100 * row, kIcons[entry], 0xFFFF, colour);
    if (!IsMenuEntryEnabled(static_cast<uint16_t>(entry)))
        drawCentredMask(centreX(column), row == 0 ? 98 : 203, art::kImgPadlock, 0xFFFF, colour);
}

void drawSoundMark() {
    LcdDrawMask(460, 8, art::kImgSpeaker, 0xDEFB, 0x0000, 0);
    if (g_panel.soundOn != 0) return;
    // Each arm of the cross is two lines one pixel apart, which makes it thicker.
    LcdDrawLine(468, 8, 474, 23, 0x8000);
    LcdDrawLine(469, 9, 475, 23, 0x8000);
    LcdDrawLine(474, 9, 468, 23, 0x8000);
    LcdDrawLine(475, 9, 469, 23, 0x8000);
}

}  // namespace

void DrawMainMenu() {
    LcdFillRect(0, 0, LcdCanvas::width, LcdCanvas::height, 0x0000);
    LcdHLine(0, 50, LcdCanvas::width, 0x0987);
    LcdHLine(0, 51, LcdCanvas::width, 0x1A8E);
    LcdHLine(0, 52, LcdCanvas::width, 0x124E);
    labelStyle(0xFFFF);
    for (int i = 0; i < kEntries; ++i) drawEntry(i);

    g_panel.asciiFont = 5;
    g_panel.gbkFontSize = 16;
    g_panel.fgColor = 0xFFFF;
    g_panel.bgColor = 0x0000;
    const char* title = art::kTextMenuTitle[g_panel.chinese() ? 1 : 0];
    if (g_panel.chinese())
        LcdDrawText(8, 15, title);
    else
        LcdDrawText(8, 18, title);
    g_panel.asciiFont = 1;
    // The constant contains a blank, so strchr finds one and the text drawn is "V1.54". Changing
    // the constant to a text without a blank would break this.
    const char* version = std::strchr(kVersionText, ' ') + 1;
    if (g_panel.chinese())
        LcdDrawText(135, 25, version);
    else
        LcdDrawText(235, 28, version);

    DrawMenuSelection(g_panel.menuSelection, false);
    // A selection past the first page (entries 10 to 14 show its tiles)
    // starts again from entry 0.
    if (g_panel.menuSelection >= kEntries) g_panel.menuSelection = 0;
    drawSoundMark();
}

// Erasing draws the same four bars in black and the label in white, so the tile itself needs no
// repaint. The bars close a 68 by 68 square: for entry 7, x is 209, the left bar starts at 205,
// the right one ends at 272, and the rows run from 169 to 236.
void DrawMenuSelection(uint16_t index, bool erase) {
    const int entry = entryOf(index);
    const int column = entry % 5;
    const bool firstRow = entry < 5;
    const int x = 31 + 89 * column;
    const int y = firstRow ? 69 : 169;
    const uint16_t colour = erase ? 0x0000 : kSelectColour;
    LcdFillRect(x - 4, y, 66, 2, colour);
    LcdFillRect(x - 4, y, 2, 68, colour);
    LcdFillRect(x + 62, y, 2, 66, colour);
    LcdFillRect(x - 2, firstRow ? 135 : 235, 66, 2, colour);
    drawLabel(entry, erase ? 0xFFFF : kLabelRed);
}

void UpdateMenuClock() {
    if (!g_panel.clockSecondFlag) return;
    // Cleared before the drawing, so a second that arrives meanwhile is kept for the next pass.
    g_panel.clockSecondFlag = 0;
    if (g_panel.chinese())
        LcdDrawUtcClock(280, 14);
    else
        LcdDrawUtcClock(330, 18);
    const uint32_t taken = g_panel.menuBlinkCount;
    g_panel.menuBlinkCount = taken + 1;
    // The count before the increment picks the phase: 4 paints the selected label black, 5 paints
    // it red.
    drawLabel(entryOf(g_panel.menuSelection), (taken & 1) ? kLabelRed : 0x0000);
}

int MainMenuScreen() {
    g_panel.screenIndex = 12;
    DrawMainMenu();
    for (;;) {
        if (!g_panel.running) return 0;
        // One copy serves the comparison, the store and the drawing, so a change of display8 in
        // between cannot leave the frame and menuSelection apart.
        const uint16_t wanted = g_panel.display8;
        if (g_panel.menuSelection != wanted) {
            DrawMenuSelection(g_panel.menuSelection, true);
            g_panel.menuSelection = wanted;
            DrawMenuSelection(wanted, false);
        }
        UpdateMenuClock();
        // One key is taken per pass and other keys are dropped. A screen change to a disabled
        // entry is dropped too, and the menu stays.
        if (KeyQueuePop() == ScreenChangedKey && IsMenuEntryEnabled(g_panel.screenIndex)) return 0;
        BlitCanvas();
        if (g_panel.loopEnable == 0) return 0;
        // The meter's loop runs flat out; here a pass waits for the next
        // tick's worth of time so the host does not spin a core.
        PanelSleep(2);
    }
}

}  // namespace gp::panel
