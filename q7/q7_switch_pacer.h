#pragma once
// The panel's switch requests on their way to the meter. A person presses
// the switch a few times a second at most, so one goes out at most every
// kGapMs: one that comes sooner waits until the gap has passed, in order.
// Each request carries the time of the click that made it; one whose turn
// would come, or has come, more than kStaleMs after its click would switch
// the meter's output well after the click and is dropped instead, as soon
// as that is known. So a panel that floods requests cannot switch the
// output at its own pace, no switch comes late, and the caller can show
// each dropped click.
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
        int64_t clickMs = 0;  // when the click that made it was made
    };

    bool full() const { return held_.size() >= kHeldLimit; }
    // At `nowMs`: holds a request made by a click at `clickMs` behind those
    // held, unless its turn would come more than kStaleMs after the click
    // (false: dropped now).
    bool push(uint8_t a, uint8_t b, int64_t clickMs, int64_t nowMs);
    // At `nowMs`: moves the requests at the front whose click was more than
    // kStaleMs ago into `stale`, then hands out the next one when kGapMs
    // have passed since the last one handed out (it counts as sent).
    std::optional<Request> next(int64_t nowMs, std::vector<Request>& stale);
    // The request handed out last reached the meter at `nowMs`: the gap
    // counts from then, so the meter never takes two closer than kGapMs
    // however long a send takes.
    void sent(int64_t nowMs) { lastSentMs_ = nowMs; }

private:
    // When a request pushed at `nowMs` behind those held would be handed
    // out, if no pass came late: each held one takes its turn unless it is
    // stale by then.
    int64_t turnOfNext(int64_t nowMs) const;
    bool staleAt(const Request& r, int64_t ms) const { return ms - r.clickMs > kStaleMs; }

    std::deque<Request> held_;
    std::optional<int64_t> lastSentMs_;
};

}  // namespace gp::q7
