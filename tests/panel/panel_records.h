#pragma once
// Records for the panel tests: built byte by byte at the meter's offsets.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <random>

#include "q7/q7_records.h"

namespace gp::panel::test {

using gp::q7::Record;

inline void putU16(Record& r, size_t off, uint16_t v) {
    r[off] = static_cast<uint8_t>(v);
    r[off + 1] = static_cast<uint8_t>(v >> 8);
}
inline void putU32(Record& r, size_t off, uint32_t v) {
    for (int k = 0; k < 4; ++k) r[off + k] = static_cast<uint8_t>(v >> (8 * k));
}
inline void putF32(Record& r, size_t off, float v) { putU32(r, off, std::bit_cast<uint32_t>(v)); }

// An ElectricalFrame for `screen` in `meterMode`, everything else 0.
inline Record electricalRecord(uint8_t screen, uint8_t meterMode = 0) {
    Record r{};
    r[0] = 0xAA;
    r[1] = 0xA1;
    r[3] = screen;
    r[6] = meterMode;
    return r;
}

inline Record auxRecord() {
    Record r{};
    r[0] = 0xAA;
    r[1] = 0xA2;
    return r;
}

// Every byte distinct: byte i holds 0x10 + i.
inline Record distinctRecord() {
    Record r{};
    for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(0x10 + i);
    return r;
}

// A record of random bytes on the meter's two markers. Electrical records
// carry `screen` and `subPage`; aux records take the layout of the screen
// the panel last saw.
inline Record randomRecord(std::mt19937& rng, bool electrical, uint8_t screen, uint8_t subPage) {
    Record r{};
    for (auto& b : r) b = static_cast<uint8_t>(rng());
    r[0] = 0xAA;
    r[1] = electrical ? 0xA1 : 0xA2;
    if (electrical) {
        r[3] = screen;
        r[35] = subPage;
    }
    return r;
}

}  // namespace gp::panel::test
