/*
 * Holds reply texts until their due time, optionally in two pieces. push() keeps due times from
 * decreasing, so flush() need only look at the front.
 */
#include "sim/reply_queue.h"

#include <algorithm>

namespace gp::sim {

void ReplyQueue::push(int64_t due, std::string text, bool split) {
    std::lock_guard<std::mutex> lk(m_);
    // Replies never overtake each other.
    if (!parts_.empty()) due = std::max(due, parts_.back().due);
    if (split && text.size() >= 2) {
        // Five bytes split into two and three.
        const size_t half = text.size() / 2;
        parts_.push_back({due, text.substr(0, half), false});
        parts_.push_back({due + kSplitGapMs, text.substr(half), true});
    } else {
        parts_.push_back({due, std::move(text), true});
    }
}

int ReplyQueue::flush(int64_t now, const std::function<void(const std::string&)>& send) {
    int done = 0;
    for (;;) {
        Part p;
        {
            std::lock_guard<std::mutex> lk(m_);
            if (parts_.empty() || parts_.front().due > now) break;
            p = std::move(parts_.front());
            parts_.pop_front();
        }
        // Sent with the mutex released, so the callback may call push() without deadlock.
        send(p.text);
        // A split reply counts only when its second half goes out.
        if (p.last) ++done;
    }
    return done;
}

bool ReplyQueue::empty() const {
    std::lock_guard<std::mutex> lk(m_);
    return parts_.empty();
}

}  // namespace gp::sim
