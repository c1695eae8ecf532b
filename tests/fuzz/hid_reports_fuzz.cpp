// libFuzzer target: the report descriptor walk, the FNIRSI data report, the
// UNI-T bridge report layouts, frame extractors and reading decoders. None
// may read outside what it is given, and extractors must always shrink or
// keep the buffer.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <array>
#include <cstring>
#include <vector>

#include "acquisition/fnirsi_report.h"
#include "acquisition/unit_decoders.h"
#include "acquisition/unit_frames.h"
#include "platform/hid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Exact-size copies, so the sanitizer sees any read past the end.
    std::vector<uint8_t> in(data, data + size);
    gp::hid::reportDescriptorHasIds(in.data(), in.size());
    std::array<FnirsiSample, 4> samples;
    fnirsiDecodeDataReport(in.data(), in.size(), samples);
    unitParseMeasurement(in.data(), in.size());
    ut171ParseMeasurement(in.data(), in.size());
    ut181ParseMeasurement(in.data(), in.size());
    ut880ParseMeasurement(in.data(), in.size());
    if (size >= 8) ut8802ParseMeasurement(in.data());
    unitSanitizeName(in.data(), in.size());

    for (int kind = 0; kind < 3; ++kind) {
        uint8_t buf[512];
        size_t len = std::min<size_t>(size, sizeof buf);
        std::memcpy(buf, data, len);
        std::vector<uint8_t> payload;
        uint8_t frame[8];
        for (;;) {
            const size_t before = len;
            bool took = kind == 0   ? unitTakeFrame(buf, len, payload)
                        : kind == 1 ? ut880TakeFrame(buf, len, payload)
                                    : ut8802TakeFrame(buf, len, frame);
            if (len > before) std::abort();
            if (!took) break;
            if (len == before) std::abort();  // a taken frame consumes bytes
        }
    }
    return 0;
}
