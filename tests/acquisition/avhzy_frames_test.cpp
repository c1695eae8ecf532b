// AVHzY C3 frames and the legacy five-float reply: building, cutting frames
// out of a receive window, telemetry into the model, names, range checks.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "acquisition/avhzy_frames.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Wraps a payload as A5, a four-byte length, the payload, an XOR byte and 5A. The buffer is sized
// for the largest result first and then cut to the size the builder returns, so a refused payload
// (return value 0) gives an empty vector.
Bytes frameOf(const Bytes& payload) {
    Bytes out(payload.size() + kAvhzyFrameOverhead);
    out.resize(avhzy_build_frame(payload.data(), payload.size(), out.data()));
    return out;
}

// Writes the float's bit pattern low byte first, whatever the host's byte order. There is no
// bounds check: b must already hold at + 4 bytes.
void putFloat(Bytes& b, size_t at, float v) {
    const uint32_t u = std::bit_cast<uint32_t>(v);
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(u >> (8 * k));
}

// Builds the 28-byte telemetry payload: marker at offset 0, then floats at 4 (volts), 8 (raw
// current), 16 (D+) and 20 (D-). The default marker goes out as 04 00 0B 00. The callers pass the
// current as a negative number, and the decoder is expected to report it as positive.
Bytes telemetryPayload(float volts, float rawAmps, float dataPlus, float dataMinus,
                       uint32_t marker = 0xB0004) {
    Bytes p(28, 0);
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(marker >> (8 * k));
    putFloat(p, 4, volts);
    putFloat(p, 8, rawAmps);
    // No check expects 99, so a decoder that took a value from offset 12 by mistake would fail the
    // comparisons.
    putFloat(p, 12, 99.0f);
    putFloat(p, 16, dataPlus);
    putFloat(p, 20, dataMinus);
    return p;
}

// Names travel in exactly 16 bytes: shorter text is padded with zeros and longer text is cut, so a
// 16-character name has no terminating NUL.
Bytes namePayload(const std::string& text) {
    Bytes p(16, 0);
    std::memcpy(p.data(), text.data(), std::min<size_t>(text.size(), 16));
    return p;
}

// Holds one receive window (buffer plus length) together with the model and queue that frames are
// decoded into. GoogleTest builds a new fixture for each test, so peaks and readings start fresh,
// but within a test the window and state carry over from one feed to the next.
struct AvhzyWindow : ::testing::Test {
    MeterState state;
    MeasurementQueue queue;
    uint8_t buffer[kAvhzyWindowCapacity]{};
    size_t length = 0;

    void feed(const Bytes& b) { avhzy_feed_window(buffer, length, sizeof buffer, b.data(), b.size()); }
    // Every result until the reader asks for more data.
    std::vector<int> consumeAll(std::string* name = nullptr) {
        std::vector<int> out;
        // The result codes are 0 for waiting on more data, 1 for bytes consumed without a reading,
        // and 2 for a reading stored. The loop ends only at 0, so the consumer must shorten the
        // window whenever it returns something else.
        for (int r; (r = avhzy_consume_one_frame(buffer, length, state, queue, name)) != 0;)
            out.push_back(r);
        return out;
    }
    Bytes contents() const { return Bytes(buffer, buffer + length); }
    // Empties the queue, so a later call returns only readings queued since this one.
    std::vector<MeasurementData> drain() {
        std::vector<MeasurementData> out;
        MeasurementData d;
        while (queue.try_dequeue(d)) out.push_back(d);
        return out;
    }
};

}  // namespace

