#pragma once
// The meter insets of the measurement screen: the reading of the meter's
// multimeter function inside the readout box of page 0, over the plot of
// page 1 and in the strip along the bottom of page 2. The companion insets
// serve meter mode 3 (voltmeter, diode with derived resistance), the tools
// insets meter modes 10, 12, 13 and 14.
//
// Each inset draws only what changed since its last call; while the meter
// reports nothing (statusFlag 0) it clears its area once.
#include <cstdint>

#include "panel/screens/auto_range_format.h"

namespace gp::panel {

void CompanionInsetSmall(uint16_t running);
void CompanionInsetLarge(uint16_t running);
void CompanionStrip();
void ToolsInsetSmall();
void ToolsInsetLarge();
void ToolsStrip();

// The companion voltage text: sign, value and 'V', at most 7 characters.
NumberText CompanionVoltageText(float volts, char sign);
// The diode's derived resistance in ohms from its voltage (truncated to
// three decimals); 0 where the formula divides by zero or goes negative.
double DiodeResistance(float volts);
// The tools resistance from a reading; 0 where the formula fails.
double ToolsResistance(float reading);

}  // namespace gp::panel
