#pragma once
// The quality test screen (screen 7): the idle page of the meter's quality
// test, four value boxes (test voltage, current, test time, resistance) over
// a "start testing" prompt. The records carry only the test voltage, which
// shows live (every 100 ticks); the test current and time are not in any
// record, so those boxes and the resistance derived from them show zero.
// It only draws; the queued ScreenChangedKey makes it return.
#include <cstdint>
#include <string>

namespace gp::panel {

int QualityTestScreen();

// The boxes with their captions and the prompt, on black.
void QualityDrawPage();
// The four values.
void QualityDrawValues();
// One pass: the tick flags cleared, the values on tickFlag100.
void QualityRefresh();

// The value texts: a current in 0.1 uA (" %.1d.%.1duA "), a time in
// seconds ("hh:mm:ss") and a resistance ("%.3dR").
std::string QualityCurrentText(uint32_t tenthMicroAmps);
std::string QualityTimeText(uint32_t seconds);
std::string QualityResistanceText(uint32_t ohms);

}  // namespace gp::panel
