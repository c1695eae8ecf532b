#pragma once
// The supply and power-meter readout's texts and the set points' seeding,
// without a window.
#include <cstdint>
#include <string>

#include "acquisition/meter_state.h"
#include "acquisition/psu_limits.h"
#include "app/readout/readout_fit.h"

// The title above the value lines; empty when the kind has none.
const char* psuReadoutTitle(DeviceType type, bool showPsuLabel);

// One value line: the value right-aligned in 8 columns with `decimals`
// digits, or "O.L" ("-O.L" below zero) for an overload, then " " and the
// unit when `showLabels` is set; " ------" with the same suffix when the
// value is not usable.
std::string psuValueText(double value, int decimals, const char* unit, bool showLabels, bool usable);

std::string psuPeakText(double volts, double amps, double watts);

// Regulation state by MeterState::psuState: Standby, CV, CC, FAULT, else ---.
const char* psuStateText(int32_t state);

// False for the power meters without a data-line or state line (AVHzY,
// JSON, PLD, MBM).
bool psuHasBottomLine(DeviceType type);

struct FnirsiLineValues {
    bool connected = false;
    double dataPlus = 0, dataMinus = 0, temperatureC = 0;
};
std::string fnirsiBottomLine(const FnirsiLineValues& v);

struct IbridgeLineValues {
    double dataPlus = 0, dataMinus = 0, cc1 = 0, cc2 = 0;
    bool dataPlusValid = false, dataMinusValid = false, cc1Valid = false, cc2Valid = false;
};
// "D+ 0.60V  D- 0.60V ..." for the valid lines (at most 159 bytes), or the
// hint that the lines are shown on the device only; `hint` tells which.
std::string ibridgeBottomLine(const IbridgeLineValues& v, bool& hint);

inline constexpr float kPsuTitlePx = 59.0f, kPsuBottomPx = 36.0f;
// Room a line keeps from either side of its region, so that no sign, unit
// or label meets the frame.
inline constexpr float kPsuSideMarginPx = 6.0f;

// Where the readout's lines go in a region `height` high: the title at the
// top, the value lines from a start 30 % down the room they leave, the peak
// line (while wanted) a gap after them, the bottom line 10 px (less for a
// shrunk line) above the region's bottom. Value lines that would push the
// peak line onto the bottom line (or, for a kind without one, past the
// region's bottom) move up as far as the title (their resting place, which
// the offset then moves them from); when that is not enough the
// labels (title, peak line, bottom line) give way first and then the value
// lines shrink, as fitToWidthAndHeight says with kSupplyLabelShare (for the
// configured sizes: fullValuePx, kPsuTitlePx, fullPeakPx, kPsuBottomPx), so
// no line covers another and neither a wider nor a taller region makes a
// line smaller. Where the labels would all be dropped, the title goes first
// and the others stay at their floor where the value lines then keep theirs. The
// sizes are those of a region `sizingHeight` high, the places those of
// `height`.
struct PsuLayoutInputs {
    float height = 0;
    float sizingHeight = -1;  // less than 0: height
    float titlePx = 0;      // fitted to the width; 0: no title
    int valueLines = 0;     // value lines switched on
    float valuePx = 0;      // fitted to the width
    float fullValuePx = 0;  // before the width narrowed it; 0: valuePx
    float peakPx = 0;       // fitted to the width
    float fullPeakPx = 0;   // before the width narrowed it; 0: peakPx
    float offsetY = 0;      // in value sizes; moves the value and peak lines only, within their room
    bool bottomLine = false;
    float bottomPx = kPsuBottomPx;  // fitted to the width
    bool peakWanted = false;  // switched on, connected, peaks valid
};
struct PsuLayout {
    float valuePx = 0;
    float titlePx = 0;  // 0: not drawn
    float restY = 0;    // top of the first value line at rest
    // The offsets (in value sizes) that keep the value lines and the peak
    // line between the title and the bottom line: what PSU Readout Y offers.
    SliderRange offsets;
    // Top of the first value line, moved by offsetY x valuePx, offsetY held
    // to `offsets`.
    float firstY = 0;
    float step = 0;     // from one value line's top to the next
    bool peakDrawn = false;
    float peakPx = 0;
    float peakY = 0;
    float bottomPx = 0;  // 0: not drawn
    float bottomY = 0;
};
PsuLayout layoutPsuReadout(const PsuLayoutInputs& in);
// Whether every line of `in` fits its height (its sizing height where
// less) at the size its width leaves it: the value lines at valuePx, each
// label wanted at its own size (none larger than the value lines), the peak
// line included.
bool psuWidthSizesFit(const PsuLayoutInputs& in);
// The least region height at which they do.
float psuFullHeight(const PsuLayoutInputs& in);

// Filling the control column's set-point fields once per connection: the
// device's own set points as soon as it reports them, else after 2 s the
// measured output; never below 0 or above the limits.
struct PsuSeedInputs {
    bool connected = false;
    DeviceType type = DeviceType::Unknown;
    bool setpointsValid = false;
    double setVoltage = 0, setCurrent = 0, voltage = 0, current = 0;
    PsuLimits limits;
};
struct PsuSeedState {
    bool psuSetpointsSeeded = false;
    bool psuSeedWaitStarted = false;
    int64_t psuSeedDeadline = 0;  // steady clock, ns
};
// One frame's step; true when it filled the two fields this call.
bool seedPsuSetpoints(PsuSeedState& state, const PsuSeedInputs& in, int64_t nowNs, float& voltageInput,
                      float& currentInput);
