#pragma once
// The power log screen (screen 2): a scrolling plot of the bus voltage and
// the bus current with auto-ranging axes, over four bands of captions and
// value boxes. The records carry none of the logged values, so the boxes
// stay black. It only draws; the queued ScreenChangedKey makes it return.
//
// The plot takes one sample of each on every pass of the loop, into the
// shared history rings of MeasureState with indices of its own, and redraws
// all 393 columns each time, erasing the previous frame one column to the
// right. Currents from 63000 (0.1 uA) on are logged in 0.1 mA; a change of
// unit starts the log afresh.
#include <cstdint>

#include "panel/screens/trend_plot.h"

namespace gp::panel {

struct PowerLogState {
    uint16_t voltageIndex = 0, currentIndex = 0;  // newest slots; move together
    uint16_t voltageLevel = 0;                    // 0..5
    uint16_t currentLevel = 0;                    // 0..27
    float voltageScale = 600.0f / 26;             // mV per pixel
    float currentScale = 10.0f / 26;              // sample units per pixel
    uint16_t drawnVoltageLevel = 99, drawnCurrentLevel = 99;  // labels on screen; 99 none
    uint8_t highCurrent = 0;  // 1: current samples in 0.1 mA, else 0.1 uA
};

extern PowerLogState g_powerLog;

// From this bus current (0.1 uA) on, samples are busCurrent / 1000.
constexpr uint32_t kPowerLogCoarseFrom = 63000;
constexpr uint16_t kPowerLogCurrentTop = 27, kPowerLogVoltageTop = 5;

// The ladders: a label step S per level, bounds 9 x S, one step per 26 px;
// current in sample units (S from 10 to 10000), voltage in mV (600 to 4000).
ScaleLevel PowerLogCurrentLevel(uint16_t level);
ScaleLevel PowerLogVoltageLevel(uint16_t level);

int PowerLogScreen();

// Levels, indices and drawn levels back to their start, the plot area
// cleared, both rings zeroed, the level-0 labels drawn.
void PowerLogReset();
// The four bands with their icons, captions and empty value boxes.
void PowerLogDrawRows();
// One pass: a sample of voltage and current, the unit switch, auto-range
// and the plot.
void PowerLogSample();
void PowerLogAutoRange();
void PowerLogDraw();

}  // namespace gp::panel
