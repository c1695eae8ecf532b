#include "acquisition/worker_kit.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "acquisition/meter_state.h"

namespace gp {

bool sleepWhileRunning(const std::atomic<bool>& running, int64_t ms) {
    using clock = std::chrono::steady_clock;
    const auto end = clock::now() + std::chrono::milliseconds(ms);
    while (running.load()) {
        auto now = clock::now();
        if (now >= end) return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
        std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(100)));
    }
    return false;
}

bool takeDeviceFlag(std::atomic<bool>& deviceConnected) {
    bool expected = false;
    return deviceConnected.compare_exchange_strong(expected, true);
}

void releaseDeviceFlag(std::atomic<bool>& deviceConnected) { deviceConnected.store(false); }

void startWorker(std::atomic<bool>& running, std::thread& thread, std::function<void()> body) {
    if (running.load()) return;
    if (thread.joinable()) thread.join();
    running.store(true);
    thread = std::thread(std::move(body));
}

void stopWorker(std::atomic<bool>& running, std::thread& thread) {
    running.store(false);
    if (thread.joinable()) thread.join();
}

void clearConnectionFields(MeterState& state) {
    state.connected.store(false);
    state.deviceType.store(DeviceType::Unknown);
    state.clearTexts();
}

}  // namespace gp
