#include "panel/runtime/runtime_platform.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ctime>
#include <thread>

namespace gp::panel {

namespace {

// A stop that only clears the loop flags, without waking the worker, is
// seen within this long.
constexpr auto kPassPauseLimit = std::chrono::seconds(1);

class SystemRuntime final : public RuntimePlatform {
public:
    void sleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    void passPause(uint32_t ms, bool (*stopRequested)()) override {
        // The least pause is slept only when a wake comes before it is over.
        const auto earliest = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        {
            std::unique_lock<std::mutex> lk(mutex_);
            woken_.wait_for(lk, kPassPauseLimit, [&] { return wakes_ != seen_ || stopRequested(); });
            seen_ = wakes_;
        }
        std::this_thread::sleep_until(earliest);
    }
    void wakePasses() override {
        {
            std::lock_guard<std::mutex> lk(mutex_);
            ++wakes_;
        }
        woken_.notify_all();
    }
    UtcTime utcNow() override {
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        gmtime_r(&now, &tm);
        return {static_cast<uint8_t>(tm.tm_hour), static_cast<uint8_t>(tm.tm_min),
                static_cast<uint8_t>(tm.tm_sec)};
    }
    void tone(uint32_t, uint32_t ms) override { sleepMs(ms); }

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    uint64_t wakes_ = 0;
    uint64_t seen_ = 0;  // wakes_ when the last pause ended
};

// Made on first use and never destroyed: the panel's dialog and worker live
// to the end of the process and may still pause or wake while static
// objects are destroyed.
RuntimePlatform& systemRuntime() {
    static SystemRuntime* const runtime = new SystemRuntime;
    return *runtime;
}
// Read by the worker and the dialog thread; replaced only by tests between
// runs; null: the system's.
std::atomic<RuntimePlatform*> g_platform{nullptr};
std::atomic<RuntimeObserver*> g_observer{nullptr};

}  // namespace

RuntimePlatform& runtimePlatform() {
    RuntimePlatform* platform = g_platform.load(std::memory_order_acquire);
    return platform ? *platform : systemRuntime();
}

ScopedRuntimePlatform::ScopedRuntimePlatform(RuntimePlatform& platform)
    : previous_(g_platform.exchange(&platform, std::memory_order_acq_rel)) {}
ScopedRuntimePlatform::~ScopedRuntimePlatform() { g_platform.store(previous_, std::memory_order_release); }

RuntimeObserver* runtimeObserver() { return g_observer.load(std::memory_order_acquire); }

ScopedRuntimeObserver::ScopedRuntimeObserver(RuntimeObserver& observer)
    : previous_(g_observer.exchange(&observer, std::memory_order_acq_rel)) {}
ScopedRuntimeObserver::~ScopedRuntimeObserver() { g_observer.store(previous_, std::memory_order_release); }

void traceText(uint16_t x, uint16_t y, const char* bytes, uint16_t colour) {
    if (RuntimeObserver* o = runtimeObserver()) o->textDrawn(x, y, bytes, colour);
}

void traceImage(uint16_t x, uint16_t y, const char* name) {
    if (RuntimeObserver* o = runtimeObserver()) o->imageDrawn(x, y, name);
}

}  // namespace gp::panel
