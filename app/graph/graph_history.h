#pragma once
// The reading history the graph draws (UI thread) and its intake: the
// multimeter's readings from the queue and the supply's samples of each
// display refresh, in seconds since the renderer's startTime, at most
// kHistoryLimit entries each.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "acquisition/meter_state.h"

class GraphHistory {
public:
    static constexpr size_t kHistoryLimit = 10000;

    std::deque<double> historyValues;
    std::deque<double> historyTimes;
    std::deque<double> psuVoltageHistory;
    std::deque<double> psuCurrentHistory;
    std::deque<double> psuPowerHistory;
    std::deque<double> psuTimeHistory;
    // The mode of the readings in historyValues (Unknown while it is empty).
    MeterMode historyMode = MeterMode::Unknown;
    // The graph's line, rebuilt every frame (kept to reuse its storage).
    std::vector<double> graphXs, graphYs;

    // A valid reading from the queue, `startTime` (wall clock, ns) being the
    // graph's zero. One of another mode than historyMode starts the meter's
    // line over: the old readings would be drawn under the new unit. One the
    // history takes (historyTakesReading: no overload, plausible) is
    // appended, the oldest dropped past kHistoryLimit. Returns whether it
    // was taken.
    bool takeReading(const MeasurementData& d, int64_t startTime);
    // One display refresh's sample of the supply in `model` at `now` (wall
    // clock, ns). Nothing for a kind that keeps no supply history, nor
    // before the supply's first reading since the history started over; a
    // refresh more than `periodNs` after the last sample adds the samples of
    // the refreshes left out, with the values of now.
    void sampleSupply(const MeterState& model, int64_t now, int64_t periodNs, int64_t startTime);
    // Empties every history: the supply histories start again with the first
    // supply reading `model` takes after now.
    void startOver(const MeterState& model);

private:
    int64_t lastPsuSampleAt_ = 0;  // wall clock, ns; 0 = no supply sampled
    // MeterState::supplySamples while no supply was sampled: the supply
    // histories start with the first reading that comes after it.
    uint64_t supplySamplesBefore_ = 0;
};
