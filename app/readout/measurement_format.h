#pragma once
// Reading texts: the big readout's number and the names of the measuring
// functions. Pure functions, callable from any thread.
#include <string>

#include "acquisition/meter_state.h"

// Display name of a measuring function; "UNKNOWN" outside 0..15.
const char* meterModeToString(MeterMode mode);
// Readout unit of a measuring function (UTF-8); empty for hFE, NCV, Live and
// unknown modes.
const char* meterModeUnit(MeterMode mode);

// The readout text of `value` (base units): SI prefix from the unrounded
// magnitude, `decimals` digits after the point, the unit, and leading blanks
// that put the decimal point at index 5. NaN and infinities give "  ------  ".
std::string formatMeasurement(double value, const char* unit, int decimals);
