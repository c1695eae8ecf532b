// libFuzzer target: the OWON BLE notification decoder. Any payload decodes
// to a mode inside the enumeration and a value that is finite or the
// overload value, or is rejected with the output untouched.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "acquisition/ble_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BLEReading r;
    r.value = -7.0;
    if (!BLEParser::parse(data, size, r)) {
        if (r.value != -7.0) std::abort();
        return 0;
    }
    const int mode = static_cast<int>(r.mode);
    if (mode < 0 || mode > static_cast<int>(MeterMode::Unknown)) std::abort();
    if (r.overload ? r.value != BLEParser::kOverloadValue : !std::isfinite(r.value)) std::abort();
    return 0;
}
