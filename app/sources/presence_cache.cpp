/*
 * Answers from cached counts while the probes run elsewhere: get() hands a job to the runner, and
 * the job reports back through the slot's atomics. The slot's started and lastProbeNs are plain
 * fields, so get() must be called from one thread only.
 */
#include "app/sources/presence_cache.h"

namespace {

constexpr int64_t kPresencePeriodNs = 1'000'000'000;

}  // namespace

PresenceCache::PresenceCache(std::array<Probe, 4> probes, Runner runner) : runner_(std::move(runner)) {
    for (size_t i = 0; i < slots_.size(); ++i) slots_[i].probe = std::move(probes[i]);
    if (!runner_) {
        thread_ = std::thread(&PresenceCache::backgroundLoop, this);
        runner_ = [this](std::function<void()> job) {
            {
                std::lock_guard<std::mutex> lock(m_);
                jobs_.push_back(std::move(job));
            }
            cv_.notify_one();
        };
    }
}

PresenceCache::~PresenceCache() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable()) thread_.join();
}

int PresenceCache::get(PresenceKind kind, int64_t nowNs) {
    Slot& s = slots_[static_cast<size_t>(kind)];
    if (!s.probe) return 0;
    if ((!s.started || nowNs - s.lastProbeNs >= kPresencePeriodNs) && !s.inFlight.load()) {
        s.started = true;
        s.lastProbeNs = nowNs;
        s.inFlight = true;
        // The job refers to its slot, so a runner must not run it after the cache is destroyed.
        runner_([&s] {
            s.cached = s.probe();
            s.inFlight = false;
        });
    }
    return s.cached.load();
}

void PresenceCache::backgroundLoop() {
    std::unique_lock<std::mutex> lock(m_);
    while (true) {
        cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
        if (stop_) return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        // The lock is released during the probe, so get() can queue another job without waiting.
        lock.unlock();
        job();
        lock.lock();
    }
}