TEST(AvhzyFrames, RequestsOnTheWire) {
    // The length is four bytes, low byte first, and the XOR covers the payload alone:
    // 01^09^0B^64^F0 = 97, the zero bytes changing nothing.
    EXPECT_EQ(frameOf(Bytes(kAvhzyPollPayload.bytes, kAvhzyPollPayload.bytes + kAvhzyPollPayload.length)),
              (Bytes{0xA5, 0x08, 0x00, 0x00, 0x00, 0x01, 0x09, 0x0B, 0x00, 0x64, 0x00, 0x00, 0xF0,
                     0x97, 0x5A}));
    // An empty payload is still a valid frame; the XOR over no bytes is 0.
    EXPECT_EQ(frameOf({}), (Bytes{0xA5, 0, 0, 0, 0, 0x00, 0x5A}));
    EXPECT_EQ(frameOf(Bytes(kAvhzyLegacyPoll.bytes, kAvhzyLegacyPoll.bytes + 4)),
              (Bytes{0xA5, 4, 0, 0, 0, 0x01, 0x00, 0x00, 0x00, 0x01, 0x5A}));
    // Handshake payloads: lengths and the command bytes that tell them apart.
    const uint8_t second[9] = {0x07, 0x05, 0x05, 0x05, 0x05, 0x05, 0x0F, 0x09, 0x18};
    for (size_t k = 0; k < 9; ++k) {
        EXPECT_EQ(kAvhzyHandshake[k].bytes[0], 0x01) << k;
        EXPECT_EQ(kAvhzyHandshake[k].bytes[1], second[k]) << k;
        EXPECT_EQ(kAvhzyHandshake[k].length, (k == 0 || k == 6) ? 4u : 8u) << k;
    }
    EXPECT_EQ(kAvhzyHandshake[8].bytes[7], 0x10);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kAvhzyGetMeterData.bytes),
                          kAvhzyGetMeterData.length),
              "Get Meter Data");
    // Larger than the 264 bytes a 257-byte payload would need with its framing, so a builder that
    // failed to refuse it would fail the check below without overrunning the array.
    uint8_t out[300];
    const Bytes tooLong(257, 1);
    EXPECT_EQ(avhzy_build_frame(tooLong.data(), tooLong.size(), out), 0u);
}

TEST_F(AvhzyWindow, TelemetryFrameBecomesAReading) {
    // 5 V and a raw current of -0.5 A must come out as 5 V, +0.5 A and 2.5 W, the power being the
    // product of the two. The queued value and lastValue are the voltage.
    feed(frameOf(telemetryPayload(5.0f, -0.5f, 0.6f, 0.0f)));
    EXPECT_EQ(consumeAll(), std::vector<int>{2});
    EXPECT_EQ(length, 0u);
    EXPECT_DOUBLE_EQ(state.voltage.load(), 5.0);
    EXPECT_DOUBLE_EQ(state.current.load(), 0.5);
    EXPECT_DOUBLE_EQ(state.power.load(), 2.5);
    EXPECT_DOUBLE_EQ(state.lastValue.load(), 5.0);
    EXPECT_EQ(state.mode.load(), MeterMode::VoltsDC);
    // 0.6 has no exact float form, so the stored value differs from the double 0.6 by about 2e-8;
    // 5.0 and 0.5 are exact and can be compared strictly.
    EXPECT_NEAR(state.dataPlusVolts.load(), 0.6, 1e-6);
    EXPECT_DOUBLE_EQ(state.dataMinusVolts.load(), 0.0);
    EXPECT_TRUE(state.peaksValid.load());
    EXPECT_DOUBLE_EQ(state.peakPower.load(), 2.5);
    const auto readings = drain();
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_DOUBLE_EQ(readings[0].value, 5.0);
    EXPECT_EQ(readings[0].mode, MeterMode::VoltsDC);
    EXPECT_TRUE(readings[0].valid);

    // Peaks keep the larger values.
    feed(frameOf(telemetryPayload(4.0f, -1.0f, 0.6f, 0.0f)));
    EXPECT_EQ(consumeAll(), std::vector<int>{2});
    // Each peak is kept by itself: the voltage peak stays from the first frame, while current and
    // power come from the second (4 V times 1 A). Peak power is therefore 4 W, not the 5 W that
    // the two other peaks would multiply to.
    EXPECT_DOUBLE_EQ(state.peakVoltage.load(), 5.0);
    EXPECT_DOUBLE_EQ(state.peakCurrent.load(), 1.0);
    EXPECT_DOUBLE_EQ(state.peakPower.load(), 4.0);
}

