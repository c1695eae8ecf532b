#pragma once
// Decoder of the six-byte reading notifications of OWON-protocol BLE meters.
// Pure and reentrant: it runs on the BLE notification thread.
#include <cstddef>
#include <cstdint>

#include "acquisition/meter_state.h"

struct BLEReading {
    MeterMode mode = MeterMode::VoltsDC;
    double value = 0.0;  // scaled by decimals and prefix; 1e38 on overload
    bool overload = false;
    bool statusFlag0 = false;
    bool statusFlag1 = false;
    bool statusFlag2 = false;
    bool statusFlag3 = false;
    bool statusFlag4 = false;
    bool statusFlag5 = false;
};

class BLEParser {
public:
    // The value an overload reading carries.
    static constexpr double kOverloadValue = 1e38;

    // Decodes the first six bytes of one notification (little-endian header,
    // status and value words). On false `out` is left exactly as it was:
    // null data, fewer than six bytes, or a header word below 0xF000.
    static bool parse(const uint8_t* data, size_t length, BLEReading& out);
};
