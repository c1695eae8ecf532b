#pragma once
// The live graph's data rules, without a window: which readings set the
// vertical range, the range itself, and the line with its breaks at pauses.
#include <deque>
#include <limits>
#include <vector>

#include "acquisition/meter_state.h"

inline constexpr double kGraphWindowSeconds = 30.0;
// Readings further apart than this are not joined by the line.
inline constexpr double kGraphGapSeconds = 1.0;
// The visible window moves in steps of 0.1 s, the rate a meter's display
// updates at: between two steps the graph of an unchanging meter is the same
// picture (and its frames are not drawn again).
inline constexpr double kGraphStepsPerSecond = 10.0;

// The end of the visible window at `tNow` (seconds since the graph's start):
// `tNow` rounded down to a whole step. Readings after it join the line at the
// next step.
double graphWindowEnd(double tNow);

// The span step used when every visible value is equal.
double graphMinSpanStep(MeterMode mode);

struct GraphRange {
    double lo = -1.0;
    double hi = 1.0;
};

// The vertical range over the readings of the last 30 s before `tNow`
// (seconds since the graph's start) that the history would take in `mode`
// (historyTakesReading; others are still drawn). (-1, 1) when none counts.
GraphRange graphValueRange(MeterMode mode, const std::deque<double>& values,
                           const std::deque<double>& times, double tNow);

// The line through every reading up to `end`, oldest first, with a NaN point
// just after a reading that is followed by a pause of more than 1 s; its x
// values are the times less `origin`.
void buildGraphLine(const std::deque<double>& values, const std::deque<double>& times,
                    std::vector<double>& xs, std::vector<double>& ys,
                    double end = std::numeric_limits<double>::infinity(), double origin = 0.0);

// Kinds whose voltage, current and power the renderer samples into the
// supply histories: supplies, USB power meters and the Q7.
bool keepsSupplyHistory(DeviceType type);

// What the graph plots: the multimeter history, or one of the supply's
// voltage, current and power histories.
enum class GraphSeries { Dmm, SupplyVolts, SupplyAmps, SupplyWatts };

// By the graph source setting (0 DMM, 1 V, 2 A, 3 W): a supply or power
// meter (`supply`) plots the series chosen, and with source 0 its voltage
// while it has no multimeter readings; anything else plots the multimeter.
GraphSeries graphSeriesFor(int graphSource, bool supply, bool dmmHistoryEmpty);
// The mode whose plausibility and span rules the series' range follows: the
// live mode for the multimeter, volts and amperes DC for the supply's
// voltage and current, and no bound (a span step of 1) for its power.
MeterMode graphRangeMode(GraphSeries series, MeterMode liveMode);
// The value axis' unit: the live mode's, or "V", "A", "W".
const char* graphSeriesUnit(GraphSeries series, MeterMode liveMode);
