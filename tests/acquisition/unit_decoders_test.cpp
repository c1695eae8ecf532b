/*
 * Feeds hand-built meter messages to five decoders and compares the readings they return:
 * validity, mode, scaled value and overload. Small builders lay out one payload each, with floats
 * stored low byte first, and the tables pair a name and those bytes with an Expect. Payloads go
 * straight from builder to decoder to check, except in the UT181 frame table, which first runs
 * whole frames through ut880TakeFrame and so covers framing and decoding together. The tests share
 * no mutable state, so a new case is normally one more table row.
 */
#include "acquisition/unit_decoders.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>

#include "acquisition/unit_frames.h"
#include "sim/unit_meter_sim.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The value is compared for invalid readings too, so a row with valid false and value 0 also
// demands that the decoder leaves the value at 0. Rows that do not mention overload expect it to
// be false.
struct Expect {
    bool valid;
    MeterMode mode;
    double value;  // NaN: not looked at
    bool overload = false;
};

void check(const UnitReading& r, const Expect& e, const std::string& name) {
    EXPECT_EQ(r.valid, e.valid) << name;
    EXPECT_EQ(r.mode, e.mode) << name;
    EXPECT_EQ(r.overload, e.overload) << name;
    if (!std::isnan(e.value)) {
        // Infinity needs exact equality: the tolerance used below would itself be infinite, so a
        // finite reading or one with the opposite sign could pass.
        if (std::isinf(e.value)) {
            EXPECT_EQ(r.value, e.value) << name;
        } else {
            // The tolerance is tight enough to tell float from double: double(1.23f) lies about
            // 1.9e-8 from 1.23, so rows fed from a float expect the widened float. The added
            // 1e-300 keeps the tolerance above zero when 0 is expected.
            EXPECT_NEAR(r.value, e.value, std::abs(e.value) * 1e-12 + 1e-300) << name;
        }
    }
}

// The payload has 14 bytes: function code, range, seven display characters at 2 to 8, four zeros
// and the flag byte at 13.
Bytes ut61(uint8_t fn, uint8_t range, const std::string& display, uint8_t flag13 = 0) {
    Bytes p = {fn, range};
    // Short text is filled up with spaces and long text is cut at seven characters, so flag13
    // lands at index 13 whatever the row passes.
    for (size_t i = 0; i < 7; ++i) p.push_back(i < display.size() ? uint8_t(display[i]) : ' ');
    p.insert(p.end(), {0, 0, 0, 0, flag13});
    return p;
}

