// AVHzY USB meters on the serial worker, against simulated meters on
// pseudo-terminals: a C3 found by its frames (line state, handshake and poll
// frames byte for byte, name, poll interval, readings with D+/D-), a CT-2 by
// the legacy request, and stops inside the identification windows.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "acquisition/serial_thread.h"
#include "common/log.h"
#include "platform/serial_port.h"
#include "sim/avhzy_meter_sim.h"
#include "tests/testkit/testkit.h"

using gp::log::Capture;
using gp::sim::AvhzyC3Sim;
using gp::sim::AvhzyCt2Sim;
using gp::sim::AvhzyReading;
using gp::sim::PtyDevice;
using gp::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// SCPI and the streaming meters' windows come first: about 14 s.
constexpr auto kIdentifyWait = 60s;

const std::string kIdns = "*IDN?\n*IDN?\n*IDN?\n*IDN?\n*IDN?\n";
const std::string kIbridge("\xDA\x01\x00\x01\x04\x00\x00\x00\x00", 9);

struct Avhzy : ::testing::Test {
    MeterState state;
    MeasurementQueue queue;
    Capture capture;
    SerialThread serial{state, queue};
    std::mutex m;
    std::vector<gp::serial::LineEvent> events;

    void observe(const PtyDevice& dev) {
        const std::string path = dev.slavePath();
        gp::serial::setLineObserver([this, path](const gp::serial::LineEvent& e) {
            if (e.path != path) return;
            std::lock_guard<std::mutex> lk(m);
            events.push_back(e);
        });
    }
    void TearDown() override {
        serial.stop();
        gp::serial::setLineObserver({});
    }
    std::vector<MeasurementData> drain() {
        std::vector<MeasurementData> out;
        MeasurementData d;
        while (queue.try_dequeue(d)) out.push_back(d);
        return out;
    }
    void expectIdentified(const std::string& id, const std::string& how) {
        ASSERT_TRUE(waitUntil([&] { return capture.contains("[serial] Identified: " + id); },
                              kIdentifyWait));
        EXPECT_TRUE(capture.contains("[serial] Device: " + id + " (" + how + ")"));
        EXPECT_EQ(state.deviceIdCopy(), id);
        EXPECT_EQ(state.deviceType.load(), DeviceType::AvhzyUsbMeter);
    }
    // The last line change before identification: DTR off, RTS on.
    void expectAvhzyLineState() {
        std::lock_guard<std::mutex> lk(m);
        ASSERT_FALSE(events.empty());
        EXPECT_FALSE(events.back().settings.dtr);
        EXPECT_TRUE(events.back().settings.rts);
        EXPECT_EQ(events.back().settings.baud, 115200);
    }
};

}  // namespace

