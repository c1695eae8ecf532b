#pragma once
// Line faults between a simulated instrument and the worker: what a bad
// cable, a noisy adapter or a stalled driver makes of the bytes on the way.
// One fault at a time, on about every third chunk the instrument sends
// (seeded), or on all of them for the hold.
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <string_view>

namespace gp::sim {

enum class LineFault {
    None,
    Junk,         // junk bytes put into the chunk
    CutShort,     // the chunk's tail lost
    ByteChanged,  // one byte turned into a letter
    Repeated,     // the chunk sent twice
    Digits9999,   // the chunk's first run of digits made "9999"
    HeldThenBurst,  // nothing for kHoldMs (under every silence limit), then all of it at once
    Dead,           // nothing arrives
    // The chunk's last line (the whole chunk when it ends in no line end)
    // sent again after it, split: its head now, its tail ahead of the next
    // chunk, so the two arrive in different reads (a meter or adapter that
    // streams or repeats a line).
    ExtraLineSplit,
};
const char* lineFaultName(LineFault f);

// The faults that damage what arrives, in the order a test takes them.
inline constexpr LineFault kDamagingLineFaults[] = {
    LineFault::Junk,       LineFault::CutShort,      LineFault::ByteChanged,    LineFault::Repeated,
    LineFault::Digits9999, LineFault::HeldThenBurst, LineFault::ExtraLineSplit,
};

class LineFaults {
public:
    static constexpr int64_t kHoldMs = 3000;

    // From now on; a hold starts now.
    void set(LineFault fault, uint32_t seed, int64_t nowMs);
    LineFault fault() const;
    // The bytes to write now for a chunk the instrument sends (held bytes
    // included once the hold is over); empty while held.
    std::string apply(std::string_view chunk, int64_t nowMs);

private:
    mutable std::mutex m_;
    LineFault fault_ = LineFault::None;
    std::mt19937 rng_;
    int64_t holdUntilMs_ = 0;
    std::string held_;  // sent ahead of the next chunk
};

}  // namespace gp::sim
