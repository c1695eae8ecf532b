/*
 * Checks the packet code under the FNIRSI worker without a device or a thread, building commands
 * one way and decoding data reports the other. The simulator stands at the far end of both: its
 * own CRC confirms the commands, and its encoder makes the reports that the decoder must turn back
 * into scaled values.
 */
#include "acquisition/fnirsi_report.h"

#include <gtest/gtest.h>

#include "sim/fnb58_sim.h"

namespace {

TEST(FnirsiReport, CommandCrcs) {
    const struct {
        uint8_t kind, crc;
    } cases[] = {{0x81, 0x8E}, {0x82, 0x96}, {0x83, 0x9E}};
    for (const auto& c : cases) {
        auto p = fnirsiCommand(c.kind);
        EXPECT_EQ(p[0], 0xAA);
        EXPECT_EQ(p[1], c.kind);
        EXPECT_EQ(p[63], c.crc) << std::hex << int(c.kind);
        for (size_t i = 2; i < 63; ++i) EXPECT_EQ(p[i], 0);
        // The simulator's independent table form agrees.
        EXPECT_EQ(gp::sim::Fnb58Sim::crc8(p.data(), 63), c.crc);
    }
}

TEST(FnirsiReport, DataReportScaling) {
    std::array<gp::sim::Fnb58Sample, 4> in{};
    for (uint32_t k = 0; k < 4; ++k)
        in[k] = {512345u + k, 123456u + k, uint16_t(1234 + k), uint16_t(567 + k), uint16_t(312 + k)};
    // Read as a signed number this would be -1 and decode to -0.00001 instead of 42949.67295.
    in[3].voltage = 0xFFFFFFFFu;  // full unsigned range
    const auto r = gp::sim::Fnb58Sim::dataReport(in);
    std::array<FnirsiSample, 4> out;
    ASSERT_TRUE(fnirsiDecodeDataReport(r.data(), r.size(), out));
    EXPECT_DOUBLE_EQ(out[0].voltage, 5.12345);
    EXPECT_DOUBLE_EQ(out[0].current, 1.23456);
    EXPECT_DOUBLE_EQ(out[0].dataPlus, 1.234);
    EXPECT_DOUBLE_EQ(out[0].dataMinus, 0.567);
    EXPECT_DOUBLE_EQ(out[0].temperatureC, 31.2);
    EXPECT_DOUBLE_EQ(out[2].voltage, 5.12347);
    EXPECT_DOUBLE_EQ(out[2].temperatureC, 31.4);
    EXPECT_DOUBLE_EQ(out[3].voltage, 4294967295 / 100000.0);

    // Zeroed first, so that the check after the three rejected reports can tell whether a refused
    // decode wrote to its output.
    std::array<FnirsiSample, 4> untouched{};
    EXPECT_FALSE(fnirsiDecodeDataReport(r.data(), 63, untouched));  // short
    auto other = r;
    other[1] = 0x03;
    EXPECT_FALSE(fnirsiDecodeDataReport(other.data(), other.size(), untouched));
    other = r;
    other[0] = 0x55;
    EXPECT_FALSE(fnirsiDecodeDataReport(other.data(), other.size(), untouched));
    EXPECT_EQ(untouched[0].voltage, 0.0);
}

}  // namespace
