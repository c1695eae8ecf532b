/*
 * Keeps ring histories of voltage and current and plots them as moving traces with self-adjusting
 * scales, on a small plot (page 0) and a large one (page 1). TrendRefresh drives it: it handles
 * hold and scroll, then once per sample period advances the page's indices, stores the sample,
 * picks the scales and redraws. Both pages share the two rings in g_measure but have their own
 * indices, levels and scales. Old lines are mostly removed by drawing them again in black, which
 * works only with the scale they were drawn with.
 */
#include "panel/screens/trend_plot.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "panel/artwork/panel_artwork.h"
#include "panel/lcd/lcd_canvas.h"
#include "panel/lcd/lcd_image.h"
#include "panel/screens/measure_colours.h"
#include "panel/lcd/lcd_text.h"
#include "panel/lcd/lcd_trace.h"
#include "panel/screens/measure_state.h"
#include "panel/lcd/number_fonts.h"
#include "panel/runtime/panel_state.h"

namespace gp::panel {

namespace {

using namespace measure_colour;
constexpr uint16_t kBaseline = 0x7BCF;
constexpr uint16_t kVoltageTrace = kVoltage;
constexpr uint16_t kCurrentTrace = kCurrent;
constexpr uint16_t kVoltageLabel = 0x07E0;
constexpr uint16_t kCurrentLabel = 0xEF65;

// Ladder rows: `count` values from `first` in steps of `step`.
struct Run {
    uint32_t first, step, count;
};

// Flattens the runs into one table at compile time; {100, 50, 9} gives 100, 150 and so on up to
// 500. The counts must add up to N: a shortfall would leave zeros at the end, and an excess does
// not compile.
template <size_t N>
constexpr std::array<uint32_t, N> expand(std::initializer_list<Run> runs) {
    std::array<uint32_t, N> out{};
    size_t i = 0;
    for (const Run& r : runs)
        for (uint32_t k = 0; k < r.count; ++k) out[i++] = r.first + k * r.step;
    return out;
}

// Page-0 current thresholds (uA); level 56 is unbounded at 10 A full scale.
constexpr auto kSmallCurrent = expand<57>({{5, 5, 10},
                                           {100, 50, 9},
                                           {1000, 500, 9},
                                           {10000, 5000, 9},
                                           {100000, 50000, 9},
                                           {1000000, 500000, 9},
                                           {7500000, 0, 1},
                                           {10000000, 0, 1}});
// Page-1 current label steps (0.1 uA).
constexpr auto kLargeCurrent = expand<55>({{10, 10, 10},
                                           {200, 100, 9},
                                           {2000, 1000, 9},
                                           {20000, 10000, 4},
                                           {60000, 10000, 5},
                                           {200000, 100000, 9},
                                           {2000000, 1000000, 7},
                                           {9000000, 0, 1},
                                           {10000000, 0, 1}});
// Label steps in mV; the labels divide them by 1000 to show volts.
constexpr uint32_t kLargeVoltage[6] = {600, 1000, 1200, 2000, 3000, 4000};
constexpr uint64_t kNoBound = ~0ull;

void fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t colour = kBlack) { LcdFillRect(x, y, w, h, colour); }

void text(uint32_t x, uint32_t y, const char* s, uint8_t font, uint16_t fg, uint16_t bg = kBlack) {
    g_panel.asciiFont = font;
    g_panel.fgColor = fg;
    g_panel.bgColor = bg;
    LcdDrawText(x, y, s);
}

bool display3() { return g_panel.display3 == 1; }

bool anyPortActive() {
    for (int k = 0; k < 4; ++k)
        if (g_panel.portStatus[k] == 1) return true;
    return false;
}

// The page-1 port strip takes the top row of the plot.
bool largeStripShown() {
    return g_panel.flagsBit0 == 1 && (anyPortActive() || g_panel.flagsBit6 == 1 || g_panel.flagsBit7 == 1);
}

// With an active port only eight label rows are usable, so a level is left earlier: the lowest
// current level then holds values below 80 instead of 90.
uint32_t largeLabelSteps() { return g_panel.flagsBit0 == 1 && anyPortActive() ? 8 : 9; }

// Lets the same drawing code serve both pages. The references alias the page's fields in
// g_measure, so a Geometry made before a level change sees the new scale.
struct Geometry {
    int base, top;
    int dotOffset;  // dot x = j + dotOffset
    uint16_t& voltageIndex;
    uint16_t& currentIndex;
    uint16_t& scroll;
    float& voltageScale;
    float& currentScale;
};

Geometry smallGeometry() {
    return {270, 170, 39, g_measure.smallVoltageIndex, g_measure.smallCurrentIndex, g_measure.smallScroll,
            g_measure.smallVoltageScale, g_measure.smallCurrentScale};
}
Geometry largeGeometry() {
    return {250, 17, 36, g_measure.largeVoltageIndex, g_measure.largeCurrentIndex, g_measure.largeScroll,
            g_measure.largeVoltageScale, g_measure.largeCurrentScale};
}

// The y values of column j (previous and next sample) of both traces.
struct ColumnY {
    int vPrev, vNext, cPrev, cNext;
};

ColumnY columnY(const Geometry& g, uint16_t eV, uint16_t eC, uint16_t j) {
    ColumnY c{};
    if (display3()) {
        c.vPrev = TrendY(g_measure.voltageHistory[HistoryWindowSlot(eV, j - 1)], g.voltageScale, g.base, g.top);
        c.vNext = TrendY(g_measure.voltageHistory[HistoryWindowSlot(eV, j)], g.voltageScale, g.base, g.top);
    } else {
        // A hidden voltage trace gets base - 1 rather than base, so the test for row 270 in
        // drawColumns does not take it for a trace lying on the baseline.
        c.vPrev = c.vNext = g.base - 1;
    }
    c.cPrev = TrendY(g_measure.currentHistory[HistoryWindowSlot(eC, j - 1)], g.currentScale, g.base, g.top);
    c.cNext = TrendY(g_measure.currentHistory[HistoryWindowSlot(eC, j)], g.currentScale, g.base, g.top);
    return c;
}

// In the newest column yPrev is where the frame before put its dot, so the black dot removes it as
// long as the scale is unchanged. The white dot then marks the newest plotted sample.
void dots(const Geometry& g, uint16_t j, int yPrev, int yNext, bool erase) {
    const uint32_t x = static_cast<uint32_t>(j + g.dotOffset);
    LcdDrawDot(x, static_cast<uint32_t>(yPrev - 4), kBlack, kBlack);
    if (!erase) LcdDrawDot(x, static_cast<uint32_t>(yNext - 4), kWhite, kBlack);
}

void smallGrid() {
    for (int row = 170; row <= 250; row += 20)
        for (int k = 0; k <= 32; ++k) LcdHLine(43 + 12 * k, row, 6, kGrey);
}

void smallBaseline() {
    LcdHLine(43, 270, 394, kBaseline);
    LcdHLine(43, 271, 394, kBaseline);
}

void largeGrid(bool topRow) {
    for (int row = topRow ? 17 : 43; row <= 225; row += 26)
        for (int k = 0; k <= 32; ++k) LcdHLine(43 + 12 * k, row, 6, kGrey);
}

void largeBaseline() {
    LcdHLine(43, 251, 394, kBaseline);
    LcdHLine(43, 252, 394, kBaseline);
}

// Covers rows 166 to 273, so the baseline at 270 and 271 goes too and has to be painted again, by
// SmallTrendRedraw or drawColumns.
void clearSmallPlot() { fill(43, 166, 398, 108); }

// Labels of one column: `count` rows from `y0` upwards, `dy` apart.
void labelColumn(bool small, bool right, uint64_t step, uint64_t divisor, uint16_t colour) {
    const int count = small ? 6 : 10;
    for (int i = 0; i < count; ++i) {
        const NumberText t = TrendLabel(static_cast<uint64_t>(i) * step, step, divisor);
        const int len = static_cast<int>(t.length());
        if (small) {
            const int x = (right ? 468 : 39) - 6 * len;
            text(static_cast<uint32_t>(x), static_cast<uint32_t>(265 - 20 * i), t.text, 0, colour);
        } else {
            const int x = right ? 439 : 27 - 6 * len;
            LcdNumber12x14A(static_cast<uint32_t>(x), static_cast<uint32_t>(242 - 26 * i), t.text, colour, kBlack);
        }
    }
}

void smallCurrentColumn(bool right, uint16_t level) {
    const uint64_t step = SmallCurrentLevel(level).step;
    // Up to level 26 (4500 uA full scale) the labels are in mA, above it in A. The large page
    // changes unit after level 27, which is 1 mA a step.
    labelColumn(true, right, step, level <= 26 ? 1000 : 1000000, kCurrentLabel);
}

void largeCurrentColumn(bool right, uint16_t level) {
    // The step does not depend on labelSteps, which only affects the bound, so 9 serves here
    // whatever the strip does.
    const uint64_t step = LargeCurrentLevel(level, 9).step;
    labelColumn(false, right, step, level <= 27 ? 10000 : 10000000, kCurrentLabel);
}

// Shows the units that match the labels. It reads the stored current level, so that level has to
// be set before the call.
void largeCaptions() {
    g_panel.asciiFont = 6;
    if (g_measure.largeCurrentLevel > 27)
        text(439, 258, " A ", 6, kCurrentTrace);
    else
        text(445, 258, "mA", 6, kCurrentTrace);
    if (display3())
        text(12, 256, "V", 6, kVoltageTrace);
    else
        text(10, 258, g_measure.largeCurrentLevel > 27 ? " A" : "mA", 6, kCurrentTrace);
}

void holdBadge(uint32_t x, uint32_t y, bool shown) {
    LcdDrawMask(x, y, art::kImgHoldFrame, shown ? kRed : kBlack, kBlack, 0);
    if (shown) LcdDrawMask(x + 4, y + 4, art::kImgHoldPause, kWhite, kBlack, 0);
}

bool overlayActive() { return g_panel.statusFlag != 0 || g_panel.settings5 != 0; }

bool insideInset(int y0, int y1, int lo, int hi) {
    return y0 >= lo && y0 <= hi && y1 >= lo && y1 <= hi;
}

}  // namespace

