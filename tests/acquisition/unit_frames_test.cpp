/*
 * Runs byte buffers through three frame extractors and checks what comes out and what stays
 * behind, then tests the name cleaner. The table test reaches the extractors through take, which
 * picks one by Kind; the stream test calls ut880TakeFrame directly and keeps the leftover between
 * pieces. Both depend on the extractors retaining a tail that may still begin a frame.
 */
#include "acquisition/unit_frames.h"

#include <gtest/gtest.h>

#include "sim/unit_meter_sim.h"

namespace {

using Bytes = std::vector<uint8_t>;
enum class Kind { Short, Long, Ut8802 };

struct TakeCase {
    const char* name;
    Kind kind;
    Bytes buffer;
    bool taken;
    Bytes payload;  // for UT8802 all 8 bytes
    Bytes left;
};

// The extractors shrink a raw array and its length in place, so the buffer is copied in and the
// remainder written back to buf. Test buffers must fit into 600 bytes.
bool take(Kind k, Bytes& buf, Bytes& payload) {
    uint8_t b[600];
    size_t len = buf.size();
    std::copy(buf.begin(), buf.end(), b);
    bool ok;
    if (k == Kind::Ut8802) {
        uint8_t frame[8];
        ok = ut8802TakeFrame(b, len, frame);
        payload = ok ? Bytes(frame, frame + 8) : Bytes{};
    } else {
        ok = k == Kind::Short ? unitTakeFrame(b, len, payload) : ut880TakeFrame(b, len, payload);
    }
    buf.assign(b, b + len);
    return ok;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(UnitFrames, Extractors) {
    // Length 03 counts one payload byte and two checksum bytes. The checksum, high byte first,
    // sums everything before it: AB + CD + 03 + 5E = 01D9.
    const Bytes req = {0xAB, 0xCD, 0x03, 0x5E, 0x01, 0xD9};
    const Bytes badReq = {0xAB, 0xCD, 0x03, 0x5E, 0x01, 0xD8};
    // The long form has a two-byte length, low byte first, and its checksum leaves out AB CD: 04 +
    // 00 + 0A + 01 = 0F, stored as 0F 00.
    const Bytes longEx = {0xAB, 0xCD, 0x04, 0x00, 0x0A, 0x01, 0x0F, 0x00};
    const Bytes noise20(20, 0x11);
    const uint8_t digits[5] = {0, 1, 2, 3, 4};
    const Bytes f8802 = gp::sim::ut8802Frame(1, digits, 3, 0);
    Bytes bad8802 = f8802;
    bad8802[7] ^= 0x01;
    // Length 1 is too small for the checksum, and 04 01 means 260, above the limit of 128, so the
    // high byte must be honoured.
    const std::vector<TakeCase> cases = {
        {"short after noise", Kind::Short, cat({{0x00, 0x11}, req}), true, {0x5E}, {}},
        {"short partial after noise", Kind::Short, cat({{0x00, 0x11}, Bytes(req.begin(), req.begin() + 4)}), false, {},
         {0xAB, 0xCD, 0x03, 0x5E}},
        {"short partial at front kept", Kind::Short, Bytes(req.begin(), req.begin() + 5), false, {},
         Bytes(req.begin(), req.begin() + 5)},
        {"short bad checksum skipped", Kind::Short, cat({badReq, req, {0x42}}), true, {0x5E}, {0x42}},
        {"short bad only", Kind::Short, badReq, false, {}, {0x5E, 0x01, 0xD8}},
        {"short noise keeps 3", Kind::Short, noise20, false, {}, Bytes(3, 0x11)},
        {"short L out of range", Kind::Short, {0xAB, 0xCD, 0x01, 0x00, 0xAC}, false, {}, {0x01, 0x00, 0xAC}},
        {"short needs more than 3", Kind::Short, {0xAB, 0xCD, 0x03}, false, {}, {0xAB, 0xCD, 0x03}},
        {"long example", Kind::Long, longEx, true, {0x0A, 0x01}, {}},
        {"long two frames", Kind::Long, cat({longEx, longEx}), true, {0x0A, 0x01}, longEx},
        {"long noise keeps 4", Kind::Long, noise20, false, {}, Bytes(4, 0x11)},
        {"long L above 128", Kind::Long, {0xAB, 0xCD, 0x81, 0x00, 0x00}, false, {}, {0xCD, 0x81, 0x00, 0x00}},
        {"long L huge high byte", Kind::Long, {0xAB, 0xCD, 0x04, 0x01, 0x0A, 0x01, 0x0F, 0x00}, false, {},
         {0x0A, 0x01, 0x0F, 0x00}},
        {"8802 after noise", Kind::Ut8802, cat({{0x01, 0x02}, f8802, {0x03}}), true, f8802, {0x03}},
        {"8802 bad checksum", Kind::Ut8802, bad8802, false, {}, Bytes(bad8802.begin() + 1, bad8802.end())},
        {"8802 noise keeps 7", Kind::Ut8802, noise20, false, {}, Bytes(7, 0x11)},
        {"8802 short", Kind::Ut8802, Bytes(f8802.begin(), f8802.begin() + 7), false, {},
         Bytes(f8802.begin(), f8802.begin() + 7)},
    };
    for (auto c : cases) {
        // The stale byte shows that a failed short or long extraction empties the payload.
        Bytes payload = {0x99};
        EXPECT_EQ(take(c.kind, c.buffer, payload), c.taken) << c.name;
        EXPECT_EQ(payload, c.payload) << c.name;
        EXPECT_EQ(c.buffer, c.left) << c.name;
    }
}

TEST(UnitFrames, FramesSplitAndMergedInAStream) {
    // Three frames fed in pieces of 5 bytes come out whole and in order.
    Bytes stream;
    for (uint8_t v : {1, 2, 3}) {
        auto f = gp::sim::unitLongFrame({0x02, v, 0, 0, 0, 0, 0, 0, 0, 0});
        stream.insert(stream.end(), f.begin(), f.end());
    }
    uint8_t buf[512];
    size_t len = 0;
    std::vector<uint8_t> payload;
    std::vector<uint8_t> seen;
    // Each frame has 16 bytes, so the fourth piece completes the first one and leaves 4 bytes of
    // the second.
    for (size_t at = 0; at < stream.size(); at += 5) {
        const size_t k = std::min<size_t>(5, stream.size() - at);
        std::copy(stream.begin() + at, stream.begin() + at + k, buf + len);
        len += k;
        while (ut880TakeFrame(buf, len, payload)) seen.push_back(payload[1]);
    }
    EXPECT_EQ(seen, (Bytes{1, 2, 3}));
    EXPECT_EQ(len, 0u);
}

TEST(UnitFrames, SanitizeName) {
    // Bytes outside printable ASCII are dropped and outer spaces trimmed, even a space followed by
    // zeros; inner spaces stay.
    const struct {
        Bytes in;
        const char* out;
    } cases[] = {
        {{' ', 'U', 'T', '6', '1', 'E', '+', ' ', 0x00, 0x00}, "UT61E+"},
        {{0x01, 'k', 0xCE, 0xA9}, "k"},
        {{' ', ' ', '\t'}, ""},
        {{}, ""},
        {{'A', ' ', 0x7F, 'B'}, "A B"},
    };
    for (const auto& c : cases) EXPECT_EQ(unitSanitizeName(c.in.data(), c.in.size()), c.out);
}

}  // namespace
