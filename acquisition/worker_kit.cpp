/*
 * Holds the non-template helpers that device workers share: waits that a stop can cut short,
 * ownership of the device flag, updates of MeterState, and the watch for missing readings. They
 * work on atomics and objects the caller passes in; only ReadingWatch keeps state, set by start()
 * and reading() and judged by check().
 */
#include "acquisition/worker_kit.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "acquisition/meter_state.h"
#include "common/clock.h"
#include "common/device_text.h"

namespace gp {

bool sleepWhileRunning(const std::atomic<bool>& running, int64_t ms) {
    using clock = std::chrono::steady_clock;
    const auto end = clock::now() + std::chrono::milliseconds(ms);
    while (running.load()) {
        auto now = clock::now();
        if (now >= end) return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
        // A 250 ms wait sleeps about 100, 100 and 50 ms, testing `running` between slices.
        std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(100)));
    }
    return false;
}

bool takeDeviceFlag(std::atomic<bool>& deviceConnected) {
    bool expected = false;
    // Test and set are one atomic step, so two workers that both saw false cannot both win.
    return deviceConnected.compare_exchange_strong(expected, true);
}

void releaseDeviceFlag(std::atomic<bool>& deviceConnected) { deviceConnected.store(false); }

void clearConnectionFields(MeterState& state) {
    state.connected.store(false);
    state.deviceType.store(DeviceType::Unknown);
    state.clearTexts();
    state.supplyReadingSeen.store(false);
}

void publishReading(MeterState& state, MeasurementQueue& queue, const MeasurementData& reading,
                    Published fields) {
    if (fields.mode) state.mode.store(reading.mode);
    if (fields.lastValue) state.lastValue.store(reading.value);
    if (fields.count) state.sampleCount.fetch_add(1);
    queue.try_enqueue(reading);
}

void logDroppedReply(const log::Tagged& log, std::string_view reply) {
    log::statusLimited(log.line("reply dropped"),
                       log.line("Reply dropped, no reading: [" + sanitizeDeviceText(reply) + "]"));
}

void ReadingWatch::start() {
    lastMs_.store(steadyMs());
    logged_ = false;
}

void ReadingWatch::reading() { lastMs_.store(steadyMs()); }

void ReadingWatch::check(const log::Tagged& log) {
    const bool stopped = steadyMs() - lastMs_.load() >= kStoppedAfterMs;
    if (stopped && !logged_)
        log("No readings for " + std::to_string(kStoppedAfterMs / 1000) + " s - device still attached");
    // Readings that resume clear this again, which allows a new line at the next stop.
    logged_ = stopped;
}

}  // namespace gp
