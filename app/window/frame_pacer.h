#pragma once
// Paces the frame loop. A pass (events, update, frame build) never starts
// sooner than one display refresh after the previous one, whether or not the
// swap waits for vertical sync. After a pass that changed nothing the next
// one waits for the idle period instead, unless something wakes it first:
// an event (input, expose, close) or wake() from any thread (a new reading).
// Woken, the pass starts at once, but still not within one refresh of the
// previous pass; a wake while the loop waits for that soonest pass anyway
// posts no event.
#include <atomic>
#include <cstdint>
#include <functional>

#include "acquisition/meter_state.h"

class FramePacer {
public:
    struct Hooks {
        std::function<int64_t()> steadyNs;
        // Processes pending events, waiting up to `ns` for one to arrive; 0
        // processes what is there without waiting.
        std::function<void(int64_t ns)> waitEvents;
        // Ends a waitEvents in progress; callable from any thread.
        std::function<void()> postEmptyEvent;
    };

    static constexpr int kUnknownRefreshHz = 60;
    static constexpr int64_t kIdlePeriodNs = 100'000'000;

    explicit FramePacer(Hooks hooks);

    // The display's refresh rate; 0 or less means unknown (60 Hz).
    void setRefreshHz(int hz);
    int64_t framePeriodNs() const { return periodNs_; }

    // Returns when the next pass is due, with the events that came meanwhile
    // processed.
    void waitForNextPass();
    // Whether the pass just done changed anything (drew, or input is held).
    void passDone(bool active) { active_ = active; }

    // From any thread: the next pass starts as soon as pacing allows.
    void wake();

private:
    Hooks hooks_;
    int64_t periodNs_;
    int64_t lastPassNs_ = 0;
    bool started_ = false;
    bool active_ = true;
    std::atomic<bool> waiting_{false};
    std::atomic<bool> woken_{false};
};

// Tells a reading that may change the picture from a repeat of the one
// before it (same value, mode and validity), which changes nothing drawn
// but the graph's history; the graph moves on at most every 0.1 s, which the
// idle passes catch. Called on the producer's thread, one producer at a time.
class ReadingChange {
public:
    bool differs(const MeasurementData& d);

private:
    std::atomic<uint64_t> valueBits_{0};
    std::atomic<int> mode_{-1};  // -1: no reading yet
    std::atomic<bool> valid_{false};
};
