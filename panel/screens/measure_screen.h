#pragma once
// The measurement screen program (screens 0 and 1): the meter's main USB
// measurement screen with three pages chosen by PanelState::subPage:
// 0 overview (gauge, readouts, small trend, port strip, meter inset, soft
// keys), 1 trend (large plot, status line, readouts, port strip, inset,
// radio band display), 2 readout (large voltage, current and power, meter
// strip). It only draws; the queued ScreenChangedKey makes it return so the
// device loop restarts it for the new screen or page.
#include <cstdint>

namespace gp::panel {

int MeasureScreen();

void MeasureInitPage(uint8_t page);
void MeasureRefresh();
void MeasureDrawSoftKeys();
void SelectActivePort();
void ComputeLoadPower();
void OverVoltageBanner();
void RadioInfoDraw();

// The page the running program shows.
uint8_t MeasurePage();

}  // namespace gp::panel
