#pragma once
// A supply's output limits from its identification text, and the one rule
// its values meet to be taken: readings (and so the peaks) and set points.
#include <string>

// 30 V and 10 A, the voltage from the digits after a rated-volts mark of a
// supply model (gp::ScpiModel::ratedVolts), and both from an RDxxyy model
// field last.
struct PsuLimits {
    float maxVolts = 30.0f;
    float maxAmps = 10.0f;
};
PsuLimits psuOutputLimits(const std::string& deviceId);

// Values a supply of these limits can give: none negative (it only sources)
// and none past its limits, each by more than a reading's noise around zero
// or a little over its rating (kPsuLimitMargin); power within both limits'
// product. A value the reply does not hold is passed as 0.
constexpr double kPsuLimitMargin = 0.1;
bool psuValuesPlausible(const PsuLimits& limits, double volts, double amps, double watts);
