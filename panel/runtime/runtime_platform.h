#pragma once
// What the screen runtime takes from the system: sleeping, the UTC clock and
// the beeper. The running library uses the real system; a test replaces it
// for its scope (the panel test driver runs everything on one thread on a
// simulated clock).
//
// Linux has no beeper that every user can drive (the console speaker needs
// root and a console), so the system tone here is silent: it keeps the
// Windows Beep's timing, returning when the tone would have ended.
#include <cstdint>

namespace gp::panel {

struct UtcTime {
    uint8_t hour = 0, minute = 0, second = 0;
};

class RuntimePlatform {
public:
    virtual ~RuntimePlatform() = default;
    // The beeper's pauses.
    virtual void sleepMs(uint32_t ms) = 0;
    // The pause between two passes of the device loop's worker: at least
    // `ms`, and until wakePasses() has been called since the last pause
    // ended or `stopRequested` holds. Everything a pass reacts to changes on
    // a tick (the flags, the accumulator, the clock, the screen-change key)
    // or is picked up with it (the records), so the worker waits for work
    // instead of polling.
    virtual void passPause(uint32_t ms, bool (*stopRequested)()) = 0;
    // Ends the pending pass pause (every tick, every stop request).
    virtual void wakePasses() = 0;
    virtual UtcTime utcNow() = 0;
    // One tone; returns when it has ended.
    virtual void tone(uint32_t hz, uint32_t ms) = 0;
};

RuntimePlatform& runtimePlatform();

// Replaces the platform for its scope.
class ScopedRuntimePlatform {
public:
    explicit ScopedRuntimePlatform(RuntimePlatform& platform);
    ~ScopedRuntimePlatform();
    ScopedRuntimePlatform(const ScopedRuntimePlatform&) = delete;
    ScopedRuntimePlatform& operator=(const ScopedRuntimePlatform&) = delete;

private:
    RuntimePlatform* previous_;
};

// Events of the runtime that a test observes; none in the running library.
// Drawing functions report the texts and images they draw, the key queue
// every push and pop.
class RuntimeObserver {
public:
    virtual ~RuntimeObserver() = default;
    virtual void keyPushed(uint8_t key, bool accepted) = 0;
    virtual void keyPopped(uint8_t key) = 0;
    // Text bytes as drawn (English or GBK), at the top-left corner (x, y).
    virtual void textDrawn(uint16_t x, uint16_t y, const char* bytes, uint16_t colour) = 0;
    // An image by its name in the artwork set, at the top-left corner (x, y).
    virtual void imageDrawn(uint16_t x, uint16_t y, const char* name) = 0;
};

RuntimeObserver* runtimeObserver();

class ScopedRuntimeObserver {
public:
    explicit ScopedRuntimeObserver(RuntimeObserver& observer);
    ~ScopedRuntimeObserver();
    ScopedRuntimeObserver(const ScopedRuntimeObserver&) = delete;
    ScopedRuntimeObserver& operator=(const ScopedRuntimeObserver&) = delete;

private:
    RuntimeObserver* previous_;
};

// For the drawing functions: report to the observer when one is set.
void traceText(uint16_t x, uint16_t y, const char* bytes, uint16_t colour);
void traceImage(uint16_t x, uint16_t y, const char* name);

}  // namespace gp::panel
