// The Modbus RTU codec of Riden supplies: CRC, request frames, reply checks,
// scale and identification text; plus the stand-alone probe on a pty.
#include "acquisition/riden_modbus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/serial_port.h"
#include "sim/pty_device.h"
#include "sim/riden_psu_sim.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes withCrc(Bytes b) {
    const uint16_t c = RidenModbus::crc16(b.data(), b.size());
    b.push_back(static_cast<uint8_t>(c & 0xFF));
    b.push_back(static_cast<uint8_t>(c >> 8));
    return b;
}

}  // namespace

TEST(RidenModbus, CrcVectors) {
    struct Case {
        Bytes data;
        uint16_t crc;
    };
    const Case cases[] = {
        {{0x01, 0x03, 0x00, 0x00, 0x00, 0x04}, 0x0944},  // sent as 44 09
        {{0x01, 0x06, 0x00, 0x12, 0x00, 0x01}, 0x0FE8},
        {{}, 0xFFFF},
        {{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x4B37},  // the CRC-16/MODBUS check value
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RidenModbus::crc16(c.data.data(), c.data.size()), c.crc);
        EXPECT_EQ(RidenModbus::crc16(c.data.data(), c.data.size()),
                  gp::sim::RidenPsuSim::crc(c.data.data(), c.data.size()));
    }
}

TEST(RidenModbus, RequestFrames) {
    uint8_t f[8];
    RidenModbus::buildReadHolding(1, 0, 4, f);
    EXPECT_EQ(Bytes(f, f + 8), (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x04, 0x44, 0x09}));
    RidenModbus::buildReadHolding(1, 4, 38, f);
    EXPECT_EQ(Bytes(f, f + 8), withCrc({0x01, 0x03, 0x00, 0x04, 0x00, 0x26}));
    RidenModbus::buildWriteSingle(1, 8, 1234, f);
    EXPECT_EQ(Bytes(f, f + 8), withCrc({0x01, 0x06, 0x00, 0x08, 0x04, 0xD2}));
    RidenModbus::buildWriteSingle(1, 18, 1, f);
    EXPECT_EQ(Bytes(f, f + 8), (Bytes{0x01, 0x06, 0x00, 0x12, 0x00, 0x01, 0xE8, 0x0F}));
}

TEST(RidenModbus, ReadReplyValidation) {
    const Bytes good = withCrc({0x01, 0x03, 0x08, 0xEA, 0x9E, 0x00, 0x00, 0x30, 0x39, 0x00, 0x88});
    Bytes badCrc = good;
    badCrc[badCrc.size() - 1] ^= 0xFF;
    Bytes trailing = good;
    trailing.insert(trailing.end(), {0xAA, 0xBB});
    Bytes shifted = good;
    shifted.insert(shifted.begin(), 0x00);
    Bytes odd = withCrc({0x01, 0x03, 0x03, 0x00, 0x01, 0x02});
    Bytes tooLong = {0x01, 0x03, 254};
    tooLong.resize(254 + 3, 0);
    tooLong = withCrc(tooLong);

    struct Case {
        const char* name;
        Bytes data;
        uint8_t slave;
        size_t capacity;
        bool ok;
    };
    const Case cases[] = {
        {"good", good, 1, 4, true},
        {"trailing bytes ignored", trailing, 1, 4, true},
        {"bad crc", badCrc, 1, 4, false},
        {"wrong slave", good, 2, 4, false},
        {"capacity too small", good, 1, 3, false},
        {"short", Bytes(good.begin(), good.begin() + 12), 1, 4, false},
        {"not at the first byte", shifted, 1, 4, false},
        {"odd byte count", odd, 1, 4, false},
        {"byte count above 252", tooLong, 1, 200, false},
        {"exception", withCrc({0x01, 0x83, 0x02}), 1, 4, false},
        {"four bytes", Bytes{0x01, 0x03, 0x00, 0x00}, 1, 4, false},
    };
    for (const Case& c : cases) {
        uint16_t regs[200]{};
        size_t count = 99;
        EXPECT_EQ(RidenModbus::parseRead03Response(c.data.data(), c.data.size(), c.slave, regs, c.capacity, count),
                  c.ok)
            << c.name;
        if (c.ok) {
            EXPECT_EQ(count, 4u);
            EXPECT_EQ(regs[0], 60062);
            EXPECT_EQ(regs[2], 12345);
            EXPECT_EQ(regs[3], 136);
        }
    }
}