TEST_F(AvhzyWindow, DataLinesAreStoredOnlyWhenBothAreFiniteAndInRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float dataPlus, dataMinus;
        bool stored;
    };
    const Case cases[] = {
        {7.0f, 0.1f, false}, {0.1f, -0.6f, false}, {nan, 0.1f, false}, {0.1f, inf, false},
        {6.5f, -0.5f, true}, {2.7f, 2.6f, true},
    };
    for (const Case& c : cases) {
        // -9 lies outside the accepted range, so finding it afterwards proves that nothing was
        // stored.
        state.dataPlusVolts.store(-9.0);
        state.dataMinusVolts.store(-9.0);
        feed(frameOf(telemetryPayload(5.1f, -0.2f, c.dataPlus, c.dataMinus)));
        EXPECT_EQ(consumeAll(), std::vector<int>{2}) << c.dataPlus << " " << c.dataMinus;
        EXPECT_FLOAT_EQ(state.voltage.load(), 5.1f);
        EXPECT_EQ(state.dataPlusVolts.load() != -9.0, c.stored) << c.dataPlus << " " << c.dataMinus;
        if (c.stored) {
            EXPECT_FLOAT_EQ(state.dataMinusVolts.load(), c.dataMinus);
        }
    }
}

// These frames are well formed, so each is removed whole in one call with result 1, instead of
// being searched byte by byte like a damaged one. They must leave no trace in the queue or the
// peaks.
TEST_F(AvhzyWindow, FramesWithoutAReadingAreConsumed) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Bytes payloads[] = {
        telemetryPayload(5.0f, -0.5f, 0.6f, 0.0f, 0xB0005),  // wrong marker
        telemetryPayload(nan, -0.5f, 0.6f, 0.0f),
        telemetryPayload(5.0f, -inf, 0.6f, 0.0f),
        Bytes(12, 0x33),  // some other frame
    };
    for (const Bytes& p : payloads) {
        feed(frameOf(p));
        EXPECT_EQ(consumeAll(), std::vector<int>{1});
        EXPECT_EQ(length, 0u);
    }
    EXPECT_EQ(drain().size(), 0u);
    EXPECT_FALSE(state.peaksValid.load());
}

TEST_F(AvhzyWindow, GarbageAndBadFramesCostBytesUntilAGoodFrame) {
    // Three bytes in front of a whole frame: dropped in the same call.
    feed({0x00, 0x11, 0x22});
    feed(frameOf(telemetryPayload(5.0f, -0.5f, 0.6f, 0.0f)));
    EXPECT_EQ(consumeAll(), std::vector<int>{2});

    // A length of 300 costs exactly one byte.
    feed({0xA5, 0x2C, 0x01, 0x00, 0x00, 0x01});
    // 2C 01 00 00 reads as 300, which is refused at once; waiting for that many bytes would stall
    // the window. Only the A5 is dropped, because a real frame may start inside the bytes that
    // follow it.
    EXPECT_EQ(avhzy_consume_one_frame(buffer, length, state, queue, nullptr), 1);
    EXPECT_EQ(contents(), (Bytes{0x2C, 0x01, 0x00, 0x00, 0x01}));
    EXPECT_EQ(consumeAll(), std::vector<int>{});
    EXPECT_EQ(contents(), Bytes{0x01});  // only the last byte is kept
    // Clears the leftover byte so that the next part starts with an empty window.
    length = 0;

    // Bad end byte, bad XOR: one byte each, then the frame behind is found.
    Bytes badEnd = frameOf(Bytes(4, 0x10));
    badEnd.back() = 0x00;
    Bytes badXor = frameOf(Bytes(4, 0x10));
    // The second byte from the end is the XOR. Four bytes of 10 give 00, so flipping it to FF
    // breaks the frame while its length and end byte stay right.
    badXor[badXor.size() - 2] ^= 0xFF;
    feed(badEnd);
    feed(badXor);
    feed(frameOf(telemetryPayload(3.3f, -0.1f, 0.6f, 0.0f)));
    // How many calls the two bad frames take is left open; what matters is that the good frame
    // behind them is found exactly once, as the last result.
    const std::vector<int> results = consumeAll();
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.back(), 2);
    EXPECT_EQ(std::count(results.begin(), results.end(), 2), 1);
    EXPECT_EQ(length, 0u);
    EXPECT_FLOAT_EQ(state.voltage.load(), 3.3f);
}

