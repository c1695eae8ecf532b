// libFuzzer target: the AVHzY C3 frame reader and the legacy five-float
// reply. The input arrives in two reads through the receive window; the
// reader must always shrink the window or ask for more, never read past it,
// and every telemetry reading it returns is finite.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "acquisition/avhzy_frames.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t window[kAvhzyWindowCapacity];
    size_t length = 0;
    const uint8_t* at = data;
    for (size_t part : {size / 2, size - size / 2}) {
        avhzy_feed_window(window, length, sizeof window, at, part);
        at += part;
        check(length <= sizeof window);
        for (;;) {
            const size_t before = length;
            const AvhzyFrame f = avhzy_take_frame(window, length);
            if (f.result == kAvhzyNeedMore) break;
            check(length < before);
            if (f.result == kAvhzyTelemetry)
                check(std::isfinite(f.telemetry.voltage) && std::isfinite(f.telemetry.current) &&
                      std::isfinite(f.telemetry.power));
            check(f.name.empty() || f.name.size() >= 4);
        }
    }
    // Exact-size copy, so the sanitizer sees any read past the end.
    std::vector<uint8_t> reply(data, data + size);
    AvhzyValues r;
    if (avhzy_decode_legacy_reply(reply.data(), reply.size(), r))
        check(std::isfinite(r.voltage) && std::isfinite(r.current) && std::isfinite(r.power));
    return 0;
}
