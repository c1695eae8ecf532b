/*
 * Queues switch requests and releases them at least kGapMs apart, refusing in push() those that
 * would be stale by their turn and handing back through next() those that aged while waiting.
 */
#include "q7/q7_switch_pacer.h"

#include <algorithm>

namespace gp::q7 {

int64_t SwitchPacer::turnOfNext(int64_t nowMs) const {
    int64_t turn = lastSentMs_ ? std::max(nowMs, *lastSentMs_ + kGapMs) : nowMs;
    // Only requests still fresh at their turn use up a gap. With the last sent at 1000, now 1100
    // and one fresh request held, the turn moves from 1250 to 1500.
    for (const Request& r : held_)
        if (!staleAt(r, turn)) turn += kGapMs;
    return turn;
}

bool SwitchPacer::push(uint8_t a, uint8_t b, int64_t clickMs, int64_t nowMs) {
    const Request r{a, b, clickMs};
    if (staleAt(r, turnOfNext(nowMs))) return false;
    held_.push_back(r);
    return true;
}

std::optional<SwitchPacer::Request> SwitchPacer::next(int64_t nowMs, std::vector<Request>& stale) {
    // Runs before the gap check, so expired requests are reported even when none may go out yet.
    while (!held_.empty() && staleAt(held_.front(), nowMs)) {
        stale.push_back(held_.front());
        held_.pop_front();
    }
    if (held_.empty() || (lastSentMs_ && nowMs - *lastSentMs_ < kGapMs)) return std::nullopt;
    const Request r = held_.front();
    held_.pop_front();
    lastSentMs_ = nowMs;
    return r;
}

}  // namespace gp::q7