// The scale depends on function and range together. For capacitance, range 0x33 turns 1.000 into
// 1e-6 and 0x35 turns 2.2 into 2.2e-3, while a range below 0x30 still scales by 1e-9, so 3 becomes
// 3e-9. In function 25, bit 0x08 of byte 13 switches the mode from DC to AC.
TEST(UnitDecoders, Ut61Plus) {
    // Overload needs the letters O and L, in either case and with spaces or a point among them; a
    // leading minus makes the infinity negative. A digit zero does not count as O, so "  0L" reads
    // as 0. Text that is rejected keeps the function's mode: "abc" under code 7 is invalid but
    // still Cont.
    const struct {
        const char* name;
        Bytes payload;
        Expect e;
    } cases[] = {
        {"function 3 mV", ut61(3, 0x30, "-12.34"), {true, MeterMode::VoltsDC, -0.01234}},
        {"function 9 range 0x33", ut61(9, 0x33, " 1.000"), {true, MeterMode::Cap, 1e-6}},
        {"cap range 5", ut61(9, 0x35, "2.2"), {true, MeterMode::Cap, 2.2e-3}},
        {"cap range below 0x30", ut61(9, 0x01, "3"), {true, MeterMode::Cap, 3e-9}},
        {"freq range 2", ut61(4, 0x32, "1.5"), {true, MeterMode::Freq, 1500}},
        {"freq range 5", ut61(4, 0x35, "1.5"), {true, MeterMode::Freq, 1.5e6}},
        {"ohms range 0", ut61(6, 0x30, "100"), {true, MeterMode::Ohms, 100}},
        {"ohms range 4", ut61(6, 0x34, "1.2"), {true, MeterMode::Ohms, 1.2e6}},
        {"uA", ut61(12, 0x30, "5"), {true, MeterMode::AmpsDC, 5e-6}},
        {"function 25 AC flag", ut61(25, 0x30, "1", 0x08), {true, MeterMode::VoltsAC, 1}},
        {"function 25 DC", ut61(25, 0x30, "1"), {true, MeterMode::VoltsDC, 1}},
        {"zero then L is a number", ut61(2, 0x30, "  0L"), {true, MeterMode::VoltsDC, 0}},
        {"O and L overload", ut61(2, 0x30, " OL"), {true, MeterMode::VoltsDC, kInf, true}},
        {"lower-case ol, code 30", ut61(30, 0x30, " o.l"), {true, MeterMode::Unknown, kInf, true}},
        {"-OL", ut61(2, 0x30, " -OL"), {true, MeterMode::VoltsDC, -kInf, true}},
        {"-O.L", ut61(6, 0x30, " -O.L"), {true, MeterMode::Ohms, -kInf, true}},
        {"-OL.", ut61(3, 0x30, "  -OL."), {true, MeterMode::VoltsDC, -kInf, true}},
        {"-.OL", ut61(14, 0x30, "- .OL"), {true, MeterMode::AmpsDC, -kInf, true}},
        {"O.L after spaces", ut61(6, 0x30, "  O.L"), {true, MeterMode::Ohms, kInf, true}},
        {"spaces only", ut61(2, 0x30, "       "), {false, MeterMode::VoltsDC, 0}},
        {"EF", ut61(20, 0x30, "  EF"), {true, MeterMode::NCV, 0}},
        {"dashes give no reading", ut61(2, 0x30, " ----"), {false, MeterMode::VoltsDC, 0}},
        {"unknown code unscaled", ut61(30, 0x30, "1.5"), {true, MeterMode::Unknown, 1.5}},
        {"plus sign", ut61(2, 0x30, "+1.5"), {true, MeterMode::VoltsDC, 1.5}},
        {"two signs", ut61(2, 0x30, "+-1.5"), {false, MeterMode::VoltsDC, 0}},
        {"not a number", ut61(7, 0x30, "abc"), {false, MeterMode::Cont, 0}},
        {"nan text", ut61(2, 0x30, "nan"), {false, MeterMode::VoltsDC, 0}},
        {"exponent", ut61(2, 0x30, "1e3x"), {true, MeterMode::VoltsDC, 1000}},
        {"short payload", Bytes(13, '1'), {false, MeterMode::Unknown, 0}},
    };
    // Parsing stops at the first character that cannot belong to the number, so "1e3x" gives 1000,
    // but a second sign makes the text invalid. The 13-byte row is one byte short of a payload and
    // must not even yield a mode.
    for (const auto& c : cases) check(unitParseMeasurement(c.payload.data(), c.payload.size()), c.e, c.name);
}

// Lays out 11 bytes: type 0x02 at 0, the special byte at 3, the float at 5 to 8, precision and
// overload at 9, the unit code at 10.
Bytes ut171(float v, uint8_t decimals, uint8_t overload, uint8_t unit, uint8_t special = 0) {
    Bytes p(11, 0);
    p[0] = 0x02;
    p[3] = special;
    // bit_cast keeps the exact bits, and the shifts then write the low byte first whatever the
    // byte order of the host.
    const uint32_t u = std::bit_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[5 + i] = uint8_t(u >> (8 * i));
    // Decimals take the high nibble and overload the low one: two decimals with no overload give
    // 0x20, and 15 decimals give 0xF0.
    p[9] = uint8_t(decimals << 4 | overload);
    p[10] = unit;
    return p;
}

