/*
 * Feeds raw meter packets to BLEParser::parse and checks the mode, value, overload mark and status
 * flags it writes. One table holds payloads that must decode, some spelled out as bytes and some
 * built from function, prefix and decimals; a second holds payloads that must be refused. The
 * refusal test starts from a filled reading, so a write made before the refusal would show.
 */
#include "acquisition/ble_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    MeterMode mode;
    // The final number after decimals and prefix: 0x85DC has its top bit set over 1500 counts, and
    // with two decimals and the milli prefix it becomes -0.015.
    double value;
    bool overload;
    uint8_t flags;  // statusFlag0..5 as bits 0..5
};

// The bools promote to int and << binds tighter than |, so flag 3 alone gives 8 and all six give
// 0x3F, which lets one comparison cover them.
uint8_t flagBits(const BLEReading& r) {
    return static_cast<uint8_t>(r.statusFlag0 | r.statusFlag1 << 1 | r.statusFlag2 << 2 |
                                r.statusFlag3 << 3 | r.statusFlag4 << 4 | r.statusFlag5 << 5);
}

// Header for function f, prefix p, decimals d.
std::vector<uint8_t> payload(unsigned f, unsigned p, unsigned d, uint16_t status, uint16_t value) {
    // Nothing is masked, so f must stay within 0..15 and p and d within 0..7, or they spill into
    // the neighbouring field. payload(4, 5, 3, ...) gives 0xF000 | 0x100 | 0x28 | 3 = 0xF12B, sent
    // as 2B F1.
    const uint16_t h = static_cast<uint16_t>(0xF000 | f << 6 | p << 3 | d);
    return {uint8_t(h & 0xFF), uint8_t(h >> 8), uint8_t(status & 0xFF), uint8_t(status >> 8),
            uint8_t(value & 0xFF), uint8_t(value >> 8)};
}

TEST(BLEParser, DecodesReadings) {
    const Case cases[] = {
        {"volts dc 1.234", {0x23, 0xF0, 0x00, 0x00, 0xD2, 0x04}, MeterMode::VoltsDC, 1.234, false, 0},
        {"amps dc -15.00 milli", {0x9A, 0xF0, 0x00, 0x00, 0xDC, 0x85}, MeterMode::AmpsDC, -0.015, false, 0},
        {"overload ignores the value word", {0x27, 0xF2, 0x00, 0x00, 0x34, 0x12}, MeterMode::Temp, 1e38, true, 0},
        {"seven bytes decode the first six", {0x23, 0xF0, 0x00, 0x00, 0xD2, 0x04, 0xFF}, MeterMode::VoltsDC, 1.234, false, 0},
        {"all six status flags", {0x20, 0xF0, 0x3F, 0x00, 0x05, 0x00}, MeterMode::VoltsDC, 5.0, false, 0x3F},
        {"upper status bits are no flags", {0x20, 0xF0, 0xC0, 0xFF, 0x05, 0x00}, MeterMode::VoltsDC, 5.0, false, 0},
        {"0x7FFE is positive", payload(0, 4, 0, 0, 0x7FFE), MeterMode::VoltsDC, 32766.0, false, 0},
        {"0x7FFF is already negative", payload(0, 4, 0, 0, 0x7FFF), MeterMode::VoltsDC, -32767.0, false, 0},
        {"0x8000 is negative zero", payload(0, 4, 0, 0, 0x8000), MeterMode::VoltsDC, -0.0, false, 0},
        {"prefix 0 leaves the value", payload(4, 0, 1, 0, 123), MeterMode::Ohms, 12.3, false, 0},
        {"prefix 7 leaves the value", payload(4, 7, 2, 0, 123), MeterMode::Ohms, 1.23, false, 0},
        {"nano", payload(5, 1, 0, 0, 47), MeterMode::Cap, 47e-9, false, 0},
        {"micro", payload(5, 2, 1, 0, 470), MeterMode::Cap, 47e-6, false, 0},
        {"kilo", payload(4, 5, 3, 0, 4700), MeterMode::Ohms, 4.7e3, false, 0},
        {"mega", payload(6, 6, 2, 0, 150), MeterMode::Freq, 1.5e6, false, 0},
        {"six decimals", payload(0, 4, 6, 0, 1), MeterMode::VoltsDC, 1e-6, false, 0},
        {"volts ac", payload(1, 4, 0, 0, 1), MeterMode::VoltsAC, 1.0, false, 0},
        {"amps ac", payload(3, 4, 0, 0, 1), MeterMode::AmpsAC, 1.0, false, 0},
        {"duty", payload(7, 4, 0, 0, 1), MeterMode::Duty, 1.0, false, 0},
        {"temp F", payload(9, 4, 0, 0, 1), MeterMode::TempF, 1.0, false, 0},
        {"diode", payload(10, 4, 0, 0, 1), MeterMode::Diode, 1.0, false, 0},
        {"continuity", payload(11, 4, 0, 0, 1), MeterMode::Cont, 1.0, false, 0},
        {"hFE", payload(12, 4, 0, 0, 1), MeterMode::HFE, 1.0, false, 0},
        {"NCV", payload(13, 4, 0, 0, 3), MeterMode::NCV, 3.0, false, 0},
        {"NCV overload", payload(13, 4, 7, 0, 0), MeterMode::NCV, 1e38, true, 0},
        {"function 14", payload(14, 4, 0, 0, 1), MeterMode::Unknown, 1.0, false, 0},
        {"function 15", payload(15, 4, 0, 0, 1), MeterMode::Unknown, 1.0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BLEReading r;
        // A refused payload ends the whole test here, since the checks below would then read a
        // result that was never decoded.
        ASSERT_TRUE(BLEParser::parse(c.bytes.data(), c.bytes.size(), r));
        EXPECT_EQ(r.mode, c.mode);
        EXPECT_DOUBLE_EQ(r.value, c.value);
        // -0.0 compares equal to 0.0, so only the sign bit tells the 0x8000 case from a plain
        // zero.
        EXPECT_EQ(std::signbit(r.value), std::signbit(c.value));
        EXPECT_EQ(r.overload, c.overload);
        EXPECT_EQ(flagBits(r), c.flags);
    }
}

TEST(BLEParser, RejectsAndLeavesOutputUntouched) {
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"five bytes", {0x23, 0xF0, 0x00, 0x00, 0xD2}},
        {"empty", {}},
        {"header 0xEFFF", {0xFF, 0xEF, 0x00, 0x00, 0xD2, 0x04}},
        {"header 0x7000", {0x00, 0x70, 0x00, 0x00, 0xD2, 0x04}},
    };
    BLEReading sentinel;
    sentinel.mode = MeterMode::Cap;
    sentinel.value = 42.5;
    sentinel.overload = true;
    sentinel.statusFlag3 = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BLEReading r = sentinel;
        EXPECT_FALSE(BLEParser::parse(c.bytes.data(), c.bytes.size(), r));
        EXPECT_EQ(r.mode, sentinel.mode);
        EXPECT_EQ(r.value, sentinel.value);
        EXPECT_EQ(r.overload, sentinel.overload);
        EXPECT_EQ(flagBits(r), flagBits(sentinel));
    }
    // The length is a valid six, so the refusal must come from the null pointer and not from the
    // length check.
    BLEReading r = sentinel;
    EXPECT_FALSE(BLEParser::parse(nullptr, 6, r));
    EXPECT_EQ(r.value, sentinel.value);
}

}  // namespace
