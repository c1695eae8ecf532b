#pragma once
// The curve page of the meter companion (page 2): a scrolling curve of the
// companion voltage over the last 394 samples with an auto-ranging axis,
// the live value ("Current") and the captured value ("Measured"). The meter
// can hold the curve and scroll back through it. Readings rising into two
// narrow windows (0.2-0.4 V, 0.02-0.04 V) are lifted by a forward-voltage
// offset, shown and beeped.
//
// The samples go into the shared voltage ring of MeasureState with the
// page's own index (MeterCompanionState), in millivolts.
#include <cstdint>

#include "panel/screens/trend_plot.h"

namespace gp::panel {

// The page's layout, its labels and readouts, and a cleared curve.
void CurveDrawPage();
// Every pass: hold and scroll from the record, then the sampling step.
void CurveHoldScrollSample();
// Every 10 ticks, before the soft-key bar: the scroll and live readouts.
void CurveReadouts();
// Every 10 ticks, after the soft-key bar: the forward-voltage adjustment
// and the captured ("Measured") readout. Returns the value they left in
// PanelState::value1 (the reading, lifted or captured), which the next
// samples and the next adjustment compare with.
float CurveAdjustAndCapture();

// The range ladder: label steps 0.6, 1.0, 1.4, 1.8, 2.0, 2.5, 3.0 V for
// levels 0..6, bound 8 steps (mV), one step per 27 px; level 6 unbounded.
ScaleLevel CurveLevel(uint16_t level);
constexpr uint16_t kCurveTopLevel = 6;

}  // namespace gp::panel