// The decimals count rounds the float, and 0 leaves it as it came: 1.23456 becomes 1.23 with 2 and
// stays 1.23456 with 0. Rounding 3e38 to 8 decimals would pass through 3e46, beyond the float
// range of about 3.4e38, so that value must come back unrounded.
TEST(UnitDecoders, Ut171) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A full-length payload in which the type byte alone differs, so its rejection cannot come
    // from the length.
    Bytes notMeasurement = ut171(1, 0, 0, 0);
    notMeasurement[0] = 0x03;
    // Special byte 0x1D overrides unit and overload: its first row passes unit 40 and overload 1
    // with 50.04, yet expects a plain frequency of 50. A NaN on that path gives mode Unknown,
    // while on the normal path the unit's mode is kept.
    const struct {
        const char* name;
        Bytes payload;
        Expect e;
    } cases[] = {
        {"two decimals", ut171(1.23456f, 2, 0, 2), {true, MeterMode::VoltsDC, double(1.23f)}},
        {"no decimals unrounded", ut171(1.23456f, 0, 0, 2), {true, MeterMode::VoltsDC, double(1.23456f)}},
        {"half away from zero", ut171(-2.5f, 0x1, 0, 2), {true, MeterMode::VoltsDC, double(-2.5f)}},
        {"decimals above 8 count as 8", ut171(0.123456789f, 15, 0, 2), {true, MeterMode::VoltsDC, double(0.12345679f)}},
        {"unit 40 unknown but valid", ut171(1.0f, 0, 0, 40), {true, MeterMode::Unknown, 1.0}},
        {"unit 28 cont", ut171(1.0f, 0, 0, 28), {true, MeterMode::Cont, 1.0}},
        {"unit 22 cap", ut171(1.0f, 0, 0, 22), {true, MeterMode::Cap, 1.0}},
        {"overload 1", ut171(0, 0, 1, 15), {true, MeterMode::Ohms, kInf, true}},
        {"overload 2", ut171(0, 0, 2, 15), {true, MeterMode::Ohms, -kInf, true}},
        {"nan not valid", ut171(nan, 0, 0, 2), {false, MeterMode::VoltsDC, kNaN}},
        {"huge value keeps unrounded", ut171(3e38f, 8, 0, 2), {true, MeterMode::VoltsDC, double(3e38f)}},
        {"frequency special", ut171(50.04f, 0, 1, 40, 0x1D), {true, MeterMode::Freq, double(50.0f)}},
        {"frequency special nan", ut171(nan, 0, 0, 2, 0x1D), {false, MeterMode::Unknown, 0}},
        {"too short", Bytes(10, 0x02), {false, MeterMode::Unknown, 0}},
        {"not a measurement", notMeasurement, {false, MeterMode::Unknown, 0}},
    };
    for (const auto& c : cases) check(ut171ParseMeasurement(c.payload.data(), c.payload.size()), c.e, c.name);
}

// Lays out 19 bytes: type 0x02 at 0, the float at 6 to 9, precision and overload at 10, the unit
// text at 11 to 18. Byte 1 stays 0, the plain layout.
Bytes ut181(float v, uint8_t decimals, uint8_t overload, const Bytes& unit) {
    Bytes p(19, 0);
    p[0] = 0x02;
    const uint32_t u = std::bit_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[6 + i] = uint8_t(u >> (8 * i));
    p[10] = uint8_t(decimals << 4 | overload);
    // At most eight bytes are copied, so a long unit cannot run past the end of the payload; after
    // a shorter one the zeros of the initial fill remain.
    std::copy(unit.begin(), unit.begin() + std::min<size_t>(unit.size(), 8), p.begin() + 11);
    return p;
}

Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// Digits must come in pairs, because each step consumes two characters; spaces are skipped between
// pairs.
Bytes hex(const char* s) {
    Bytes out;
    for (const char* c = s; *c;) {
        if (*c == ' ') {
            ++c;
            continue;
        }
        out.push_back(uint8_t(std::stoul(std::string(c, 2), nullptr, 16)));
        c += 2;
    }
    return out;
}

