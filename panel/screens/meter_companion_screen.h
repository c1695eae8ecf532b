#pragma once
// The meter companion screen program (screen 3 while the meter is not in a
// tools mode): the meter's multimeter companion with three pages chosen by
// PanelState::runState: 0 DC voltage (large signed voltage, table of the
// meter's 20 recorded voltages), 1 diode (forward voltage or OPEN, table of
// 20 recorded values), 2 curve (companion_curve.h). A bar of four soft-key
// captions runs along the bottom. It only draws; the queued ScreenChangedKey
// makes it return. While it runs the beeper flag PanelState::soundOn is 0;
// every return puts back the value found on entry.
#include <cstdint>

#include "panel/screens/auto_range_format.h"

namespace gp::panel {

int MeterCompanionScreen();

// The soft-key bar of page 0, 1 or 2 (images, captions; on the curve page
// also the sampling period).
void CompanionDrawSoftKeys(uint16_t page);
// The soft-key frame: the grey line at y 289 and the red dividers.
void CompanionSoftKeyFrame();

// A companion voltage as `lead` "%c%1.3fV" `trail` for |v| < 4,
// "%c0%2.2fV" for |v| < 10, else "%c%2.2fV", with `sign` as the character.
// A sign of 0 ends the text there; forceSign makes that place '+' unless
// the sign is '-'. The text is then cut to `maxChars`.
NumberText CompanionVoltsText(float v, char sign, bool lead, bool trail, bool forceSign, size_t maxChars);

// The capture rule shared by the DC page and the curve page: one more
// stable update; after two or more, the first time, the shown voltage is
// written back into PanelState::value1. True when it captured.
bool CompanionCapture();
// A change of more than 5 mV from the shown voltage (whole millivolts: the
// difference of two float readings is not rounded by its 5 mV).
bool CompanionLargeChange(float v, float shown);

}  // namespace gp::panel