// An incomplete frame must stay in the window byte for byte, since serial data may arrive split at
// any point. Here 15 of 35 bytes come first, and the remaining 20 complete the same frame.
TEST_F(AvhzyWindow, PartialFrameWaitsUnchanged) {
    const Bytes whole = frameOf(telemetryPayload(5.0f, -0.5f, 0.6f, 0.0f));
    const Bytes head(whole.begin(), whole.begin() + 15);  // A5 1C 00 00 00 + 10 payload bytes
    feed(head);
    EXPECT_EQ(consumeAll(), std::vector<int>{});
    EXPECT_EQ(contents(), head);
    // The start byte alone, and the start plus three length bytes, wait too.
    feed(Bytes(whole.begin() + 15, whole.end()));
    EXPECT_EQ(consumeAll(), std::vector<int>{2});
    // The 00 cannot start a frame and is dropped, but the A5 behind it may be the first byte of
    // one and has to stay.
    feed({0x00, 0xA5});
    EXPECT_EQ(consumeAll(), std::vector<int>{});
    EXPECT_EQ(contents(), Bytes{0xA5});
    feed({0x1C, 0x00, 0x00});
    EXPECT_EQ(consumeAll(), std::vector<int>{});
    // A5 and three length bytes: the length cannot be read until its fourth byte arrives.
    EXPECT_EQ(length, 4u);
}

TEST_F(AvhzyWindow, NameFrames) {
    struct Case {
        std::string payload;
        std::string name;
    };
    // The AB case passes its size explicitly so that the NUL inside reaches the payload: reading
    // stops there, and the two characters left are too few for a name. The last case fills all 16
    // bytes, so the decoder must stop at the payload's end without a NUL, and it keeps the inner
    // spaces.
    const Case cases[] = {
        {"Tester A", "Tester A"},
        {"C3              ", ""},            // two characters are no name
        {"C3\x01\x02XY  \x00Z", "C3XY"},      // non-printables skipped, NUL ends
        {std::string("AB\0CDEFG", 8), ""},
        {"KM003C  USB METR", "KM003C  USB METR"},
    };
    for (const Case& c : cases) {
        std::string name;
        feed(frameOf(namePayload(c.payload)));
        EXPECT_EQ(consumeAll(&name), std::vector<int>{1});
        EXPECT_EQ(name, c.name) << c.payload;
    }
    // Without a name target the frame is consumed all the same.
    feed(frameOf(namePayload("Tester A")));
    EXPECT_EQ(consumeAll(), std::vector<int>{1});
    EXPECT_EQ(length, 0u);
}

TEST_F(AvhzyWindow, FullWindowPushesOutTheOldestBytes) {
    // Three bytes are left free and the frame needs 35, so 32 of the zeros must be pushed out to
    // make room. The frame then ends exactly at the end of the window, and the zeros before it are
    // skipped in the call that decodes it.
    feed(Bytes(kAvhzyWindowCapacity - 3, 0x00));
    const Bytes frame = frameOf(telemetryPayload(5.0f, -0.5f, 0.6f, 0.0f));
    feed(frame);
    EXPECT_EQ(length, kAvhzyWindowCapacity);
    EXPECT_EQ(Bytes(buffer + length - frame.size(), buffer + length), frame);
    EXPECT_EQ(consumeAll(), std::vector<int>{2});
    // A chunk larger than the window keeps its newest bytes.
    Bytes big(kAvhzyWindowCapacity + 100, 0x01);
    // The last byte differs from the rest, so finding it at the end of the window shows that the
    // tail of the chunk was kept and not its head.
    big.back() = 0xA5;
    feed(big);
    EXPECT_EQ(length, kAvhzyWindowCapacity);
    EXPECT_EQ(buffer[length - 1], 0xA5);
}

namespace {

// The legacy reply is five bare floats with no start byte, length or checksum. Any extra bytes
// after the first 20 are filled with EE.
Bytes legacyReply(float v, float i, float p, float dp, float dm, size_t extra = 0) {
    Bytes b(20 + extra, 0xEE);
    putFloat(b, 0, v);
    putFloat(b, 4, i);
    putFloat(b, 8, p);
    putFloat(b, 12, dp);
    putFloat(b, 16, dm);
    return b;
}

}  // namespace