// A min/max payload: the present value, then maximum, average and minimum
// (other numbers) with their times, then the unit text; `format` is byte 1.
Bytes ut181MinMax(float present, uint8_t decimals, uint8_t overload, const Bytes& unit, uint8_t format = 0x20) {
    // The unit is passed empty because bytes 11 to 18 belong to the first extra value in this
    // layout; the text goes in at 38 instead.
    Bytes p = ut181(present, decimals, overload, {});
    p.resize(46, 0);
    p[1] = format;
    // Three groups of nine bytes start at 11, 20 and 29: a float, a precision byte and four bytes
    // of time. With a present value of 4.7 they hold 16.7, 25.7 and 34.7, so a decoder that picks
    // another group fails the value comparison.
    for (size_t at = 11; at < 38; at += 9) {
        const uint32_t u = std::bit_cast<uint32_t>(present + 1.0f + float(at));
        for (int i = 0; i < 4; ++i) p[at + i] = uint8_t(u >> (8 * i));
        p[at + 4] = 0x20;
        p[at + 5] = uint8_t(at);  // the time
    }
    std::copy(unit.begin(), unit.begin() + std::min<size_t>(unit.size(), 8), p.begin() + 38);
    return p;
}

// Byte 1 selects the layout. Bit 0x80 is hold and leaves decoding unchanged, so 0xA0 is a held
// min/max; 0x10, 0x30 and 0x40 must come back invalid and Unknown.
Bytes withByte1(Bytes p, uint8_t b) {
    p[1] = b;
    return p;
}

