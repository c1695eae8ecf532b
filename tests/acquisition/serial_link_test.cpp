// SerialThread's link: start/stop, the command ring and the port operations,
// against simulated instruments on pseudo-terminals.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "acquisition/serial_thread.h"
#include "common/log.h"
#include "platform/serial_port.h"
#include "sim/pty_device.h"
#include "tests/acquisition/serial_probe.h"
#include "tests/testkit/testkit.h"

using gp::log::Capture;
using gp::log::Stream;
using gp::sim::PtyDevice;
using Clock = std::chrono::steady_clock;

namespace {

// The device records what it receives and answers nothing, so a started worker stays in
// identification. Each test makes its SerialThread as a local, which is destroyed before the
// model, queue and device it uses.
struct Link : ::testing::Test {
    MeterState state;
    MeasurementQueue queue;
    Capture capture;
    PtyDevice dev;
    Link() { dev.startServing(); }
};

}  // namespace

TEST_F(Link, BaudFollowsOpenAndSetPortBaudRate) {
    // start() is not called here: the port operations run on the test's own thread, with no worker
    // competing for the port.
    SerialThread t(state, queue);
    ASSERT_TRUE(SerialThreadProbe::openPort(t, dev.slavePath(), 115200));
    EXPECT_EQ(dev.baud(), 115200);
    EXPECT_TRUE(capture.contains("[serial] Opened " + dev.slavePath() + " @ 115200 baud"));
    ASSERT_TRUE(SerialThreadProbe::setPortBaudRate(t, 9600));
    EXPECT_EQ(dev.baud(), 9600);
    SerialThreadProbe::closePort(t);
    EXPECT_FALSE(SerialThreadProbe::portOpen(t));
    // On a closed port the rate change reports failure, though the same rate was accepted a moment
    // ago.
    EXPECT_FALSE(SerialThreadProbe::setPortBaudRate(t, 9600));
}

TEST_F(Link, ReadAndWriteThroughTheLink) {
    SerialThread t(state, queue);
    ASSERT_TRUE(SerialThreadProbe::openPort(t, dev.slavePath(), 115200));
    ASSERT_TRUE(SerialThreadProbe::writeCommand(t, "*IDN?\n"));
    EXPECT_TRUE(dev.waitForCount("*IDN?\n", 1));

    uint8_t buf[32];
    dev.send("12345678");
    // An hour's time-out: the read returns on the eight bytes.
    EXPECT_EQ(SerialThreadProbe::readData(t, buf, 8, 3'600'000), 8);
    dev.send("12");
    // Two of eight bytes never complete the request, so the read waits out its 200 ms and returns
    // the partial count. The bound of 180 ms leaves slack for timer rounding.
    const auto t0 = Clock::now();
    EXPECT_EQ(SerialThreadProbe::readData(t, buf, 8, 200), 2);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(180));

    dev.unplug();
    // A lost device gives -1, distinct from a time-out, which returns the bytes read so far. A
    // closed port gives -1 as well, even with a time-out of zero.
    EXPECT_EQ(SerialThreadProbe::readData(t, buf, 8, 1000), -1);
    SerialThreadProbe::closePort(t);
    EXPECT_EQ(SerialThreadProbe::readData(t, buf, 8, 0), -1);
    EXPECT_FALSE(SerialThreadProbe::writeCommand(t, "X\n"));
}

TEST_F(Link, MissingPortLogsAndLeavesStateAlone) {
    SerialThread t(state, queue);
    // A known name makes an overwrite visible: a failed start must not publish the port it could
    // not open.
    state.setPortName("previous");
    EXPECT_FALSE(t.start("/dev/gp-missing", 115200));
    auto lines = capture.lines(Stream::Status);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[serial] start() port=/dev/gp-missing running=0 joinable=0");
    EXPECT_EQ(lines[1], "[serial] Failed to open /dev/gp-missing (error 2: No such file or directory)");
    EXPECT_EQ(lines[2], "[serial]   openPort failed");
    EXPECT_EQ(state.portNameCopy(), "previous");
    EXPECT_FALSE(state.connected.load());
    EXPECT_FALSE(t.isRunning());
}

