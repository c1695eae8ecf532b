// libFuzzer target: the Riden Modbus RTU reply checks and the register
// decoders. The input is copied to a buffer of exactly its size, so a read
// past the given length is caught by AddressSanitizer.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "acquisition/riden_modbus.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> in(data, data + size);
    RidenModbus::verifyWrite06Response(in.data(), in.size(), RidenModbus::kSlave);
    RidenModbus::verifyWrite06Exception(in.data(), in.size(), RidenModbus::kSlave);

    // The small capacity checks the register bound; the large one takes
    // every reply the format allows.
    for (size_t capacity : {size_t{4}, size_t{126}}) {
        std::vector<uint16_t> registers(capacity);
        size_t count = 0;
        if (!RidenModbus::parseRead03Response(in.data(), in.size(), RidenModbus::kSlave, registers.data(),
                                              capacity, count))
            continue;
        check(count <= capacity);
        if (count >= 4) RidenModbus::makeDeviceIdString(registers.data());
        // From register 4, as the worker polls them, at the scale of the
        // model id in the first register.
        const RidenStatus s = RidenModbus::decodeStatus(registers.data(), count, 4, registers[0]);
        if (s.valid)
            check(std::isfinite(s.voltage) && std::isfinite(s.current) && std::isfinite(s.power) &&
                  s.psuState >= -1 && s.psuState <= 2);
    }
    return 0;
}