// The bound is the first value that no longer fits, the step is one of five label rows, and the
// scale is the value of one pixel over 100 rows. Level 0 holds values below 5, with a step of 1
// and 0.05 a pixel. Levels past the top count as the top, which has no bound.
ScaleLevel SmallCurrentLevel(uint16_t level) {
    const uint16_t k = std::min(level, kSmallCurrentTop);
    const uint32_t t = kSmallCurrent[k];
    return {k == kSmallCurrentTop ? kNoBound : t, t / 5, static_cast<float>(t) / 100.0f};
}

ScaleLevel SmallVoltageLevel(uint16_t level) {
    const uint16_t k = std::min(level, kSmallVoltageTop);
    const uint32_t full = 10000u * (k + 1u);
    return {k == kSmallVoltageTop ? kNoBound : full, full / 5, static_cast<float>(full) / 100.0f};
}

// Here the table holds the label step itself, and one step spans 26 pixels. Fewer labelSteps
// therefore lower the bound but leave step and scale alone: level 0 is bounded at 90 with nine
// steps and at 80 with eight.
ScaleLevel LargeCurrentLevel(uint16_t level, uint32_t labelSteps) {
    const uint16_t k = std::min(level, kLargeCurrentTop);
    const uint32_t s = kLargeCurrent[k];
    return {k == kLargeCurrentTop ? kNoBound : static_cast<uint64_t>(s) * labelSteps, s, static_cast<float>(s) / 26.0f};
}