// Whole frames through the extractor and the decoder: the three published
// frames, then frames built by the same rules. The unit text's prefix scales
// the value and its unit gives the mode; a unit without a mode of ours is
// Unknown with its value.
TEST(UnitDecoders, Ut181Frames) {
    using gp::sim::unitLongFrame;
    // Ends up with 45 bytes, one too few. The byte removed is padding after "VDC", so the length
    // alone can cause the rejection.
    Bytes minMaxShort = ut181MinMax(1, 0, 0, text("VDC"));
    minMaxShort.pop_back();
    // In the first frame, 15 00 is the length 21: 19 payload bytes and 2 of checksum. 8f 82 d7 43
    // is the float 431.02, 20 means two decimals and 6d 56 44 43 spells mVDC, giving 0.43102. The
    // closing ff 03 is 0x03ff, the sum of the length and payload bytes. Prefix case matters: mF
    // scales by 1e-3, MHz by 1e6. The d of dBV is not a prefix.
    const struct {
        const char* name;
        Bytes frame;
        Expect e;
    } cases[] = {
        {"431.02 mVDC", hex("ab cd 15 00 02 00 01 11 41 00 8f 82 d7 43 20 6d 56 44 43 00 00 00 00 ff 03"),
         {true, MeterMode::VoltsDC, 0.43102}},
        {"4.700 k ohm", hex("ab cd 15 00 02 00 01 11 51 00 66 66 96 40 30 6b 7e 00 00 00 00 00 00 35 03"),
         {true, MeterMode::Ohms, 4700}},
        {"47.0 nF", hex("ab cd 15 00 02 00 01 11 62 00 00 00 3c 42 10 6e 46 00 00 00 00 00 00 cd 01"),
         {true, MeterMode::Cap, 4.7e-8}},
        {"VDC", unitLongFrame(ut181(12.345f, 3, 0, text("VDC"))), {true, MeterMode::VoltsDC, 12.345}},
        {"VAC", unitLongFrame(ut181(230.1f, 1, 0, text("VAC"))), {true, MeterMode::VoltsAC, 230.1}},
        {"mVAC", unitLongFrame(ut181(-12.5f, 1, 0, text("mVAC"))), {true, MeterMode::VoltsAC, -0.0125}},
        {"uADC", unitLongFrame(ut181(150.2f, 1, 0, text("uADC"))), {true, MeterMode::AmpsDC, 150.2e-6}},
        {"mAAC", unitLongFrame(ut181(35.25f, 2, 0, text("mAAC"))), {true, MeterMode::AmpsAC, 0.03525}},
        {"AAC", unitLongFrame(ut181(1.5f, 3, 0, text("AAC"))), {true, MeterMode::AmpsAC, 1.5}},
        {"ohm", unitLongFrame(ut181(220.5f, 1, 0, text("~"))), {true, MeterMode::Ohms, 220.5}},
        {"M ohm", unitLongFrame(ut181(2.2f, 3, 0, text("M~"))), {true, MeterMode::Ohms, 2.2e6}},
        {"G ohm", unitLongFrame(ut181(1.5f, 2, 0, text("G~"))), {true, MeterMode::Ohms, 1.5e9}},
        {"pF", unitLongFrame(ut181(820.0f, 0, 0, text("pF"))), {true, MeterMode::Cap, 820e-12}},
        {"uF", unitLongFrame(ut181(10.0f, 2, 0, text("uF"))), {true, MeterMode::Cap, 10e-6}},
        {"mF", unitLongFrame(ut181(1.25f, 2, 0, text("mF"))), {true, MeterMode::Cap, 1.25e-3}},
        {"kHz", unitLongFrame(ut181(1.5f, 3, 0, text("kHz"))), {true, MeterMode::Freq, 1500}},
        {"MHz", unitLongFrame(ut181(2.5f, 2, 0, text("MHz"))), {true, MeterMode::Freq, 2.5e6}},
        {"%", unitLongFrame(ut181(49.5f, 1, 0, text("%"))), {true, MeterMode::Duty, 49.5}},
        {"ms", unitLongFrame(ut181(20.0f, 2, 0, text("ms"))), {true, MeterMode::Period, 0.02}},
        {"degrees C", unitLongFrame(ut181(23.5f, 1, 0, {0xB0, 'C'})), {true, MeterMode::Temp, 23.5}},
        {"degrees F", unitLongFrame(ut181(74.3f, 1, 0, {0xB0, 'F'})), {true, MeterMode::TempF, 74.3}},
        {"dBV", unitLongFrame(ut181(-6.5f, 1, 0, text("dBV"))), {true, MeterMode::Unknown, -6.5}},
        {"dBm", unitLongFrame(ut181(3.25f, 2, 0, text("dBm"))), {true, MeterMode::Unknown, 3.25}},
        {"nS", unitLongFrame(ut181(12.5f, 1, 0, text("nS"))), {true, MeterMode::Unknown, 12.5e-9}},
        {"VAC+DC", unitLongFrame(ut181(5.0f, 3, 0, text("VAC+DC"))), {true, MeterMode::Unknown, 5}},
        {"mAAC+DC", unitLongFrame(ut181(5.0f, 3, 0, text("mAAC+DC"))), {true, MeterMode::Unknown, 5e-3}},
        {"V without coupling", unitLongFrame(ut181(0.55f, 3, 0, text("V"))), {true, MeterMode::Unknown, 0.55}},
        {"empty unit text", unitLongFrame(ut181(1.0f, 0, 0, {})), {true, MeterMode::Unknown, 1}},
        {"degree sign alone", unitLongFrame(ut181(1.0f, 0, 0, {0xB0})), {true, MeterMode::Unknown, 1}},
        {"overload with a prefix", unitLongFrame(ut181(0, 0, 0x01, text("M~"))), {true, MeterMode::Ohms, kInf, true}},
        {"negative overload", unitLongFrame(ut181(0, 0, 0x02, text("mVDC"))), {true, MeterMode::VoltsDC, -kInf, true}},
        {"bit 7 (hold)", unitLongFrame(withByte1(ut181(1.5f, 3, 0, text("mVDC")), 0x80)),
         {true, MeterMode::VoltsDC, 1.5e-3}},
        {"min/max present value", unitLongFrame(ut181MinMax(4.7f, 3, 0, text("k~"))), {true, MeterMode::Ohms, 4700}},
        {"min/max millivolts", unitLongFrame(ut181MinMax(431.02f, 2, 0, text("mVDC"))),
         {true, MeterMode::VoltsDC, 0.43102}},
        {"min/max held", unitLongFrame(ut181MinMax(47.0f, 1, 0, text("nF"), 0xA0)), {true, MeterMode::Cap, 4.7e-8}},
        {"min/max overload", unitLongFrame(ut181MinMax(0, 0, 0x02, text("VDC"))), {true, MeterMode::VoltsDC, -kInf, true}},
        {"min/max too short", unitLongFrame(minMaxShort), {false, MeterMode::Unknown, 0}},
        {"relative", unitLongFrame(withByte1(ut181MinMax(1.5f, 3, 0, text("VDC")), 0x10)), {false, MeterMode::Unknown, 0}},
        {"peak", unitLongFrame(withByte1(ut181MinMax(1.5f, 3, 0, text("VDC")), 0x40)), {false, MeterMode::Unknown, 0}},
        {"unknown layout", unitLongFrame(withByte1(ut181MinMax(1.5f, 3, 0, text("VDC")), 0x30)),
         {false, MeterMode::Unknown, 0}},
    };
    for (const auto& c : cases) {
        // The extractor removes what it takes from the buffer in place, so each row works on a
        // copy of its frame.
        Bytes buffer = c.frame;
        size_t length = buffer.size();
        std::vector<uint8_t> payload;
        // A failed extraction ends the test here, since there would be no payload to decode. The
        // length of 0 afterwards shows that the whole frame was consumed.
        ASSERT_TRUE(ut880TakeFrame(buffer.data(), length, payload)) << c.name;
        EXPECT_EQ(length, 0u) << c.name;
        // The comparison is written out because the tolerance in check is too tight for decimal
        // expectations such as 12.345: a float can be off by about 6e-8 of its value, which 1e-7
        // allows. Unlike check, this loop does not skip a kNaN expectation.
        const UnitReading r = ut181ParseMeasurement(payload.data(), payload.size());
        EXPECT_EQ(r.valid, c.e.valid) << c.name;
        EXPECT_EQ(r.mode, c.e.mode) << c.name;
        EXPECT_EQ(r.overload, c.e.overload) << c.name;
        if (std::isinf(c.e.value)) {
            EXPECT_EQ(r.value, c.e.value) << c.name;
        } else {
            // The meter's float: as close as single precision holds its digits.
            EXPECT_NEAR(r.value, c.e.value, std::abs(c.e.value) * 1e-7) << c.name;
        }
    }
}

