// libFuzzer target: the bridge's frame reader. The input is cut into
// messages at every 0xFE byte and fed message by message, as the host's
// messages arrive; partial frames must wait and never be read past.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "q7/q7_pipe_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> rx;
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != 0xFE) continue;
        rx.insert(rx.end(), data + start, data + i);
        start = i + 1;
        gp::q7::consumeFrames(rx, [&](uint8_t, const uint8_t* payload, uint16_t length) {
            volatile uint8_t sink = 0;
            for (uint16_t k = 0; k < length; ++k) sink ^= payload[k];
        });
        // What is left is one incomplete frame.
        if (rx.size() >= 3 && rx.size() >= 3u + (rx[1] | (rx[2] << 8))) std::abort();
    }
    return 0;
}