ScaleLevel LargeVoltageLevel(uint16_t level, uint32_t labelSteps) {
    const uint16_t k = std::min(level, kLargeVoltageTop);
    const uint32_t s = kLargeVoltage[k];
    return {k == kLargeVoltageTop ? kNoBound : static_cast<uint64_t>(s) * labelSteps, s, static_cast<float>(s) / 26.0f};
}

// Climbs from the present level and does not go below it unless that is past the top; a caller
// that wants the range to shrink resets the level to 0 first. A value equal to a bound does not
// fit: on the small current ladder 50 passes the level bounded at 50 and takes the one at 100.
uint16_t ChooseLevel(uint64_t value, uint16_t present, uint16_t top, ScaleLevel (*rung)(uint16_t)) {
    for (uint16_t k = present; k < top; ++k)
        if (rung(k).bound > value) return k;
    return top;
}

NumberText TrendLabel(uint64_t value, uint64_t step, uint64_t divisor) {
    const double v = static_cast<double>(value) / static_cast<double>(divisor);
    // Steps below a hundredth of the unit need three decimals. Dropping the leading zero keeps
    // such labels at four characters, so 0.001 becomes .001.
    if (step * 100 < divisor) {
        NumberText t = FormatNumber("%.3f", v);
        // The old length is exactly the remaining characters plus the terminator, so the shifted
        // string stays terminated.
        if (t.text[0] == '0' && t.text[1] == '.') std::memmove(t.text, t.text + 1, std::strlen(t.text));
        return t;
    }
    // One decimal from 10 upwards keeps the width at four characters: 8.00 is followed by 10.0.
    return FormatNumber(value < 10 * divisor ? "%.2f" : "%.1f", v);
}

