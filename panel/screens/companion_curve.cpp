/*
 * Plots a voltage curve from a ring of millivolt samples and keeps the readouts below it up to
 * date. CurveDrawPage comes first, since it clears the plot, the ring and the page's fields in st.
 * After that, CurveHoldScrollSample stores a sample whenever the interval is over, picks the axis
 * level and shifts the trace by blanking and redrawing its segments instead of clearing the plot.
 * The fields scale, scroll and curveIndex decide where the trace lies, so it has to be erased with
 * the old values before they change, or the area cleared.
 */
#include "panel/screens/companion_curve.h"

#include <cmath>
#include <cstring>

#include "panel/artwork/panel_texts.h"
#include "panel/lcd/lcd_canvas.h"
#include "panel/lcd/lcd_text.h"
#include "panel/lcd/lcd_trace.h"
#include "panel/screens/measure_readouts.h"
#include "panel/screens/measure_state.h"
#include "panel/screens/meter_companion_screen.h"
#include "panel/screens/meter_companion_state.h"
#include "panel/lcd/number_fonts.h"
#include "panel/runtime/panel_state.h"
#include "panel/runtime/screen_runtime.h"

namespace gp::panel {

namespace {

constexpr uint16_t kBlack = 0x0000;
constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kTrace = 0x0FE0;
constexpr uint16_t kGrid = 0x7BCF;
constexpr uint16_t kScrollGrey = 0x94B2;

// Plot geometry: columns x = 44 + j (j = 1..393), zero at row 229, top row 13.
constexpr int kBase = 229, kTop = 13;
constexpr uint32_t kLeft = 44;
// The newest sample's dot is drawn at x = 393 + 37 = 430, while the last trace segment is at
// column 436.
constexpr uint32_t kDotOffset = 37;

constexpr uint32_t kStepsMilliVolts[7] = {600, 1000, 1400, 1800, 2000, 2500, 3000};

MeterCompanionState& st = g_companion;

void clearCurveArea() { LcdFillRect(42, 9, 395, 225, kBlack); }

int rowOf(uint16_t e, uint16_t k) {
    return TrendY(g_measure.voltageHistory[HistoryWindowSlot(e, k)], st.scale, kBase, kTop);
}

uint16_t windowEnd() { return HistoryWindowEnd(st.curveIndex, st.scroll); }

// The dash rows lie one label step (27 px) apart, from 13 down to 202; the next one, 229, is the
// zero line.
void gridDashes() {
    for (uint32_t l = 0; l < 8; ++l)
        for (uint32_t k = 0; k <= 32; ++k) LcdHLine(kLeft + 12 * k, 13 + 27 * l, 6, kGrid);
}

// The window drawn whole: in the trace colour or, erasing, in black.
void redrawWindow(bool erase) {
    gridDashes();
    LcdHLine(kLeft, kBase, 394, kGrid);
    LcdHLine(kLeft, kBase + 1, 394, kGrid);
    const uint16_t e = windowEnd();
    for (uint16_t j = 1; j < kTrendColumns; ++j)
        TrendSegment(static_cast<int>(kLeft) - 1 + j, rowOf(e, j - 1), rowOf(e, j), erase ? kBlack : kTrace);
}

void drawLabels(uint16_t level) {
    const uint32_t step = CurveLevel(level).step;
    for (uint32_t i = 0; i < 9; ++i) {
        const NumberText t = TrendLabel(static_cast<uint64_t>(i) * step, step, 1000);
        const auto width = static_cast<uint32_t>(6 * t.length());
        // The left column has room for four characters, which start at x = 4; with five, 28 -
        // width would wrap around in unsigned arithmetic.
        const uint32_t y = 221 - 27 * i;
        LcdNumber12x14B(28 - width, y, t.text, kTrace, kBlack);
        LcdNumber12x14B(461 - width, y, t.text, kTrace, kBlack);
    }
}

void zeroRing() { g_measure.voltageHistory.fill(0); }

// Level and scale change together, because rowOf reads only the scale and the labels only the
// level.
void setLevel(uint16_t level) {
    st.level = level;
    st.scale = CurveLevel(level).scale;
}

void reset() {
    setLevel(0);
    // 99 matches no level of the ladder, so the next autoRange draws the labels and clears the
    // plot whatever level it picks.
    st.drawnLevel = 99;
    st.curveIndex = 0;
    st.hold = 0;
    st.scroll = 0;
    clearCurveArea();
    zeroRing();
    redrawWindow(true);
}

void holdChanged(uint16_t hold) {
    if (hold != 0) {
        st.hold = 1;
        clearCurveArea();
        redrawWindow(false);
        // From here a scroll other than 0 in the record counts as a change and redraws the held
        // curve.
        st.scroll = 0;
        return;
    }
    st.hold = 0;
    st.drawnLevel = 99;
    st.curveIndex = 0;
    st.scroll = 0;
    LcdFillRect(42, 9, 399, 225, kBlack);
    zeroRing();
}

void autoRange() {
    const uint16_t e = windowEnd();
    uint32_t v = g_measure.voltageHistory[e];
    // With a full window the choice starts from level 0 and uses the largest sample in view;
    // before that it starts from the current level and looks only at the newest sample.
    if (e >= kTrendColumns) {
        v = HistoryWindowMax(g_measure.voltageHistory, e);
        setLevel(0);
    }
    setLevel(ChooseLevel(v, st.level, kCurveTopLevel, CurveLevel));
    if (st.level == st.drawnLevel) return;
    st.drawnLevel = st.level;
    clearCurveArea();
    drawLabels(st.level);
    // Only the grid and the zero line are wanted here: sample() calls plot() next, which draws the
    // trace at the new scale.
    redrawWindow(true);
}

// Moves the trace one column to the left without clearing the plot. Segment j is drawn at its new
// column x - 1 and blanked at x, where it was before. The columns must run from left to right: the
// blank at x has to come before segment j + 1 is drawn there.
void plot() {
    gridDashes();
    const uint16_t e = windowEnd();
    for (uint16_t j = 1; j < kTrendColumns; ++j) {
        const int x = static_cast<int>(kLeft) + j;
        const int y1 = rowOf(e, j - 1), y2 = rowOf(e, j);
        if (j == kTrendColumns - 1) {
            LcdDrawDot(j + kDotOffset, static_cast<uint32_t>(y1 - 4), kBlack, kBlack);
            LcdDrawDot(j + kDotOffset, static_cast<uint32_t>(y2 - 4), kWhite, kBlack);
        }
        if (j > 1) TrendSegment(x - 1, y1, y2, kTrace);
        TrendSegment(x, y1, y2, kBlack);
        // The black segment may have cut the zero line, so its pixel is put back, except where the
        // trace itself touches that row.
        if (y1 != kBase && y2 != kBase) LcdSetPixel(static_cast<uint32_t>(x), kBase, kGrid);
        LcdSetPixel(static_cast<uint32_t>(x), kBase + 1, kGrid);
    }
}

// The sample of a voltage: millivolts truncated toward zero, kept to 16
// bits; 0 for what no reading can be (NaN, out of range).
uint32_t sampleOf(float volts) {
    const double mv = std::trunc(static_cast<double>(volts) * 1000.0);
    // Written as a negated range so that NaN, which fails both comparisons, returns here too;
    // converting such a value to int32_t would be undefined. 1.2345 V passes and becomes 1234.
    if (!(mv > -2147483648.0 && mv < 2147483648.0)) return 0;
    return static_cast<uint16_t>(static_cast<int32_t>(mv));
}

void sample() {
    st.curveIndex = HistoryAdvance(st.curveIndex);
    g_measure.voltageHistory[st.curveIndex] = sampleOf(st.previousValue);
    autoRange();
    plot();
}

void drawScrollReadout() {
    // A scroll of 47 reads 100% and one of 23 reads 48%.
    MeasureText(230, 235, FormatInteger("%3lld%%", st.scroll * 100 / 47).text, 1, 0, kScrollGrey, kBlack);
}

void drawLiveReadout() {
    const uint16_t colour = kTrace;
    // The colons first: the English captions' cells reach into theirs.
    MeasureText(60, 260, ":", 4, 10, colour, kBlack);
    MeasureText(310, 260, ":", 4, 10, colour, kBlack);
    MeasureText(2, 260, PanelText(art::kTextCompanionCurve, 0), 4, 10, colour, kBlack);
    MeasureText(250, 260, PanelText(art::kTextCompanionCurve, 1), 4, 10, colour, kBlack);
    // The captions stay without a reading; CurveAdjustAndCapture puts dashes in the value's place.
    if (g_panel.statusFlag == 0) return;
    const NumberText t = CompanionVoltsText(g_panel.value1, g_panel.value1Sign, false, true, false, NumberText::kCapacity);
    if (t.length() != 0) LcdNumber24x31(70, 253, t.text, colour, kBlack);
}

void drawMeasured(float v) {
    LcdNumber24x31(320, 253, CompanionVoltsText(v, g_panel.value1Sign, false, false, true, 8).text, kTrace, kBlack);
}

float adjust(float a, double offset) {
    const auto lifted = static_cast<float>(a + offset);
    g_panel.value1 = lifted;
    drawMeasured(lifted);
    BeepOnce(22);
    return lifted;
}

}  // namespace

ScaleLevel CurveLevel(uint16_t level) {
    // Levels above 6 count as 6. Level 0 gives a bound of 4800 mV and 600 / 27 = 22.2 mV per
    // pixel.
    const uint16_t k = level < kCurveTopLevel ? level : kCurveTopLevel;
    const uint32_t s = kStepsMilliVolts[k];
    return {k == kCurveTopLevel ? ~0ull : 8ull * s, s, static_cast<float>(s) / 27.0f};
}

void CurveDrawPage() {
    LcdFillRect(0, 0, 480, 38, kBlack);
    LcdFillRect(0, 38, 480, 251, kBlack);
    LcdFillRect(0, 289, 480, 31, kBlack);
    CompanionSoftKeyFrame();
    LcdFillRect(2, 9, 478, 225, kBlack);
    drawLabels(0);
    drawScrollReadout();
    drawLiveReadout();
    reset();
    st.capturedReadoutFresh = true;
}

void CurveHoldScrollSample() {
    const uint16_t hold = g_panel.pairA[2];
    if (hold != st.hold) holdChanged(hold);
    const uint16_t scroll = g_panel.pairB[2];
    if (st.hold == 1 && scroll != st.scroll) {
        // The old curve must be blacked out before st.scroll changes, because its rows are worked
        // out again from that field.
        redrawWindow(true);
        st.scroll = scroll;
        redrawWindow(false);
    }
    if (g_panel.msAccumulator < g_panel.settings3) return;
    // Time beyond the interval is dropped: with settings3 at 25 and ticks of 10 ms, samples come
    // at least 30 ms apart.
    g_panel.msAccumulator = 0;
    if (st.hold == 0) sample();
}

void CurveReadouts() {
    drawScrollReadout();
    drawLiveReadout();
}

float CurveAdjustAndCapture() {
    // The value this update leaves in value1, kept here: a record that
    // arrives during the beep does not undo the adjustment for the samples.
    float v = g_panel.value1;
    const float p = st.previousValue;
    // Only a rising reading is lifted: 0.3 after 0.1 becomes 3.0, but 0.3 after 0.3 or after 3.0
    // stays as it is. In the lower window 0.03 becomes 1.13.
    if (0.2f <= v && v <= 0.4f) {
        if (v > p) v = adjust(v, 2.7);
    } else if (0.02f <= v && v <= 0.04f && v > p) {
        v = adjust(v, 1.1);
    }

    if (g_panel.statusFlag == 0) {
        LcdNumber24x31(320, 253, " ---- ", kTrace, kBlack);
        LcdNumber24x31(70, 253, " ---- ", kTrace, kBlack);
        st.shownVoltage = 0.999f;
        return v;
    }
    if (st.capturedReadoutFresh) {
        st.capturedReadoutFresh = false;
        LcdNumber24x31(320, 253, " ----  ", kTrace, kBlack);
        st.shownVoltage = 0.999f;  // dashes shown: the next capture starts anew
    }
    // A zero or a large jump from the shown voltage starts the capture over with this reading as
    // the new reference.
    if (v == 0.0f || CompanionLargeChange(v, st.shownVoltage)) {
        st.shownVoltage = v;
        st.stableCount = 0;
        st.captured = 0;
        return v;
    }
    // Readings of 0.01 V or less do not reach CompanionCapture.
    if (v > 0.01f && CompanionCapture()) {
        drawMeasured(st.shownVoltage);
        return st.shownVoltage;
    }
    return v;
}

}  // namespace gp::panel
