#pragma once
// UNI-T reading decoders: payload bytes in, one reading out. Pure functions;
// a rejected payload gives {0, Unknown, no overload, not valid}.
#include <cstddef>
#include <cstdint>

#include "acquisition/meter_state.h"

struct UnitReading {
    double value = 0.0;  // base units; +/- infinity on overload
    MeterMode mode = MeterMode::Unknown;
    bool overload = false;
    bool valid = false;
};

// UT61+/UT161 family: function, range, 7 display characters, flags.
UnitReading unitParseMeasurement(const uint8_t* payload, size_t n);
// UT171: float at 5..8, decimals/overload nibbles at 9, unit code at 10.
UnitReading ut171ParseMeasurement(const uint8_t* payload, size_t n);
// UT181A: float at 6..9, decimals nibble and overload bits at 10, then the
// unit text (at 11..18; at 38..45 in min/max packets, whose present value
// it is). The text's prefix scales the value, its unit gives the mode.
UnitReading ut181ParseMeasurement(const uint8_t* payload, size_t n);
// UT8802: one 8-byte frame of BCD digits.
UnitReading ut8802ParseMeasurement(const uint8_t* frameBytes);
// UT880 family: function code at 4, float at 6..9, scaled by the prefix of
// the unit text at 11..14 when the payload carries one (UT8804E), else by the
// function.
UnitReading ut880ParseMeasurement(const uint8_t* payload, size_t n);
