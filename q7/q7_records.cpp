/*
 * Builds numbers from little-endian record bytes, with signed and float values reinterpreting the
 * bits of the unsigned readers, and maps a screen page to an auxiliary layout.
 */
#include "q7/q7_records.h"

#include <bit>

namespace gp::q7 {

uint16_t readU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

int16_t readI16(const uint8_t* p) { return std::bit_cast<int16_t>(readU16(p)); }

uint32_t readU32(const uint8_t* p) {
    // Widened before shifting, since a top byte of 0x80 or more would not fit a signed int after
    // << 24.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

float readF32(const uint8_t* p) { return std::bit_cast<float>(readU32(p)); }

AuxFrame::Layout AuxFrame::layoutFor(uint8_t screenIndex) {
    switch (screenIndex) {
        case 3:
        case 10:
            return Layout::Series;
        case 6:
        case 8:
            return Layout::Soldering;
        default:
            return Layout::Power;
    }
}

}  // namespace gp::q7
