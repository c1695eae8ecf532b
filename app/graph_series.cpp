/*
 * Turns recorded readings into what the graph draws: which history to show, with which unit, over
 * which vertical range, and as which points. The chosen series comes first, since it decides the
 * unit and the mode whose bounds and least padding shape the range. The range and the line both
 * leave out samples later than the window end, so both need the same end. Nothing here keeps state
 * between calls.
 */
#include "app/graph_series.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/measurement_format.h"

// A reading outside its mode's bounds only stops stretching the axis; buildGraphLine applies no
// such test and keeps it in the line.
bool graphValueCountsForRange(MeterMode mode, double v) {
    if (!std::isfinite(v)) return false;
    switch (mode) {
        case MeterMode::VoltsDC:
        case MeterMode::VoltsAC: return std::fabs(v) <= 1000.0;
        case MeterMode::AmpsDC:
        case MeterMode::AmpsAC: return std::fabs(v) <= 20.0;
        case MeterMode::Ohms:
        case MeterMode::Cont: return std::fabs(v) <= 2e6;
        case MeterMode::Cap: return v >= 0.0 && v <= 0.1;
        case MeterMode::Freq:
        case MeterMode::Period: return v >= 0.0 && v <= 1e6;
        case MeterMode::Diode: return v >= 0.0 && v <= 5.0;
        case MeterMode::Temp: return v >= -50.0 && v <= 1000.0;
        default: return true;
    }
}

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
    // Starting inverted leaves lo above hi when no sample passes both tests, which returns the
    // default range below.
    double hi = -lo;
    for (size_t i = 0; i < n; ++i) {
        const double t = times[i];
        if (t < tNow - kGraphWindowSeconds || t > tNow) continue;
        if (!graphValueCountsForRange(mode, values[i])) continue;
        lo = std::min(lo, values[i]);
        hi = std::max(hi, values[i]);
    }
    if (lo > hi) return r;
    const double span = hi - lo;
    // A tenth of the span goes on each side: 2 to 4 V gives 1.8 to 4.2. A flat 5 V has no span, so
    // the mode's step gives 4.9 to 5.1.
    const double pad = span < 1e-9 ? graphMinSpanStep(mode) * 0.1 : span * 0.1;
    r.lo = lo - pad;
    r.hi = hi + pad;
    // Values so large that the pad vanishes in rounding or overflows (only
    // modes without a plausibility bound reach here) still get a span: one
    // part in a million each way, kept finite.
    if (!(r.hi > r.lo) || !std::isfinite(r.lo) || !std::isfinite(r.hi)) {
        constexpr double kMax = std::numeric_limits<double>::max();
        // The factor depends on the sign so that lo moves down and hi up: a flat 1e17 swallows a
        // pad of 0.1 and becomes 9.99999e16 to 1.000001e17.
        r.lo = std::clamp(lo < 0 ? lo * (1 + 1e-6) : lo * (1 - 1e-6), -kMax, kMax);
        r.hi = std::clamp(hi < 0 ? hi * (1 - 1e-6) : hi * (1 + 1e-6), -kMax, kMax);
    }
    return r;
}

// Rounding down keeps the end at or before now; a newer sample waits for the next step.
double graphWindowEnd(double tNow) { return std::floor(tNow * kGraphStepsPerSecond) / kGraphStepsPerSecond; }

// Times must ascend: the trim stops at the first sample from the back that is not too new. Samples
// older than the window stay in.
void buildGraphLine(const std::deque<double>& values, const std::deque<double>& times,
                    std::vector<double>& xs, std::vector<double>& ys, double end) {
    xs.clear();
    ys.clear();
    size_t n = std::min(values.size(), times.size());
    while (n > 0 && times[n - 1] > end) --n;
    xs.reserve(n + n / 8);
    ys.reserve(n + n / 8);
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && times[i] - times[i - 1] > kGraphGapSeconds) {
            // A NaN point between the two samples breaks the line, so a pause in the readings is
            // not bridged by a stroke.
            xs.push_back(times[i - 1] + 0.01);
            ys.push_back(std::numeric_limits<double>::quiet_NaN());
        }
        xs.push_back(times[i]);
        ys.push_back(values[i]);
    }
}

bool keepsSupplyHistory(DeviceType t) {
    return t == DeviceType::PsuWithMeter || t == DeviceType::Psu || t == DeviceType::Q7Meter || isUsbPowerMeter(t);
}

GraphSeries graphSeriesFor(int graphSource, bool supply, bool dmmHistoryEmpty) {
    if (!supply) return GraphSeries::Dmm;
    switch (graphSource) {
        case 1: return GraphSeries::SupplyVolts;
        case 2: return GraphSeries::SupplyAmps;
        case 3: return GraphSeries::SupplyWatts;
        default: return dmmHistoryEmpty ? GraphSeries::SupplyVolts : GraphSeries::Dmm;
    }
}

MeterMode graphRangeMode(GraphSeries series, MeterMode liveMode) {
    switch (series) {
        case GraphSeries::SupplyVolts: return MeterMode::VoltsDC;
        case GraphSeries::SupplyAmps: return MeterMode::AmpsDC;
        // Unknown has no bound and a step of 1, so any finite power counts and a flat one gets 0.1
        // each way.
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
