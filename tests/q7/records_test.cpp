// The meter's record layout and the worker's reading of it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "q7/q7_reading.h"
#include "q7/q7_records.h"

using namespace gp::q7;

namespace {

// Every byte distinct: byte i holds 0x10 + i, so each field's value names
// the offsets it was read from.
Record distinctRecord() {
    // The pattern assumes 0x10 + i stays below 0x100, so no two bytes share a value.
    Record r{};
    for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(0x10 + i);
    return r;
}

// Gives the value expected from the offset alone, not from the record, so it fits only
// distinctRecord(). Low byte first: le16At(8) is 0x18 | 0x19 << 8 = 0x1918.
uint16_t le16At(size_t off) { return static_cast<uint16_t>((0x10 + off) | ((0x10 + off + 1) << 8)); }
// Starts at the highest byte, so each shift moves it further up and the byte at `off` ends lowest:
// le32At(9) is 0x1C1B1A19.
uint32_t le32At(size_t off) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<uint32_t>(0x10 + off + k);
    return v;
}

// Writes the low byte first: 500 (0x01F4) stores 0xF4 at `off` and 0x01 after it. Fields of a
// record overlap, so where two writes share bytes the later one wins and the order of the calls
// matters.
void putU16(Record& r, size_t off, uint16_t v) {
    r[off] = static_cast<uint8_t>(v);
    r[off + 1] = static_cast<uint8_t>(v >> 8);
}
void putU32(Record& r, size_t off, uint32_t v) {
    for (int k = 0; k < 4; ++k) r[off + k] = static_cast<uint8_t>(v >> (8 * k));
}
// Stores the float's bits unchanged, NaN and infinity included, with the lowest byte at `off`.
void putF32(Record& r, size_t off, float v) { putU32(r, off, std::bit_cast<uint32_t>(v)); }

// All bytes after the first two are zero, which as float32 is 0.0 in both primary fields. A test
// has to write bytes that fail a window to reach the fallback pair.
Record electrical() {
    Record r{};
    r[0] = 0xAA;
    r[1] = 0xA1;
    return r;
}

}  // namespace

// Several accessors read the same bytes under different names: runState() and outputState() share
// byte 7, and value1Milli(), rangeCode(), reading() and value1Negative() overlap in bytes 8 to 12.
// A moved offset shows up here as a wrong value, because no byte value repeats.
TEST(Q7Records, ElectricalFrameReadsEveryOffset) {
    const Record r = distinctRecord();
    const ElectricalFrame f(r.data());
    EXPECT_EQ(f.marker(), 0x10);
    EXPECT_EQ(f.command(), 0x11);
    EXPECT_EQ(f.reserved(), 0x12);
    EXPECT_EQ(f.screenIndex(), 0x13);
    EXPECT_EQ(f.statusA(), 0x14);
    EXPECT_EQ(f.statusFlag(), 0x15);
    EXPECT_EQ(f.meterMode(), 0x16);
    EXPECT_EQ(f.runState(), 0x17);
    EXPECT_EQ(f.outputState(), 0x17);
    EXPECT_EQ(f.value1Milli(), le16At(8));
    EXPECT_EQ(f.rangeCode(), 0x18);
    // Comparing the bits instead of the float value checks the offset and the byte order exactly,
    // with no rounding involved.
    EXPECT_EQ(std::bit_cast<uint32_t>(f.reading()), le32At(9));
    EXPECT_EQ(f.value1Negative(), 0x1A);
    EXPECT_EQ(f.openFlag(), 0x1B);
    EXPECT_EQ(f.value2Milli(), le16At(12));
    EXPECT_EQ(f.subMode(), 0x1D);
    EXPECT_EQ(f.statusB(), 0x1E);
    EXPECT_EQ(f.busMilliVolts(), le16At(15));
    EXPECT_EQ(f.busCurrentTenthMicroAmps(), le32At(17));
    EXPECT_EQ(std::bit_cast<uint32_t>(f.busCurrentAmps()), le32At(17));
    EXPECT_EQ(f.microRange(), 0x10 + 22);
    // settings(n) and display(n) count from 1, so settings(1) is byte 23 and display(1) is byte
    // 36. pairA(k) and pairB(k) count from 0 and alternate from byte 48 on.
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(f.settings(n), 0x10 + 22 + n);
    EXPECT_EQ(f.peakCurrent(), le32At(27));
    EXPECT_EQ(f.vmMilliVolts(), le16At(31));
    EXPECT_EQ(f.vnMilliVolts(), le16At(33));
    EXPECT_EQ(f.subPage(), 0x10 + 35);
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(f.display(n), 0x10 + 35 + n);
    EXPECT_EQ(f.inputMilliVolts(), le16At(44));
    EXPECT_EQ(f.dataPlusMilliVolts(), le16At(44));
    EXPECT_EQ(f.inputMilliAmps(), le16At(46));
    EXPECT_EQ(f.dataMinusMilliVolts(), le16At(46));
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(f.pairA(k), 0x10 + 48 + 2 * k);
        EXPECT_EQ(f.pairB(k), 0x10 + 49 + 2 * k);
    }
    EXPECT_EQ(f.stateC(), 0x10 + 58);
    EXPECT_EQ(f.stateD(), 0x10 + 59);
    EXPECT_EQ(f.flags(), 0x10 + 60);
    EXPECT_EQ(f.settings5(), 0x10 + 61);
    EXPECT_EQ(f.settings6(), 0x10 + 62);
    EXPECT_FALSE(f.modeThreeLayout());
}