int TrendY(uint32_t value, float scale, int base, int top) {
    const float q = static_cast<float>(value) / scale;
    // The negated test also sends a NaN from 0 / 0 to the top row, and it keeps the cast below
    // within range. With base 270, top 170 and scale 100, 5000 gives 220 and 10000 gives 170.
    if (!(q < static_cast<float>(base - top))) return top;
    return base - static_cast<int>(q);
}

// Both pages share these rings, but page 0 stores current in uA and page 1 in 0.1 uA, so samples
// kept across a page change would plot ten times off.
void HistoryClear() {
    g_measure.voltageHistory.fill(0);
    g_measure.currentHistory.fill(0);
}

uint16_t HistoryAdvance(uint16_t index) { return static_cast<uint16_t>((index + 1u) % kHistorySlots); }

// One scroll step goes back 50 samples. kHistorySlots is added before the subtraction so the
// unsigned sum cannot go below zero: with scroll 2, index 120 gives 20 and index 20 gives
// kHistorySlots - 80.
uint16_t HistoryWindowEnd(uint16_t index, uint16_t scroll) {
    const uint32_t back = (static_cast<uint32_t>(scroll) * 50u) % kHistorySlots;
    return static_cast<uint16_t>((index % kHistorySlots + kHistorySlots - back) % kHistorySlots);
}

// The window is the kTrendColumns slots just before e: k = 0 is the oldest and the last k is slot
// e - 1. A sample stored at e therefore enters the plot with the next advance.
uint16_t HistoryWindowSlot(uint16_t e, uint16_t k) {
    return static_cast<uint16_t>((e + kHistorySlots - kTrendColumns + k) % kHistorySlots);
}

uint32_t HistoryWindowMax(const std::array<uint32_t, kHistorySlots>& ring, uint16_t e) {
    uint32_t m = 0;
    for (uint16_t k = 0; k < kTrendColumns; ++k) m = std::max(m, ring[HistoryWindowSlot(e, k)]);
    return m;
}

void TrendSegment(int x, int y0, int y1, uint16_t colour) {
    const int top = std::min(y0, y1);
    // Both ends are included, so equal values still draw one pixel, and 200 to 190 draws 11.
    LcdVLine(static_cast<uint32_t>(x), static_cast<uint32_t>(top), static_cast<uint32_t>(std::abs(y1 - y0) + 1), colour);
}

// ---- page 0

void SmallAxisRightLabels(uint16_t level) { smallCurrentColumn(true, level); }

void SmallAxisLeftLabels(uint16_t level) {
    if (display3())
        labelColumn(true, false, SmallVoltageLevel(level).step, 1000, kVoltageLabel);
    else
        smallCurrentColumn(false, level);
}

void SmallAxisLabels(uint16_t voltageLevel, uint16_t currentLevel) {
    SmallAxisLeftLabels(display3() ? voltageLevel : currentLevel);
    SmallAxisRightLabels(currentLevel);
}

