#pragma once
// The main menu (screens 11, 12, 13): ten tiles for the screen programs,
// the title, the version, a UTC clock and the beeper mark. The meter moves
// the highlight (display8) and reports the entry it enters as a new screen.
#include <cstdint>

namespace gp::panel {

int MainMenuScreen();
void DrawMainMenu();
void DrawMenuSelection(uint16_t index, bool erase);
void UpdateMenuClock();

}  // namespace gp::panel
