#pragma once
// Page 2 of the port monitor: the selected port's voltage and current over
// time in one plot with auto-ranging axes, its readouts beneath and a
// status line. The meter can hold the plot (pairA[4]) and scroll a held
// plot back in steps of 50 samples (pairB[4]). One sample of the selection
// copies is taken each time the tick accumulator reaches settings4.
//
// It plots from the shared history rings with indices of its own and
// clears both rings whenever it is drawn and when a hold is released.
#include <cstdint>

#include "panel/screens/trend_plot.h"

namespace gp::panel {

// Ladders: current in mA (levels 0..33), voltage in mV (0..4). Above
// 28000 mA the top current level draws at 160 mA per pixel.
ScaleLevel WaveCurrentLevel(uint16_t level);
ScaleLevel WaveVoltageLevel(uint16_t level);
constexpr uint16_t kWaveCurrentTop = 33, kWaveVoltageTop = 4;

// Label i (0..7) of a current or voltage level.
NumberText WaveLabel(bool current, uint16_t level, uint32_t i);

// The port caption: the combined group, else the selected port's number.
NumberText WaveformPortLabel(uint16_t selectedPort);

void WaveformPageDraw();
void WaveformReset();
void WaveformReadouts();
void WaveformStatusLine();
// Hold and scroll from the record, then the sampling step.
void WaveformRefresh();
void WaveformAutoRange();
void WaveformPlot();
void WaveformRedraw(bool eraseVoltage, bool eraseCurrent);

}  // namespace gp::panel
