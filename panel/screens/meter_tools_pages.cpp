// Pages 1 to 5 of the meter tools screen: data log, capacitor discharge,
// temperature and the current page's frame, with their shared tab bar.
#include <algorithm>
#include <bit>

#include "panel/artwork/panel_artwork.h"
#include "panel/artwork/panel_texts.h"
#include "panel/screens/auto_range_format.h"
#include "panel/lcd/lcd_canvas.h"
#include "panel/lcd/lcd_image.h"
#include "panel/lcd/lcd_text.h"
#include "panel/screens/log_cell_colour.h"
#include "panel/screens/meter_tools_screen.h"
#include "panel/screens/meter_tools_state.h"
#include "panel/lcd/number_fonts.h"
#include "panel/runtime/panel_state.h"

namespace gp::panel {

namespace {

using namespace tools_colour;
constexpr uint16_t kLogOrange = 0xFA60;
constexpr uint16_t kYellow = 0xFF40;
constexpr uint16_t kBarFill = 0x2D9F;
constexpr uint16_t kBarTrack = 0x2965;

// State kept between calls. The page selects the log variant and highlighted icon, tabMarker the
// icon group, and the discharge and temperature fields remember which view is on screen.
MeterToolsMemory& m = g_meterTools;

bool zh() { return g_panel.chinese(); }

// Discharge sub-states.
enum : uint8_t { kReady, kCompleted, kTip, kDischarging };
// Temperature states.
enum : uint8_t { kTemperatureShown, kNoTemperature };

// ---- page frames

void logFrame() {
    LcdFillRect(0, 0, kLcdWidth, kLcdHeight, kBlack);
    for (uint32_t k = 0; k < 6; ++k) LcdHLine(0, 60 + 35 * k, kLcdWidth, kLine);
    for (uint32_t x : {96u, 192u, 288u, 384u}) LcdVLine(x, 60, 175, kLine);
    // Both log pages use marker 0; the tab bar tells them apart by the page number. The marker and
    // toolTab have to be set before the bar is drawn.
    m.tabMarker = 0;
    g_panel.toolTab = 0;
    DrawDataLogTable();
}

void dischargeFrame() {
    LcdFillRect(0, 0, kLcdWidth, kLcdHeight, kBlack);
    LcdDrawImage(0, 0, art::kImgDischargeTitleBar);
    LcdDrawMaskTinted(360, 16, art::kImgDischargeIcon, kWhite);
    for (uint32_t y : {41u, 42u, 43u}) LcdHLine(0, y, kLcdWidth, kRed);
    LcdHLine(14, 156, 457, kDimmed);
    ToolsText(11, 5, PanelText(art::kTextDischargeTitle, 0), 5, 14, kWhite, kRed);
    ToolsText(29, 95, PanelText(art::kTextDischargeLabels, 0), 2, 2, kWhite);
    ToolsText(383, 95, PanelText(art::kTextDischargeLabels, 1), 2, 2, kWhite);
    // Marker and tab number are separate numberings: the discharge page is marker 2 but tab 1,
    // because tabs count from 0 without a gap.
    m.tabMarker = 2;
    g_panel.toolTab = 1;
}

// Pages 4 and 5: logo, lines and title (the temperature page with the Auto
// Trigger label).
void titledFrame(bool temperature) {
    LcdFillRect(0, 0, kLcdWidth, kLcdHeight, kBlack);
    LcdDrawMask(10, 10, art::kImgLogo, kWhite, kBlack, 0);
    if (temperature) LcdDrawMask(370, 14, art::kImgAutoTrigger, kWhite, kBlack, 0);
    LcdHLine(0, 40, kLcdWidth, kLine);
    LcdHLine(0, 41, kLcdWidth, kLine);
    ToolsText(199, zh() ? 14 : 8, PanelText(art::kTextToolsPageTitles, temperature ? 0 : 1), 5, 2, kWhite);
    m.tabMarker = temperature ? 3 : 4;
    g_panel.toolTab = temperature ? 2 : 3;
}

// ---- progress bar

// One part of the bar: a w x h run of `colour` whose ends are rounded
// over `leftBg` / `rightBg` when asked.
void barPart(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t colour, bool roundLeft, uint16_t leftBg,
             bool roundRight, uint16_t rightBg) {
    constexpr uint32_t r = 4;
    const uint32_t ends = (roundLeft ? r : 0) + (roundRight ? r : 0);
    // The widths are unsigned, so a part narrower than its rounded ends, or lower than two
    // corners, would wrap around in the subtractions below. Such a part is drawn as a plain
    // rectangle.
    if (w < ends || h < 2 * r) {
        LcdFillRect(x, y, w, h, colour);
        return;
    }
    LcdFillRect(x + (roundLeft ? r : 0), y, w - ends, h, colour);
    if (roundLeft) {
        LcdFillRect(x, y + r, r, h - 2 * r, colour);
        // One corner image serves all four corners; the last argument picks the orientation: 0 and
        // 1 for the left top and bottom, 2 and 3 for the right.
        LcdDrawMask(x, y, art::kImgBarCorner, colour, leftBg, 0);
        LcdDrawMask(x, y + h - r, art::kImgBarCorner, colour, leftBg, 1);
    }
    if (roundRight) {
        const uint32_t rx = x + w - r;
        LcdFillRect(rx, y + r, r, h - 2 * r, colour);
        LcdDrawMask(rx, y, art::kImgBarCorner, colour, rightBg, 2);
        LcdDrawMask(rx, y + h - r, art::kImgBarCorner, colour, rightBg, 3);
    }
}

void progress(uint32_t percent) {
    percent = std::min<uint32_t>(percent, 100);
    // At least two digits are printed, so 5 percent reads "05%".
    ToolsText(416, 188, FormatInteger("%.2lld%%", percent).text, 5, 14, kWhite);
    DrawProgressBar(15, 215, 455, 13, kBarFill, kBarTrack, percent);
}

void progressCaption() { ToolsText(zh() ? 334 : 255, 195, PanelText(art::kTextDischargeLabels, 3), 2, 2, kWhite); }

// A number with the character at `index` blanked when it is the point,
// cut to `maxChars`.
NumberText pointBlanked(const char* format, double v, size_t index, size_t maxChars) {
    NumberText t = FormatNumber(format, v);
    t.replaceAt(index, '.', ' ');
    t.cut(maxChars);
    return t;
}

}  // namespace

// The page number isn't stored here, although the log table and the tab bar read m.page, so that
// field must already hold the same page. An unknown page leaves the screen untouched.
void DrawToolsPageFrame(uint16_t page) {
    switch (page) {
        case 1:
        case 2: logFrame(); break;
        case 3: dischargeFrame(); break;
        case 4: titledFrame(true); break;
        case 5: titledFrame(false); break;
        default: return;
    }
    // Comes last because the frames fill the whole screen and set the marker and tab that the bar
    // highlights.
    DrawToolsTabBar();
}

// Fills the grid column by column: series0 supplies the first two columns, series1 the next two
// and series2 the last, five values each.
void DrawDataLogTable() {
    const bool signedValues = m.page == 2;
    const uint16_t cursor = g_panel.seriesSettings[2];
    for (uint32_t c = 0; c < 5; ++c) {
        for (uint32_t r = 0; r < 5; ++r) {
            uint32_t word;
            if (c < 2)
                word = g_panel.series0[5 * c + r];
            else if (c < 4)
                word = g_panel.series1[5 * (c - 2) + r];
            else
                word = g_panel.series2[r];
            // The series store the bit patterns of floats in 32-bit words, so the bits are
            // reinterpreted; a numeric conversion would give a wrong value.
            const double v = std::bit_cast<float>(word);
            // Page 2 puts a plus before positive values, while otherwise a trailing blank keeps
            // the text at six characters: "+1.234" or "1.234 ".
            const NumberText t = pointBlanked(signedValues && v > 0.0 ? "+%.3f" : "%.3f ", v, 5, 6);
            // Cells count from 1 down each column: column 3, row 2 is cell 18 and comes from
            // series1[7].
            const uint32_t n = 1 + r + 5 * c;
            ToolsText(15 + 96 * c, 64 + 35 * r, t.text, 5, 10, LogCellColour(n, cursor));
        }
    }
}

void DrawToolsTabBar() {
    const uint16_t page = m.page;
    if (page == 1) LcdDrawMask(22, 20, art::kImgLogModeMarkA, kWhite, kBlack, 0);
    if (page == 2) LcdDrawMask(22, 20, art::kImgLogModeMarkB, kWhite, kBlack, 0);
    // The backgrounds are drawn before the icons and captions that lie on them.
    for (uint32_t tab = 0; tab < 4; ++tab) LcdDrawImage(30 + 120 * tab, 253, art::kImgTabBackground);
    const bool log = m.tabMarker == 0;
    // The log tab carries two icons, one for each log page, and highlights the one that matches
    // the current page. The other tabs have one icon each and go by the marker alone.
    LcdDrawMaskTinted(38, 256, art::kImgTabLogIcon, log && page == 1 ? kHighlight : kWhite);
    LcdDrawMaskTinted(71, 260, art::kImgTabLogIcon2, log && page == 2 ? kHighlight : kWhite);
    LcdDrawMaskTinted(168, 256, art::kImgTabDischargeIcon, m.tabMarker == 2 ? kHighlight : kWhite);
    LcdDrawMaskTinted(291, 256, art::kImgTabTemperatureIcon, m.tabMarker == 3 ? kHighlight : kWhite);
    LcdDrawMaskTinted(413, 256, art::kImgTabCurrentIcon, m.tabMarker == 4 ? kHighlight : kWhite);
    for (uint32_t tab = 0; tab < 4; ++tab)
        ToolsText((zh() ? 30 : 20) + 120 * tab, 294, PanelText(art::kTextToolsTabs, static_cast<int>(tab)), 4, 2,
                  tab == g_panel.toolTab ? kHighlight : kWhite);
}

void DrawProgressBar(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint16_t fill, uint16_t track,
                     uint32_t percent) {
    // Up to 1 percent the bar is all track, and from 100 all fill, so the split below has some
    // width on both sides for a bar of the length used here.
    if (percent <= 1) {
        barPart(x, y, width, height, track, true, kBlack, true, kBlack);
        return;
    }
    if (percent >= 100) {
        barPart(x, y, width, height, fill, true, kBlack, true, kBlack);
        return;
    }
    // Rounded down and limited to the width, so the remainder below can't go negative: 50 percent
    // of 455 gives 227 filled and 228 of track.
    const uint32_t filled = std::min(width, static_cast<uint32_t>(width / 100.0 * percent));
    // The right end of the fill is rounded over the track colour, and the track begins with a
    // square edge directly behind it, so no black corner shows at the join.
    barPart(x, y, filled, height, fill, true, kBlack, true, track);
    barPart(x + filled, y, width - filled, height, track, false, kBlack, true, kBlack);
}

void DrawDataLogHeader() {
    const uint16_t f = g_panel.outputState;
    // The function codes drawn in green depend on the meter mode: 4 and 6 in mode 12, 3 and 4 in
    // the others. An alarm overrides both colours with red.
    const bool green = g_panel.meterMode == 12 ? f == 4 || f == 6 : f == 3 || f == 4;
    const uint16_t colour = g_panel.readingAlarm != 0 ? kRed : green ? kGreen : kLogOrange;
    const uint16_t rc = g_panel.rangeCode;
    if (rc == 0 || rc == 4) {
        // The AUTO and OPEN words start at x 194, so the number's first character at 166 has to be
        // blanked separately, as does the area at 318.
        LcdFillRect(166, 9, 28, 42, kBlack);
        LcdFillRect(318, 9, 28, 42, kBlack);
        if (rc == 0) LcdDrawMask(194, 9, art::kImgAutoWord, colour, kBlack, 0);
        if (rc == 4 && f == 1) LcdDrawMask(194, 9, art::kImgOpenWord, colour, kBlack, 0);
    } else {
        // Only range code 2 carries a value to show. For the other codes the zero is stored in the
        // panel state itself, so later readers of the magnitude see it too.
        if (rc != 2) g_panel.readingMagnitude = 0.0f;
        const float v = ToolsSignedReading();
        // The signed value only chooses the format; the digits come from the magnitude, so a
        // second minus sign can't appear.
        LcdNumber28x42(166, 9, FormatNumber(v < 0.0f ? "-%2.4f " : " %2.4f ", g_panel.readingMagnitude, 6).text,
                       colour, kBlack);
    }
    const uint16_t subMode = g_panel.subMode;
    LcdDrawMask(350, 22, ToolsUnitSymbol(subMode), subMode == 0 ? kWhite : colour, kBlack, 0);
}

void DrawDischargeReading() {
    if (g_panel.rangeCode != 2) g_panel.readingMagnitude = 0.0f;
    const float v = ToolsSignedReading();
    const uint16_t colour = g_panel.readingAlarm != 0 ? kRed : kWhite;
    LcdNumber36x54A(113, 77, pointBlanked(v < 0.0f ? "-%2.4f" : " %2.4f", g_panel.readingMagnitude, 5, 6).text,
                    colour, kBlack);
    LcdDrawMask(316, 100, art::kImgVoltImage, colour, kBlack, 0);

    NumberText small = FormatNumber("%.3f", v);
    // The sixth place is given to the unit, so "12.345" becomes "12.34V"; a point directly before
    // the V is blanked.
    small.replaceAt(4, '.', ' ');
    small.setAt(5, 'V');
    small.cut(6);
    ToolsText(34, 122, small.text, 4, 2, kWhite);
    ToolsText(394, 122, FormatInteger("%2llds", g_panel.seriesSettings[5]).text, 4, 2, kWhite);

    const uint16_t percent = g_panel.seriesSettings[6];
    const uint16_t state = g_panel.seriesSettings[4];
    // 100 percent wins over the state code, so a finished discharge shows as completed even while
    // the state is still nonzero. Next comes state 3 with the tip, then any other nonzero state as
    // discharging.
    const uint8_t shown = percent == 100 ? kCompleted : state == 3 ? kTip : state != 0 ? kDischarging : kReady;
    if (shown != m.discharge) {
        m.discharge = shown;
        // Cleared only when the view changes, as the views place different texts here. The area
        // ends at y 253, where the tab bar begins.
        LcdFillRect(14, 178, 460, 75, kBlack);
    }
    switch (shown) {
        case kCompleted:
            ToolsText(40, 195, PanelText(art::kTextDischargeLabels, 2), 2, 2, kGreen);
            progressCaption();
            progress(percent);
            break;
        case kTip:
            if (zh()) {
                ToolsText(91, 195, PanelText(art::kTextDischargeWarning, 0), 5, 14, kYellow);
            } else {
                ToolsText(80, 178, PanelText(art::kTextDischargeWarning, 0), 5, 14, kYellow);
                ToolsText(50, 204, PanelText(art::kTextDischargeWarning, 1), 5, 14, kYellow);
            }
            break;
        case kDischarging:
            LcdDrawMask(30, 190, art::kImgCaution, kYellow, kBlack, 0);
            ToolsText(60, 195, PanelText(art::kTextDischargeLabels, 4), 2, 2, kWhite);
            progressCaption();
            progress(percent);
            break;
        default:
            // The ready view resets percentage and seconds for the next run. The seconds were
            // already drawn above, so their zero appears on the following call.
            g_panel.seriesSettings[6] = 0;
            g_panel.seriesSettings[5] = 0;
            ToolsText(60, 195, PanelText(art::kTextDischargeLabels, 5), 2, 2, kGreen);
            progressCaption();
            progress(0);
            break;
    }
}

void DrawTemperatureReading() {
    const uint16_t rc = g_panel.rangeCode;
    const uint8_t state = rc == 0 || rc == 4 ? kNoTemperature : kTemperatureShown;
    // Entering or leaving a reading clears the numbers, so neither a stale
    // temperature nor a piece of "OPEN" stays on screen.
    if (state != m.temperature) {
        m.temperature = state;
        LcdFillRect(24, 76, 456, 89, kBlack);
        LcdFillRect(113, 194, 100, 26, kBlack);
        LcdFillRect(353, 194, 100, 26, kBlack);
    }
    if (state == kNoTemperature) {
        DrawToolsNoReading(rc, kOrange);
    } else {
        const double celsius = ToolsSignedReading();
        const NumberText c = pointBlanked("%2.3f", celsius, 4, 5);
        LcdNumber60x88(104, 77, c.text, kOrange, kBlack);
        LcdDrawMask(385, 76, art::kImgDegreeLarge, kOrange, kBlack, 0);
        LcdNumber20x26(113, 194, c.text, kWhite, kBlack);
        // Fahrenheit is worked out from the full Celsius value and not from the shortened text: 25
        // gives 77. Both numbers are cut to five characters, which fits the areas cleared above.
        LcdNumber20x26(353, 194, pointBlanked("%2.3f", celsius * 1.8 + 32.0, 4, 5).text, kWhite, kBlack);
    }
    ToolsText(zh() ? 29 : 25, zh() ? 195 : 198, PanelText(art::kTextTemperatureLabels, 0), 4, 14, kWhite);
    ToolsText(zh() ? 269 : 240, zh() ? 195 : 198, PanelText(art::kTextTemperatureLabels, 1), 4, 14, kWhite);
}

}  // namespace gp::panel