TEST(UnitDecoders, Ut181Rejects) {
    auto p = ut181(1.23456f, 2, 0, text("VDC"));
    check(ut181ParseMeasurement(p.data(), p.size()), {true, MeterMode::VoltsDC, double(1.23f)}, "rounded");
    // One byte less than the full payload must be refused, although the buffer behind the pointer
    // is complete.
    EXPECT_FALSE(ut181ParseMeasurement(p.data(), 18).valid);
    p[0] = 0x03;
    EXPECT_FALSE(ut181ParseMeasurement(p.data(), p.size()).valid);
    // An infinite float without overload bits is not an overload: the reading is invalid and
    // overload stays false, but the mode still comes from the unit text.
    p = ut181(std::numeric_limits<float>::infinity(), 3, 0, text("VDC"));
    check(ut181ParseMeasurement(p.data(), p.size()), {false, MeterMode::VoltsDC, kNaN}, "infinite float");
}

// The precision byte's low bits: bit 0 positive, bit 1 negative overload.
// The meter may set both; that is an overload too, never the float.
TEST(UnitDecoders, Ut181OverloadBits) {
    const struct {
        const char* name;
        uint8_t decimals, bits;
        Expect e;
    } cases[] = {
        {"none", 1, 0x0, {true, MeterMode::VoltsDC, 2.5}},
        {"positive", 1, 0x1, {true, MeterMode::VoltsDC, kInf, true}},
        {"negative", 1, 0x2, {true, MeterMode::VoltsDC, -kInf, true}},
        {"both", 1, 0x3, {true, MeterMode::VoltsDC, kInf, true}},
        {"both, no decimals", 0, 0x3, {true, MeterMode::VoltsDC, kInf, true}},
        {"positive with an upper bit", 3, 0x5, {true, MeterMode::VoltsDC, kInf, true}},
        {"negative with an upper bit", 3, 0xA, {true, MeterMode::VoltsDC, -kInf, true}},
        {"upper bits only", 3, 0xC, {true, MeterMode::VoltsDC, 2.5}},
    };
    for (const auto& c : cases) {
        // Each payload carries 2.5, so a missed overload bit would show up as that number. 0x5 is
        // bit 0 plus an ignored bit 2, while 0xC has neither overload bit and must read 2.5.
        const auto p = ut181(2.5f, c.decimals, c.bits, text("VDC"));
        check(ut181ParseMeasurement(p.data(), p.size()), c.e, c.name);
    }
}

