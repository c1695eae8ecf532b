/*
 * These tests drive the link functions under a UNI-T meter connection without starting the worker
 * thread. Pure byte handling comes first: pulling UART data out of an input report and appending
 * it to a fixed buffer. The fixture tests then open simulated bridges through a fake transport and
 * compare the reports recorded there with the expected bytes. The presence test also relies on a
 * global session flag, which it has to put back.
 */
#include "acquisition/unit_hid_link.h"

#include <gtest/gtest.h>

#include "common/log.h"
#include "sim/fnb58_sim.h"
#include "sim/unit_bridge_sim.h"

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using gp::sim::UnitBridgeKind;
using gp::sim::UnitBridgeSim;

namespace {

// A CP2110 report is a count from 1 to 63 followed by data. A CH9329 report may carry a zero id
// before the count or start with the count itself. A count beyond the range gives no data, while a
// count larger than the bytes present is cut to what arrived: count 10 with 4 bytes yields 4.
TEST(UnitLink, InputReportData) {
    Bytes ch65(65, 0);
    ch65[1] = 5;
    for (int i = 0; i < 5; ++i) ch65[2 + i] = uint8_t(0x10 + i);
    const Bytes chCountFirst = {5, 0x10, 0x11, 0x12, 0x13, 0x14};
    const struct {
        const char* name;
        UnitBridge bridge;
        Bytes report;
        Bytes data;
    } cases[] = {
        {"cp2110 count 3", UnitBridge::Cp2110, {3, 1, 2, 3, 9}, {1, 2, 3}},
        {"cp2110 count 0", UnitBridge::Cp2110, {0, 1, 2}, {}},
        {"cp2110 count 64", UnitBridge::Cp2110, Bytes(65, 64), {}},
        {"count 10, 4 bytes after it", UnitBridge::Cp2110, {10, 1, 2, 3, 4}, {1, 2, 3, 4}},
        {"one byte", UnitBridge::Cp2110, {1}, {}},
        {"ch9329 id 0 form", UnitBridge::Ch9329, ch65, {0x10, 0x11, 0x12, 0x13, 0x14}},
        {"ch9329 count first", UnitBridge::Ch9329, chCountFirst, {0x10, 0x11, 0x12, 0x13, 0x14}},
        {"ch9329 id and count only", UnitBridge::Ch9329, {0, 5}, {}},
        {"ch9329 count 70", UnitBridge::Ch9329, {0, 70, 1, 2}, {}},
    };
    for (const auto& c : cases) {
        const uint8_t* data = nullptr;
        const size_t k = unitReportData(c.bridge, c.report.data(), c.report.size(), data);
        // With k zero the data pointer may still be null, so an empty vector is built without
        // using it.
        EXPECT_EQ(k ? Bytes(data, data + k) : Bytes{}, c.data) << c.name;
    }
}

TEST(UnitLink, ReceiveBufferKeepsNewest) {
    uint8_t buf[kUnitRxCapacity];
    size_t len = 0;
    Bytes old(500);
    // The values wrap after 255, so any 256 neighbouring bytes are all different and a window kept
    // at the wrong offset would show. The newest 256 of the 500 start at index 244.
    for (size_t i = 0; i < old.size(); ++i) old[i] = uint8_t(i);
    unitAppendRx(buf, len, old.data(), 250);
    unitAppendRx(buf, len, old.data() + 250, 250);
    ASSERT_EQ(len, 500u);
    const Bytes fresh(20, 0xEE);
    // 500 bytes fit but 520 do not. The append then keeps only the newest 256 old bytes and puts
    // the 20 fresh ones behind them, giving 276.
    unitAppendRx(buf, len, fresh.data(), fresh.size());
    ASSERT_EQ(len, 276u);
    EXPECT_EQ(Bytes(buf, buf + 256), Bytes(old.end() - 256, old.end()));
    EXPECT_EQ(Bytes(buf + 256, buf + 276), fresh);
}

struct BridgeFixture : ::testing::Test {
    std::shared_ptr<UnitBridgeSim> bridge(UnitBridgeKind kind, std::shared_ptr<gp::sim::UnitMeterModel> meter) {
        auto b = std::make_shared<UnitBridgeSim>(kind, std::move(meter));
        fake.add(b);
        return b;
    }
    std::unique_ptr<gp::hid::Device> open(const std::shared_ptr<UnitBridgeSim>& b) {
        return fake.open(b->info().path).device;
    }
    gp::log::Capture log;
    gp::sim::FakeHidTransport fake;
};

TEST_F(BridgeFixture, UartReportsAndCp2110SetUp) {
    auto cp = bridge(UnitBridgeKind::Cp2110, std::make_shared<gp::sim::SilentMeter>());
    auto dev = open(cp);
    unitSetupCp2110(*dev);
    const auto f = cp->features();
    // The order matters here: the enable report 0x41 comes before the configuration 0x50, and 0x43
    // is last.
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].bytes, (Bytes{0x41, 0x01}));
    EXPECT_EQ(f[1].bytes, (Bytes{0x50, 0x00, 0x00, 0x25, 0x80, 0x00, 0x00, 0x03, 0x00}));
    EXPECT_EQ(f[2].bytes, (Bytes{0x43, 0x02}));
    EXPECT_TRUE(cp->uartReady());
    EXPECT_FALSE(log.contains("failed"));

    const Bytes req = {0xAB, 0xCD, 0x03, 0x5E, 0x01, 0xD9};
    EXPECT_TRUE(unitWriteUart(*dev, UnitBridge::Cp2110, req.data(), req.size()));
    EXPECT_FALSE(unitWriteUart(*dev, UnitBridge::Cp2110, req.data(), 0));
    // One CP2110 report holds at most 63 data bytes after its count byte. Lengths 0 and 64 are
    // refused before anything is sent, which is why only two writes are recorded below.
    const Bytes big(64, 1);
    EXPECT_FALSE(unitWriteUart(*dev, UnitBridge::Cp2110, big.data(), 64));
    EXPECT_TRUE(unitWriteUart(*dev, UnitBridge::Cp2110, big.data(), 63));
    const auto w = cp->writes();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].bytes, (Bytes{0x06, 0xAB, 0xCD, 0x03, 0x5E, 0x01, 0xD9}));
    EXPECT_EQ(w[1].bytes.size(), 64u);

    auto ch = bridge(UnitBridgeKind::Ch9329, std::make_shared<gp::sim::SilentMeter>());
    auto chDev = open(ch);
    EXPECT_TRUE(unitWriteUart(*chDev, UnitBridge::Ch9329, req.data(), req.size()));
    // CH9329 output has a fixed size of 65 bytes: a zero id, the count, the data, then zero
    // padding. The simulator hands the meter only the six counted bytes.
    Bytes expect(65, 0);
    expect[1] = 6;
    std::copy(req.begin(), req.end(), expect.begin() + 2);
    EXPECT_EQ(ch->writes().at(0).bytes, expect);
    EXPECT_EQ(ch->uartReceived().at(0), req);

    // A bridge that refuses feature reports: both lines, and it goes on.
    unitSetupCp2110(*chDev);
    EXPECT_TRUE(log.contains("[UNI-T] CP2110 UART enable (0x41) failed"));
    EXPECT_TRUE(log.contains("[UNI-T] CP2110 UART config (0x50) failed"));
    // All three reports were attempted, so a refused one does not end the set-up early.
    EXPECT_EQ(ch->features().size(), 3u);
}

