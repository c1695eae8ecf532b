/*
 * Fills two independent sets of parallel deques: multimeter readings come in one at a time through
 * takeReading, while sampleSupply loads the supply's current values from the MeterState. A value
 * is pushed and dropped together with its time, so equal indexes belong together. Both intakes
 * need the same startTime, because the stored times are relative to it.
 */
#include "app/graph/graph_history.h"

#include <algorithm>

#include "app/graph/graph_series.h"
#include "app/readout/reading_rules.h"

bool GraphHistory::takeReading(const MeasurementData& d, int64_t startTime) {
    // Comes before the acceptance test, so a reading of a new mode that is then refused still
    // clears the old line.
    if (d.mode != historyMode) {
        historyValues.clear();
        historyTimes.clear();
        historyMode = d.mode;
    }
    if (!historyTakesReading(d.mode, d.value)) return false;
    historyValues.push_back(d.value);
    historyTimes.push_back(static_cast<double>(d.timestamp - startTime) / 1e9);
    if (historyValues.size() > kHistoryLimit) {
        historyValues.pop_front();
        historyTimes.pop_front();
    }
    return true;
}

void GraphHistory::sampleSupply(const MeterState& model, int64_t now, int64_t periodNs, int64_t startTime) {
    const uint64_t arrived = model.supplySamples.load();
    if (!keepsSupplyHistory(model.deviceType.load())) {
        lastPsuSampleAt_ = 0;
        // Keeps the baseline level with the counter, so that readings counted during this time do
        // not pass for a supply's first one later.
        supplySamplesBefore_ = arrived;
        return;
    }
    // Until the supply's first reading its fields hold nothing it sent.
    if (arrived == supplySamplesBefore_) return;
    int64_t count = 1;
    if (lastPsuSampleAt_ != 0 && periodNs > 0 && now - lastPsuSampleAt_ > periodNs) {
        // Rounds to the nearest whole number of periods: with a period of 100, a call 250 after
        // the last sample gives (250 + 50) / 100 = 3 samples, at now - 200, now - 100 and now.
        count = std::min<int64_t>((now - lastPsuSampleAt_ + periodNs / 2) / periodNs, kHistoryLimit);
    }
    lastPsuSampleAt_ = now;
    const double v = model.voltage.load(), i = model.current.load(), p = model.power.load();
    for (int64_t k = count - 1; k >= 0; --k) {
        psuVoltageHistory.push_back(v);
        psuCurrentHistory.push_back(i);
        psuPowerHistory.push_back(p);
        psuTimeHistory.push_back(static_cast<double>(now - k * periodNs - startTime) / 1e9);
    }
    while (psuVoltageHistory.size() > kHistoryLimit) {
        psuVoltageHistory.pop_front();
        psuCurrentHistory.pop_front();
        psuPowerHistory.pop_front();
        psuTimeHistory.pop_front();
    }
}

void GraphHistory::startOver(const MeterState& model) {
    for (std::deque<double>* h : {&historyValues, &historyTimes, &psuVoltageHistory, &psuCurrentHistory,
                                  &psuPowerHistory, &psuTimeHistory})
        h->clear();
    historyMode = MeterMode::Unknown;
    lastPsuSampleAt_ = 0;
    supplySamplesBefore_ = model.supplySamples.load();
}
