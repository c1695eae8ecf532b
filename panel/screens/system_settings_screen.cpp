/*
 * Draws the system settings page into the LCD canvas and keeps it up until the screen changes.
 * SystemSettingsScreen paints the whole page once, then loops over clock, key queue and blit.
 * DrawSettingsPage brings the settings in g_panel into range before it paints the rows, so the row
 * code can rely on the limits. Fonts and colours also travel through g_panel: they are set before
 * a text call and stay set until the next change.
 */
#include "panel/screens/system_settings_screen.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "panel/artwork/panel_artwork.h"
#include "panel/artwork/panel_texts.h"
#include "panel/runtime/key_queue.h"
#include "panel/lcd/lcd_canvas.h"
#include "panel/lcd/lcd_image.h"
#include "panel/lcd/lcd_text.h"
#include "panel/runtime/panel_state.h"
#include "panel/runtime/screen_runtime.h"

namespace gp::panel {
namespace {

constexpr int kItemsPerPage = 7;
constexpr uint16_t kSoftKeyGrey = 0xC618;
constexpr uint16_t kSoftKeyBlue = 0x0018;


void textStyle(uint8_t asciiFont, uint8_t gbkSize, uint16_t fg, uint16_t bg) {
    g_panel.asciiFont = asciiFont;
    g_panel.gbkFontSize = gbkSize;
    g_panel.fgColor = fg;
    g_panel.bgColor = bg;
}

const char* value(int row) { return PanelText(art::kTextSettingsValues, row); }

// Out-of-range settings take their defaults, written back.
void clampSettings() {
    // A volume of 20 is kept while 21 becomes 10; the dim level and the minutes fall back to their
    // upper limit instead.
    if (g_panel.soundVolume > 20) g_panel.soundVolume = 10;
    if (g_panel.lcdBrightness > 100) g_panel.lcdBrightness = 50;
    if (g_panel.dimBrightness > 20) g_panel.dimBrightness = 20;
    if (g_panel.screenOffMinutes > 20) g_panel.screenOffMinutes = 20;
}

std::string percent(unsigned v) {
    char text[16];
    // Three padded digits and the sign give four characters up to 100%, so 5% and 100% take the
    // same width.
    std::snprintf(text, sizeof text, "%3u%%", v);
    return text;
}

// The value text of an item other than the language.
std::string itemValue(int item) {
    switch (item) {
        case 1: {
            const unsigned volume = g_panel.soundVolume;
            // Drawing this row also updates soundOn from the volume. The range 0 to 20 is shown in
            // steps of 5%, so 13 reads 65%.
            g_panel.soundOn = volume != 0 ? 1 : 0;
            return volume == 0 ? value(1) : percent(volume * 5);
        }
        case 2: return percent(g_panel.lcdBrightness);
        case 3: return percent(g_panel.dimBrightness);
        case 4: {
            const unsigned minutes = g_panel.screenOffMinutes;
            if (minutes == 0) return value(4);
            char text[32];
            // The table text is itself the printf format, so each language's version needs exactly
            // one unsigned conversion.
            std::snprintf(text, sizeof text, value(3), minutes);
            return text;
        }
        case 5: return value(g_panel.display3 != 0 ? 2 : 1);
        case 6: return value(g_panel.flagsBit0 != 0 ? 2 : 1);
        default: return {};
    }
}

}  // namespace

void DrawSoftKeyFrame(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    LcdFillRect(x, y, w, h, kSoftKeyGrey);
    LcdDrawMask(x, y, art::kImgCornerFilled, kSoftKeyGrey, 0xFFFF, 0);
    LcdDrawMask(x + w - 8, y, art::kImgCornerFilled, kSoftKeyGrey, 0xFFFF, 2);
}

void DrawSettingsItem(int item) {
    const uint32_t y = 40 + 32 * static_cast<uint32_t>(item % kItemsPerPage);
    const bool selected = item == g_panel.settingsItem;
    const uint16_t fg = selected ? 0xF800 : 0x2104;
    textStyle(2, 5, fg, selected ? 0x07FF : 0xFFFF);
    LcdDrawText(40, y + 8, PanelText(art::kTextSettingsItems, item));
    // The highlight covers the name only; the value goes on white.
    g_panel.bgColor = 0xFFFF;
    if (item == 0) {
        // Both language names at fixed places; table row 0 holds "English"
        // and its Chinese name.
        g_panel.fgColor = g_panel.chinese() ? 0x8410 : 0x001F;
        LcdDrawText(300, y + 8, art::kTextSettingsValues[1]);
        g_panel.fgColor = g_panel.chinese() ? 0x001F : 0x8410;
        LcdDrawText(376, y + 8, art::kTextSettingsValues[0]);
        return;
    }
    const std::string text = itemValue(item);
    // Right-aligned at 8 pixels a byte to end at x 440, like the row lines: a 4-byte value starts
    // at 408.
    LcdDrawText(480 - 8 * static_cast<uint32_t>(text.size()) - 40, y + 8, text.c_str());
}

void DrawSettingsHelp(int item) {
    LcdFillRect(0, 268, 480, 16, 0xFFFF);
    if (item != 0) return;
    const char* help = art::kTextSettingsHelp[g_panel.languageColumn()];
    // Half the width at 8 pixels a byte: 20 bytes give 80, so the text starts at 160 and the
    // diamonds sit at 144 and 320. Beyond 56 bytes the left diamond would fall below x 0.
    const int half = 4 * static_cast<int>(std::strlen(help));
    textStyle(2, 5, 0x0010, 0xFFFF);
    LcdDrawText(240 - half, 268, help);
    g_panel.fgColor = 0xF800;
    const char* diamond = art::kTextSettingsHelp[3];
    LcdDrawText(240 - half - 16, 268, diamond);
    LcdDrawText(240 + half, 268, diamond);
}

void UpdateSettingsClock() {
    if (!g_panel.secondFlag) return;
    // Taking the flag down here limits the clock to one redraw each time it is raised.
    g_panel.secondFlag = 0;
    if (g_panel.chinese())
        LcdDrawUtcClock(240, 10);
    else
        LcdDrawUtcClock(290, 8);
}

void DrawSettingsPage() {
    clampSettings();
    LcdFillRect(0, 0, 480, 38, 0x0000);
    LcdFillRect(0, 38, 480, LcdCanvas::height - 38, 0xFFFF);
    textStyle(5, 16, 0xFFFF, 0x0000);
    if (g_panel.chinese())
        LcdDrawText(8, 10, art::kTextSettingsTitle[1]);
    else
        LcdDrawText(8, 8, art::kTextSettingsTitle[0]);
    for (uint32_t k = 0; k < 8; ++k) {
        LcdHLine(40, 66 + 32 * k, 400, 0xDEFB);
        LcdHLine(40, 67 + 32 * k, 400, 0xC618);
    }
    // Nothing moves the selection, so the first page is the one shown.
    if (g_panel.settingsItem < kItemsPerPage)
        for (int item = 0; item < kItemsPerPage; ++item) DrawSettingsItem(item);
    for (uint32_t k = 0; k < 4; ++k) {
        DrawSoftKeyFrame(120 * k, 301, 96, 19);
        textStyle(2, 5, kSoftKeyBlue, kSoftKeyGrey);
        LcdDrawText(120 * k + 26, 304, PanelText(art::kTextSettingsSoftKeys, k));
    }
    LcdDrawMask(8, 304, art::kImgArrow, kSoftKeyBlue, kSoftKeyGrey, 0);
    LcdDrawMask(128, 304, art::kImgArrow, kSoftKeyBlue, kSoftKeyGrey, 1);
    LcdDrawMask(248, 304, art::kImgArrow, kSoftKeyBlue, kSoftKeyGrey, 5);
    LcdDrawMask(368, 304, art::kImgReturnIcon, kSoftKeyBlue, kSoftKeyGrey, 0);
    DrawSettingsHelp(g_panel.settingsItem);
}

int SystemSettingsScreen() {
    DrawSettingsPage();
    while (g_panel.running) {
        UpdateSettingsClock();
        // One key is taken per pass, and keys other than ScreenChangedKey are dropped. A screen
        // change leaves before the blit.
        if (KeyQueuePop() == ScreenChangedKey) return g_panel.screenIndex;
        BlitCanvas();
        // With loopEnable at 0 the page is shown once and the loop ends.
        if (g_panel.loopEnable == 0) return 0;
        // A pass waits a tick's worth of time so the host does not spin.
        PanelSleep(2);
    }
    return 0;
}

}  // namespace gp::panel