TEST(UnitDecoders, Ut8802) {
    // The most significant digit comes first: 01234 with three decimals is 1.234, which function 1
    // scales from millivolts to 0.001234.
    const uint8_t d01234[5] = {0, 1, 2, 3, 4};
    const uint8_t bad[5] = {0, 1, 0xA, 3, 4};
    auto f = [](uint8_t fn, const uint8_t* d, uint8_t point, uint8_t flags, bool none = false) {
        return gp::sim::ut8802Frame(fn, d, point, flags, none);
    };
    // The bit is flipped after the frame is built, so the checksum no longer matches and not even
    // the mode may be reported. A digit above 9 in an intact frame keeps its mode.
    Bytes corrupt = f(1, d01234, 3, 0);
    corrupt[2] ^= 0x10;
    // The point code gives the number of decimals from 1 to 5, and both 0 and 6 mean none. Flag
    // 0x80 negates the value and 0x40 marks an overload.
    const struct {
        const char* name;
        Bytes frame;
        Expect e;
    } cases[] = {
        {"millivolts", f(1, d01234, 3, 0), {true, MeterMode::VoltsDC, 0.001234}},
        {"negative", f(1, d01234, 3, 0x80), {true, MeterMode::VoltsDC, -0.001234}},
        {"no reading bit", f(1, d01234, 3, 0, true), {false, MeterMode::VoltsDC, 0}},
        {"overload", f(25, d01234, 3, 0x40), {true, MeterMode::Ohms, kInf, true}},
        {"five decimals", f(5, d01234, 5, 0), {true, MeterMode::VoltsDC, 0.01234}},
        {"no point", f(44, d01234, 0, 0), {true, MeterMode::Freq, 1234e3}},
        {"point code 6 means none", f(3, d01234, 6, 0), {true, MeterMode::VoltsDC, 1234}},
        {"unknown function", f(2, d01234, 1, 0), {true, MeterMode::Unknown, 123.4}},
        {"digit above 9", f(1, bad, 3, 0), {false, MeterMode::VoltsDC, 0}},
        {"bad checksum", corrupt, {false, MeterMode::Unknown, 0}},
    };
    // The decoder gets no length, so the frame must always have its full 8 bytes.
    for (const auto& c : cases) check(ut8802ParseMeasurement(c.frame.data()), c.e, c.name);
}

