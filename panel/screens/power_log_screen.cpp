/*
 * Logs the bus voltage and current as a scrolling plot above four bands of captions. Each pass of
 * PowerLogScreen takes a sample through PowerLogSample, which stores it, switches the current unit
 * if needed, then runs PowerLogAutoRange and PowerLogDraw in that order, since drawing needs the
 * new scales. Indices, levels and scales sit in g_powerLog, while the samples go to rings shared
 * with other screens, so PowerLogReset must run on entry. The old frame is erased by recomputing
 * its rows, which works only as long as scale and ring contents still match the screen.
 */
#include "panel/screens/power_log_screen.h"

#include <algorithm>

#include "panel/artwork/panel_artwork.h"
#include "panel/artwork/panel_texts.h"
#include "panel/runtime/key_queue.h"
#include "panel/lcd/lcd_canvas.h"
#include "panel/lcd/lcd_image.h"
#include "panel/lcd/lcd_text.h"
#include "panel/screens/measure_state.h"
#include "panel/lcd/number_fonts.h"
#include "panel/runtime/panel_state.h"
#include "panel/runtime/process_wide.h"
#include "panel/runtime/screen_runtime.h"

namespace gp::panel {

PowerLogState g_powerLog;

namespace {

// Restores the member initialisers, so the start values are kept in the struct alone.
const ResetHook g_powerLogReset(ResetAt::Load, [] { g_powerLog = PowerLogState{}; });

constexpr uint16_t kBlack = 0x0000;
constexpr uint16_t kGridGrey = 0x4208;
constexpr uint16_t kVoltageTrace = 0x3DA6;
constexpr uint16_t kCurrentTrace = 0xF766;
constexpr uint16_t kVoltageLabel = 0x07E0;
constexpr uint16_t kCurrentLabel = 0xEF65;
constexpr uint16_t kBandColours[2] = {0x3DA6, 0x35F7};

// Plot geometry: rows 14 (top) to 164 (zero), columns 43 + j.
constexpr int kPlotBase = 164, kPlotTop = 14;
constexpr uint32_t kLabelsPerAxis = 7;

// Ends at y 176, short of the first caption band at 186, so the bands survive each clearing.
void clearPlot() { LcdFillRect(43, 14, 394, 163, kBlack); }

// One axis: label i at y = 156 - 25 i, right-aligned by 6 px per character
// to `alignX`.
void drawLabels(uint64_t step, uint64_t divisor, int alignX, uint16_t colour) {
    for (uint32_t i = 0; i < kLabelsPerAxis; ++i) {
        // With step 10 and divisor 10000, label 3 stands for 30 / 10000 = 0.003 of the shown unit.
        const NumberText t = TrendLabel(i * step, step, divisor);
        const int x = alignX - 6 * static_cast<int>(t.length());
        LcdNumber12x14B(static_cast<uint32_t>(x), 156 - 25 * i, t.text, colour, kBlack);
    }
}

// One label unit is 10000 current sample units (mA or A) or 1000 mV.
void currentLabels(uint16_t level) { drawLabels(PowerLogCurrentLevel(level).step, 10000, 463, kCurrentLabel); }
void voltageLabels(uint16_t level) { drawLabels(PowerLogVoltageLevel(level).step, 1000, 27, kVoltageLabel); }

// Rows 104 to 124 between the two ranges belong to neither.
bool inBands(int y) { return (y >= 15 && y <= 103) || (y >= 125 && y <= 213); }

// The segment of one trace between samples j - 1 and j: drawn one column to
// the left, then erased at its column where the previous pass drew it.
void traceSegment(uint16_t j, int y1, int y2, uint16_t colour, bool overlay) {
    const int x = 43 + j;
    // Such a segment is neither drawn nor erased, which leaves the pixels there as they are. Both
    // ends must lie in a band: rows 100 and 130 skip, rows 100 and 110 do not.
    if (overlay && x >= 50 && x <= 437 && inBands(y1) && inBands(y2)) return;
    const auto ux = static_cast<uint32_t>(x);
    // Since the last pass the samples have moved by one, so this segment stood at x and now
    // belongs at x - 1. Segment 1 has left the plot and is only erased.
    if (j > 1) LcdDrawLine(ux - 1, static_cast<uint32_t>(y1), ux - 1, static_cast<uint32_t>(y2), colour);
    LcdDrawLine(ux, static_cast<uint32_t>(y1), ux, static_cast<uint32_t>(y2), kBlack);
}

// Takes r from 0 to 3, the range of the icon table. The bands start at y 186, 219, 252 and 285, so
// the last one ends at 315, inside the 320 rows.
void drawRow(uint32_t r) {
    static const uint8_t* const kRightIcons[4] = {art::kImgLogRight1, art::kImgLogRight2, art::kImgLogRight3,
                                                  art::kImgLogRight4};
    const uint32_t y = 186 + 33 * r;
    const uint16_t band = kBandColours[r % 2];
    // The text settings are shared panel state and are not put back afterwards.
    g_panel.asciiFont = 4;
    g_panel.gbkFontSize = 2;
    g_panel.fgColor = kBlack;
    // Left half, then right half.
    LcdFillRect(9, y, 232, 31, band);
    LcdFillRect(142, y + 2, 95, 27, kBlack);
    LcdDrawMask(20, y + 5, art::kImgLogLeft, kBlack, band, 0);
    // Row r uses captions 2r and 2r + 1, so the last row takes 6 and 7. The text is transparent
    // and must follow the band fill.
    LcdDrawTextTransparent(69, y + 7, PanelText(art::kTextPowerLogRows, static_cast<int>(2 * r)));
    LcdFillRect(244, y, 232, 31, band);
    LcdFillRect(377, y + 2, 95, 27, kBlack);
    LcdDrawMask(256, y + 5, kRightIcons[r], kBlack, band, 0);
    LcdDrawTextTransparent(304, y + 7, PanelText(art::kTextPowerLogRows, static_cast<int>(2 * r + 1)));
}

}  // namespace

ScaleLevel PowerLogCurrentLevel(uint16_t level) {
    const uint16_t k = std::min(level, kPowerLogCurrentTop);
    ScaleLevel rung = LargeCurrentLevel(k, 9);
    // No 32-bit sample can exceed this bound, so the top level takes whatever the lower ones
    // cannot.
    if (k == kPowerLogCurrentTop) rung.bound = ~0ull;
    return rung;
}

ScaleLevel PowerLogVoltageLevel(uint16_t level) {
    return LargeVoltageLevel(std::min(level, kPowerLogVoltageTop), 9);
}

// Leaves highCurrent alone: the unit switch in PowerLogSample sets it just before calling here,
// and it also carries over from one visit to the next.
void PowerLogReset() {
    PowerLogState& s = g_powerLog;
    s.currentLevel = s.voltageLevel = 0;
    s.currentScale = PowerLogCurrentLevel(0).scale;
    s.voltageScale = PowerLogVoltageLevel(0).scale;
    // 99 is no valid level, so the next PowerLogAutoRange redraws both label sets.
    s.drawnCurrentLevel = s.drawnVoltageLevel = 99;
    s.voltageIndex = s.currentIndex = 0;
    clearPlot();
    HistoryClear();
    currentLabels(0);
    voltageLabels(0);
}

void PowerLogDrawRows() {
    for (uint32_t r = 0; r < 4; ++r) drawRow(r);
}

void PowerLogAutoRange() {
    PowerLogState& s = g_powerLog;
    // Each axis: the level of its newest sample (never lower than before),
    // its scale, and its labels when they change, on a cleared plot.
    auto range = [](uint32_t sample, uint16_t& level, float& scale, uint16_t& drawn, uint16_t top,
                    ScaleLevel (*rung)(uint16_t), void (*labels)(uint16_t)) {
        // The level climbs within a log and falls back only through PowerLogReset.
        level = ChooseLevel(sample, level, top, rung);
        scale = rung(level).scale;
        if (level == drawn) return;
        drawn = level;
        // Traces drawn at the old scale would not be hit by the erasing in traceSegment. This
        // wipes both traces, and PowerLogDraw brings both back.
        clearPlot();
        labels(level);
    };
    range(g_measure.currentHistory[s.currentIndex], s.currentLevel, s.currentScale, s.drawnCurrentLevel,
          kPowerLogCurrentTop, PowerLogCurrentLevel, currentLabels);
    range(g_measure.voltageHistory[s.voltageIndex], s.voltageLevel, s.voltageScale, s.drawnVoltageLevel,
          kPowerLogVoltageTop, PowerLogVoltageLevel, voltageLabels);
}

void PowerLogDraw() {
    const PowerLogState& s = g_powerLog;
    // The window: the 394 slots before the newest, which shows next pass.
    const uint16_t eV = s.voltageIndex, eC = s.currentIndex;
    const bool overlay = g_panel.statusFlag != 0;
    auto y = [](const std::array<uint32_t, kHistorySlots>& ring, uint16_t e, uint16_t k, float scale) {
        return TrendY(ring[HistoryWindowSlot(e, k)], scale, kPlotBase, kPlotTop);
    };
    // Left to right matters: segment j + 1 is drawn in the column that segment j has just erased.
    for (uint16_t j = 1; j < kTrendColumns; ++j) {
        const int v1 = y(g_measure.voltageHistory, eV, j - 1, s.voltageScale);
        const int v2 = y(g_measure.voltageHistory, eV, j, s.voltageScale);
        const int c1 = y(g_measure.currentHistory, eC, j - 1, s.currentScale);
        const int c2 = y(g_measure.currentHistory, eC, j, s.currentScale);
        traceSegment(j, v1, v2, kVoltageTrace, overlay);
        traceSegment(j, c1, c2, kCurrentTrace, overlay);
        if (overlay) continue;
        // Seven grid rows, 14 to 164, one for each label. They are set again on every pass because
        // the erasing blacks them out, and left out where a trace ends on the row.
        for (int row = kPlotTop; row <= kPlotBase; row += 25)
            if (v1 != row && v2 != row && c1 != row && c2 != row)
                LcdSetPixel(static_cast<uint32_t>(43 + j), static_cast<uint32_t>(row), kGridGrey);
    }
}

void PowerLogSample() {
    PowerLogState& s = g_powerLog;
    g_panel.msAccumulator = 0;
    s.voltageIndex = HistoryAdvance(s.voltageIndex);
    s.currentIndex = HistoryAdvance(s.currentIndex);
    g_measure.voltageHistory[s.voltageIndex] = g_panel.busMilliVolts;
    const uint32_t current = g_panel.busCurrent;
    // 62999 is stored as it is, while 63000 is stored as 63; both mean about 6.3 mA.
    if (current >= kPowerLogCoarseFrom) {
        g_measure.currentHistory[s.currentIndex] = current / 1000;
        // Samples of different units cannot share a ring or a scale, so the log starts over when
        // the unit changes.
        if (s.highCurrent != 1) {
            s.highCurrent = 1;
            PowerLogReset();
        }
    } else {
        if (s.highCurrent != 0) {
            s.highCurrent = 0;
            PowerLogReset();
        }
        // The index is read after a possible reset, so the first fine sample lands in slot 0 of
        // the emptied ring.
        g_measure.currentHistory[s.currentIndex] = current;
    }
    PowerLogAutoRange();
    PowerLogDraw();
}

int PowerLogScreen() {
    LcdFillRect(0, 0, LcdCanvas::width, LcdCanvas::height, kBlack);
    PowerLogReset();
    PowerLogDrawRows();
    while (g_panel.running.load()) {
        PanelSleep(2);
        PowerLogSample();
        // This loop acts on none of these flags. They are cleared before the key check, so a
        // return does not hand on old ones.
        g_panel.tickFlag2 = 0;
        g_panel.tickFlag10 = 0;
        g_panel.secondFlag = 0;
        g_panel.tickFlag100 = 0;
        // One key is taken per pass, and any other key is dropped.
        if (KeyQueuePop() == ScreenChangedKey) return g_panel.screenIndex;
        BlitCanvas();
        if (g_panel.loopEnable == 0) return 0;
    }
    return 0;
}

}  // namespace gp::panel
