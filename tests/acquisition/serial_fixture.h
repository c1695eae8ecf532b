#pragma once
// A serial worker with its model, queue and a log capture, for the tests that
// run it against simulated instruments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acquisition/serial_thread.h"
#include "common/log.h"

struct SerialFixture : ::testing::Test {
    MeterState state;
    MeasurementQueue queue;
    gp::log::Capture capture;
    SerialThread serial{state, queue};

    std::vector<MeasurementData> drain() {
        std::vector<MeasurementData> out;
        MeasurementData d;
        while (queue.try_dequeue(d)) out.push_back(d);
        return out;
    }
    // Index of the first captured line containing `needle`; the line count
    // when there is none.
    size_t logIndex(const std::string& needle) {
        auto t = capture.texts();
        for (size_t i = 0; i < t.size(); ++i)
            if (t[i].find(needle) != std::string::npos) return i;
        return t.size();
    }
};
