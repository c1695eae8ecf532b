#pragma once
// The meter tools screen (screen 10, and screen 3 in the meter's tool modes
// 10, 12, 13 and 14): the meter's multimeter tools, on the page the meter
// picks in seriesSettings[3]:
//   0 meter: large reading with unit and range, function bar, diode
//     classification and continuity test;
//   1, 2 data log (2 with signed values): the 25 logged values;
//   3 capacitor discharge with its progress bar;
//   4 temperature in degrees C and F;
//   5 current: the meter reading under its own title.
// Any other page leaves the canvas as it is. The meter chooses page and
// function; the screen only draws. Pages 1 to 5 share a tab bar.
//
// The function-bar variant follows meterMode: 13 is C, 12 and 14 are B,
// anything else A; the function index (outputState) is normalised to the
// variant's functions in place.
#include <cstdint>

namespace gp::panel {

int MeterToolsScreen();

// Full redraw for the page in seriesSettings[3].
void DrawMeterToolsPage();
// One pass: a page change redraws, tickFlag2 the readings and the bar,
// tickFlag20 the data-log table and the high-voltage blink.
void RefreshMeterTools();
// The reading area: 0 meter (pages 0 and 5), 1 data-log header, 2 capacitor
// discharge, 3 temperature.
void DrawToolsReading(int kind);
// Title and function bar of the variants A, B and C.
void DrawFunctionBarGeneral();
void DrawFunctionBarMode12();
void DrawFunctionBarMode13();

// Pages 1 to 5.
void DrawToolsPageFrame(uint16_t page);
void DrawDataLogTable();
void DrawToolsTabBar();
// A bar with 4-pixel rounded ends: the left int(width / 100.0 x percent)
// pixels in `fill` with a rounded end of their own, the rest in `track`;
// 0 and 1 % show the whole track, 100 % the whole fill.
void DrawProgressBar(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint16_t fill, uint16_t track,
                     uint32_t percent);

// The test voltage of the continuity function for a resistance in ohms:
// 2350 x 2 x R / (R x 1000 + 4 400 000) in single precision; 0 where the
// denominator is 0 or below or the result is not finite.
float ContinuityTestVoltage(float ohms);
// The diode class of a reading in volts (bounds exclusive below, inclusive
// above: 0.022, 0.3, 0.9, 1.5): 0 to 3, or -1 for none.
int DiodeClass(float volts);

}  // namespace gp::panel
