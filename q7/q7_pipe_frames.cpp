/*
 * Turns mouse input, switch requests and raw payloads into the bytes of the panel channel and
 * back, and judges input by its age. Payload encoders fill fixed-size arrays, encodeFrame puts the
 * type and length in front, and takeMessage splits a received message into frames whose payloads
 * the decoders read. The time checks work on pipeClockNs stamps carried in those payloads, so both
 * ends must use that clock.
 */
#include "q7/q7_pipe_frames.h"

#include <time.h>

#include <cstring>

#include "q7/q7_records.h"

namespace gp::q7 {
namespace {

void putI32(uint8_t* p, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

int32_t getI32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void putI64(uint8_t* p, int64_t v) {
    putI32(p, static_cast<int32_t>(static_cast<uint64_t>(v)));
    putI32(p + 4, static_cast<int32_t>(static_cast<uint64_t>(v) >> 32));
}

int64_t getI64(const uint8_t* p) {
    // The low half goes through uint32_t first: widened as a signed value, a low word of
    // 0x80000000 or more would fill the high half with ones.
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(getI32(p))) |
                                static_cast<uint64_t>(static_cast<uint32_t>(getI32(p + 4))) << 32);
}

}  // namespace

int64_t pipeClockNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool inputStale(int64_t madeNs, int64_t readNs) {
    // The limit is 500,000,000 ns, and input exactly that old still counts as fresh.
    return readNs < madeNs || readNs - madeNs > kStaleInputMs * 1'000'000;
}

bool releaseMakesClick(int64_t pressNs, int64_t releaseNs, int64_t readNs) {
    return !inputStale(releaseNs, readNs) && releaseNs - pressNs <= kClickBoundMs * 1'000'000;
}

size_t encodeFrame(uint8_t type, const void* payload, uint16_t length, OutgoingFrame& out) {
    // Keeps the copy inside OutgoingFrame, which holds 3 + 63 = 66 bytes; a caller must take 0 as
    // nothing to send.
    if (length > kMaxOutgoingPayload) return 0;
    out[0] = type;
    out[1] = static_cast<uint8_t>(length);
    out[2] = static_cast<uint8_t>(length >> 8);
    // With length 0 the payload is not touched, so a frame such as Close can pass null.
    if (length) std::memcpy(out.data() + kPipeFrameHeaderSize, payload, length);
    return kPipeFrameHeaderSize + length;
}

std::array<uint8_t, kMouseEventSize> encodeMouseEvent(const MouseEvent& e) {
    std::array<uint8_t, kMouseEventSize> b{};
    putI32(b.data(), e.x);
    putI32(b.data() + 4, e.y);
    putI32(b.data() + 8, e.kind);
    putI64(b.data() + 12, e.madeNs);
    return b;
}

MouseEvent decodeMouseEvent(const uint8_t* payload) {
    return {getI32(payload), getI32(payload + 4), getI32(payload + 8), getI64(payload + 12)};
}

std::array<uint8_t, kSwitchRequestSize> encodeSwitchRequest(uint8_t a, uint8_t b, int64_t clickNs) {
    std::array<uint8_t, kSwitchRequestSize> p{};
    p[0] = a;
    p[1] = b;
    putI64(p.data() + kSwitchPairSize, clickNs);
    return p;
}

std::optional<SwitchRequest> decodeSwitchRequest(const uint8_t* payload, uint16_t length) {
    if (length < kSwitchPairSize) return std::nullopt;
    SwitchRequest r{payload[0], payload[1], std::nullopt};
    // A payload of 2 to 9 bytes yields the pair without a time; bytes past the tenth are ignored.
    if (length >= kSwitchRequestSize) r.clickNs = getI64(payload + kSwitchPairSize);
    return r;
}

bool takeMessage(const uint8_t* message, size_t size, const FrameVisitor& onFrame, const ReadyVisitor& onReady) {
    // Two walks: the first finds whether every frame ends inside the
    // message, the second visits them.
    for (const bool visit : {false, true}) {
        // Set afresh for each walk so that both split the message alike. Without onReady it starts
        // true, and an 'R' is then read as an ordinary frame with a length.
        bool readySeen = !onReady;
        size_t pos = 0;
        while (pos < size) {
            const uint8_t* at = message + pos;
            if (!readySeen && at[0] == static_cast<uint8_t>(PipeFrameType::Ready)) {
                if (size - pos < kReadyMessageSize) return false;
                readySeen = true;
                if (visit) onReady(static_cast<uint32_t>(getI32(at + 1)));
                pos += kReadyMessageSize;
                continue;
            }
            if (size - pos < kPipeFrameHeaderSize) return false;
            const uint16_t length = readU16(at + 1);
            // Comparing what is left, rather than adding to pos, cannot wrap because pos never
            // passes size. For the bytes 06 02 00 and two more, 5 - 0 - 3 = 2 covers the length of
            // 2; with one byte fewer, 1 < 2 rejects the message during the first walk, before a
            // visitor has run.
            if (size - pos - kPipeFrameHeaderSize < length) return false;
            if (visit) onFrame(at[0], at + kPipeFrameHeaderSize, length);
            pos += kPipeFrameHeaderSize + length;
        }
    }
    return true;
}

}  // namespace gp::q7
