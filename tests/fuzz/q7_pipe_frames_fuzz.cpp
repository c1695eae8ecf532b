// libFuzzer target: the bridge's message reader. The input is cut into
// messages at every 0xFE byte and each is taken on its own, as the host's
// messages arrive, with and without the ready message; a cut-short message
// yields no frame, and no frame is read past its message.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "q7/q7_pipe_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != 0xFE) continue;
        // A copy of its own, so that a read past the message is caught.
        const std::vector<uint8_t> message(data + start, data + i);
        start = i + 1;
        for (const bool ready : {false, true}) {
            size_t visited = 0;
            const bool whole = gp::q7::takeMessage(
                message.data(), message.size(),
                [&](uint8_t, const uint8_t* payload, uint16_t length) {
                    volatile uint8_t sink = 0;
                    for (uint16_t k = 0; k < length; ++k) sink = sink ^ payload[k];
                    visited += 3u + length;
                },
                ready ? gp::q7::ReadyVisitor([&](uint32_t) { visited += 5; }) : nullptr);
            if (whole ? visited != message.size() : visited != 0) std::abort();
        }
    }
    return 0;
}
