/*
 * Paints the page once, then loops: sleep, refresh, take one key, blit the canvas, until the
 * screen changes, the loop is disabled or the panel stops. Text colours and fonts travel through
 * the shared g_panel fields, so each text call depends on the style set just before it, while the
 * number fonts take their colours as arguments. Values are formatted by small functions and drawn
 * over the boxes, which must already be filled.
 */
#include "panel/screens/quality_test_screen.h"

#include <cstdio>

#include "panel/artwork/panel_artwork.h"
#include "panel/artwork/panel_texts.h"
#include "panel/screens/auto_range_format.h"
#include "panel/runtime/key_queue.h"
#include "panel/lcd/lcd_canvas.h"
#include "panel/lcd/lcd_image.h"
#include "panel/lcd/lcd_text.h"
#include "panel/screens/measure_readouts.h"
#include "panel/lcd/number_fonts.h"
#include "panel/runtime/panel_state.h"
#include "panel/runtime/screen_runtime.h"

namespace gp::panel {
namespace {

constexpr uint16_t kBlack = 0x0000;
constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kBox = 0x2987;
constexpr uint16_t kValue = 0x06FA;

// Not carried by any record: the test's current (0.1 uA), its running time
// (s) and the resistance measured from them.
constexpr uint32_t kTestCurrent = 0, kTestSeconds = 0, kResistance = 0;

// These fields stay set after the call, so a text drawn later without its own style inherits
// whatever was set last.
void textStyle(uint8_t asciiFont, uint8_t gbkSize, uint16_t fg, uint16_t bg) {
    g_panel.asciiFont = asciiFont;
    g_panel.gbkFontSize = gbkSize;
    g_panel.fgColor = fg;
    g_panel.bgColor = bg;
}

void caption(uint32_t x, uint32_t y, int k) {
    textStyle(4, 2, kWhite, kBox);
    LcdDrawTextTransparent(x, y, PanelText(art::kTextQualityBoxes, k));
}

// A caption that must end before the value beside it: in English a label
// picture fitted into the room from the box's edge (`left`), else text.
void fittedCaption(uint32_t x, uint32_t y, int k, uint32_t left, const uint8_t* english) {
    // In Chinese `left` and `english` go unused, and in English `x` and `k` do.
    if (g_panel.chinese()) {
        caption(x, y, k);
        return;
    }
    LcdDrawMask(left, y, english, kWhite, kBox, 0);
}

}  // namespace

std::string QualityCurrentText(uint32_t tenthMicroAmps) {
    char buf[32];
    // Splits the tenths without floating point: 1234 gives " 123.4uA " and 0 gives " 0.0uA ".
    std::snprintf(buf, sizeof buf, " %.1u.%.1uuA ", tenthMicroAmps / 10, tenthMicroAmps % 10);
    return buf;
}

std::string QualityTimeText(uint32_t seconds) {
    char buf[32];
    // Hours are not wrapped at 24 or 100: 3661 gives "01:01:01" and 360000 gives "100:00:00".
    std::snprintf(buf, sizeof buf, "%.2u:%.2u:%.2u", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return buf;
}

std::string QualityResistanceText(uint32_t ohms) {
    char buf[32];
    // Pads to three digits, so 5 gives "005R"; a value above 999 simply gets longer.
    std::snprintf(buf, sizeof buf, "%.3uR", ohms);
    return buf;
}

void QualityDrawPage() {
    // The background wipes the canvas, so it comes before the boxes, and each box before its
    // captions.
    LcdFillRect(0, 0, LcdCanvas::width, LcdCanvas::height, kBlack);
    LcdFillRect(27, 35, 204, 68, kBox);
    caption(39, 49, 0);
    caption(39, 70, 1);
    LcdFillRect(250, 35, 204, 68, kBox);
    fittedCaption(262, 49, 2, 252, art::kImgQualityCurrent);
    fittedCaption(262, 70, 3, 252, art::kImgQualityCurr);
    LcdFillRect(27, 115, 204, 68, kBox);
    caption(39, 129, 4);
    caption(39, 150, 5);
    LcdFillRect(250, 115, 204, 68, kBox);
    fittedCaption(267, 143, 6, 254, art::kImgQualityResValue);
    DrawRoundedFrame(81, 223, 317, 52, kValue, kBlack, true);
    textStyle(4, 14, kBlack, kValue);
    LcdDrawTextTransparent(187, 238, PanelText(art::kTextQualityPrompt, 0));
}

void QualityDrawValues() {
    char volts[16];
    FormatAutoRange3(volts, sizeof volts, g_panel.busMilliVolts, "V");
    LcdNumber24x31(95, 55, volts, kValue, kBox);
    LcdNumber24x31(300, 55, QualityCurrentText(kTestCurrent).c_str(), kValue, kBox);
    // Only the running time uses the text font, so it alone needs a style here.
    textStyle(6, 0, kValue, kBox);
    LcdDrawText(90, 139, QualityTimeText(kTestSeconds).c_str());
    LcdNumber24x28(335, 135, QualityResistanceText(kResistance).c_str(), kValue, kBox);
}

void QualityRefresh() {
    // These three flags trigger no work on this screen and are just consumed.
    g_panel.tickFlag2 = 0;
    g_panel.tickFlag10 = 0;
    g_panel.secondFlag = 0;
    if (g_panel.tickFlag100 == 0) return;
    g_panel.tickFlag100 = 0;
    QualityDrawValues();
}

int QualityTestScreen() {
    QualityDrawPage();
    // Fills the boxes at once instead of leaving them empty until the first tickFlag100.
    QualityDrawValues();
    while (g_panel.running.load()) {
        PanelSleep(2);
        QualityRefresh();
        // One key is taken per pass and any other key is dropped. Leaving here skips the blit.
        if (KeyQueuePop() == ScreenChangedKey) return g_panel.screenIndex;
        BlitCanvas();
        if (g_panel.loopEnable == 0) return 0;
    }
    return 0;
}

}  // namespace gp::panel
