/*
 * Decides, per kind of line, whether a repeat is written or only counted, and words the count. It
 * takes no lock, so threads sharing a gate must serialise their calls to admit.
 */
#include "common/repeat_gate.h"

#include <algorithm>

namespace gp::log {

std::optional<uint64_t> RepeatGate::admit(std::string_view kind, int64_t nowMs) {
    auto it = kinds_.find(kind);
    if (it == kinds_.end()) {
        if (kinds_.size() >= kMaxKinds) {
            // Forget the kind written longest ago; its next line starts afresh.
            auto oldest = std::min_element(kinds_.begin(), kinds_.end(), [](const auto& a, const auto& b) {
                return a.second.lastWrittenMs < b.second.lastWrittenMs;
            });
            kinds_.erase(oldest);
        }
        kinds_.emplace(std::string(kind), Seen{nowMs, 0});
        return 0;
    }
    Seen& seen = it->second;
    // Held-back lines leave lastWrittenMs alone, so a steady flood still shows one line per
    // interval. After a line written at 0, those at 1000 and 4999 are counted, and one at 5000
    // returns 2.
    if (nowMs - seen.lastWrittenMs < kIntervalMs) {
        ++seen.heldBack;
        return std::nullopt;
    }
    const uint64_t heldBack = seen.heldBack;
    seen = Seen{nowMs, 0};
    return heldBack;
}

std::string withRepeatCount(std::string_view line, uint64_t heldBack) {
    if (heldBack == 0) return std::string(line);
    return std::string(line) + " (repeated " + std::to_string(heldBack) + " times)";
}

}  // namespace gp::log
