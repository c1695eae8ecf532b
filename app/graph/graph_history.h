#pragma once
// The reading history the graph draws (UI thread): the multimeter's readings
// from the queue and the supply's samples of each display refresh, in
// seconds since the renderer's startTime, at most 10,000 entries each.
#include <cstdint>
#include <deque>
#include <vector>

#include "acquisition/meter_state.h"

struct GraphHistory {
    std::deque<double> historyValues;
    std::deque<double> historyTimes;
    std::deque<double> psuVoltageHistory;
    std::deque<double> psuCurrentHistory;
    std::deque<double> psuPowerHistory;
    std::deque<double> psuTimeHistory;
    int64_t lastPsuSampleAt = 0;  // wall clock, ns; 0 = no supply sampled
    // MeterState::supplySamples while no supply was sampled: the supply
    // histories start with the first reading that comes after it.
    uint64_t supplySamplesBefore = 0;
    // The mode of the readings in historyValues (Unknown while it is empty).
    MeterMode historyMode = MeterMode::Unknown;
    // The graph's line, rebuilt every frame (kept to reuse its storage).
    std::vector<double> graphXs, graphYs;

    // Empties every history; no supply sampled yet.
    void clear() {
        for (std::deque<double>* h : {&historyValues, &historyTimes, &psuVoltageHistory, &psuCurrentHistory,
                                      &psuPowerHistory, &psuTimeHistory})
            h->clear();
        historyMode = MeterMode::Unknown;
        lastPsuSampleAt = 0;
    }
};