void SmallTrendRedraw(bool eraseVoltage, bool eraseCurrent) {
    const Geometry g = smallGeometry();
    smallGrid();
    smallBaseline();
    const uint16_t eV = HistoryWindowEnd(g.voltageIndex, g.scroll);
    const uint16_t eC = HistoryWindowEnd(g.currentIndex, g.scroll);
    for (uint16_t j = 1; j < kTrendColumns; ++j) {
        const ColumnY c = columnY(g, eV, eC, j);
        // This is the column that drawColumns paints as x - 1, so both put a sample pair in the
        // same place and can erase each other's lines.
        const int x = 42 + j;
        if (display3()) TrendSegment(x, c.vPrev, c.vNext, eraseVoltage ? kBlack : kVoltageTrace);
        TrendSegment(x, c.cPrev, c.cNext, eraseCurrent ? kBlack : kCurrentTrace);
    }
}

void SmallTrendReset() {
    g_measure.smallCurrentLevel = g_measure.smallVoltageLevel = 0;
    g_measure.smallCurrentScale = SmallCurrentLevel(0).scale;
    g_measure.smallVoltageScale = SmallVoltageLevel(0).scale;
    // 99 stands for nothing drawn yet: the next SmallTrendAutoRange sees a change and draws the
    // labels, which this reset leaves out.
    g_measure.drawnSmallCurrentLevel = g_measure.drawnSmallVoltageLevel = 99;
    g_measure.smallHold = g_measure.smallScroll = 0;
    g_measure.smallVoltageIndex = g_measure.smallCurrentIndex = 0;
    clearSmallPlot();
    HistoryClear();
    SmallTrendRedraw(false, false);
}

void SmallTrendAutoRange() {
    const Geometry g = smallGeometry();
    const uint16_t c = HistoryWindowEnd(g.currentIndex, g.scroll);
    const uint16_t v = HistoryWindowEnd(g.voltageIndex, g.scroll);
    uint32_t maxC, maxV;
    // From slot kTrendColumns on, the whole window is searched and the levels restart at 0, so the
    // range can shrink. Below it, also after each wrap of the ring, only the sample at the window
    // end counts and the level can only grow.
    if (c >= kTrendColumns) {
        maxC = HistoryWindowMax(g_measure.currentHistory, c);
        maxV = v >= kTrendColumns ? HistoryWindowMax(g_measure.voltageHistory, v) : g_measure.voltageHistory[v];
        g_measure.smallCurrentLevel = g_measure.smallVoltageLevel = 0;
    } else {
        maxC = g_measure.currentHistory[c];
        maxV = g_measure.voltageHistory[v];
    }
    uint16_t level = g_measure.smallCurrentLevel;
    // With microRange off, the current range does not go below level 26.
    if (g_panel.microRange == 0) level = std::max<uint16_t>(level, 26);
    level = ChooseLevel(maxC, level, kSmallCurrentTop, SmallCurrentLevel);
    g_measure.smallCurrentLevel = level;
    g_measure.smallCurrentScale = SmallCurrentLevel(level).scale;
    if (level != g_measure.drawnSmallCurrentLevel) {
        // The lines on screen have the old scale, so the area is wiped instead of erased line by
        // line. The labels lie outside that area and are drawn over separately.
        clearSmallPlot();
        g_measure.drawnSmallCurrentLevel = level;
        SmallAxisRightLabels(level);
        if (!display3()) SmallAxisLeftLabels(level);
    }
    if (!display3()) {
        g_measure.smallVoltageLevel = 0;
        g_measure.smallVoltageScale = SmallVoltageLevel(0).scale;
        return;
    }
    const uint16_t vl = ChooseLevel(maxV, g_measure.smallVoltageLevel, kSmallVoltageTop, SmallVoltageLevel);
    g_measure.smallVoltageLevel = vl;
    g_measure.smallVoltageScale = SmallVoltageLevel(vl).scale;
    if (vl != g_measure.drawnSmallVoltageLevel) {
        clearSmallPlot();
        g_measure.drawnSmallVoltageLevel = vl;
        SmallTrendRedraw(true, false);
        SmallAxisLeftLabels(vl);
    }
}