TEST(RidenModbus, WriteReplyValidation) {
    const Bytes echo = withCrc({0x01, 0x06, 0x00, 0x08, 0x04, 0xD2});
    Bytes bad = echo;
    bad[6] ^= 1;
    const Bytes ex = withCrc({0x01, 0x86, 0x04});
    EXPECT_TRUE(RidenModbus::verifyWrite06Response(echo.data(), echo.size(), 1));
    EXPECT_FALSE(RidenModbus::verifyWrite06Response(echo.data(), 7, 1));
    EXPECT_FALSE(RidenModbus::verifyWrite06Response(bad.data(), bad.size(), 1));
    EXPECT_FALSE(RidenModbus::verifyWrite06Response(echo.data(), echo.size(), 2));
    EXPECT_FALSE(RidenModbus::verifyWrite06Response(ex.data(), ex.size(), 1));
    EXPECT_TRUE(RidenModbus::verifyWrite06Exception(ex.data(), ex.size(), 1));
    EXPECT_FALSE(RidenModbus::verifyWrite06Exception(ex.data(), 4, 1));
    EXPECT_FALSE(RidenModbus::verifyWrite06Exception(echo.data(), echo.size(), 1));
}

TEST(RidenModbus, ScaleAndIdentificationText) {
    EXPECT_EQ(RidenModbus::currentCentiScale(60060), 1000);
    EXPECT_EQ(RidenModbus::currentCentiScale(60069), 1000);
    EXPECT_EQ(RidenModbus::currentCentiScale(60059), 100);
    EXPECT_EQ(RidenModbus::currentCentiScale(60070), 100);
    EXPECT_EQ(RidenModbus::currentCentiScale(60121), 100);
    const uint16_t a[4] = {60060, 0, 12345, 136};
    EXPECT_EQ(RidenModbus::makeDeviceIdString(a), "Riden,RD6006,00012345,1.36");
    const uint16_t b[4] = {60181, 0x0001, 0x0000, 5};
    EXPECT_EQ(RidenModbus::makeDeviceIdString(b), "Riden,RD6018,00065536,0.05");
}

// The captures under tests/fixtures/riden hold the full decodes; these are
// the register windows and scales around them.
TEST(RidenModbus, StatusNeedsItsRegisterWindowAndScalesTheCurrents) {
    uint16_t regs[15]{};                     // registers 4 to 18
    regs[RidenModbus::kOutCurrent - 4] = 1234;
    regs[RidenModbus::kSetCurrent - 4] = 2000;
    regs[RidenModbus::kRegulation - 4] = 7;  // neither CV nor CC
    const RidenStatus s = RidenModbus::decodeStatus(regs, 15, 4, 1000);
    ASSERT_TRUE(s.valid);
    EXPECT_DOUBLE_EQ(s.current, 1.234);
    EXPECT_DOUBLE_EQ(s.setCurrent, 2.0);
    EXPECT_EQ(s.psuState, -1);
    EXPECT_FALSE(RidenModbus::decodeStatus(regs, 14, 4, 1000).valid);  // ends before the output register
    EXPECT_FALSE(RidenModbus::decodeStatus(regs, 15, 9, 1000).valid);  // starts after the set voltage
    EXPECT_FALSE(RidenModbus::decodeStatus(regs, 15, 4, 0).valid);
}

// Register 16 names one protection trip at a time; 0 and unknown values trip
// nothing.
TEST(RidenModbus, ProtectionRegisterGivesEachTrip) {
    const struct {
        uint16_t value;
        bool ovp, ocp, otp;
    } cases[] = {
        {0, false, false, false}, {1, true, false, false}, {2, false, true, false},
        {3, false, false, true},  {4, false, false, false}, {0xFFFF, false, false, false},
    };
    for (const auto& c : cases) {
        uint16_t regs[15]{};  // registers 4 to 18
        regs[RidenModbus::kProtection - 4] = c.value;
        const RidenStatus s = RidenModbus::decodeStatus(regs, 15, 4, 100);
        ASSERT_TRUE(s.valid);
        EXPECT_EQ(s.ovp, c.ovp) << c.value;
        EXPECT_EQ(s.ocp, c.ocp) << c.value;
        EXPECT_EQ(s.otp, c.otp) << c.value;
    }
}

TEST(RidenModbus, ProbeFindsSupplyAndTimesOutOnSilence) {
    gp::sim::RidenPsuSim sim({});
    int err = 0;
    auto port = gp::serial::SerialPort::open(sim.slavePath(), err);
    ASSERT_TRUE(port) << err;
    ASSERT_TRUE(port->applyLineSettings({115200, true, true}, err));
    uint16_t regs[4]{};
    ASSERT_TRUE(RidenModbus::tryProbePort(*port, regs, 1000));
    EXPECT_EQ(RidenModbus::makeDeviceIdString(regs), "Riden,RD6006,00012345,1.36");

    gp::sim::PtyDevice silent;
    silent.startServing();
    auto quiet = gp::serial::SerialPort::open(silent.slavePath(), err);
    ASSERT_TRUE(quiet);
    ASSERT_TRUE(quiet->applyLineSettings({115200, true, true}, err));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(RidenModbus::tryProbePort(*quiet, regs, 1000));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 900);
    EXPECT_LT(ms, 3000);
    silent.stopServing();
}
