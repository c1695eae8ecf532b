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

// Appends the checksum low byte first, as Modbus RTU sends it: 0x0944 becomes 44 09. The frame is
// taken by value, so the caller's bytes stay unchanged.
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
    // The checksums are written as numbers, so their bytes look swapped beside a frame. The empty
    // row pins the starting value 0xFFFF, which comes back untouched when there are no bytes to
    // fold in.
    const Case cases[] = {
        {{0x01, 0x03, 0x00, 0x00, 0x00, 0x04}, 0x0944},  // sent as 44 09
        {{0x01, 0x06, 0x00, 0x12, 0x00, 0x01}, 0x0FE8},
        {{}, 0xFFFF},
        {{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x4B37},  // the CRC-16/MODBUS check value
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RidenModbus::crc16(c.data.data(), c.data.size()), c.crc);
        // The simulator computes its own checksum, and the probe test below works only while both
        // sides agree.
        EXPECT_EQ(RidenModbus::crc16(c.data.data(), c.data.size()),
                  gp::sim::RidenPsuSim::crc(c.data.data(), c.data.size()));
    }
}

TEST(RidenModbus, RequestFrames) {
    uint8_t f[8];
    RidenModbus::buildReadHolding(1, 0, 4, f);
    EXPECT_EQ(Bytes(f, f + 8), (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x04, 0x44, 0x09}));
    // Registers 4 to 41 are 38 registers, 0x26 in the count field. The status polls built further
    // down cover the same window.
    RidenModbus::buildReadHolding(1, 4, 38, f);
    EXPECT_EQ(Bytes(f, f + 8), withCrc({0x01, 0x03, 0x00, 0x04, 0x00, 0x26}));
    // The value goes high byte first, unlike the checksum: 1234 is 4 * 256 + 210, sent as 04 D2.
    RidenModbus::buildWriteSingle(1, 8, 1234, f);
    EXPECT_EQ(Bytes(f, f + 8), withCrc({0x01, 0x06, 0x00, 0x08, 0x04, 0xD2}));
    RidenModbus::buildWriteSingle(1, 18, 1, f);
    EXPECT_EQ(Bytes(f, f + 8), (Bytes{0x01, 0x06, 0x00, 0x12, 0x00, 0x01, 0xE8, 0x0F}));
}

