#pragma once
// The panel's switch requests on their way to the meter. A person presses
// the switch a few times a second at most, so one goes out at most every
// kGapMs: one that comes sooner waits until the gap has passed, in order,
// and one that has waited longer than kStaleMs since it came would switch
// the meter's output well after the press and is dropped instead. So a
// panel that floods requests cannot switch the output at its own pace, and
// no quick press is lost unseen.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "q7/q7_pipe_frames.h"

namespace gp::q7 {

class SwitchPacer {
public:
    static constexpr int64_t kGapMs = 250;
    static constexpr int64_t kStaleMs = kStaleInputMs;
    // Requests held at most; further ones stay with the bridge.
    static constexpr size_t kHeldLimit = 16;

    struct Request {
        uint8_t a = 0, b = 0;
        int64_t cameMs = 0;
    };

    bool full() const { return held_.size() >= kHeldLimit; }
    // Holds a request that came at `nowMs` behind those held.
    void push(uint8_t a, uint8_t b, int64_t nowMs);
    // At `nowMs`: moves the requests at the front that have waited longer
    // than kStaleMs into `stale`, then hands out the next one when kGapMs
    // have passed since the last one handed out (it counts as sent).
    std::optional<Request> next(int64_t nowMs, std::vector<Request>& stale);
    // The request handed out last reached the meter at `nowMs`: the gap
    // counts from then, so the meter never takes two closer than kGapMs
    // however long a send takes.
    void sent(int64_t nowMs) { lastSentMs_ = nowMs; }

private:
    std::deque<Request> held_;
    std::optional<int64_t> lastSentMs_;
};

}  // namespace gp::q7
