#pragma once
// Trend history and the auto-ranging plots of the measurement screen: the
// small plot of page 0 (100 px high) and the large plot of page 1 (233 px).
// Both show the newest 394 samples of the shared rings in MeasureState, one
// per column, pick their vertical scale from fixed ladders, label both axes
// from the ladder and can be held and scrolled back by the meter.
//
// Ring indices are advanced before use and wrap at kHistorySlots. The window
// of a plot ends at e = index - scroll x 50 (modulo the ring, so any scroll
// byte stays inside it) and holds the 394 slots before e.
#include <array>
#include <cstdint>

#include "panel/screens/auto_range_format.h"
#include "panel/screens/measure_state.h"

namespace gp::panel {

constexpr uint16_t kTrendColumns = 394;

// One rung of a ladder: the level is chosen while the value is below
// `bound`; `step` is the value between two labels, `scale` units per pixel.
struct ScaleLevel {
    uint64_t bound;
    uint32_t step;
    float scale;
};

// Ladders. Page 0 current in uA (57 levels), page 0 voltage in mV (4),
// page 1 current in 0.1 uA (55; the bounds for N label steps), page 1
// voltage in mV (6). The top level of each has no upper bound.
ScaleLevel SmallCurrentLevel(uint16_t level);
ScaleLevel SmallVoltageLevel(uint16_t level);
ScaleLevel LargeCurrentLevel(uint16_t level, uint32_t labelSteps);
ScaleLevel LargeVoltageLevel(uint16_t level, uint32_t labelSteps);
constexpr uint16_t kSmallCurrentTop = 56, kSmallVoltageTop = 3, kLargeCurrentTop = 54, kLargeVoltageTop = 5;

// The first level from `present` up whose bound exceeds `value`, else `top`.
uint16_t ChooseLevel(uint64_t value, uint16_t present, uint16_t top, ScaleLevel (*rung)(uint16_t));

// A label of a row whose labels stand `step` apart, for `value` (both in
// units of 1 / divisor of the label's unit): three decimals without the
// leading zero when the step is below 0.01, else two decimals below 10 and
// one from 10 on.
NumberText TrendLabel(uint64_t value, uint64_t step, uint64_t divisor);

// The screen row of `value` at `scale` units per pixel above the row
// `base`, truncated toward the base and never above `top` (also for a
// value or scale that gives no number).
int TrendY(uint32_t value, float scale, int base, int top);

// Ring helpers.
void HistoryClear();  // zeroes every slot of both rings
uint16_t HistoryAdvance(uint16_t index);
uint16_t HistoryWindowEnd(uint16_t index, uint16_t scroll);
// Slot k (0..393) of the window ending at e.
uint16_t HistoryWindowSlot(uint16_t e, uint16_t k);
// The largest of the window's 394 slots (e - 394 .. e - 1, wrapping).
uint32_t HistoryWindowMax(const std::array<uint32_t, kHistorySlots>& ring, uint16_t e);
// A vertical run at column x covering rows y0 and y1 and those between.
void TrendSegment(int x, int y0, int y1, uint16_t colour);

// Page 0.
void SmallTrendReset();
void SmallTrendAutoRange();
void SmallTrendDraw();
void SmallTrendRedraw(bool eraseVoltage, bool eraseCurrent);
void SmallAxisRightLabels(uint16_t level);
void SmallAxisLeftLabels(uint16_t level);
void SmallAxisLabels(uint16_t voltageLevel, uint16_t currentLevel);

// Page 1.
void LargeTrendReset();
void LargeTrendAutoRange();
void LargeTrendDraw();
void LargeTrendRedraw(bool eraseVoltage, bool eraseCurrent);
void LargeAxisRightLabels(uint16_t level);
void LargeAxisLeftLabels(uint16_t level);

// A new hold state of page 0 or 1.
void TrendHoldChanged(uint8_t page, uint16_t hold);

// One pass of page 0 or 1: hold and scroll from the record, then the
// sampling step (a sample when the tick accumulator reached the page's
// period and the page is not held, followed by auto-range and draw).
// True when a sample was taken.
bool TrendRefresh(uint8_t page);

}  // namespace gp::panel