TEST_F(Link, StartWhileRunningAndJoiningLines) {
    SerialThread t(state, queue);
    ASSERT_TRUE(t.start(dev.slavePath(), 115200));
    EXPECT_EQ(dev.baud(), 115200);
    EXPECT_TRUE(t.isRunning());
    EXPECT_TRUE(state.connected.load());
    EXPECT_EQ(state.portNameCopy(), dev.slavePath());
    EXPECT_TRUE(capture.contains("[serial]   Connected and thread started on " + dev.slavePath()));

    capture.clear();
    // The refused start returns false although the link is up, so false does not mean
    // disconnected.
    EXPECT_FALSE(t.start(dev.slavePath(), 115200));
    EXPECT_EQ(capture.lines(Stream::Status),
              (std::vector<std::string>{
                  "[serial] start() port=" + dev.slavePath() + " running=1 joinable=1",
                  "[serial]   Already running, skipping"}));

    // The worker ends on its own at unplug; the next start joins it first.
    dev.unplug();
    // A worker that ended by itself clears the running flag but its thread is still joinable,
    // hence running=0 joinable=1 in the next start line.
    ASSERT_TRUE(gp::test::waitUntil([&] { return !t.isRunning(); }));
    PtyDevice other;
    other.startServing();
    capture.clear();
    ASSERT_TRUE(t.start(other.slavePath(), 115200));
    auto lines = capture.lines(Stream::Status);
    // More lines may follow from the rest of the start and from the new worker, so only the first
    // three are fixed.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[serial] start() port=" + other.slavePath() + " running=0 joinable=1");
    EXPECT_EQ(lines[1], "[serial]   Joining previous thread...");
    EXPECT_EQ(lines[2], "[serial]   Joined");
    t.stop();
}

TEST_F(Link, StopDuringALongReadReturnsPromptlyAndClosesOnce) {
    SerialThread t(state, queue);
    ASSERT_TRUE(t.start(dev.slavePath(), 115200));
    // The worker asks "*IDN?", waits 150 ms, then reads for 500 ms: stop
    // inside that read.
    ASSERT_TRUE(dev.waitForCount("*IDN?\n", 1));
    // Counted from the arrival of the query, 250 ms is about 100 ms into the read, which would
    // otherwise last until about 650 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    t.stop();
    EXPECT_FALSE(t.isRunning());
    EXPECT_FALSE(state.connected.load());
    EXPECT_FALSE(SerialThreadProbe::portOpen(t));
    // Closed: the port opens again, and a second stop does nothing.
    int err = 0;
    // A port that is still held refuses a second open as busy, so success here shows that stop()
    // released it.
    EXPECT_TRUE(gp::serial::SerialPort::open(dev.slavePath(), err));
    capture.clear();
    t.stop();
    EXPECT_TRUE(capture.texts().empty());
}

TEST_F(Link, CommandRingKeepsFifteen) {
    SerialThread t(state, queue);
    t.sendCommand("BEFORE\n");  // not running: ignored, no log
    EXPECT_EQ(SerialThreadProbe::queuedCommands(t), 0u);
    EXPECT_TRUE(capture.texts().empty());

    ASSERT_TRUE(t.start(dev.slavePath(), 115200));
    capture.clear();
    // The worker takes no commands while it is identifying, so nothing drains the ring during the
    // loop. CMD0 to CMD14 fill it and CMD15 is dropped: the newest command is lost, not the
    // oldest.
    for (int i = 0; i < 16; ++i) t.sendCommand(("CMD" + std::to_string(i) + "\n").c_str());
    EXPECT_EQ(SerialThreadProbe::queuedCommands(t), 15u);
    EXPECT_EQ(capture.lines(Stream::Status),
              (std::vector<std::string>{"[serial] Command queue full, dropping: CMD15\n"}));
    t.sendCommand(nullptr);
    t.stop();
    t.sendCommand("AFTER\n");
    // stop() does not empty the ring; the fifteen commands remain until the next start.
    EXPECT_EQ(SerialThreadProbe::queuedCommands(t), 15u);
}

TEST_F(Link, LongCommandIsCutTo127Characters) {
    SerialThread t(state, queue);
    ASSERT_TRUE(t.start(dev.slavePath(), 115200));
    const std::string longCommand(200, 'A');
    // Taken before the send, because sendCommand() moves the index past the slot it fills.
    const size_t slot = SerialThreadProbe::writeIndex(t);
    t.sendCommand(longCommand.c_str());
    EXPECT_EQ(SerialThreadProbe::ringSlot(t, slot), std::string(127, 'A'));
    t.stop();
}

TEST_F(Link, StartDiscardsCommandsOfAnEarlierConnection) {
    SerialThread t(state, queue);
    ASSERT_TRUE(t.start(dev.slavePath(), 115200));
    t.sendCommand("OUTP ON\r\n");
    // The command is still waiting because identification has not finished. If it outlived the
    // restart, it could switch on the output of whatever instrument is connected next.
    EXPECT_EQ(SerialThreadProbe::queuedCommands(t), 1u);
    t.stop();
    ASSERT_TRUE(t.start(dev.slavePath(), 115200));
    EXPECT_EQ(SerialThreadProbe::queuedCommands(t), 0u);
    t.stop();
}
