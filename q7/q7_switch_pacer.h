#pragma once
// The panel's switch requests on their way to the meter. A person presses
// the switch a few times a second at most, so one goes out at most every
// kGapMs; the others wait with the bridge, in order, until the worker's
// next turn. Each request carries the time of the click that made it; one
// whose turn comes more than kStaleMs after its click would switch the
// meter's output well after the click and is dropped instead: by the
// worker when it takes it, or by the bridge's queue once its click is that
// old, whichever comes first, so a worker held up in a slow poll keeps no
// click from being shown not taken. So a panel that floods requests cannot
// switch the output at its own pace, no switch comes late, and the caller
// can show each dropped click.
#include <cstdint>
#include <optional>

#include "q7/q7_pipe_frames.h"

namespace gp::q7 {

class SwitchPacer {
public:
    static constexpr int64_t kGapMs = 250;
    static constexpr int64_t kStaleMs = kStaleInputMs;

    // Whether a request made by a click at `clickMs` can no longer reach
    // the meter in time at `nowMs`.
    static bool stale(int64_t clickMs, int64_t nowMs) { return nowMs - clickMs > kStaleMs; }
    // Whether the next request may go at `nowMs`: kGapMs have passed since
    // the last one reached the meter.
    bool due(int64_t nowMs) const { return !lastSentMs_ || nowMs - *lastSentMs_ >= kGapMs; }
    // The request sent last reached the meter at `nowMs`: the gap counts
    // from then, so the meter never takes two closer than kGapMs however
    // long a send takes.
    void sent(int64_t nowMs) { lastSentMs_ = nowMs; }

private:
    std::optional<int64_t> lastSentMs_;
};

}  // namespace gp::q7