namespace {

// One sample's redraw of every column: the trace moved one column left, so
// each column is drawn in colour one to the left and erased in black where
// the previous frame had it.
void drawColumns(const Geometry& g, bool large) {
    const uint16_t eV = HistoryWindowEnd(g.voltageIndex, g.scroll);
    const uint16_t eC = HistoryWindowEnd(g.currentIndex, g.scroll);
    const bool overlay = large && overlayActive();
    // j has to rise: each column blackens x, and the next one then draws its coloured segment
    // there. In the other direction the black would wipe the new trace.
    for (uint16_t j = 1; j < kTrendColumns; ++j) {
        const int x = 43 + j;
        const ColumnY c = columnY(g, eV, eC, j);
        const bool last = j == kTrendColumns - 1;
        const bool outside = x < 50 || x > 437;
        if (display3()) {
            if (last) dots(g, j, c.vPrev, c.vNext, true);
            // While an overlay is up, columns 50 to 437 leave its area alone. Voltage is skipped
            // when either end lies in rows 15 to 213; current only when both ends lie in the same
            // band, with the lower band counting while runState is 1.
            const bool skip = overlay && !outside &&
                              (insideInset(c.vPrev, c.vPrev, 15, 213) || insideInset(c.vNext, c.vNext, 15, 213));
            if (!skip) {
                if (j > 1) TrendSegment(x - 1, c.vPrev, c.vNext, kVoltageTrace);
                TrendSegment(x, c.vPrev, c.vNext, kBlack);
            }
            if (last) dots(g, j, c.vPrev, c.vNext, false);
        }
        if (last) dots(g, j, c.cPrev, c.cNext, true);
        const bool skipCurrent = overlay && !outside &&
                                 (insideInset(c.cPrev, c.cNext, 15, 103) ||
                                  (g_panel.runState == 1 && insideInset(c.cPrev, c.cNext, 125, 213)));
        if (!skipCurrent) {
            if (j > 1) TrendSegment(x - 1, c.cPrev, c.cNext, kCurrentTrace);
            TrendSegment(x, c.cPrev, c.cNext, kBlack);
        }
        if (last) dots(g, j, c.cPrev, c.cNext, false);
        if (large) {
            LcdSetPixel(static_cast<uint32_t>(x), 251, kBaseline);
            LcdSetPixel(static_cast<uint32_t>(x), 252, kBaseline);
        } else {
            // On the small plot a zero value lies on row 270 itself, so the baseline pixel is put
            // back only where no trace touches it. The large plot's traces end at row 250, above
            // its baseline, and need no such test.
            if (c.vPrev != 270 && c.vNext != 270 && c.cPrev != 270 && c.cNext != 270)
                LcdSetPixel(static_cast<uint32_t>(x), 270, kBaseline);
            LcdSetPixel(static_cast<uint32_t>(x), 271, kBaseline);
        }
    }
}

}  // namespace

void SmallTrendDraw() {
    // Erasing in black also breaks the grid lines, so they are drawn again with each sample,
    // before the traces so that those stay on top.
    smallGrid();
    drawColumns(smallGeometry(), false);
}

// ---- page 1

void LargeAxisRightLabels(uint16_t level) { largeCurrentColumn(true, level); }

void LargeAxisLeftLabels(uint16_t level) {
    if (display3())
        labelColumn(false, false, LargeVoltageLevel(level, 9).step, 1000, kVoltageLabel);
    else
        largeCurrentColumn(false, level);
}

void LargeTrendRedraw(bool eraseVoltage, bool eraseCurrent) {
    const Geometry g = largeGeometry();
    largeGrid(true);
    largeBaseline();
    const uint16_t eV = HistoryWindowEnd(g.voltageIndex, g.scroll);
    const uint16_t eC = HistoryWindowEnd(g.currentIndex, g.scroll);
    for (uint16_t j = 1; j < kTrendColumns; ++j) {
        const int x = 43 + j;
        const ColumnY c = columnY(g, eV, eC, j);
        const bool last = j == kTrendColumns - 1;
        if (display3()) {
            if (j > 1) TrendSegment(x - 1, c.vPrev, c.vNext, eraseVoltage ? kBlack : kVoltageTrace);
            TrendSegment(x, c.vPrev, c.vNext, kBlack);
            // The last dot sits at vNext if the index has not moved since it was drawn, as on a
            // scroll change, and at vPrev after an advance, so both places are blacked out.
            if (last && eraseVoltage) {
                LcdDrawDot(static_cast<uint32_t>(j + g.dotOffset), static_cast<uint32_t>(c.vPrev - 4), kBlack, kBlack);
                LcdDrawDot(static_cast<uint32_t>(j + g.dotOffset), static_cast<uint32_t>(c.vNext - 4), kBlack, kBlack);
            }
        }
        if (j > 1) TrendSegment(x - 1, c.cPrev, c.cNext, eraseCurrent ? kBlack : kCurrentTrace);
        TrendSegment(x, c.cPrev, c.cNext, kBlack);
        if (last && eraseCurrent) {
            LcdDrawDot(static_cast<uint32_t>(j + g.dotOffset), static_cast<uint32_t>(c.cPrev - 4), kBlack, kBlack);
            LcdDrawDot(static_cast<uint32_t>(j + g.dotOffset), static_cast<uint32_t>(c.cNext - 4), kBlack, kBlack);
        }
    }
}

