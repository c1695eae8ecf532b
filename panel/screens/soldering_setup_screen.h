#pragma once
// The soldering settings page (screen 8): six settings with their values
// (presets, dormant temperature, shutdown time, unit, sound, calibration)
// and four soft-key captions. Drawn once when the program starts, with
// row 0 highlighted; it is not redrawn while it runs.
#include <cstdint>

namespace gp::panel {

int SolderingSetupScreen();
// Holds the settings to their ranges (written back) and draws the page.
void DrawSolderSetupPage(uint16_t row);
// 0 frame and rows (value: the highlighted row), 1 unit selector (value:
// fahrenheit), 2 sound selector (value: soundOn), 3 presets, 4 dormant
// temperature (value: degrees C), 6 close time (value: minutes).
void DrawSolderSetupItem(int part, uint32_t value);
void RefreshSolderSetup();

}  // namespace gp::panel
