#pragma once
// The soldering station (screen 6), in the view the meter picks
// (solderByte19): the station view, with the large temperature, the heater
// power bar, the handle, the power in watts, three presets and a status box;
// or the curve view, a chart of heater power and iron temperature over time
// under a line of the same values.
//
// The chart scrolls one column per sample (every solderByte29 accumulator
// units), 406 of the 2760 samples of each ring on screen; the meter can
// pause it (pairA[3]) and scroll a paused chart back in steps of 50 samples
// (pairB[3]).
#include <cstdint>
#include <string>

namespace gp::panel {

// The chart's scales: 100 % and 500 degrees C span its 220 rows.
constexpr float kPowerScale = 0.454f;  // percent per pixel
constexpr float kTempScale = 2.272f;   // degrees per pixel

int SolderingScreen();
// The clamps at entry: the station's beeper setting becomes soundOn (the
// previous value kept in savedSoundOn), presets, unit, calibration and set
// point held to their ranges.
void EnterSoldering();
// The whole screen for the view in solderView.
void DrawSolderingScreen();
void RefreshSoldering();
// 0 the station background, 1 the preset buttons, 4 the status box.
void DrawSolderStation(int part);
// 0 large number, 1 power bar, 3 watts, 4 handle (station view); 5
// temperature, 6 power bar, 7 set point, 8 captions and status, 9 handle,
// 10 the chart's bottom line (curve view).
void DrawSolderValue(int field);
void ResetSolderChart();
void DrawSolderChart();
void RedrawSolderTraces(bool erase);
void OnChartPauseChanged();
void DrawTempAxis();
void DrawPowerAxis();

// A temperature in degrees C as the unit setting shows it: `celsiusFormat`
// of the value, or "%3.1f" of the value in degrees F.
std::string SolderTempText(uint32_t celsius, const char* celsiusFormat);

}  // namespace gp::panel