TEST(RidenModbus, ReadReplyValidation) {
    // Byte count 8 means four registers: 0xEA9E is 60062, then 0, 0x3039 is 12345 and 0x0088 is
    // 136. The whole frame is 3 + 8 + 2 = 13 bytes.
    const Bytes good = withCrc({0x01, 0x03, 0x08, 0xEA, 0x9E, 0x00, 0x00, 0x30, 0x39, 0x00, 0x88});
    Bytes badCrc = good;
    badCrc[badCrc.size() - 1] ^= 0xFF;
    Bytes trailing = good;
    // The checksum is found from the byte count, not from the end of the buffer, so extra bytes
    // after the frame do no harm.
    trailing.insert(trailing.end(), {0xAA, 0xBB});
    Bytes shifted = good;
    // The parser does not search for a frame start; a single stray byte in front makes it refuse
    // the reply.
    shifted.insert(shifted.begin(), 0x00);
    // The checksum is valid, so only the odd count can cause the refusal: three bytes are one and
    // a half registers.
    Bytes odd = withCrc({0x01, 0x03, 0x03, 0x00, 0x01, 0x02});
    // 254 bytes are 127 registers, which would fit the capacity of 200 given in its row, and the
    // checksum is right. That leaves the byte count limit as the reason to refuse.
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
    // A reply with more registers than the capacity is refused whole, not cut short: four
    // registers fail at capacity 3. The exception row carries function 0x83, which is 0x03 with
    // the top bit set.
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
        // Starts at a value no row expects, so an accepted reply that left the count unwritten
        // would fail the check.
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

// A supply accepts a write by echoing the eight-byte request and refuses it with a five-byte
// exception whose function is 0x86, 0x06 with the top bit set. Each check must reject the other's
// frame, so that a refusal is never read as success.
TEST(RidenModbus, WriteReplyValidation) {
    const Bytes echo = withCrc({0x01, 0x06, 0x00, 0x08, 0x04, 0xD2});
    Bytes bad = echo;
    // Byte 6 is the low checksum byte, so the echoed register and value are intact and only the
    // checksum is wrong.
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

// An RD6006P's identification reply as the supply sends it: model 60065,
// serial 12345, firmware 1.36.
TEST(RidenModbus, Rd6006pIdentificationReply) {
    // The checksum bytes 74 41 are written out instead of computed by withCrc, so this row does
    // not depend on crc16 agreeing with itself.
    const Bytes reply = {0x01, 0x03, 0x08, 0xea, 0xa1, 0x00, 0x00, 0x30, 0x39, 0x00, 0x88, 0x74, 0x41};
    uint16_t regs[4]{};
    size_t count = 0;
    ASSERT_TRUE(RidenModbus::parseRead03Response(reply.data(), reply.size(), 1, regs, 4, count));
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(regs[0], 60065);
    // The identification text uses the model number divided by ten, 60065 to 6006, and so lacks
    // the P. The exact name comes from modelName, and the scale must be chosen by the full number.
    EXPECT_EQ(RidenModbus::makeDeviceIdString(regs), "Riden,RD6006,00012345,1.36");
    EXPECT_EQ(RidenModbus::modelName(regs[0]), "RD6006P");
    const RidenScale s = RidenModbus::scaleFor(regs[0], 0);
    EXPECT_EQ(s.volts, 1000);
    EXPECT_EQ(s.amps, 10000);
}

// Every model id of the family, and ids outside it, through an
// identification reply and a status poll reply (registers 4 to 41) built as
// the supply builds them: the model's name, its scale and the values read.
TEST(RidenModbus, ModelsReadAtTheirOwnScale) {
    struct Case {
        uint16_t model;
        uint16_t range;  // register 20
        const char* name;
        uint16_t outV, outI, setV, setI;  // registers 10, 11, 8, 9
        double volts, amps, setVolts, setAmps;
    };
    // Raw values are divided by the model's scale. With range 0 an RD6012P reads 54321 / 10000 =
    // 5.4321 A; with range 1 it reads 11000 / 1000 = 11.0 A, while volts stay at 1000 in both. Ids
    // next to a known one must not borrow its scale: 60126 reads 1234 / 100 = 12.34 A even with
    // range 1.
    const Case cases[] = {
        {60061, 0, "RD6006", 1234, 1234, 1500, 2000, 12.34, 1.234, 15.0, 2.0},
        {60062, 0, "RD6006", 1234, 1234, 1500, 2000, 12.34, 1.234, 15.0, 2.0},
        {60065, 0, "RD6006P", 12000, 5000, 15000, 60000, 12.0, 0.5, 15.0, 6.0},
        {60065, 1, "RD6006P", 12000, 5000, 15000, 60000, 12.0, 0.5, 15.0, 6.0},  // no ranges: 20 is ignored
        {60121, 0, "RD6012", 1234, 1234, 1500, 1200, 12.34, 12.34, 15.0, 12.0},
        {60125, 0, "RD6012P", 12345, 54321, 60000, 60000, 12.345, 5.4321, 60.0, 6.0},
        {60125, 1, "RD6012P", 12345, 11000, 60000, 12000, 12.345, 11.0, 60.0, 12.0},
        {60181, 0, "RD6018", 1234, 1234, 1500, 1800, 12.34, 12.34, 15.0, 18.0},
        {60241, 0, "RD6024", 1234, 1234, 1500, 2400, 12.34, 12.34, 15.0, 24.0},
        // Outside the table: volts by 100, amperes by 1000 for 60060 to 60069.
        {60060, 0, "RD6006", 1234, 1234, 1500, 2000, 12.34, 1.234, 15.0, 2.0},
        {60069, 0, "RD6006", 1234, 1234, 1500, 2000, 12.34, 1.234, 15.0, 2.0},
        {60070, 0, "RD6007", 1234, 1234, 1500, 2000, 12.34, 12.34, 15.0, 20.0},
        {60126, 1, "RD6012", 1234, 1234, 1500, 1200, 12.34, 12.34, 15.0, 12.0},
        {1000, 0, "RD100", 1234, 1234, 1500, 2000, 12.34, 12.34, 15.0, 20.0},
    };
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.model) + " range " + std::to_string(c.range);
        // The serial is split over two registers, high word first: 1 * 65536 + 2 gives 00065538.
        // Firmware 0x64 is 100, shown as 1.00.
        const Bytes id = withCrc({0x01, 0x03, 0x08, static_cast<uint8_t>(c.model >> 8),
                                  static_cast<uint8_t>(c.model & 0xFF), 0x00, 0x01, 0x00, 0x02, 0x00, 0x64});
        uint16_t idRegs[4]{};
        size_t count = 0;
        ASSERT_TRUE(RidenModbus::parseRead03Response(id.data(), id.size(), 1, idRegs, 4, count)) << label;
        EXPECT_EQ(RidenModbus::modelName(idRegs[0]), c.name) << label;
        EXPECT_EQ(RidenModbus::makeDeviceIdString(idRegs),
                  "Riden,RD" + std::to_string(c.model / 10) + ",00065538,1.00")
            << label;

        // An index is the register number minus 4, because the poll starts at register 4.
        // Registers not set below stay zero.
        uint16_t want[38]{};  // registers 4 to 41
        want[8 - 4] = c.setV;
        want[9 - 4] = c.setI;
        want[10 - 4] = c.outV;
        want[11 - 4] = c.outI;
        want[13 - 4] = 600;  // 6.00 W on every model
        want[18 - 4] = 1;
        want[20 - 4] = c.range;
        // The byte count is 38 registers times 2, and must change with the size of the window.
        Bytes poll = {0x01, 0x03, 76};
        for (uint16_t r : want) {
            poll.push_back(static_cast<uint8_t>(r >> 8));
            poll.push_back(static_cast<uint8_t>(r & 0xFF));
        }
        poll = withCrc(poll);
        uint16_t regs[64]{};
        ASSERT_TRUE(RidenModbus::parseRead03Response(poll.data(), poll.size(), 1, regs, 64, count)) << label;
        ASSERT_EQ(count, 38u);
        // The decoder needs the first register number to locate fields, and the model from the
        // earlier identification reply to pick the scale; the poll itself does not carry the
        // model.
        const RidenStatus s = RidenModbus::decodeStatus(regs, count, 4, idRegs[0]);
        ASSERT_TRUE(s.valid) << label;
        EXPECT_DOUBLE_EQ(s.voltage, c.volts) << label;
        EXPECT_DOUBLE_EQ(s.current, c.amps) << label;
        EXPECT_DOUBLE_EQ(s.setVoltage, c.setVolts) << label;
        EXPECT_DOUBLE_EQ(s.setCurrent, c.setAmps) << label;
        EXPECT_DOUBLE_EQ(s.power, 6.0) << label;
        EXPECT_TRUE(s.outputOn) << label;
        // The scale read is the one set points are written at.
        const RidenScale scale = RidenModbus::scaleFor(c.model, c.range);
        EXPECT_EQ(s.scale.volts, scale.volts) << label;
        EXPECT_EQ(s.scale.amps, scale.amps) << label;
    }
}

