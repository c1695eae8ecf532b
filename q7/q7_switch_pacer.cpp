#include "q7/q7_switch_pacer.h"

namespace gp::q7 {

void SwitchPacer::push(uint8_t a, uint8_t b, int64_t nowMs) { held_.push_back({a, b, nowMs}); }

std::optional<SwitchPacer::Request> SwitchPacer::next(int64_t nowMs, std::vector<Request>& stale) {
    while (!held_.empty() && nowMs - held_.front().cameMs > kStaleMs) {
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