// One record is read through all three layouts in turn. The accessors used here do not depend on
// which layout applies, so a caller has to choose by the screen index, as layoutFor() does.
TEST(Q7Records, AuxFrameReadsEveryLayout) {
    const Record r = distinctRecord();
    const AuxFrame f(r.data());
    EXPECT_EQ(f.marker(), 0x10);
    EXPECT_EQ(f.command(), 0x11);
    EXPECT_EQ(f.reserved(), 0x12);
    // Waveform and series.
    EXPECT_EQ(f.waveState(), 0x13);
    EXPECT_EQ(f.sampleUnsigned(0), le16At(4));
    // Samples are two bytes apart from byte 4, so the sample with index 19 sits at 4 + 2 * 19 =
    // 42.
    EXPECT_EQ(f.sampleUnsigned(19), le16At(42));
    EXPECT_EQ(f.sampleSigned(19), static_cast<int16_t>(le16At(42)));
    EXPECT_EQ(f.seriesKind(), 0x13);
    EXPECT_EQ(std::bit_cast<uint32_t>(f.reading()), le32At(4));
    EXPECT_EQ(f.readingFallbackMilli(), le16At(4));
    for (int k = 0; k < 7; ++k) EXPECT_EQ(f.seriesSetting(k), 0x10 + 8 + k);
    EXPECT_EQ(f.series(0), le32At(15));
    // Series values are four bytes apart from byte 15, so index 9 sits at 15 + 4 * 9 = 51.
    EXPECT_EQ(f.series(9), le32At(51));
    // Soldering.
    EXPECT_EQ(f.solderState(), 0x13);
    EXPECT_EQ(f.solderValue1(), le16At(4));
    for (int n = 2; n <= 5; ++n) EXPECT_EQ(f.solderValue(n), le16At(2 * n + 2));
    // solderByte() takes the byte offset itself, while solderValue(n) takes a position: n = 2 is
    // byte 6 and n = 5 is byte 12.
    for (int off : {14, 15, 16, 17, 18, 19, 22, 29}) EXPECT_EQ(f.solderByte(off), 0x10 + off);
    EXPECT_EQ(f.solderWord20(), le16At(20));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(f.solderWords23(k), le16At(23 + 2 * k));
    // Power.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(f.portStatus(k), 0x13 + k);
    EXPECT_EQ(f.elapsedSeconds(), le32At(7));
    EXPECT_EQ(std::bit_cast<uint32_t>(f.temperatureC()), le32At(7));
    EXPECT_EQ(f.energyMilliWattSeconds(), le32At(11));
    for (int k = 0; k < 4; ++k) {
        // Port blocks are 14 bytes apart: 15, 29, 43 and 57. In the last one the two state bytes
        // are 61 and 62, and its counters would start at 63.
        const size_t base = 15 + 14 * k;
        const AuxChannel c = f.channel(k);
        EXPECT_EQ(c.milliVolts(), le16At(base));
        EXPECT_EQ(c.milliAmps(), le16At(base + 2));
        EXPECT_EQ(c.stateA(), 0x10 + base + 4);
        EXPECT_EQ(c.stateB(), 0x10 + base + 5);
        if (k < 3) {
            EXPECT_EQ(c.counterA(), le32At(base + 6));
            EXPECT_EQ(c.counterB(), le32At(base + 10));
        }
    }
    // The fourth block stops at byte 62: no counters.
    EXPECT_EQ(f.channel(3).stateB(), 0x10 + 62);
    EXPECT_FALSE(f.channel(3).hasCounters());
    EXPECT_EQ(f.channel(3).counterA(), 0u);
    EXPECT_EQ(f.channel(3).counterB(), 0u);
}