void LargeTrendReset() {
    g_measure.largeCurrentLevel = g_measure.largeVoltageLevel = 0;
    g_measure.largeCurrentScale = LargeCurrentLevel(0, 9).scale;
    g_measure.largeVoltageScale = LargeVoltageLevel(0, 9).scale;
    g_measure.drawnLargeCurrentLevel = g_measure.drawnLargeVoltageLevel = 99;
    g_measure.largeVoltageIndex = g_measure.largeCurrentIndex = 0;
    g_measure.largeHold = g_measure.largeScroll = 0;
    largeCaptions();
    fill(43, 14, 394, 200);
    HistoryClear();
    LargeAxisRightLabels(0);
    LargeAxisLeftLabels(0);
}

void LargeTrendAutoRange() {
    const uint32_t n = largeLabelSteps();
    const Geometry g = largeGeometry();
    const uint16_t c = HistoryWindowEnd(g.currentIndex, g.scroll);
    const uint16_t v = HistoryWindowEnd(g.voltageIndex, g.scroll);
    uint32_t maxC, maxV;
    if (c >= kTrendColumns) {
        maxC = HistoryWindowMax(g_measure.currentHistory, c);
        maxV = v >= kTrendColumns ? HistoryWindowMax(g_measure.voltageHistory, v) : g_measure.voltageHistory[v];
        // A window holding only zeros keeps the present level instead of dropping to the smallest
        // range.
        if (maxC != 0) g_measure.largeCurrentLevel = 0;
        if (maxV != 0) g_measure.largeVoltageLevel = 0;
    } else {
        maxC = g_measure.currentHistory[c];
        maxV = g_measure.voltageHistory[v];
    }
    uint16_t level = g_measure.largeCurrentLevel;
    if (g_panel.microRange == 0) level = std::max<uint16_t>(level, 27);
    // ChooseLevel takes a rung with one argument, but these bounds also depend on n, so the climb
    // is written out. With n = 9 a peak of 90 leaves level 0, bounded at 90, for level 1.
    uint16_t chosen = level;
    while (chosen < kLargeCurrentTop && LargeCurrentLevel(chosen, n).bound <= maxC) ++chosen;
    g_measure.largeCurrentLevel = chosen;
    largeCaptions();
    if (chosen != g_measure.drawnLargeCurrentLevel) {
        g_measure.drawnLargeCurrentLevel = chosen;
        LargeTrendRedraw(false, true);
        LargeAxisRightLabels(chosen);
        if (!display3()) LargeAxisLeftLabels(chosen);
    }
    // The scale changes only after LargeTrendRedraw has run: its black lines must use the old
    // scale to hit the pixels of the old trace. The voltage scale below follows the same order.
    g_measure.largeCurrentScale = LargeCurrentLevel(chosen, n).scale;
    if (!display3()) {
        g_measure.largeVoltageLevel = 0;
        g_measure.largeVoltageScale = LargeVoltageLevel(0, n).scale;
        return;
    }
    uint16_t vl = g_measure.largeVoltageLevel;
    while (vl < kLargeVoltageTop && LargeVoltageLevel(vl, n).bound <= maxV) ++vl;
    g_measure.largeVoltageLevel = vl;
    if (vl != g_measure.drawnLargeVoltageLevel) {
        g_measure.drawnLargeVoltageLevel = vl;
        LargeTrendRedraw(true, false);
        LargeAxisLeftLabels(vl);
    }
    g_measure.largeVoltageScale = LargeVoltageLevel(vl, n).scale;
}