TEST_F(Avhzy, C3IsIdentifiedByItsFramesAndPolledEveryHalfSecond) {
    AvhzyC3Sim dev("Tester A");
    observe(dev);
    ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
    expectIdentified("AVHzY,C3,Tester A,0", "AVHzY C3 framed");
    expectAvhzyLineState();
    EXPECT_TRUE(dev.handshakeComplete());
    EXPECT_EQ(dev.handshakeErrors(), 0);

    ASSERT_TRUE(waitUntil([&] { return dev.pollTimes().size() >= 6; }));
    // Byte for byte: what the earlier steps send, the handshake with the
    // first poll, then nothing but poll frames.
    const std::string head = kIdns + kIbridge + gp::sim::avhzyHandshakeBytes();
    const std::string received = dev.received();
    ASSERT_EQ(received.substr(0, head.size()), head);
    const std::string poll = gp::sim::avhzyPollFrame();
    std::string rest = received.substr(head.size());
    ASSERT_EQ(rest.size() % poll.size(), 0u);
    for (size_t at = 0; at < rest.size(); at += poll.size())
        EXPECT_EQ(rest.substr(at, poll.size()), poll) << at;

    // Never more often than every 500 ms. A poll's time on the line is known
    // to lie in its arrival span, which a busy machine widens: the widest gap
    // two polls can have must reach 500 ms (a little slack for the worker's
    // own step from noting the time to writing).
    const std::vector<gp::sim::Arrival> times = dev.pollTimes();
    for (size_t k = 2; k < times.size(); ++k)
        EXPECT_GE(times[k].receivedMs - times[k - 1].sentAfterMs, 480) << k;

    const std::vector<MeasurementData> readings = drain();
    ASSERT_GE(readings.size(), 5u);
    for (const MeasurementData& r : readings) {
        EXPECT_FLOAT_EQ(r.value, 5.08f);
        EXPECT_EQ(r.mode, MeterMode::VoltsDC);
        EXPECT_TRUE(r.valid);
    }
    EXPECT_FLOAT_EQ(state.voltage.load(), 5.08f);
    EXPECT_FLOAT_EQ(state.current.load(), 0.42f);
    EXPECT_NEAR(state.power.load(), 5.08 * 0.42, 1e-5);
    EXPECT_FLOAT_EQ(state.dataPlusVolts.load(), 0.6f);
    EXPECT_FLOAT_EQ(state.dataMinusVolts.load(), 0.0f);
    EXPECT_GE(state.sampleCount.load(), 3u);

    // D+ out of range: the rest of the reading is stored, the lines are not.
    dev.setReading({9.0f, 1.5f, 7.0f, 0.1f});
    ASSERT_TRUE(waitUntil([&] { return state.voltage.load() == 9.0f; }));
    EXPECT_FLOAT_EQ(state.current.load(), 1.5f);
    EXPECT_FLOAT_EQ(state.dataPlusVolts.load(), 0.6f);
    EXPECT_FLOAT_EQ(state.dataMinusVolts.load(), 0.0f);
    dev.setReading({9.0f, 1.5f, 2.7f, 2.6f});
    ASSERT_TRUE(waitUntil([&] { return state.dataPlusVolts.load() == 2.7f; }));

    // A UI command stays queued: the meter hears only poll frames.
    serial.sendCommand("OUTP ON\r\n");
    const size_t polls = dev.pollTimes().size();
    ASSERT_TRUE(waitUntil([&] { return dev.pollTimes().size() >= polls + 2; }));
    EXPECT_EQ(dev.count("OUTP"), 0u);

    serial.stop();
    EXPECT_TRUE(capture.contains("[serial] Thread exited (disconnected=0)"));
}

TEST_F(Avhzy, C3WithoutANameAndSilenceEndsTheConnection) {
    AvhzyC3Sim dev("");
    ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
    expectIdentified("AVHzY USB Meter (C3)", "AVHzY C3 framed");
    ASSERT_TRUE(waitUntil([&] { return queue.size_approx() >= 2; }));

    dev.unplug();
    ASSERT_TRUE(waitUntil([&] { return !serial.isRunning(); }));
    EXPECT_EQ(state.deviceIdCopy(), "");
}

