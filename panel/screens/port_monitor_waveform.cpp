/*
 * Plots the selected port's voltage and current as two traces that move one column left with each
 * sample, with axis labels at the sides and readouts beneath. WaveformRefresh drives it: it
 * follows the hold and scroll values, then, once the tick accumulator reaches settings4, stores a
 * sample of each in the history rings, lets WaveformAutoRange pick the scales and calls
 * WaveformPlot. Indices, scales and scroll live in g_portMonitor, the samples in g_measure. Traces
 * are erased by drawing the same rows in black, so the plot must be cleared whenever a scale level
 * changes or the rings are emptied.
 */
#include "panel/screens/port_monitor_waveform.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "panel/artwork/panel_artwork.h"
#include "panel/artwork/panel_texts.h"
#include "panel/lcd/lcd_canvas.h"
#include "panel/lcd/lcd_image.h"
#include "panel/lcd/lcd_text.h"
#include "panel/lcd/lcd_trace.h"
#include "panel/screens/measure_readouts.h"
#include "panel/screens/measure_state.h"
#include "panel/lcd/number_fonts.h"
#include "panel/runtime/panel_state.h"
#include "panel/screens/port_monitor_screen.h"
#include "panel/screens/power_meter_screen.h"

namespace gp::panel {

namespace {

constexpr uint16_t kBlack = 0x0000;
constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kRed = 0xF800;
constexpr uint16_t kWarm = 0xDB08;
constexpr uint16_t kVolt = 0x5F87;
constexpr uint16_t kCurr = 0xFF80;
constexpr uint16_t kGrid = 0x7BCF;
constexpr uint16_t kStatus = 0x7BEF;
constexpr uint16_t kCurrentLabel = 0xEF65;
constexpr uint16_t kVoltageLabel = 0x07E0;

// The 189 rows between base and top hold seven label steps of 27 pixels.
constexpr int kBase = 203, kTop = 14;
constexpr uint32_t kLabelPitch = 27;  // pixels per label step

// Label steps (mA): 1-9, 10-100, 200-1000, 1500-4000.
constexpr uint32_t kCurrentSteps[kWaveCurrentTop + 1] = {1,   2,   3,   4,   5,   6,   7,   8,    9,    10,   20,   30,
                                                         40,  50,  60,  70,  80,  90,  100, 200,  300,  400,  500,  600,
                                                         700, 800, 900, 1000, 1500, 2000, 2500, 3000, 3500, 4000};
constexpr uint32_t kVoltageSteps[kWaveVoltageTop + 1] = {1000, 1500, 2000, 3000, 5000};
// Each bound is seven label steps, the full plot height, except at level 1, which ends at 10000 mV
// although seven steps of 1500 make 10500.
constexpr uint32_t kVoltageBounds[kWaveVoltageTop + 1] = {7000, 10000, 14000, 21000, 35000};
// Above the top current bound the plot spans 160 mA per pixel.
constexpr uint32_t kCurrentCeiling = 28000;
constexpr float kCeilingScale = 160.0f;

PortMonitorState& state() { return g_portMonitor; }

void value(uint32_t x, uint32_t y, const char* s, uint16_t fg) { MeasureText(x, y, s, 5, 10, fg, kBlack); }
void caption(uint32_t x, uint32_t y, int k, uint16_t fg) {
    MeasureText(x, y, PanelText(art::kTextWaveformCaptions, k), 4, 10, fg, kBlack);
}

// Covers y 10 to 207, four rows beyond the plot at the top and at the bottom.
void clearPlot() { LcdFillRect(43, 10, 394, 198, kBlack); }

// Seven dashed rows from y 14 to 176. The line at 203 is left to eachColumn, which restores it
// pixel by pixel.
void grid() {
    for (uint32_t row = 0; row <= 6; ++row)
        for (uint32_t k = 0; k <= 32; ++k) LcdHLine(43 + 12 * k, kTop + kLabelPitch * row, 6, kGrid);
}

void labels(bool current, uint16_t level) {
    for (uint32_t i = 0; i < 8; ++i) {
        const NumberText t = WaveLabel(current, level, i);
        const uint32_t width = 6 * static_cast<uint32_t>(t.length());
        // Eight pixels above the grid line at 203 - 27 i: label 2 goes to y 141 for the line at
        // 149.
        const uint32_t y = 195 - kLabelPitch * i;
        if (current)
            LcdNumber12x14B(463 - width, y, t.text, kCurrentLabel, kBlack);
        else
            LcdNumber12x14B(27 - width, y, t.text, kVoltageLabel, kBlack);
    }
}

// The number is settings4, the count WaveformRefresh waits for between two samples.
void speed() {
    caption(162, 225, 1, kWhite);
    value(220, 223, FormatInteger(" %.2lld", g_panel.settings4).text, kWhite);
}

// The mapped rows of window column j (samples j - 1 and j) of both traces.
struct Column {
    int v1, v2, c1, c2;
};

// Needs j of at least 1, since it reads sample j - 1. Rows depend on the scales in force, so the
// same samples map to other rows after a level change.
Column column(uint16_t eV, uint16_t eC, uint16_t j) {
    const PortMonitorState& s = state();
    return {TrendY(g_measure.voltageHistory[HistoryWindowSlot(eV, j - 1)], s.voltageScale, kBase, kTop),
            TrendY(g_measure.voltageHistory[HistoryWindowSlot(eV, j)], s.voltageScale, kBase, kTop),
            TrendY(g_measure.currentHistory[HistoryWindowSlot(eC, j - 1)], s.currentScale, kBase, kTop),
            TrendY(g_measure.currentHistory[HistoryWindowSlot(eC, j)], s.currentScale, kBase, kTop)};
}

// The grid, then `draw`(j, x, rows) for the window's columns j = 1..393
// at x = 43 + j, each followed by its baseline pixels (the upper one left
// out where a trace ends on it).
template <class Draw>
void eachColumn(Draw draw) {
    const PortMonitorState& s = state();
    grid();
    const uint16_t eV = HistoryWindowEnd(s.voltageIndex, s.scroll);
    const uint16_t eC = HistoryWindowEnd(s.currentIndex, s.scroll);
    for (uint16_t j = 1; j < kTrendColumns; ++j) {
        const int x = 43 + j;
        const Column c = column(eV, eC, j);
        // The callback may black out pixels of this column, so the baseline is set after it.
        draw(j, x, c);
        if (c.v1 != kBase && c.v2 != kBase && c.c1 != kBase && c.c2 != kBase) LcdSetPixel(x, kBase, kGrid);
        LcdSetPixel(x, kBase + 1, kGrid);
    }
}

// The newest-sample dot moving from the previous row to the new one.
void dots(uint16_t j, int from, int to) {
    // The old dot goes first: where the two overlap, erasing it later would cut into the new one.
    LcdDrawDot(j + 36u, static_cast<uint32_t>(from - 4), kBlack, kBlack);
    LcdDrawDot(j + 36u, static_cast<uint32_t>(to - 4), kWhite, kBlack);
}

void holdChanged(uint16_t hold) {
    PortMonitorState& s = state();
    if (hold != 0) {
        s.hold = 1;
        // Clearing also removes the newest-sample dots, which WaveformRedraw does not draw.
        clearPlot();
        WaveformRedraw(false, false);
        // The frame just drawn is the unscrolled one. If the record already asks for another
        // scroll, WaveformRefresh sees the difference and applies it in the same call.
        s.scroll = 0;
    } else {
        s.hold = 0;
        s.scroll = 0;
        clearPlot();
        // The held samples are dropped, so the empty rings match the cleared plot and the traces
        // build up anew.
        HistoryClear();
    }
}

}  // namespace

// A level past the top uses the last entry. Level 28, for example, has step 1500, bound 10500 and
// about 55.6 mA per pixel.
ScaleLevel WaveCurrentLevel(uint16_t level) {
    const uint32_t step = kCurrentSteps[std::min(level, kWaveCurrentTop)];
    return {7ull * step, step, static_cast<float>(step) / kLabelPitch};
}

ScaleLevel WaveVoltageLevel(uint16_t level) {
    const uint16_t k = std::min(level, kWaveVoltageTop);
    return {kVoltageBounds[k], kVoltageSteps[k], static_cast<float>(kVoltageSteps[k]) / kLabelPitch};
}

NumberText WaveLabel(bool current, uint16_t level, uint32_t i) {
    // Label 0 is written here with its unit; the others are multiples of the step, with 1000
    // turning mA or mV into A or V. Voltage level 1, label 3 gives 4500 mV, so 4.5 V.
    if (i == 0) return FormatInteger(current ? " %lldA " : " %lldV ", 0);
    const uint32_t step = current ? WaveCurrentLevel(level).step : WaveVoltageLevel(level).step;
    return TrendLabel(static_cast<uint64_t>(i) * step, step, 1000);
}

void WaveformReset() {
    PortMonitorState& s = state();
    s.currentLevel = s.voltageLevel = 0;
    s.currentScale = WaveCurrentLevel(0).scale;
    s.voltageScale = WaveVoltageLevel(0).scale;
    // 99 lies outside both ladders, so the first WaveformAutoRange finds a difference and draws
    // the labels whatever level it picks.
    s.drawnCurrentLevel = s.drawnVoltageLevel = 99;
    s.voltageIndex = s.currentIndex = 0;
    s.hold = s.scroll = 0;
    clearPlot();
    HistoryClear();
    labels(true, 0);
    labels(false, 0);
}

void WaveformPageDraw() {
    LcdFillRect(0, 0, 480, 320, kBlack);
    WaveformReset();
    PortMonitorBlock(6);
}

void WaveformReadouts() {
    const PortMonitorState& s = state();
    // The same copies that WaveformRefresh samples, so the text and the newest plotted sample
    // share one source.
    const PortSelection& c = s.selection;
    value(43, 252, ":", kVolt);
    value(199, 252, ":", kCurr);
    value(365, 252, ":", kRed);
    // The elapsed time has no colon in this list because its text below brings one as a prefix.
    for (auto [x, y] : {std::pair{43u, 221u}, {199u, 221u}, {43u, 285u}, {199u, 285u}, {365u, 285u}})
        value(x, y, ":", kWhite);

    value(60, 223, WaveformPortLabel(s.selectedPort).text, kWhite);
    caption(6, 225, 0, kWhite);
    speed();
    caption(325, 225, 2, kWhite);
    value(365, 222, ElapsedText(c.elapsedSeconds, ":").text, kWhite);

    char text[16];
    caption(5, 256, 3, kVolt);
    FormatAutoRange4(text, sizeof text, c.milliVolts, "V");
    value(60, 254, text, kVolt);
    caption(162, 256, 4, kCurr);
    FormatAutoRange4(text, sizeof text, c.milliAmps, "A");
    value(219, 254, text, kCurr);
    caption(326, 256, 5, kRed);
    const uint16_t p = s.selectedPort;
    const bool grouped = (g_panel.flagsBit6 == 1 && p < 2) || (g_panel.flagsBit7 == 1 && (p == 2 || p == 3));
    FormatAutoRange4(text, sizeof text, c.power, "W");
    // Black on black hides a combined port's power on even counts: at 4 it vanishes, at 5 it is
    // red again.
    value(385, 254, text, grouped && (s.blinkCounter & 1) == 0 ? kBlack : kRed);

    caption(5, 289, 6, kWhite);
    caption(162, 289, 7, kWhite);
    caption(g_panel.chinese() ? 326 : 328, 289, 8, kWhite);
    value(62, 287, FormatInteger("%2lld", c.temperature).text, kWarm);
    LcdDrawMask(95, 289, art::kImgDegree, kWarm, kBlack, 0);
    MeasureText(208, 290, ChargeProtocolField(c.protocol).text, 4, 10, kWarm, kBlack);
    MeasureText(375, 290, EnergyText("%7lldmWH", c.energy).text, 4, 10, kWarm, kBlack);
}

void WaveformStatusLine() {
    const PortMonitorState& s = state();
    MeasureText(g_panel.chinese() ? 210 : 180, 207, PanelText(art::kTextWaveformHold, s.hold == 1 ? 1 : 0), 1, 0,
                kStatus, kBlack);
    // Scroll 51 counts as 100 %. The integer division rounds down, so 25 gives 2500 / 51 = 49.
    MeasureText(280, 207, FormatInteger(":%3lld%%", s.scroll * 100 / 51).text, 1, 0, kStatus, kBlack);
    speed();
}

void WaveformRefresh() {
    PortMonitorState& s = state();
    const uint16_t hold = g_panel.pairA[4];
    if (hold != s.hold) holdChanged(hold);
    const uint16_t scroll = g_panel.pairB[4];
    if (s.hold == 1 && scroll != s.scroll) {
        // Erase before s.scroll changes: eachColumn finds its window through s.scroll, and only
        // the old value leads back to the rows on screen.
        WaveformRedraw(true, true);
        s.scroll = scroll;
        WaveformRedraw(false, false);
    }
    if (g_panel.msAccumulator < g_panel.settings4) return;
    // Restarted even while held, so ticks do not pile up during a hold. Any excess over settings4
    // is dropped.
    g_panel.msAccumulator = 0;
    if (s.hold == 1) return;
    // Advance first, then store: each index then names the newest sample, as WaveformAutoRange
    // expects. Both move together, which keeps the two traces aligned in time.
    s.voltageIndex = HistoryAdvance(s.voltageIndex);
    s.currentIndex = HistoryAdvance(s.currentIndex);
    g_measure.voltageHistory[s.voltageIndex] = s.selection.milliVolts;
    g_measure.currentHistory[s.currentIndex] = s.selection.milliAmps;
    WaveformAutoRange();
    WaveformPlot();
}

// The current level can fall only when the window end is a multiple of kTrendColumns, such as 394;
// between those points it holds or climbs. The voltage level has no such restart and stays up
// until WaveformReset.
void WaveformAutoRange() {
    PortMonitorState& s = state();
    const uint16_t eC = HistoryWindowEnd(s.currentIndex, s.scroll);
    uint32_t c = g_measure.currentHistory[eC];
    if (eC != 0 && eC % kTrendColumns == 0) {
        // A full window behind the newest slot: its maximum decides afresh.
        c = HistoryWindowMax(g_measure.currentHistory, eC);
        s.currentLevel = 0;
    }
    s.currentLevel = ChooseLevel(c, s.currentLevel, kWaveCurrentTop, WaveCurrentLevel);
    // At 160 mA per pixel the plot's 189 rows reach 30240 mA; 28000 mA then stands 175 rows above
    // the base.
    s.currentScale = c >= kCurrentCeiling ? kCeilingScale : WaveCurrentLevel(s.currentLevel).scale;
    if (s.currentLevel != s.drawnCurrentLevel) {
        s.drawnCurrentLevel = s.currentLevel;
        // The old traces were drawn at another scale, so WaveformPlot's black segments would miss
        // them. It redraws both traces right after.
        clearPlot();
        labels(true, s.currentLevel);
    }
    const uint32_t v = g_measure.voltageHistory[HistoryWindowEnd(s.voltageIndex, s.scroll)];
    s.voltageLevel = ChooseLevel(v, s.voltageLevel, kWaveVoltageTop, WaveVoltageLevel);
    s.voltageScale = WaveVoltageLevel(s.voltageLevel).scale;
    if (s.voltageLevel != s.drawnVoltageLevel) {
        s.drawnVoltageLevel = s.voltageLevel;
        clearPlot();
        labels(false, s.voltageLevel);
    }
}

void WaveformPlot() {
    eachColumn([](uint16_t j, int x, const Column& c) {
        const bool last = j == kTrendColumns - 1;
        // Each trace one column left of where the previous sample drew
        // it, and that previous column erased.
        if (last) dots(j, c.v1, c.v2);
        // One new sample makes segment j the one that was j + 1 in the last pass and stood at x.
        // Segment 1 has left the window and is only erased.
        if (j > 1) TrendSegment(x - 1, c.v1, c.v2, kVolt);
        // Column x gets its new segment in the next step, so the columns must run from left to
        // right.
        TrendSegment(x, c.v1, c.v2, kBlack);
        if (j > 1) TrendSegment(x - 1, c.c1, c.c2, kCurr);
        TrendSegment(x, c.c1, c.c2, kBlack);
        if (last) dots(j, c.c1, c.c2);
    });
}

// Uses the same columns as WaveformPlot, so a black pass removes what that drew. Such a pass also
// cuts the grid, which the grid() of the following pass repairs.
void WaveformRedraw(bool eraseVoltage, bool eraseCurrent) {
    eachColumn([=](uint16_t, int x, const Column& c) {
        TrendSegment(x - 1, c.v1, c.v2, eraseVoltage ? kBlack : kVolt);
        TrendSegment(x - 1, c.c1, c.c2, eraseCurrent ? kBlack : kCurr);
    });
}

NumberText WaveformPortLabel(uint16_t selectedPort) {
    const bool a = g_panel.flagsBit6 == 1, b = g_panel.flagsBit7 == 1;
    NumberText t;
    // A group flag wins over the port number. Ports count from 0, so selectedPort 2 shows as 3.
    if (a || b)
        std::snprintf(t.text, sizeof t.text, "%s", a && b ? "1-2-3-4" : a ? "  1-2  " : "  3-4  ");
    else
        std::snprintf(t.text, sizeof t.text, "   %.1d  ", selectedPort + 1);
    return t;
}

}  // namespace gp::panel
