/*
 * Turns the recorded histories into what a plot needs: which series to show, its unit, its
 * vertical range and its points. The functions keep no state; the mode from graphRangeMode is
 * meant for graphValueRange, and the end from graphWindowEnd for buildGraphLine. Values and times
 * are parallel deques, and where their lengths differ only the common part is used.
 */
#include "app/graph/graph_series.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/readout/measurement_format.h"
#include "app/readout/reading_rules.h"

double graphMinSpanStep(MeterMode mode) {
    switch (mode) {
        case MeterMode::AmpsDC:
        case MeterMode::AmpsAC: return 0.1;
        case MeterMode::Ohms:
        case MeterMode::Cont: return 100.0;
        case MeterMode::Cap: return 1e-9;
        default: return 1.0;
    }
}

GraphRange graphValueRange(MeterMode mode, const std::deque<double>& values,
                           const std::deque<double>& times, double tNow) {
    GraphRange r;
    if (values.empty() || times.empty()) return r;
    const size_t n = std::min(values.size(), times.size());
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (size_t i = 0; i < n; ++i) {
        const double t = times[i];
        if (t < tNow - kGraphWindowSeconds || t > tNow) continue;
        if (!historyTakesReading(mode, values[i])) continue;
        lo = std::min(lo, values[i]);
        hi = std::max(hi, values[i]);
    }
    if (lo > hi) return r;
    const double span = hi - lo;
    // Readings from 2 to 4 get a pad of 0.2, so 1.8 to 4.2. Equal readings of 5 in a mode with
    // step 1 get 0.1, so 4.9 to 5.1.
    const double pad = span < 1e-9 ? graphMinSpanStep(mode) * 0.1 : span * 0.1;
    r.lo = lo - pad;
    r.hi = hi + pad;
    // Values so large that the pad vanishes in rounding (only modes without
    // a plausibility bound reach here) still get a span: one part in a
    // million each way.
    if (!(r.hi > r.lo)) {
        // The factor depends on the sign, so that lo moves down and hi moves up for negative
        // values too.
        r.lo = lo < 0 ? lo * (1 + 1e-6) : lo * (1 - 1e-6);
        r.hi = hi < 0 ? hi * (1 - 1e-6) : hi * (1 + 1e-6);
    }
    return r;
}

// At 12.37 s this is floor(123.7) / 10 = 12.3.
double graphWindowEnd(double tNow) { return std::floor(tNow * kGraphStepsPerSecond) / kGraphStepsPerSecond; }

void buildGraphLine(const std::deque<double>& values, const std::deque<double>& times,
                    std::vector<double>& xs, std::vector<double>& ys, double end, double origin) {
    xs.clear();
    ys.clear();
    size_t n = std::min(values.size(), times.size());
    while (n > 0 && times[n - 1] > end) --n;
    xs.reserve(n + n / 8);
    ys.reserve(n + n / 8);
    for (size_t i = 0; i < n; ++i) {
        // Readings at 3.0 and 5.0 get a NaN point at 3.01. As the gap is over a second, that point
        // stays between its neighbours and the x values remain ascending.
        if (i > 0 && times[i] - times[i - 1] > kGraphGapSeconds) {
            xs.push_back(times[i - 1] + 0.01 - origin);
            ys.push_back(std::numeric_limits<double>::quiet_NaN());
        }
        xs.push_back(times[i] - origin);
        ys.push_back(values[i]);
    }
}

bool keepsSupplyHistory(DeviceType t) { return deviceKind(t).keepsSupplyHistory; }

GraphSeries graphSeriesFor(int graphSource, bool supply, bool dmmHistoryEmpty) {
    if (!supply) return GraphSeries::Dmm;
    switch (graphSource) {
        case 1: return GraphSeries::SupplyVolts;
        case 2: return GraphSeries::SupplyAmps;
        case 3: return GraphSeries::SupplyWatts;
        // Any source outside 1 to 3 is handled like 0.
        default: return dmmHistoryEmpty ? GraphSeries::SupplyVolts : GraphSeries::Dmm;
    }
}

MeterMode graphRangeMode(GraphSeries series, MeterMode liveMode) {
    switch (series) {
        case GraphSeries::SupplyVolts: return MeterMode::VoltsDC;
        case GraphSeries::SupplyAmps: return MeterMode::AmpsDC;
        case GraphSeries::SupplyWatts: return MeterMode::Unknown;
        default: return liveMode;
    }
}

const char* graphSeriesUnit(GraphSeries series, MeterMode liveMode) {
    switch (series) {
        case GraphSeries::SupplyVolts: return "V";
        case GraphSeries::SupplyAmps: return "A";
        case GraphSeries::SupplyWatts: return "W";
        default: return meterModeUnit(liveMode);
    }
}
