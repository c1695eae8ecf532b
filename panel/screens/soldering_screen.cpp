/*
 * Draws one of two soldering views from the shared g_panel state and keeps it current in a polling
 * loop. Entry first clamps the stored settings, then the whole view is painted, and
 * RefreshSoldering repaints single fields when a value changes or a tick flag is set. In the curve
 * view, power and temperature samples go into two rings, and the chart moves by redrawing each
 * column from them. The chart code erases by drawing old segments in white, so ring position and
 * scroll must change in step with the drawing.
 */
#include "panel/screens/soldering_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "panel/artwork/panel_artwork.h"
#include "panel/artwork/panel_texts.h"
#include "panel/runtime/key_queue.h"
#include "panel/lcd/lcd_canvas.h"
#include "panel/lcd/lcd_image.h"
#include "panel/lcd/lcd_text.h"
#include "panel/lcd/lcd_trace.h"
#include "panel/lcd/number_fonts.h"
#include "panel/runtime/panel_state.h"
#include "panel/runtime/screen_runtime.h"

namespace gp::panel {
namespace {

constexpr uint16_t kBlack = 0x0000;
constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kOrange = 0xFB20;
constexpr uint16_t kButtonGrey = 0xC618;
constexpr uint16_t kBarGrey = 0xDEDB;
constexpr uint16_t kGridGrey = 0xCE59;
constexpr uint16_t kSetRed = 0xE800;
constexpr uint16_t kPausedRed = 0xF800;
constexpr uint16_t kLineGrey = 0x94B2;
constexpr uint16_t kTempBlue = 0x313F;

// The chart: area (36, 79, 407 x 228); traces between rows 83 (full scale)
// and 303 (zero), one column per sample at x = 37..441.
constexpr uint32_t kChartX = 36, kChartY = 79, kChartW = 407, kChartH = 228;
// The 220 rows between these match the scales: 100 / 0.454 and 500 / 2.272 both truncate to 220,
// which puts full scale on row 83.
constexpr int kTraceTop = 83, kTraceBase = 303;
constexpr uint32_t kColumns = 406;
constexpr uint32_t kDotX = 435;
constexpr uint16_t kSlots = PanelState::kSolderHistorySlots;


void textStyle(uint8_t asciiFont, uint8_t gbkSize, uint16_t fg, uint16_t bg) {
    g_panel.asciiFont = asciiFont;
    g_panel.gbkFontSize = gbkSize;
    g_panel.fgColor = fg;
    g_panel.bgColor = bg;
}

template <class... Args>
std::string format(const char* fmt, Args... args) {
    // A longer result is cut to 47 characters.
    char buf[48];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// Any nonzero view is drawn as the curve page, but samples are taken only when solderView is
// exactly 1.
bool curveView() { return g_panel.solderView != 0; }
bool ironConnected() { return g_panel.solderByte16 == 1; }
bool fahrenheitShown() { return g_panel.fahrenheit != 0; }

// The heater power as the bars show it: 0 without an iron or when the
// station is not working (written back to the panel copy), at most 100 %.
uint32_t shownPower() {
    // Because the zero is stored, later direct readers of solderByte14, such as takeSample, see it
    // too until a new value is written.
    if (!ironConnected() || g_panel.solderByte15 != 0) g_panel.solderByte14 = 0;
    return std::min<uint32_t>(g_panel.solderByte14, 100);
}

// The status line: working, sleeping, shut down, pulled out or no tool;
// -1 for another state of a connected iron.
int statusIndex() {
    // The result indexes the status texts: a connected iron gives its state 0..2, a missing one 3
    // or 4 depending on solderByte17.
    if (!ironConnected()) return g_panel.solderByte17 != 0 ? 3 : 4;
    const uint8_t state = g_panel.solderByte15;
    return state <= 2 ? state : -1;
}

// The handle name, "" for an unknown code, "----" without an iron.
const char* handleText() {
    if (!ironConnected()) return "----";
    switch (g_panel.solderState) {
    case 0: return "D245";
    case 1: return "D210";
    case 2: return "D115";
    default: return "";
    }
}

// ---- station view

// A temperature in degrees C in the large font, laid out by its digits.
void drawLargeCelsius(uint32_t value, uint16_t colour) {
    // Fewer digits start further right to keep the number centred: 250 at x 142, 85 at 172 and 5
    // at 202. The strips at the sides are whitened first, or parts of a previous wider number
    // would remain.
    if (value >= 100) {
        LcdNumber60x88(142, 98, format("%3dC ", value).c_str(), colour, kWhite);
    } else if (value >= 10) {
        LcdFillRect(142, 98, 30, 88, kWhite);
        LcdFillRect(324, 98, 30, 88, kWhite);
        LcdNumber60x88(172, 98, format("%2dC ", value).c_str(), colour, kWhite);
    } else {
        LcdFillRect(142, 98, 60, 88, kWhite);
        LcdFillRect(294, 98, 60, 88, kWhite);
        LcdNumber60x88(202, 98, format("%dC ", value).c_str(), colour, kWhite);
    }
}

void drawLargeNumber() {
    // A nonzero count means the set point was just changed; it replaces the measured temperature
    // until RefreshSoldering counts it down to 0.
    if (g_panel.solderShowSet != 0) {
        drawLargeCelsius(g_panel.solderSetPoint, kSetRed);
        return;
    }
    const uint32_t t = g_panel.solderValue5;
    // After shutdown the reading is shown only while the iron is still hot: 70 is drawn, 69 gives
    // dashes.
    const bool shutDownCool = g_panel.solderByte15 == 2 && t < 70;
    if (!ironConnected() || t > 500 || shutDownCool) {
        if (fahrenheitShown())
            LcdNumber60x88(112, 98, "----F ", kBlack, kWhite);
        else
            LcdNumber60x88(142, 98, "---C ", kBlack, kWhite);
        return;
    }
    if (!fahrenheitShown()) {
        drawLargeCelsius(t, kBlack);
        return;
    }
    // t >= 0, so F >= 32: three or two digits before the point.
    const double f = t * 1.8 + 32;
    // Whole degrees C cannot land on a value that rounds up to 100.0: 37 gives 98.6 and 38 gives
    // 100.4, so the digit count always fits the chosen branch.
    if (f >= 100) {
        LcdNumber60x88(112, 98, format("%.1fF", f).c_str(), kBlack, kWhite);
    } else {
        LcdFillRect(112, 98, 30, 88, kWhite);
        LcdFillRect(294, 98, 30, 88, kWhite);
        LcdNumber60x88(142, 98, format("%.1fF", f).c_str(), kBlack, kWhite);
    }
}

// A power bar `height` rows tall at (x, y): grey above, coloured below,
// `colourOf(i)` for the i-th coloured row (from the coloured part's top
// for the curve view, from the bar's top for the station view).
template <class ColourOf>
void drawPowerBar(uint32_t x, uint32_t y, uint32_t w, uint32_t height, uint32_t coloured, ColourOf colourOf) {
    // Unsigned, so `coloured` must not exceed `height`. Both callers keep to this because
    // shownPower stops at 100: 100 * 2.2 gives 220 and 100 * 0.45 gives 45.
    const uint32_t grey = height - coloured;
    LcdFillRect(x, y, w, grey, kBarGrey);
    // The callback gets the grey height as well as the row, so it can count from either the bar's
    // top or the coloured part's top.
    for (uint32_t i = 0; i < coloured; ++i) LcdHLine(x, y + grey + i, w, colourOf(grey, i));
}

// "%.2d%% " at `x` below 100 % (after clearing `clearW` columns left of it),
// or at `x - clearW` at 100 %.
void drawPowerPercent(uint32_t x, uint32_t y, uint32_t clearW, uint32_t p) {
    // Two digits at least: 5 gives "05% ". The third digit of "100% " needs room, so that text
    // starts `clearW` columns further left, and shorter texts must wipe those columns.
    const std::string text = format("%.2d%% ", p);
    if (p < 100) {
        LcdFillRect(x - clearW, y, clearW, 16, kWhite);
        LcdStripText12(x, y, text.c_str(), kBlack, kWhite);
    } else {
        LcdStripText12(x - clearW, y, text.c_str(), kBlack, kWhite);
    }
}

void drawStationPowerBar() {
    const uint32_t p = shownPower();
    // 50 % colours 110 of the 220 rows. The green part of the RGB565 colour depends on the row
    // within the whole bar, from 63 (yellow) at row 0 to 8 (nearly red) at row 219, so low power
    // shows only the red end.
    drawPowerBar(18, 56, 25, 220, static_cast<uint32_t>(p * 2.2), [](uint32_t grey, uint32_t i) {
        return static_cast<uint32_t>(0xF800 | ((254 - (grey + i)) >> 2) << 5);
    });
    drawPowerPercent(18, 285, 8, p);
}

void drawWatts() {
    textStyle(5, 0, kWhite, kBlack);
    // Spaces overwrite the old figure when the iron is gone.
    if (!ironConnected()) {
        LcdDrawText(5, 7, "     ");
        return;
    }
    const uint32_t p = shownPower();
    uint32_t watts;
    // Each known handle has its own full power, and the integer division truncates: 50 % of 65 W
    // shows as 32.
    switch (g_panel.solderState) {
    case 0: watts = p * 130 / 100; break;
    case 1: watts = p * 65 / 100; break;
    case 2: watts = p * 45 / 100; break;
    default: LcdDrawText(5, 7, ""); return;
    }
    LcdDrawText(5, 7, format("%3dW ", watts).c_str());
}

void drawStationBackground() {
    // These two fills cover the whole 480 x 320 canvas, so the background must be drawn before the
    // other station parts.
    LcdFillRect(0, 0, 480, 38, kBlack);
    LcdFillRect(0, 38, 480, 282, kWhite);
    LcdFillRect(174, 51, 117, 29, kOrange);
    LcdDrawImage(443, 42, art::kImgColourStrip);
    LcdDrawMask(207, 5, art::kImgBrandLogo, kWhite, kBlack, 0);
}

void drawPresetButtons() {
    for (uint32_t i = 0; i < 3; ++i) {
        const bool selected = g_panel.solderByte22 == i;
        const uint16_t colour = selected ? kOrange : kButtonGrey;
        const uint32_t x = 100 + 100 * i, y = 252;
        LcdFillRect(x, y, 60, 32, colour);
        // The corner mask is the top-left corner; the others are its turns.
        LcdDrawMask(x, y, art::kImgCornerFilled, colour, kWhite, 0);
        // The offsets 52 and 24 place an 8 x 8 corner flush with the right and bottom edges of the
        // 60 x 32 button.
        LcdDrawMask(x + 52, y, art::kImgCornerFilled, colour, kWhite, 2);
        LcdDrawMask(x, y + 24, art::kImgCornerFilled, colour, kWhite, 1);
        LcdDrawMask(x + 52, y + 24, art::kImgCornerFilled, colour, kWhite, 3);
        LcdStripText12(112 + 100 * i, 260, SolderTempText(g_panel.solderWords23[i], "%3d").c_str(),
                       selected ? kWhite : kBlack, colour);
    }
}

void drawStatusBox() {
    const int k = statusIndex();
    // An unknown state leaves the previous status text standing.
    if (k < 0) return;
    textStyle(4, 14, kWhite, kOrange);
    if (g_panel.chinese())
        LcdDrawText(200, 53, PanelText(art::kTextSolderStatus, k));
    else
        LcdDrawText(k == 0 ? 190 : 185, 55, PanelText(art::kTextSolderStatus, k));
    if (k == 1 || k == 2) {
        // No close-time countdown while sleeping or shut down.
        textStyle(4, 14, kWhite, kWhite);
        LcdDrawText(300, 55, "   ");
    }
}

// ---- curve view

void drawCurveTemperature() {
    // A value above 500 counts as no valid reading, as in the station view and in takeSample.
    const uint32_t t = g_panel.solderValue5;
    if (!ironConnected() || t > 500) {
        LcdNumber36x54B(21, 9, "---", kBlack, kWhite);
    } else if (t >= 100) {
        LcdNumber36x54B(21, 9, format("%3d", t).c_str(), kBlack, kWhite);
    } else if (t >= 10) {
        // Three 36-column digits fill x 21..128. Two digits are centred at 39..110, so the 18
        // columns on each side are wiped; a single digit brings its own spaces and needs no wipe.
        LcdFillRect(21, 9, 18, 54, kWhite);
        LcdFillRect(111, 9, 18, 54, kWhite);
        LcdNumber36x54B(39, 9, format("%2d", t).c_str(), kBlack, kWhite);
    } else {
        LcdNumber36x54B(21, 9, format(" %d ", t).c_str(), kBlack, kWhite);
    }
}

void drawCurvePowerBar() {
    const uint32_t p = shownPower();
    // Here 50 % gives 22 rows, the half row being cut. The colour counts from the top of the
    // coloured part, so that top row has the same yellowish shade at any power; green falls from
    // 57 to 2 over a full bar and the subtraction stays positive.
    drawPowerBar(164, 5, 37, 45, static_cast<uint32_t>(p * 0.45), [](uint32_t, uint32_t i) {
        return static_cast<uint32_t>(0xF800 | ((230 - 5 * i) >> 2) << 5);
    });
    drawPowerPercent(165, 54, 5, p);
}

void drawCurveSetPoint() {
    LcdNumber16x21A(221, 43, format("%3d", g_panel.solderSetPoint.load()).c_str(), kSetRed, kWhite);
    LcdDrawMask(270, 43, art::kImgDegreeMark, kSetRed, kWhite, 0);
}

void drawCurveCaptions() {
    textStyle(4, 14, kBlack, kWhite);
    LcdDrawText(231, 10, PanelText(art::kTextSolderCurveCaptions, 0));
    LcdDrawText(319, 10, PanelText(art::kTextSolderCurveCaptions, 1));
    LcdDrawText(404, 10, PanelText(art::kTextSolderCurveCaptions, 2));
    const int k = statusIndex();
    if (k < 0) return;
    // Changes only the text colour; font and background carry over from the captions.
    g_panel.fgColor = kSetRed;
    LcdDrawText(309, 43, PanelText(art::kTextSolderStatus, k));
}

void drawChartLine() {
    const bool zh = g_panel.chinese();
    textStyle(1, 0, g_panel.chartPaused != 0 ? kPausedRed : kLineGrey, kWhite);
    LcdDrawText(zh ? 130 : 100, 304, PanelText(art::kTextSolderChart, g_panel.chartPaused != 0 ? 1 : 0));
    g_panel.fgColor = kLineGrey;
    LcdDrawText(244, 304, PanelText(art::kTextSolderChart, 2));
    LcdDrawText(zh ? 277 : 283, 304, format(":%3d", g_panel.settings2.load()).c_str());
    // A scroll beyond the ring's length still shows at most 100 %.
    const uint32_t percent = std::min<uint32_t>(g_panel.chartScroll * 100u / 51, 100);
    // The integer division truncates: a scroll of 10 shows 19 %, and 51 is the first to show 100
    // %.
    LcdDrawText(200, 304, format("%3d%%", percent).c_str());
}

// ---- chart

uint16_t slotBack(uint32_t pos, uint32_t back) { return static_cast<uint16_t>((pos + kSlots - back % kSlots) % kSlots); }

int traceY(int32_t sample, float scale) {
    // Rows grow downwards, so the value is subtracted from the base: 50 % is 110 pixels and lands
    // on row 193, as does 250 degrees. The clamp keeps out-of-range samples inside the chart.
    const int y = kTraceBase - static_cast<int>(static_cast<float>(sample) / scale);
    return std::clamp(y, kTraceTop, kTraceBase);
}

// The rows of one trace's shown samples: rows[k] for column k = 0..406
// (column 0 is the sample before the first shown one).
struct TraceRows {
    int rows[kColumns + 1];
};

TraceRows shownRows(const std::array<int32_t, kSlots>& ring, uint16_t pos, float scale) {
    TraceRows t;
    // Each scroll step moves the window 50 slots back, wrapping round the ring. With pos 1000,
    // columns 0..406 read slots 592..998; with a scroll of 1 they read 542..948.
    const uint16_t first = slotBack(pos, kColumns + 1 + 50u * g_panel.chartScroll);
    for (uint32_t k = 0; k <= kColumns; ++k)
        t.rows[k] = traceY(ring[(first + kSlots - 1 + k) % kSlots], scale);
    return t;
}

TraceRows powerRows() { return shownRows(g_panel.powerHistory, g_panel.powerHistoryPos, kPowerScale); }
TraceRows tempRows() { return shownRows(g_panel.tempHistory, g_panel.tempHistoryPos, kTempScale); }

// One vertical stroke in column x joins two neighbouring samples, so a jump between them leaves no
// gap in the trace.
void segment(uint32_t x, int a, int b, uint32_t colour) { LcdDrawLine(x, a, x, b, colour); }

// The grid's pixels in column x (37..442): the dashed rows and, on the
// dashed columns, the column's dashes.
void gridColumn(uint32_t x) {
    // Three pixels on, three off, on rows 83, 127, 171, 215 and 259. The base row is not included;
    // DrawSolderChart draws that one solid.
    if ((x - kChartX) % 6 < 3)
        for (uint32_t l = 0; l < 5; ++l) LcdSetPixel(x, kTraceTop + 44 * l, kGridGrey);
    // The dashed columns are x 94, 152, 210 and so on to 442, with dashes of three rows every six.
    if (x >= 94 && (x - 94) % 58 == 0)
        for (uint32_t j = 0; j < 220; j += 6) LcdVLine(x, kTraceTop + j, 3, kGridGrey);
}

void drawGrid() {
    LcdVLine(kChartX, kTraceTop, 220, kGridGrey);
    for (uint32_t x = kChartX + 1; x <= kChartX + kColumns; ++x) gridColumn(x);
}

void zeroHistories() {
    g_panel.powerHistory.fill(0);
    g_panel.tempHistory.fill(0);
}

void takeSample() {
    // The positions advance before the writes, so each always names the slot filled last;
    // DrawSolderChart relies on exactly one step per call.
    g_panel.powerHistoryPos = static_cast<uint16_t>((g_panel.powerHistoryPos + 1) % kSlots);
    g_panel.tempHistoryPos = static_cast<uint16_t>((g_panel.tempHistoryPos + 1) % kSlots);
    const uint32_t t = g_panel.solderValue5;
    // Without a valid reading both traces get a 0, so they drop to the base line together and keep
    // the same time axis.
    const bool valid = ironConnected() && t <= 500;
    g_panel.powerHistory[g_panel.powerHistoryPos] = valid ? std::min<uint32_t>(g_panel.solderByte14, 100) : 0;
    g_panel.tempHistory[g_panel.tempHistoryPos] = valid ? static_cast<int32_t>(t) : 0;
    DrawSolderChart();
}

void drawPauseMark() {
    // The disc goes first, since the white bars are drawn on top of it.
    LcdDrawMask(408, 279, art::kImgPauseMark, kSetRed, kWhite, 0);
    LcdDrawMask(412, 283, art::kImgPauseBars, kWhite, kSetRed, 0);
}

void drawAxis(const char* const labels[6], uint32_t rightX, uint16_t colour) {
    for (uint32_t k = 0; k < 6; ++k) {
        const uint32_t len = static_cast<uint32_t>(std::strlen(labels[k]));
        // Half of a 12-column digit per character centres the label on rightX: "100" at 18 starts
        // at x 0 and ends just before the chart. Rows step by 44 like the grid, and 296 lies half
        // a digit height above base row 303.
        LcdNumber12x14B(rightX - 6 * len, 296 - 44 * k, labels[k], colour, kWhite);
    }
}

void drawStationScreen() {
    // The background wipes everything, so it has to come first.
    DrawSolderStation(0);
    DrawSolderStation(1);
    DrawSolderStation(4);
    DrawSolderValue(0);
    DrawSolderValue(1);
    DrawSolderValue(4);
    DrawSolderValue(3);
}

void drawCurveScreen() {
    LcdFillRect(0, 0, 480, 320, kWhite);
    for (int field : {5, 6, 7, 8, 9}) DrawSolderValue(field);
    // Switching to this view clears the sample rings, so the chart starts empty. The reset also
    // wipes down to row 306, which is why the bottom line at row 304 is drawn after it.
    ResetSolderChart();
    DrawSolderValue(10);
}

}  // namespace

std::string SolderTempText(uint32_t celsius, const char* celsiusFormat) {
    // For example 300 becomes "572.0"; the Celsius format is then ignored.
    if (g_panel.fahrenheit != 0) return format("%3.1f", celsius * 1.8 + 32);
    return format(celsiusFormat, celsius);
}

void EnterSoldering() {
    if (g_panel.solderSound > 1) g_panel.solderSound = 1;
    // The old setting must be saved before the next line replaces it.
    g_panel.savedSoundOn = g_panel.soundOn;
    g_panel.soundOn = g_panel.solderSound.load();

    if (g_panel.solderByte22 > 2) g_panel.solderByte22 = 0;
    constexpr uint32_t kPresetDefaults[3] = {260, 300, 350};
    for (size_t i = 0; i < 3; ++i) {
        const uint32_t v = g_panel.solderWords23[i];
        // The two ends are treated differently: 500 is cut to 450, while a value below 50 counts
        // as unset and takes its default, so 20 in the first preset becomes 260.
        if (v > 450) g_panel.solderWords23[i] = 450;
        else if (v < 50) g_panel.solderWords23[i] = kPresetDefaults[i];
    }

    if (g_panel.fahrenheit > 1) g_panel.fahrenheit = 0;
    if (g_panel.tempCalibration > 178) g_panel.tempCalibration = 128;
    // Same rule as for the presets: too high is cut to the limit, too low falls back to 260.
    if (g_panel.solderSetPoint > 450) g_panel.solderSetPoint = 450;
    else if (g_panel.solderSetPoint < 50) g_panel.solderSetPoint = 260;
}

void DrawSolderingScreen() {
    if (curveView())
        drawCurveScreen();
    else
        drawStationScreen();
}

void DrawSolderStation(int part) {
    switch (part) {
    case 0: drawStationBackground(); break;
    case 1: drawPresetButtons(); break;
    case 4: drawStatusBox(); break;
    default: break;
    }
}

void DrawSolderValue(int field) {
    switch (field) {
    case 0: drawLargeNumber(); break;
    case 1: drawStationPowerBar(); break;
    case 3: drawWatts(); break;
    case 4: LcdNumber16x21A(405, 10, handleText(), kWhite, kBlack); break;
    case 5: drawCurveTemperature(); break;
    case 6: drawCurvePowerBar(); break;
    case 7: drawCurveSetPoint(); break;
    case 8: drawCurveCaptions(); break;
    case 9: LcdNumber16x21A(400, 43, handleText(), kSetRed, kWhite); break;
    case 10: drawChartLine(); break;
    default: break;
    }
}

void DrawTempAxis() {
    static const char* const kLabels[6] = {" 0 ", "100", "200", "300", "400", "500"};
    drawAxis(kLabels, 461, kTempBlue);
}

void DrawPowerAxis() {
    static const char* const kLabels[6] = {"0%", "20", "40", "60", "80", "100"};
    drawAxis(kLabels, 18, kSetRed);
    // The digit font has no '%': the unit comes from the glyph strip, right
    // after the "0".
    LcdStripText12(17, 294, "%", kSetRed, kWhite);
}

void ResetSolderChart() {
    g_panel.powerHistoryPos = 0;
    g_panel.tempHistoryPos = 0;
    g_panel.chartPaused = 0;
    g_panel.chartScroll = 0;
    // The wipe must precede the grid, which lies inside this area; the axis labels stand outside
    // it.
    LcdFillRect(kChartX, kChartY, kChartW, kChartH, kWhite);
    zeroHistories();
    DrawTempAxis();
    DrawPowerAxis();
    drawGrid();
}

void DrawSolderChart() {
    // Must be called once after each single advance of both rings with the scroll unchanged,
    // because the old segments are not stored but worked out from the shifted samples.
    const TraceRows p = powerRows(), t = tempRows();
    // The dots of the previous pass stood where column 405 is now.
    LcdDrawDot(kDotX, p.rows[kColumns - 1] - 4, kWhite, kWhite);
    LcdDrawDot(kDotX, t.rows[kColumns - 1] - 4, kWhite, kWhite);
    LcdVLine(kChartX, kTraceTop, 220, kGridGrey);
    // Column x held the previous pass's segment of the sample that is now
    // one column to the left: erase it there, repaint the grid and the base
    // line under it, then draw the new segment.
    for (uint32_t k = 1; k <= kColumns; ++k) {
        const uint32_t x = kChartX + k;
        if (k >= 2) {
            // Column x - 1 was erased and its grid restored in the previous turn of the loop, so
            // the trace now lies over the grid. Drawing it any earlier would let the erase remove
            // it.
            segment(x - 1, p.rows[k - 1], p.rows[k], kSetRed);
            segment(x - 1, t.rows[k - 1], t.rows[k], kTempBlue);
        }
        // On the previous pass this column joined the two samples now at k - 1 and k, so the same
        // rows in white remove exactly that stroke.
        segment(x, p.rows[k - 1], p.rows[k], kWhite);
        segment(x, t.rows[k - 1], t.rows[k], kWhite);
        gridColumn(x);
        LcdSetPixel(x, kTraceBase, kGridGrey);
        LcdSetPixel(x, kTraceBase + 1, kGridGrey);
    }
    // The dots come last so that the traces do not cross them.
    LcdDrawDot(kDotX, p.rows[kColumns] - 4, kBlack, kWhite);
    LcdDrawDot(kDotX, t.rows[kColumns] - 4, kBlack, kWhite);
}

void RedrawSolderTraces(bool erase) {
    const TraceRows p = powerRows(), t = tempRows();
    // Starts at 2 to cover the same columns, 37..441, as DrawSolderChart. An erase works only
    // while positions and scroll are still those the traces were drawn with.
    for (uint32_t k = 2; k <= kColumns; ++k) {
        segment(kChartX + k - 1, p.rows[k - 1], p.rows[k], erase ? kWhite : kSetRed);
        segment(kChartX + k - 1, t.rows[k - 1], t.rows[k], erase ? kWhite : kTempBlue);
    }
}

void OnChartPauseChanged() {
    LcdFillRect(kChartX, kChartY, kChartW, kChartH, kWhite);
    // A new pause therefore starts at the latest samples, and the running chart draws without an
    // offset.
    g_panel.chartScroll = 0;
    if (g_panel.chartPaused != 0) {
        RedrawSolderTraces(false);
        drawPauseMark();
    } else {
        g_panel.powerHistoryPos = 0;
        // Resuming starts from flat traces at zero; the grid wiped above comes back column by
        // column with the next DrawSolderChart.
        zeroHistories();
    }
}

void RefreshSoldering() {
    // The view switch is handled first, so the field updates below go to the page that is now on
    // the canvas.
    if (g_panel.solderByte19 != static_cast<uint16_t>(g_panel.solderView)) {
        g_panel.solderView = static_cast<int16_t>(g_panel.solderByte19.load());
        DrawSolderingScreen();
    }
    const bool curve = curveView();
    const bool sampling = g_panel.solderView == 1;
    // In the curve view the change is not noted, so it is still found, and shown, when the station
    // view returns.
    if (!curve && g_panel.solderByte22.load() != g_panel.solderLastPreset.load()) {
        g_panel.solderLastPreset = g_panel.solderByte22.load();
        DrawSolderStation(1);
        g_panel.solderShowSet = 1;
        DrawSolderValue(0);
    }
    if (g_panel.solderSetPoint.load() != g_panel.solderLastSetPoint.load()) {
        g_panel.solderLastSetPoint = g_panel.solderSetPoint.load();
        // If the preset changed in the same pass, this 2 replaces its 1, so the set point stays up
        // for one more tickFlag20.
        g_panel.solderShowSet = 2;
        DrawSolderValue(curve ? 7 : 0);
    }
    if (curve) {
        const uint8_t paused = g_panel.pairA[3];
        if (paused != g_panel.chartPaused) {
            g_panel.chartPaused = paused;
            OnChartPauseChanged();
        }
        const uint8_t scroll = g_panel.pairB[3];
        if (g_panel.chartPaused != 0 && scroll != g_panel.chartScroll) {
            // Erases with the old scroll value; storing the new one first would whiten the wrong
            // strokes and leave the old traces behind.
            RedrawSolderTraces(true);
            g_panel.chartScroll = scroll;
            RedrawSolderTraces(false);
        }
        if (sampling && g_panel.msAccumulator.load() >= g_panel.solderByte29.load()) {
            // Restarts from zero, dropping any excess: with an interval of 200, a count of 203
            // does not shorten the next one. This also happens while paused, so samples do not
            // pile up.
            g_panel.msAccumulator = 0;
            if (g_panel.chartPaused == 0) takeSample();
        }
    }
    g_panel.tickFlag1 = 0;
    // The power bar is refreshed more often than the other fields, which wait for tickFlag100.
    if (g_panel.tickFlag10 != 0) {
        g_panel.tickFlag10 = 0;
        if (!curve) DrawSolderValue(1);
        else if (sampling) DrawSolderValue(6);
    }
    g_panel.secondFlag = 0;
    if (g_panel.tickFlag20 != 0) {
        g_panel.tickFlag20 = 0;
        if (g_panel.solderShowSet > 0) {
            // From 2, the first flag leaves 1 and the second 0, so a new set point stays for
            // between one and two flag periods.
            g_panel.solderShowSet = static_cast<int16_t>(g_panel.solderShowSet - 1);
            // Back to the iron's temperature as soon as the count ends.
            if (g_panel.solderShowSet == 0 && !curve) DrawSolderValue(0);
        }
    }
    if (g_panel.tickFlag100 != 0) {
        g_panel.tickFlag100 = 0;
        if (curve) {
            for (int field : {5, 7, 8, 9, 10}) DrawSolderValue(field);
        } else {
            DrawSolderStation(4);
            for (int field : {0, 4, 3}) DrawSolderValue(field);
        }
    }
}

int SolderingScreen() {
    // The clamps come before drawing, so the first picture already shows the corrected presets and
    // set point.
    EnterSoldering();
    DrawSolderingScreen();
    while (g_panel.running.load()) {
        PanelSleep(2);
        RefreshSoldering();
        // A change to the system settings keeps the station on the panel.
        if (KeyQueuePop() == ScreenChangedKey && g_panel.screenIndex != 9) return g_panel.screenIndex;
        BlitCanvas();
        if (g_panel.loopEnable == 0) return 0;
    }
    return 0;
}

}  // namespace gp::panel