TEST(UnitDecoders, Ut880Family) {
    // The default of 10 bytes is the shortest payload accepted, ending with the float at 6 to 9;
    // the function code sits at 4.
    auto p = [](uint8_t fn, float v, size_t size = 10) {
        Bytes b(size, 0);
        b[0] = 0x02;
        b[4] = fn;
        const uint32_t u = std::bit_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) b[6 + i] = uint8_t(u >> (8 * i));
        return b;
    };
    // The UT8804E's 31-byte payload: the unit text at 11..14.
    auto withUnit = [&](uint8_t fn, float v, const Bytes& unit) {
        Bytes b = p(fn, v, 31);
        std::copy(unit.begin(), unit.begin() + std::min<size_t>(unit.size(), 4), b.begin() + 11);
        return b;
    };
    Bytes unitTooShort = withUnit(0x41, 431.02f, text("mVDC"));
    unitTooShort.resize(14);  // the text would reach byte 14
    // The function code gives the mode, and the unit text, if there is any, gives the scale in
    // place of the function's own. With code 0x41, 431.02 mVDC becomes 0.43102 and is not scaled
    // twice, while 0.431 VDC stays 0.431. Without readable text, 0x41 scales by 1e-3.
    const struct {
        const char* name;
        Bytes payload;
        Expect e;
    } cases[] = {
        {"volts dc", p(0x11, 3.3f), {true, MeterMode::VoltsDC, double(3.3f)}},
        {"0x31 volts dc", withUnit(0x31, 19.538f, text("VDC")), {true, MeterMode::VoltsDC, double(19.538f)}},
        {"0x41 millivolts dc", withUnit(0x41, 431.02f, text("mVDC")),
         {true, MeterMode::VoltsDC, double(431.02f) * 1e-3}},
        {"0x41 without unit text", p(0x41, 431.02f), {true, MeterMode::VoltsDC, double(431.02f) * 1e-3}},
        {"payload too short for the unit text", unitTooShort, {true, MeterMode::VoltsDC, double(431.02f) * 1e-3}},
        {"empty unit text keeps the function's scale", withUnit(0x41, 431.02f, {0, 0, 0, 0}),
         {true, MeterMode::VoltsDC, double(431.02f) * 1e-3}},
        {"unit text without prefix wins", withUnit(0x41, 0.431f, text("VDC")), {true, MeterMode::VoltsDC, double(0.431f)}},
        {"kilohertz", withUnit(0x72, 1.5f, text("kHz")), {true, MeterMode::Freq, 1500.0}},
        {"megohm, sign outside ASCII", withUnit(0x52, 2.2f, {'M', 0xCE, 0xA9}), {true, MeterMode::Ohms, double(2.2f) * 1e6}},
        {"microamps", withUnit(0xB1, 12.5f, text("uADC")), {true, MeterMode::AmpsDC, 12.5e-6}},
        {"nanofarads", withUnit(0x81, 47.0f, text("nF")), {true, MeterMode::Cap, 47e-9}},
        {"picofarads", withUnit(0x81, 820.0f, text("pF")), {true, MeterMode::Cap, 820e-12}},
        {"gigohms", withUnit(0x52, 1.5f, {'G', 0xCE, 0xA9}), {true, MeterMode::Ohms, 1.5e9}},
        {"period", p(0x73, 0.02f), {true, MeterMode::Period, double(0.02f)}},
        {"amps ac", p(0xB2, 1.0f), {true, MeterMode::AmpsAC, 1.0}},
        {"unknown code", p(0x99, 1.0f), {true, MeterMode::Unknown, 1.0}},
        {"overload", p(0xC1, 0), {true, MeterMode::Unknown, kInf, true}},
        {"nan", p(0x11, std::numeric_limits<float>::quiet_NaN()), {false, MeterMode::Unknown, 0}},
        {"too short", Bytes(9, 0x02), {false, MeterMode::Unknown, 0}},
    };
    // A NaN float drops the mode as well here, unlike in the UT171 decoder's normal path.
    for (const auto& c : cases) check(ut880ParseMeasurement(c.payload.data(), c.payload.size()), c.e, c.name);
}

}  // namespace