TEST(RidenModbus, IdentificationText) {
    const uint16_t a[4] = {60060, 0, 12345, 136};
    EXPECT_EQ(RidenModbus::makeDeviceIdString(a), "Riden,RD6006,00012345,1.36");
    // The high serial word alone gives 1 * 65536 = 65536, and a firmware below 100 keeps its
    // leading zero: 5 becomes 0.05.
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
    // 15 registers from 4 end at 18, the output register. This model's scale does not depend on
    // register 20, so the window is enough: 1234 / 1000 = 1.234 A.
    const RidenStatus s = RidenModbus::decodeStatus(regs, 15, 4, 60062);
    ASSERT_TRUE(s.valid);
    EXPECT_DOUBLE_EQ(s.current, 1.234);
    EXPECT_DOUBLE_EQ(s.setCurrent, 2.0);
    EXPECT_EQ(s.psuState, -1);
    // One register fewer ends the window at 17. The whole status is then invalid, rather than
    // reported with the output assumed off.
    EXPECT_FALSE(RidenModbus::decodeStatus(regs, 14, 4, 60062).valid);  // ends before the output register
    // The same array is now read as registers 9 to 23, so register 8 is out of reach.
    EXPECT_FALSE(RidenModbus::decodeStatus(regs, 15, 9, 60062).valid);  // starts after the set voltage
    // An RD6012P's scale needs its current range, register 20.
    EXPECT_FALSE(RidenModbus::decodeStatus(regs, 15, 4, 60125).valid);
    uint16_t ranged[17]{};  // registers 4 to 20
    // Validity depends on which registers are present, not on their values: an all-zero window
    // reaching register 20 is accepted, with range 0.
    EXPECT_TRUE(RidenModbus::decodeStatus(ranged, 17, 4, 60125).valid);
}

// Register 16 names one protection trip at a time; 0 and unknown values trip
// nothing.
TEST(RidenModbus, ProtectionRegisterGivesEachTrip) {
    // The values are codes, not bits. Read as a bit mask, 3 would mean both ovp and ocp; here it
    // means otp alone.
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
        // This model needs no current range, so a window ending at register 18 is valid and the
        // trips alone are under test.
        const RidenStatus s = RidenModbus::decodeStatus(regs, 15, 4, 60121);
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
    // The simulator's default settings determine this text, so changing those defaults changes the
    // expected string.
    EXPECT_EQ(RidenModbus::makeDeviceIdString(regs), "Riden,RD6006,00012345,1.36");

    // The port opens and takes its settings normally, so the failed probe can only come from the
    // missing reply.
    gp::sim::PtyDevice silent;
    silent.startServing();
    auto quiet = gp::serial::SerialPort::open(silent.slavePath(), err);
    ASSERT_TRUE(quiet);
    ASSERT_TRUE(quiet->applyLineSettings({115200, true, true}, err));
    // A steady clock keeps the measured wait independent of changes to the system time.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(RidenModbus::tryProbePort(*quiet, regs, 1000));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // The probe must wait out its time limit instead of giving up early; 100 ms of the 1000 are
    // allowed as slack. There is no upper bound, so a busy machine does not fail the test.
    EXPECT_GE(ms, 900);
    silent.stopServing();
}
