// The Linux serial layer against a pseudo-terminal.
#include "platform/serial_port.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "sim/pty_device.h"

using gp::serial::LineSettings;
using gp::serial::ReadMode;
using gp::serial::SerialPort;
using gp::sim::PtyDevice;
using Clock = std::chrono::steady_clock;

namespace {

// A time-out no run of these tests reaches: a read that returns under it
// returned on what happened on the line, not on its clock.
constexpr int kNeverMs = 3'600'000;

long elapsedMs(Clock::time_point t0) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

std::unique_ptr<SerialPort> openConfigured(PtyDevice& dev, int baud = 115200) {
    int err = 0;
    auto port = SerialPort::open(dev.slavePath(), err);
    if (!port) return nullptr;
    LineSettings s;
    s.baud = baud;
    if (!port->applyLineSettings(s, err)) return nullptr;
    return port;
}

// A served device and a port configured at 115200 on it.
struct OpenPort : ::testing::Test {
    PtyDevice dev;
    std::unique_ptr<SerialPort> port;
    void SetUp() override {
        dev.startServing();
        port = openConfigured(dev);
        ASSERT_TRUE(port);
    }
};

}  // namespace

TEST(SerialPort, AllByteValuesPassBothWaysWithoutEcho) {
    PtyDevice dev(PtyDevice::Options{false});  // cooked until the port configures it
    ASSERT_TRUE(dev.ok());
    dev.startServing();
    auto port = openConfigured(dev);
    ASSERT_TRUE(port);

    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));

    size_t written = 0;
    int err = 0;
    ASSERT_TRUE(port->write(reinterpret_cast<const uint8_t*>(all.data()), all.size(), written, err));
    ASSERT_TRUE(dev.waitForCount(all, 1));
    EXPECT_EQ(dev.received(), all);

    ASSERT_TRUE(dev.send(all));
    uint8_t buf[300] = {};
    long n = port->read(buf, 256, 2000);
    ASSERT_EQ(n, 256);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 256), all);
    // Nothing came back to the device: no echo of what it sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(dev.received(), all);
}

TEST_F(OpenPort, ReadWaitsForTheCountOrTheTimeOut) {
    uint8_t buf[16];

    // The count arrives in two parts: the read returns when the second lands,
    // long before its time-out.
    std::thread feeder([&] {
        dev.send("abc");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        dev.send("def");
    });
    EXPECT_EQ(port->read(buf, 6, kNeverMs), 6);
    feeder.join();

    // Fewer bytes than asked: the read runs out its time-out.
    dev.send("xy");
    const auto t0 = Clock::now();
    EXPECT_EQ(port->read(buf, 6, 300), 2);
    EXPECT_GE(elapsedMs(t0), 280);

    // Time-out 0 returns what is there, nothing when nothing is.
    EXPECT_EQ(port->read(buf, 6, 0), 0);
    dev.send("q");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(port->read(buf, 6, 0), 1);

    // FirstByte: returns with what has come once the first byte is there.
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        dev.send("1234");
    });
    long n = port->read(buf, 16, kNeverMs, ReadMode::FirstByte);
    late.join();
    EXPECT_GE(n, 1);
}

TEST_F(OpenPort, UnplugGivesMinusOne) {
    // Even with bytes still waiting: the hang-up is reported by the read.
    dev.send("last");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    dev.unplug();
    uint8_t tail[8];
    EXPECT_EQ(port->read(tail, 8, 1000), -1);
}

TEST_F(OpenPort, UnplugDuringAReadGivesMinusOne) {
    std::thread unplugger([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        dev.unplug();
    });
    uint8_t buf[8];
    EXPECT_EQ(port->read(buf, 8, kNeverMs), -1);
    unplugger.join();
    EXPECT_EQ(port->read(buf, 8, 0), -1);
    size_t queued = 0;
    int err = 0;
    EXPECT_FALSE(port->commStatus(queued, err));
}

TEST(SerialPort, HeldPortDoesNotOpenTwice) {
    PtyDevice dev;
    int err = 0;
    auto first = SerialPort::open(dev.slavePath(), err);
    ASSERT_TRUE(first);
    auto second = SerialPort::open(dev.slavePath(), err);
    EXPECT_FALSE(second);
    EXPECT_NE(err, 0);
    first.reset();
    EXPECT_TRUE(SerialPort::open(dev.slavePath(), err));

    EXPECT_FALSE(SerialPort::open("/dev/gp-no-such-port", err));
    EXPECT_EQ(err, ENOENT);
}

TEST_F(OpenPort, CancelIsStickyUntilCleared) {
    uint8_t buf[8];
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        port->cancel();
    });
    EXPECT_EQ(port->read(buf, 8, kNeverMs), -1);
    canceller.join();
    EXPECT_EQ(port->read(buf, 8, 100), -1);
    size_t written = 0;
    int err = 0;
    EXPECT_FALSE(port->write(buf, 1, written, err));
    EXPECT_EQ(err, ECANCELED);

    port->clearCancel();
    EXPECT_TRUE(port->write(reinterpret_cast<const uint8_t*>("ok"), 2, written, err));
    EXPECT_TRUE(dev.waitForCount("ok", 1));
}

TEST(SerialPort, LineSettingsBaudAndModemLines) {
    PtyDevice dev;
    dev.startServing();
    int err = 0;
    auto port = SerialPort::open(dev.slavePath(), err);
    ASSERT_TRUE(port);
    ASSERT_TRUE(port->saveLineState(err));

    LineSettings s{9600, false, true};
    ASSERT_TRUE(port->applyLineSettings(s, err));
    EXPECT_EQ(dev.baud(), 9600);
    LineSettings now;
    ASSERT_TRUE(port->readLineSettings(now, err));
    EXPECT_EQ(now.baud, 9600);
    EXPECT_FALSE(now.dtr);
    EXPECT_TRUE(now.rts);

    EXPECT_FALSE(port->applyLineSettings({12345, true, true}, err));
    EXPECT_EQ(err, EINVAL);
    EXPECT_EQ(dev.baud(), 9600);

    ASSERT_TRUE(port->applyLineSettings({115200, true, true}, err));
    EXPECT_EQ(dev.baud(), 115200);
    EXPECT_TRUE(port->restoreLineState());
    EXPECT_NE(dev.baud(), 115200);  // back to what it was at open
}