TEST_F(BridgeFixture, PollReadsBudgetAndBursts) {
    auto silent = bridge(UnitBridgeKind::Cp2110, std::make_shared<gp::sim::SilentMeter>());
    auto dev = open(silent);
    uint8_t buf[kUnitRxCapacity];
    size_t len = 0;
    auto t0 = std::chrono::steady_clock::now();
    // Silence is no error: the poll uses up its 120 ms and returns true with nothing added. Only a
    // failed read returns false.
    EXPECT_TRUE(unitPollReads(*dev, UnitBridge::Cp2110, buf, len, 120));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 115ms);
    EXPECT_EQ(len, 0u);
    silent->failNextReads(1);
    EXPECT_FALSE(unitPollReads(*dev, UnitBridge::Cp2110, buf, len, 120));

    // A UT8802 sends two frames at once: one burst, split into 5-byte reports.
    auto streaming = bridge(UnitBridgeKind::Ch9329, std::make_shared<gp::sim::Ut8802Meter>());
    streaming->setChunkSize(5);
    auto sdev = open(streaming);
    // An hour's budget: the poll returns at the end of the burst.
    EXPECT_TRUE(unitPollReads(*sdev, UnitBridge::Ch9329, buf, len, 3'600'000));
    // Two 8-byte frames arrive as reports of 5, 5, 5 and 1 bytes, so the second frame header lands
    // at index 8 only if the pieces are joined without gaps.
    EXPECT_EQ(len, 16u);
    EXPECT_EQ(buf[0], 0xAC);
    EXPECT_EQ(buf[8], 0xAC);
}

TEST_F(BridgeFixture, PresenceWithoutOpening) {
    gp::hid::ScopedTransport scope(fake);
    EXPECT_FALSE(unitHidMeterPresent());
    fake.add(std::make_shared<gp::sim::Fnb58Sim>());
    EXPECT_FALSE(unitHidMeterPresent());
    auto cp = bridge(UnitBridgeKind::Cp2110, std::make_shared<gp::sim::SilentMeter>());
    cp->setOpenError(gp::hid::OpenError::Busy);  // held by another program
    EXPECT_TRUE(unitHidMeterPresent());
    EXPECT_EQ(cp->openCount(), 0);
    cp->unplug();
    EXPECT_FALSE(unitHidMeterPresent());
    const int before = fake.enumerateCount();
    // While a session is marked as running, the answer comes from this flag and the system is not
    // enumerated. The flag is global, so leaving it set would change the result of later tests in
    // the same process.
    g_unit_hid_session.store(true);
    EXPECT_TRUE(unitHidMeterPresent());
    g_unit_hid_session.store(false);
    EXPECT_EQ(fake.enumerateCount(), before);
}

}  // namespace