void LargeTrendDraw() {
    // With an overlay up, grid and full baseline are left out so they do not run through it;
    // drawColumns still restores the baseline pixels.
    if (!overlayActive()) {
        largeGrid(!largeStripShown());
        largeBaseline();
    }
    drawColumns(largeGeometry(), true);
}

// ---- hold, scroll and sampling

void TrendHoldChanged(uint8_t page, uint16_t hold) {
    const bool small = page == 0;
    uint16_t& holdField = small ? g_measure.smallHold : g_measure.largeHold;
    uint16_t& scroll = small ? g_measure.smallScroll : g_measure.largeScroll;
    const uint32_t bx = small ? 50 : 408, by = small ? 150 : 229;
    // The large page's badge lies inside this area, so the clear has to come before the badge.
    auto clearPlot = [small] { small ? clearSmallPlot() : fill(43, 14, 394, 260); };
    if (hold != 0) {
        holdField = 1;
        clearPlot();
        holdBadge(bx, by, true);
        small ? SmallTrendRedraw(false, false) : LargeTrendRedraw(false, false);
        scroll = 0;
    } else {
        holdField = 0;
        scroll = 0;
        clearPlot();
        holdBadge(bx, by, false);
        // Release starts an empty trace: the samples are dropped, while the indices stay where
        // they are.
        HistoryClear();
    }
    (small ? g_measure.largeHold : g_measure.smallHold) = 0;
}

// Returns true only when a sample was stored and drawn. Hold and scroll changes are handled on
// each call, between samples too, and do not count.
bool TrendRefresh(uint8_t page) {
    const bool small = page == 0;
    const uint16_t hold = g_panel.pairA[small ? 0 : 1];
    const uint16_t scrollIn = g_panel.pairB[small ? 0 : 1];
    uint16_t& holdField = small ? g_measure.smallHold : g_measure.largeHold;
    uint16_t& scroll = small ? g_measure.smallScroll : g_measure.largeScroll;
    // The stored flag is 0 or 1, so the request is expected to be one of these; another value
    // would differ again on the next call.
    if (hold != holdField) TrendHoldChanged(page, hold);
    if (holdField == 1 && scrollIn != scroll) {
        // The trace is erased at the old scroll position before the new one is stored, since the
        // window is worked out from that field.
        small ? SmallTrendRedraw(true, true) : LargeTrendRedraw(true, true);
        scroll = scrollIn;
        small ? SmallTrendRedraw(false, false) : LargeTrendRedraw(false, false);
    }
    const uint32_t period = small ? g_panel.settings1 : g_panel.settings2;
    if (g_panel.msAccumulator < period) return false;
    // Reset before the hold test, so periods run out unused on a held page and release does not
    // bring an overdue sample. Time beyond the period is dropped.
    g_panel.msAccumulator = 0;
    if (holdField == 1) return false;
    uint16_t& vi = small ? g_measure.smallVoltageIndex : g_measure.largeVoltageIndex;
    uint16_t& ci = small ? g_measure.smallCurrentIndex : g_measure.largeCurrentIndex;
    // Both indices advance even when voltage is hidden, which keeps the two traces aligned in
    // time.
    vi = HistoryAdvance(vi);
    ci = HistoryAdvance(ci);
    if (display3()) g_measure.voltageHistory[vi] = g_panel.busMilliVolts;
    const uint32_t current = g_panel.busCurrent;
    // The reading is in 0.1 uA, the unit of the large ladder, while the small one counts uA: 12345
    // is stored as 1234 on page 0.
    g_measure.currentHistory[ci] = small ? current / 10 : current;
    if (small) {
        // The range comes before the drawing because it sets the scale and clears or erases what
        // no longer fits.
        SmallTrendAutoRange();
        SmallTrendDraw();
    } else {
        LargeTrendAutoRange();
        LargeTrendDraw();
    }
    return true;
}

}  // namespace gp::panel
