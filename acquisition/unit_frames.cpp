/*
 * Cuts checksummed meter frames out of a receive buffer that the caller keeps and whose length is
 * changed in place. The two AB CD layouts share one scanner steered by a Framing row, while the AC
 * layout has its own. A success removes the frame and whatever stood before it, so callers repeat
 * the call until it returns false and then append more bytes.
 */
#include "acquisition/unit_frames.h"

#include <cstring>

namespace {

// Drops the first `count` bytes of the buffer.
void consume(uint8_t* buffer, size_t& length, size_t count) {
    if (count >= length) {
        length = 0;
        return;
    }
    std::memmove(buffer, buffer + count, length - count);
    length -= count;
}

struct Framing {
    size_t header;  // bytes before the payload
    size_t minL, maxL;
    bool longForm;
};
constexpr Framing kShortFraming{3, 2, 77, false};
constexpr Framing kLongFraming{4, 3, 128, true};

bool takeFramed(const Framing& f, uint8_t* b, size_t& length, std::vector<uint8_t>& payload) {
    payload.clear();
    if (length <= f.header) return false;
    for (size_t i = 0; i + f.header + 1 <= length; ++i) {
        if (b[i] != 0xAB || b[i + 1] != 0xCD) continue;
        const size_t L = f.longForm ? size_t(b[i + 2]) | size_t(b[i + 3]) << 8 : b[i + 2];
        if (L < f.minL || L > f.maxL) continue;
        // Short: L + 3 bytes; long: L + 4. Both are header + payload + 2.
        const size_t frameLen = f.header + (L - 2) + 2;
        // The header fits but the tail has yet to arrive. The frame start moves to index 0 and
        // stays there, so a later call can finish it after more bytes are appended.
        if (frameLen > length - i) {
            if (i > 0) consume(b, length, i);
            return false;
        }
        const uint8_t* fr = b + i;
        // The long form leaves AB CD out of the sum. For AB CD 04 00 02 00 06 00, L is 4 and sumTo
        // is 6, so 04+00+02+00 gives 6, which matches the trailing 06 00.
        const size_t sumFrom = f.longForm ? 2 : 0;
        const size_t sumTo = f.header + (L - 2);  // exclusive: the checksum follows
        unsigned sum = 0;
        for (size_t k = sumFrom; k < sumTo; ++k) sum += fr[k];
        const unsigned got = f.longForm ? unsigned(fr[sumTo]) | unsigned(fr[sumTo + 1]) << 8
                                        : unsigned(fr[sumTo]) << 8 | unsigned(fr[sumTo + 1]);
        // A mismatch moves on by one byte only, since a real frame may begin inside the rejected
        // one.
        if ((sum & 0xFFFF) != got) continue;
        payload.assign(fr + f.header, fr + sumTo);
        consume(b, length, i + frameLen);
        return true;
    }
    // Only the last header-length bytes may still begin a frame.
    consume(b, length, length - f.header);
    return false;
}

}  // namespace

bool unitTakeFrame(uint8_t* buffer, size_t& length, std::vector<uint8_t>& payload) {
    return takeFramed(kShortFraming, buffer, length, payload);
}

bool ut880TakeFrame(uint8_t* buffer, size_t& length, std::vector<uint8_t>& payload) {
    return takeFramed(kLongFraming, buffer, length, payload);
}

bool ut8802TakeFrame(uint8_t* buffer, size_t& length, uint8_t* frameBytes) {
    if (length < 8) return false;
    for (size_t i = 0; i + 8 <= length; ++i) {
        if (buffer[i] != 0xAC) continue;
        unsigned sum = 0;
        for (size_t k = 0; k < 7; ++k) sum += buffer[i + k];
        // Bit 7 of the check byte is masked out, so it may hold either value.
        if (((sum ^ buffer[i + 7]) & 0x7F) != 0) continue;
        std::memcpy(frameBytes, buffer + i, 8);
        consume(buffer, length, i + 8);
        return true;
    }
    consume(buffer, length, length - 7);
    return false;
}

std::string unitSanitizeName(const uint8_t* bytes, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] >= 0x20 && bytes[i] <= 0x7E) s.push_back(char(bytes[i]));
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}
