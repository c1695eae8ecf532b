#pragma once
// The device list's presence probes, at most once a second per device kind
// and never on the UI thread: a USB or HID enumeration can take long.
//
// get() answers from the cache at once. When more than 999,999,999 ns have
// passed since a kind's last probe (the first call probes at once) and none
// of its probes is under way, it hands a new probe to the runner, which by
// default is one background thread of this object; the result lands in the
// cache when the probe returns. A kind without a probe is absent (0).
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

enum class PresenceKind : int { Fnirsi = 0, Q7 = 1, Siglent = 2, Unit = 3 };

class PresenceCache {
public:
    using Probe = std::function<int()>;
    using Runner = std::function<void(std::function<void()>)>;

    // `runner` empty: the background thread.
    explicit PresenceCache(std::array<Probe, 4> probes, Runner runner = {});
    ~PresenceCache();
    PresenceCache(const PresenceCache&) = delete;
    PresenceCache& operator=(const PresenceCache&) = delete;

    int get(PresenceKind kind, int64_t nowNs);

private:
    struct Slot {
        Probe probe;
        bool started = false;  // the first call probes at once
        int64_t lastProbeNs = 0;
        std::atomic<bool> inFlight{false};
        std::atomic<int> cached{0};
    };
    void backgroundLoop();

    std::array<Slot, 4> slots_;
    Runner runner_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool stop_ = false;
    std::thread thread_;
};