TEST(Q7Records, AuxLayoutFollowsTheScreenIndex) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    // Covering all 256 values pins Power as the layout for every index other than 3, 6, 8 and 10.
    for (int page = 0; page < 256; ++page) {
        const auto layout = AuxFrame::layoutFor(static_cast<uint8_t>(page));
        if (page == 3 || page == 10) EXPECT_EQ(layout, AuxFrame::Layout::Series) << page;
        else if (page == 6 || page == 8) EXPECT_EQ(layout, AuxFrame::Layout::Soldering) << page;
        else EXPECT_EQ(layout, AuxFrame::Layout::Power) << page;
    }
}

// ---- the worker's reading ----

struct ElectricalCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*fill)(Record&);
    double volts, amps, watts;
};

// Voltage and current are accepted or replaced as a pair: if either float fails its window, both
// come from the milli-unit fields at 8 and 12, with byte 10 as the voltage's sign. A fallback
// value that fails its own window becomes 0 and leaves the other one standing, as with 60 V and 1
// A giving 0 V, 1 A and 0 W.
TEST(Q7Reading, VoltageAndCurrentWindowsAndFallbacks) {
    const ElectricalCase cases[] = {
        {"primary pair", [](Record& r) { putF32(r, 9, 5.0f); putF32(r, 17, 0.5f); }, 5.0, 0.5, 2.5},
        {"negative current, power is a magnitude",
         [](Record& r) { putF32(r, 9, 5.0f); putF32(r, 17, -0.5f); }, 5.0, -0.5, 2.5},
        {"current not finite: fallback pair",
         [](Record& r) {
             // The later writes overwrite bytes 9, 10 and 12 of this 5.0f. What remains is
             // 0x2CA00101, a tiny positive number that still passes as a voltage, so the NaN
             // current alone forces the fallback.
             putF32(r, 9, 5.0f);
             putF32(r, 17, std::numeric_limits<float>::quiet_NaN());
             putU16(r, 8, 500);
             r[10] = 1;
             putU16(r, 12, 300);
         },
         -0.5, 0.3, 0.15},
        {"fallback voltage out of window",
         [](Record& r) { putU16(r, 8, 60000); putU16(r, 12, 1000); }, 0.0, 1.0, 0.0},
        // 50.0f leaves 0 at 8 and 0x42 at 12: 0 V and 0.066 A.
        {"primary voltage at the window's edge falls back",
         [](Record& r) { putF32(r, 9, 50.0f); putF32(r, 17, 1.0f); }, 0.0, 0.066, 0.0},
        {"fallback current out of window",
         [](Record& r) {
             putF32(r, 17, 12.0f);  // primary current fails
             // These writes also put 0xC8000004, about -131072, into the float at 9, so here both
             // primary values are out of range.
             putU16(r, 8, 1200);
             r[10] = 0;
             putU16(r, 12, 13000);
         },
         1.2, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        Record r = electrical();
        c.fill(r);
        const ElectricalReading e = readElectrical(r.data());
        EXPECT_NEAR(e.volts, c.volts, 1e-6) << c.name;
        EXPECT_NEAR(e.amps, c.amps, 1e-6) << c.name;
        EXPECT_NEAR(e.watts, c.watts, 1e-6) << c.name;
    }
}

TEST(Q7Reading, FallbackVoltageCutAtTheFloat) {
    // 1200 mV fallback with a float32 at 9 that is implausible.
    Record r = electrical();
    // The infinite current fails, and the fallback bytes written next turn the float at 9 into
    // 0xFA000004, a huge negative number.
    putF32(r, 17, std::numeric_limits<float>::infinity());
    putU16(r, 8, 1200);
    putU16(r, 12, 250);
    const ElectricalReading e = readElectrical(r.data());
    EXPECT_DOUBLE_EQ(e.volts, 1.2);
    EXPECT_DOUBLE_EQ(e.amps, 0.25);
    EXPECT_NEAR(e.watts, 0.3, 1e-12);
}

TEST(Q7Reading, StatusBytesAndDataLines) {
    Record r = electrical();
    r[3] = 5;
    r[7] = 0x77;
    r[13] = 0x13;
    r[60] = 0x60;
    putU16(r, 44, 30);    // 0.03 V: outside (0.05, 5.5)
    putU16(r, 46, 3300);  // 3.3 V
    ElectricalReading e = readElectrical(r.data());
    EXPECT_EQ(e.screenPage, 5);
    EXPECT_EQ(e.statusByte7, 0x77);
    EXPECT_EQ(e.statusByte13, 0x13);
    EXPECT_EQ(e.statusByte60, 0x60);
    EXPECT_FALSE(e.dataPlus.has_value());
    ASSERT_TRUE(e.dataMinus.has_value());
    EXPECT_DOUBLE_EQ(*e.dataMinus, 3.3);
    // The two data lines are judged separately, so one can be empty while the other holds a value.
    // 51 mV is just above the lower bound of 0.05 V.
    putU16(r, 44, 5500);  // the upper bound itself is outside
    putU16(r, 46, 51);
    e = readElectrical(r.data());
    EXPECT_FALSE(e.dataPlus.has_value());
    ASSERT_TRUE(e.dataMinus.has_value());
    EXPECT_DOUBLE_EQ(*e.dataMinus, 0.051);
}

TEST(Q7Reading, AuxiliaryValueOnTheSeriesScreens) {
    // Nothing means no temperature is stored, while Fallback stores one even if it is zero. The
    // low two bytes of 500.0f and of the quiet NaN are zero, so both Fallback rows expect a
    // present 0.0, and has_value() is what tells them from Nothing.
    enum Expect { Float, Fallback, Nothing };
    struct Case {
        float reading;
        Expect expect;
    } const cases[] = {
        {25.5f, Float},
        {-399.5f, Float},
        {400.0f, Nothing},  // exactly 400 stores nothing
        {-400.0f, Nothing},
        {500.0f, Fallback},  // above 400: uint16 at 4 / 1000
        {std::numeric_limits<float>::quiet_NaN(), Fallback},
    };
    for (uint8_t page : {3, 10}) {
        for (const auto& c : cases) {
            Record r{};
            putF32(r, 4, c.reading);
            const AuxReading a = readAux(page, r.data());
            EXPECT_FALSE(a.portsValid);
            ASSERT_EQ(a.temperature.has_value(), c.expect != Nothing) << c.reading;
            if (c.expect == Float) {
                EXPECT_DOUBLE_EQ(*a.temperature, c.reading);
            } else if (c.expect == Fallback) {
                EXPECT_DOUBLE_EQ(*a.temperature, (r[4] | (r[5] << 8)) / 1000.0);
            }
        }
    }
}

// The raw value is divided by 10: 3500 gives 350.0. Zero counts as no temperature, and so does the
// upper bound itself.
TEST(Q7Reading, SolderingTemperatureIsTenthsOfADegree) {
    for (uint8_t page : {6, 8}) {
        Record r{};
        putU16(r, 4, 3500);
        AuxReading a = readAux(page, r.data());
        ASSERT_TRUE(a.temperature.has_value());
        EXPECT_DOUBLE_EQ(*a.temperature, 350.0);
        putU16(r, 4, 0);
        EXPECT_FALSE(readAux(page, r.data()).temperature.has_value());
        putU16(r, 4, 6000);  // 600.0 is outside
        EXPECT_FALSE(readAux(page, r.data()).temperature.has_value());
    }
}

// Unlike the electrical pair, each port value is checked alone and replaced by 0 when outside:
// port 1 keeps its 1 A beside 0 V, and port 2 its 9 V beside 0 A. The power of both is then 0, and
// portsValid stays true.
TEST(Q7Reading, PowerPagePortsAndTemperature) {
    Record r{};
    putU16(r, 15, 5000);   // port 0: 5 V
    putU16(r, 17, 2000);   //         2 A
    putU16(r, 29, 60000);  // port 1: 60 V is outside
    putU16(r, 31, 1000);
    putU16(r, 43, 9000);   // port 2: 9 V
    putU16(r, 45, 13000);  //         13 A is outside
    putU16(r, 57, 12000);  // port 3: 12 V
    putU16(r, 59, 500);    //         0.5 A
    putF32(r, 7, 36.5f);
    AuxReading a = readAux(0, r.data());
    ASSERT_TRUE(a.portsValid);
    const double v[] = {5.0, 0.0, 9.0, 12.0}, i[] = {2.0, 1.0, 0.0, 0.5};
    for (int k = 0; k < 4; ++k) {
        EXPECT_DOUBLE_EQ(a.portVolts[k], v[k]) << k;
        EXPECT_DOUBLE_EQ(a.portAmps[k], i[k]) << k;
        EXPECT_DOUBLE_EQ(a.portWatts[k], v[k] * i[k]) << k;
    }
    ASSERT_TRUE(a.temperature.has_value());
    EXPECT_DOUBLE_EQ(*a.temperature, 36.5);
    // Both bounds are exclusive. Page 5 is read with the same Power layout as page 0.
    for (float t : {-40.0f, 200.0f, std::numeric_limits<float>::infinity()}) {
        putF32(r, 7, t);
        EXPECT_FALSE(readAux(5, r.data()).temperature.has_value()) << t;
    }
}

// The four places where the worker reads bytes differently from the panel.

TEST(Q7ReadersDiffer, ElectricalBytes17To20AreAFloatCurrent) {
    Record r = electrical();
    putF32(r, 9, 5.0f);
    putU32(r, 17, 10000000);  // the panel's 1 A in 0.1 uA units
    const ElectricalFrame f(r.data());
    EXPECT_EQ(f.busCurrentTenthMicroAmps(), 10000000u);
    const ElectricalReading e = readElectrical(r.data());
    EXPECT_NEAR(e.amps, 0.0, 1e-30);  // the same bits as float32 are ~1.4e-38 A
    // 5 V shows that the float pair was accepted: the fallback field at 8 holds zero here and
    // would have given 0 V.
    EXPECT_DOUBLE_EQ(e.volts, 5.0);
}

TEST(Q7ReadersDiffer, ElectricalBytes44To47AreDataLineVolts) {
    Record r = electrical();
    putU16(r, 44, 5000);  // the panel's input 5000 mV
    putU16(r, 46, 3000);  // the panel's input 3000 mA
    const ElectricalFrame f(r.data());
    EXPECT_EQ(f.inputMilliVolts(), 5000);
    EXPECT_EQ(f.inputMilliAmps(), 3000);
    const ElectricalReading e = readElectrical(r.data());
    EXPECT_DOUBLE_EQ(e.dataPlus.value(), 5.0);
    EXPECT_DOUBLE_EQ(e.dataMinus.value(), 3.0);
}

TEST(Q7ReadersDiffer, PowerLayoutBytes7To10AreAFloatTemperature) {
    Record r{};
    // The bits of 3600 read as float32 are about 5e-42.
    putU32(r, 7, 3600);  // the panel's elapsed seconds
    EXPECT_EQ(AuxFrame(r.data()).elapsedSeconds(), 3600u);
    // As float32 the bits are a tiny positive value inside (-40, 200).
    const AuxReading a = readAux(0, r.data());
    ASSERT_TRUE(a.temperature.has_value());
    EXPECT_LT(*a.temperature, 1e-30);
    putF32(r, 7, 42.0f);
    EXPECT_DOUBLE_EQ(readAux(0, r.data()).temperature.value(), 42.0);
}

// Both readers take the same word, but only the worker scales it: 2345 becomes 234.5.
TEST(Q7ReadersDiffer, SolderingBytes4To5AreTenthsOfADegree) {
    Record r{};
    putU16(r, 4, 2345);  // the panel shows 2345
    EXPECT_EQ(AuxFrame(r.data()).solderValue1(), 2345);
    EXPECT_DOUBLE_EQ(readAux(6, r.data()).temperature.value(), 234.5);
}
