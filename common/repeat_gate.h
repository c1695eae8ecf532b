#pragma once
// Counting repeats of failure lines that an outside party can make repeat
// without end (a port another window holds, a peer flooding frames).
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace gp::log {

class RepeatGate {
public:
    static constexpr int64_t kIntervalMs = 5000;
    static constexpr size_t kMaxKinds = 256;

    // Whether a line of `kind` seen at `nowMs` is written. The first line of
    // a kind is (result 0); later ones are counted until kIntervalMs have
    // passed since the last written one, and the next one is written with the
    // number of lines held back in between (result N > 0). nullopt: hold back.
    std::optional<uint64_t> admit(std::string_view kind, int64_t nowMs);

private:
    struct Seen {
        int64_t lastWrittenMs = 0;
        uint64_t heldBack = 0;
    };
    std::map<std::string, Seen, std::less<>> kinds_;
};

// The line as written for an admitted result: as it is for 0, else with
// " (repeated N times)" appended.
std::string withRepeatCount(std::string_view line, uint64_t heldBack);

}  // namespace gp::log