TEST_F(Avhzy, Ct2IsIdentifiedByTheLegacyRequestAndPolledUnderTheSameRule) {
    AvhzyCt2Sim dev;
    observe(dev);
    ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
    expectIdentified("AVHzY USB Meter", "CT-2 ASCII");
    expectAvhzyLineState();

    // Everything after identification is the bare request.
    ASSERT_TRUE(waitUntil([&] { return dev.requests() >= 6; }));
    const std::string received = dev.received();
    const size_t first = received.find("Get Meter Data");
    ASSERT_NE(first, std::string::npos);
    std::string rest = received.substr(first);
    for (size_t at = 0; at + 14 <= rest.size(); at += 14)
        EXPECT_EQ(rest.substr(at, 14), "Get Meter Data") << at;

    ASSERT_TRUE(waitUntil([&] { return queue.size_approx() >= 3; }));
    for (const MeasurementData& r : drain()) EXPECT_FLOAT_EQ(r.value, 12.1f);
    EXPECT_FLOAT_EQ(state.voltage.load(), 12.1f);
    EXPECT_FLOAT_EQ(state.current.load(), 1.25f);
    EXPECT_FLOAT_EQ(state.power.load(), 15.125f);
    EXPECT_FLOAT_EQ(state.dataPlusVolts.load(), 2.7f);
    EXPECT_FLOAT_EQ(state.dataMinusVolts.load(), 2.6f);

    // Replies identification would reject, out of range or with a power
    // that is not voltage times current, are dropped (the rate-limited log
    // line names the first): no reading, no peak.
    capture.clear();
    for (const auto& [reading, watts] : {std::pair{AvhzyReading{30.5f, 0.5f, 0.6f, 0.0f}, 15.25f},
                                         std::pair{AvhzyReading{13.1f, 1.25f, 2.7f, 2.6f}, 15.125f}}) {
        dev.setReading(reading, watts);
        const int from = dev.requests();
        ASSERT_TRUE(waitUntil([&] { return dev.requests() >= from + 3; }));
        for (const MeasurementData& r : drain()) EXPECT_FLOAT_EQ(r.value, 12.1f);
        EXPECT_FLOAT_EQ(state.voltage.load(), 12.1f);
        EXPECT_FLOAT_EQ(state.peakVoltage.load(), 12.1f);
        EXPECT_FLOAT_EQ(state.peakPower.load(), 15.125f);
    }
    EXPECT_TRUE(capture.contains("[serial] Reply dropped, no reading: [30.5 V, 0.5 A, 15.25 W, D+ 0.6 V, D- 0 V]"));
    // A plausible reply is a reading again.
    dev.setReading({9.0f, 1.5f, 2.7f, 2.6f}, 13.5f);
    ASSERT_TRUE(waitUntil([&] { return state.voltage.load() == 9.0f; }));
    EXPECT_FLOAT_EQ(state.power.load(), 13.5f);
    EXPECT_FLOAT_EQ(state.peakVoltage.load(), 12.1f);
    EXPECT_TRUE(serial.isRunning());
}

TEST_F(Avhzy, ImplausibleCt2IsRejectedAtIdentification) {
    AvhzyCt2Sim dev;
    dev.setReading({30.5f, 0.5f, 0.6f, 0.0f}, 15.25f);
    observe(dev);
    ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
    ASSERT_TRUE(waitUntil([&] { return !serial.isRunning(); }, 60s));
    EXPECT_EQ(dev.requests(), 1);
    EXPECT_TRUE(capture.contains("[serial] No OWON *IDN?"));
    EXPECT_FALSE(capture.contains("Identified"));
    // Both lines on again after the failed AVHzY step.
    std::lock_guard<std::mutex> lk(m);
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events.back().settings.dtr);
}

// A stop inside the first (3 s) and second (800 ms) frame windows, each
// reached by its own run of the chain: the poll frame opens the first, the
// framed request the second.
namespace {

struct WindowMark {
    const char* label;
    std::string frame;
};

void PrintTo(const WindowMark& w, std::ostream* os) { *os << w.label; }

class AvhzyStop : public Avhzy, public ::testing::WithParamInterface<WindowMark> {};

}  // namespace

TEST_P(AvhzyStop, InsideAWindowReturnsPromptly) {
    PtyDevice silent;
    silent.startServing();
    ASSERT_TRUE(serial.start(silent.slavePath(), 115200));
    ASSERT_TRUE(silent.waitForCount(GetParam().frame, 1, kIdentifyWait));
    serial.stop();
    EXPECT_EQ(silent.count("Get Meter Data"), 0u);
    EXPECT_FALSE(capture.contains("No OWON"));
}

INSTANTIATE_TEST_SUITE_P(
    Windows, AvhzyStop,
    ::testing::Values(WindowMark{"First", gp::sim::avhzyPollFrame()},
                      WindowMark{"Second", AvhzyC3Sim::frame(std::string("\x01\x00\x00\x00", 4))}),
    [](const ::testing::TestParamInfo<WindowMark>& info) { return std::string(info.param.label); });
