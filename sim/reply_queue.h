#pragma once
// Replies that leave after a delay, in the order they were queued, optionally
// split into two writes.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace gp::sim {

class ReplyQueue {
public:
    // A split reply sends its first half at `due` and the rest kSplitGapMs later.
    void push(int64_t due, std::string text, bool split);
    // Sends every part that is due; returns how many whole replies completed.
    int flush(int64_t now, const std::function<void(const std::string&)>& send);
    bool empty() const;

    static constexpr int64_t kSplitGapMs = 15;

private:
    struct Part {
        int64_t due;
        std::string text;
        bool last;
    };
    mutable std::mutex m_;
    std::deque<Part> parts_;
};

}  // namespace gp::sim
