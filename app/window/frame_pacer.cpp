#include "app/window/frame_pacer.h"

#include <algorithm>
#include <cstring>

namespace {

// A wait that ends this much before its time was ended by an event; a wait
// that ends within it merely rounded its time-out.
constexpr int64_t kEarlyNs = 1'000'000;

}  // namespace

FramePacer::FramePacer(Hooks hooks) : hooks_(std::move(hooks)) { setRefreshHz(0); }

void FramePacer::setRefreshHz(int hz) {
    periodNs_ = 1'000'000'000 / (hz > 0 ? hz : kUnknownRefreshHz);
}

void FramePacer::waitForNextPass() {
    int64_t now = hooks_.steadyNs();
    if (!started_) {
        started_ = true;
        hooks_.waitEvents(0);
        lastPassNs_ = now;
        return;
    }
    const int64_t soonest = lastPassNs_ + periodNs_;
    int64_t due = active_ ? soonest : lastPassNs_ + std::max(kIdlePeriodNs, periodNs_);
    bool waited = false;
    for (;;) {
        if (woken_.exchange(false)) due = std::min(due, std::max(soonest, now));
        if (now >= due) break;
        // A wake between the check above and the wait posts an event, so the
        // wait ends at once; one before it is seen by this check. A wait for
        // the soonest pass needs no event: a wake would not end it earlier.
        const bool wakeable = due > soonest;
        if (wakeable) {
            waiting_.store(true);
            if (woken_.load()) {
                waiting_.store(false);
                continue;
            }
        }
        hooks_.waitEvents(due - now);
        if (wakeable) waiting_.store(false);
        waited = true;
        const int64_t after = hooks_.steadyNs();
        if (after + kEarlyNs < due) due = std::min(due, std::max(soonest, after));
        now = after;
    }
    if (!waited) hooks_.waitEvents(0);
    lastPassNs_ = now;
}

void FramePacer::wake() {
    woken_.store(true);
    if (waiting_.load() && hooks_.postEmptyEvent) hooks_.postEmptyEvent();
}

bool ReadingChange::differs(const MeasurementData& d) {
    uint64_t bits = 0;
    std::memcpy(&bits, &d.value, sizeof bits);
    const int mode = static_cast<int>(d.mode);
    const bool same = mode_.load() == mode && valueBits_.load() == bits && valid_.load() == d.valid;
    valueBits_.store(bits);
    mode_.store(mode);
    valid_.store(d.valid);
    return !same;
}
