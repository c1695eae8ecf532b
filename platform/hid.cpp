#include "platform/hid.h"

#include "platform/hid_linux.h"

namespace gp::hid {

Transport& transport() {
    static LinuxTransport backend;
    return ScopedTransport::inForce(backend);
}

bool reportDescriptorHasIds(const uint8_t* d, size_t length) {
    size_t i = 0;
    while (i < length) {
        const uint8_t prefix = d[i];
        if (prefix == 0xFE) {
            // Long item: prefix, data size, long tag, then the data.
            if (length - i < 2) return false;
            i += 3 + static_cast<size_t>(d[i + 1]);
            continue;
        }
        // Report ID: global item (type 1), tag 8, whatever its size bits.
        if ((prefix & 0xFC) == 0x84) return true;
        static constexpr size_t kShortSizes[4] = {0, 1, 2, 4};
        i += 1 + kShortSizes[prefix & 0x03];
    }
    return false;
}

}  // namespace gp::hid
