#pragma once
// The measurement screen's readouts: the numeric widgets of its three pages,
// the page-0 current gauge, the active-port strip with its digit-by-digit
// redraw, and DrawRoundedFrame, which other screens draw their boxes with.
//
// Every widget keeps what it last drew (in MeasureState) and repaints only
// what changed.
#include <cstdint>

#include "panel/screens/auto_range_format.h"

namespace gp::panel {

// Widgets 0 and 2-12; other ids draw nothing.
void MeasureDrawWidget(uint8_t id);

// Bus current texts in 0.1 uA units: "%.3d.%.1d" in uA (c <= 9999, micro
// range only), the same in mA (below 1 A), "%.1d.%.3d" in A. `suffix`
// picks the unit texts appended for each row (null: none).
enum class CurrentRow : uint8_t { MicroAmps, MilliAmps, Amps };
CurrentRow CurrentRowFor(uint32_t tenthMicroAmps, bool microRange);
struct CurrentSuffixes {
    const char* microAmps;
    const char* milliAmps;
    const char* amps;
};
NumberText FormatCurrent(uint32_t tenthMicroAmps, bool microRange, const CurrentSuffixes& suffix = {"", "", ""});

// A float to an unsigned integer, 0 for NaN and negatives, clamped at the top.
uint32_t ClampToU32(double v);

// Page-0 gauge.
void MeasureUpdateGauge();
void GaugeDrawScale(uint8_t range, bool highlighted);
void GaugeDrawSegment(uint8_t index);
void GaugeDrawNeedle(uint32_t x, uint32_t y, uint16_t position, uint16_t colour);
void MeasureDrawCurrentUnit();
// The gauge position of a current (0.1 uA) at the range unit `unit`:
// current x 5 div unit, rounded to a multiple of 3; 250 from full scale on.
uint16_t GaugePosition(uint32_t current, uint32_t unit);
// The range unit (0.1 uA; full scale is 50 units) of a gauge range.
uint32_t GaugeRangeUnit(uint8_t range, bool microRange);
// Erases the previous range's labels when the range changed, draws the new
// range and its unit letters.
void GaugeShowRange(uint8_t range);

// Digits of a port-strip value, repainted one by one (slots 0..3).
void DrawChangedDigits6(uint32_t x, uint32_t y, uint32_t value, uint8_t slot);
void DrawChangedDigits5(uint32_t x, uint32_t y, uint32_t value, uint8_t slot);

// An outline or a filled box with rounded corners, the corners blended over
// `background`.
void DrawRoundedFrame(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t colour, uint16_t background,
                      bool filled);

// Text helper of the measurement screen: the text state, then opaque or
// transparent text.
void MeasureText(uint32_t x, uint32_t y, const char* text, uint8_t asciiFont, uint8_t gbkSize, uint16_t fg,
                 uint16_t bg, bool transparent = false);

// Black on white, or white on black with inverted colours.
uint16_t VisibleForeground();
uint16_t VisibleBackground();

}  // namespace gp::panel