TEST(AvhzyLegacy, ReplyDecodeAndRangeCheck) {
    AvhzyValues r;
    const Bytes good = legacyReply(5.1f, 0.25f, 1.275f, 0.6f, 0.0f, 4);
    // Nineteen bytes are one short of five floats and are refused; the full 24 decode, the four
    // trailing bytes being ignored.
    EXPECT_FALSE(avhzy_decode_legacy_reply(good.data(), 19, r));
    ASSERT_TRUE(avhzy_decode_legacy_reply(good.data(), good.size(), r));
    EXPECT_FLOAT_EQ(r.voltage, 5.1f);
    EXPECT_FLOAT_EQ(r.current, 0.25f);
    EXPECT_FLOAT_EQ(r.power, 1.275f);
    EXPECT_FLOAT_EQ(r.dataPlus, 0.6f);
    EXPECT_FLOAT_EQ(r.dataMinus, 0.0f);
    EXPECT_TRUE(avhzy_legacy_reading_plausible(r));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Bytes nanVolts = legacyReply(nan, 0.25f, 1.0f, 0.6f, 0.0f);
    // A NaN voltage already fails the decode. A NaN data line decodes and is refused only by the
    // plausibility check, as one of the cases below shows.
    EXPECT_FALSE(avhzy_decode_legacy_reply(nanVolts.data(), nanVolts.size(), r));

    struct Case {
        float v, i, p, dp, dm;
        bool plausible;
    };
    // In the out-of-range rows the power equals voltage times current, so only the range can
    // reject them. The limits themselves pass: -0.5 to 30 V, 7 A either way, and -0.5 to 6 V on
    // the data lines. For the power rows, 12.1 V times 1.25 A is 15.125 W, and one step of each
    // quantity allows about 1.25 * 0.0001 + 12.1 * 0.0001 + 0.0001 = 0.0014 W: 15.126 passes and
    // 15.127 does not. At zero volts and amps only the 0.1 mW remains, so 1 mW is refused.
    const Case cases[] = {
        {30.5f, 0.1f, 3.05f, 0.6f, 0.0f, false}, {-0.6f, 0.1f, -0.06f, 0.6f, 0.0f, false},
        {5.0f, 7.5f, 37.5f, 0.6f, 0.0f, false},  {5.0f, -7.5f, -37.5f, 0.6f, 0.0f, false},
        {5.0f, 1.0f, 5.0f, 6.2f, 0.0f, false},   {5.0f, 1.0f, 5.0f, 0.6f, -0.7f, false},
        {5.0f, 1.0f, 5.0f, nan, 0.0f, false},
        {30.0f, -7.0f, -210.0f, 6.0f, -0.5f, true}, {-0.5f, 7.0f, -3.5f, -0.5f, 6.0f, true},
        // The power is the voltage times the current within what the meter
        // resolves: 0.1 mV, 0.1 mA, 0.1 mW.
        {12.1f, 1.25f, 15.125f, 2.7f, 2.6f, true},  {12.1f, 1.25f, 15.126f, 2.7f, 2.6f, true},
        {12.1f, 1.25f, 15.127f, 2.7f, 2.6f, false}, {12.1f, 1.25f, 15.0f, 2.7f, 2.6f, false},
        {5.0f, 1.0f, 1.0f, 0.6f, 0.0f, false},      {5.0f, 1.0f, 301.0f, 0.6f, 0.0f, false},
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, true},       {0.0f, 0.0f, 0.001f, 0.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        const Bytes b = legacyReply(c.v, c.i, c.p, c.dp, c.dm);
        // Every case has to decode, so that a false result below comes from the plausibility check
        // and not from a refused reply.
        ASSERT_TRUE(avhzy_decode_legacy_reply(b.data(), b.size(), r));
        EXPECT_EQ(avhzy_legacy_reading_plausible(r), c.plausible)
            << c.v << " " << c.i << " " << c.p << " " << c.dp << " " << c.dm;
    }
}
