#pragma once
// The system settings page (screen 9): seven settings with their values,
// the help line of the selected one, four soft keys and a UTC clock. Drawn
// once; afterwards only the clock changes.
#include <cstdint>

namespace gp::panel {

int SystemSettingsScreen();
void DrawSettingsPage();
void DrawSettingsItem(int item);
void DrawSettingsHelp(int item);
void DrawSoftKeyFrame(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
void UpdateSettingsClock();

}  // namespace gp::panel
