// libFuzzer target: the Q7 worker's reading of the meter's records. The first
// byte is the screen page of the last electrical record; the next 63 bytes
// (zero-padded) are the record, read both as electrical and as auxiliary.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "q7/q7_reading.h"
#include "q7/q7_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    gp::q7::Record r{};
    std::memcpy(r.data(), data + 1, std::min(size - 1, r.size()));
    const auto e = gp::q7::readElectrical(r.data());
    // Whatever the bytes, the live values stay finite and inside their windows.
    if (!(e.volts > -1.0 && e.volts < 50.0) || !(e.amps > -12.0 && e.amps < 12.0) || !std::isfinite(e.watts))
        std::abort();
    const auto a = gp::q7::readAux(data[0], r.data());
    if (a.temperature && !std::isfinite(*a.temperature)) std::abort();
    for (int k = 0; k < 4; ++k)
        if (!std::isfinite(a.portWatts[k])) std::abort();
    return 0;
}
