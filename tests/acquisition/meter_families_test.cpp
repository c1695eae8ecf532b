// The streaming USB power meters on the serial worker, against simulated
// meters on pseudo-terminals: each is identified at its own step of the chain,
// polled into MeterState and the queue, and dropped after
// its silence limit. Then the stand-alone probes.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <string>
#include <vector>

#include "acquisition/serial_meter_probes.h"
#include "acquisition/serial_thread.h"
#include "tests/acquisition/serial_fixture.h"
#include "common/log.h"
#include "common/paths.h"
#include "platform/serial_port.h"
#include "sim/stream_meter_sim.h"
#include "tests/testkit/testkit.h"

using gp::log::Capture;
using gp::sim::IbridgeSim;
using gp::sim::JsonMeterSim;
using gp::sim::MbmMeterSim;
using gp::sim::PldMeterSim;
using gp::sim::PtyDevice;
using gp::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// The whole chain before the last family tried here (PLD) takes about 11 s.
constexpr auto kIdentifyWait = 60s;

struct Family : SerialFixture {
    // Identification: the family's device line, then "Identified:".
    void expectIdentified(const std::string& id, const std::string& how) {
        // A failed ASSERT in this helper returns from the helper alone; the calling test runs on,
        // so its later checks may fail as a consequence.
        ASSERT_TRUE(waitUntil([&] { return capture.contains("[serial] Identified: "); },
                              kIdentifyWait));
        EXPECT_EQ(state.deviceIdCopy(), id);
        // The device line names both the id and the step that recognised the meter, so the text in
        // how proves which step of the chain found it.
        const size_t device = logIndex("[serial] Device: " + id + " (" + how + ")");
        EXPECT_LT(device, capture.texts().size());
        EXPECT_LT(device, logIndex("[serial] Identified: " + id));
    }
    // Readings keep coming, each one of `sent` in Volts DC.
    void expectReadings(const std::vector<double>& sent) {
        // drain empties the queue, so the readings are gathered over as many polls as it takes to
        // have five. They include those queued before the call, so sent must list every voltage
        // the meter has reported since the last drain.
        std::vector<MeasurementData> got;
        ASSERT_TRUE(waitUntil([&] {
            for (const MeasurementData& r : drain()) got.push_back(r);
            return got.size() >= 5;
        }));
        for (const MeasurementData& r : got) {
            EXPECT_TRUE(r.valid);
            EXPECT_EQ(r.mode, MeterMode::VoltsDC);
            bool known = false;
            for (double v : sent) known = known || std::fabs(r.value - v) < 1e-9;
            EXPECT_TRUE(known) << r.value;
        }
    }
    // Silence: the family's message no earlier than its limit, then the end
    // of the connection. The limit counts from the last data the worker read,
    // which is no earlier than the second burst sent after `quiet`.
    void expectSilenceEnds(gp::sim::StreamMeterSim& dev, const std::string& message,
                           int limitMs) {
        // The clock is read before the burst count, so both bursts waited for were sent after it.
        // The measured time can then come out longer than the silence itself but not shorter,
        // which is why just the lower limit is checked.
        const auto quiet = std::chrono::steady_clock::now();
        const int bursts = dev.bursts();
        ASSERT_TRUE(waitUntil([&] { return dev.bursts() >= bursts + 2; }));
        dev.setSilent(true);
        ASSERT_TRUE(waitUntil([&] { return capture.contains(message); }));
        const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - quiet);
        EXPECT_GE(after.count(), limitMs);
        // The exit is awaited before the state is read, because the worker clears the device id
        // and type as the connection ends. Checking straight after the silence message could still
        // see the old values.
        ASSERT_TRUE(waitUntil([&] { return capture.contains("[serial] Thread exited (disconnected=1)"); }));
        EXPECT_TRUE(waitUntil([&] { return !serial.isRunning(); }));
        EXPECT_EQ(state.deviceIdCopy(), "");
        EXPECT_EQ(state.deviceType.load(), DeviceType::Unknown);
        // These meters only stream, so the command that returns an instrument to local control
        // must not appear in the log when the connection ends.
        EXPECT_FALSE(capture.contains("SYST:LOC"));
    }
};

// The id ends in the last part of the port's path, for instance 3 for /dev/pts/3, so the expected
// id has to be built from the simulator's own path.
std::string portPart(const PtyDevice& dev) { return gp::baseName(dev.slavePath()); }

}  // namespace

TEST_F(Family, JsonMeterIsIdentifiedByListeningAndPolled) {
    JsonMeterSim dev;
    ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
    expectIdentified("2UUL,POWER METER," + portPart(dev) + ",0", "POWER METER JSON");
    EXPECT_EQ(state.deviceType.load(), DeviceType::JsonPowerMeter);

    ASSERT_TRUE(waitUntil([&] { return queue.size_approx() > 10; }));
    for (const MeasurementData& r : drain()) {
        EXPECT_TRUE(r.valid);
        EXPECT_DOUBLE_EQ(r.value, 5.02);
        EXPECT_EQ(r.mode, MeterMode::VoltsDC);
    }
    EXPECT_DOUBLE_EQ(state.voltage.load(), 5.02);
    EXPECT_DOUBLE_EQ(state.current.load(), 0.51);
    // Power is the product of the two readings, 2.5602 W, and is compared with the same
    // multiplication so that both sides round alike.
    EXPECT_DOUBLE_EQ(state.power.load(), 5.02 * 0.51);
    EXPECT_DOUBLE_EQ(state.lastValue.load(), 5.02);
    EXPECT_TRUE(state.peaksValid.load());
    EXPECT_TRUE(waitUntil([&] { return state.sampleCount.load() > 3; }));

    // A UI command is discarded, never sent.
    serial.sendCommand("CONF:VOLT\n");
    dev.setReading(12.0, 1.5);
    ASSERT_TRUE(waitUntil([&] { return state.voltage.load() == 12.0; }));
    EXPECT_DOUBLE_EQ(state.peakVoltage.load(), 12.0);
    // The meter heard nothing but the five "*IDN?" attempts.
    std::string idn;
    // The identification queries come before the listening step, so the meter does receive them.
    // Comparing the whole text shows that nothing else was written, neither the command nor
    // another family's request.
    for (int k = 0; k < 5; ++k) idn += "*IDN?\n";
    EXPECT_EQ(dev.received(), idn);

    expectSilenceEnds(dev, "[serial] POWER METER JSON: no data for 5 s — disconnect", 5000);
}

TEST_F(Family, MbmMeterWithAddressLineIsIdentifiedAndPolled) {
    // The first flag makes the meter send its address line and the second puts the current line
    // ahead of the voltage line.
    MbmMeterSim dev({true, false});
    ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
    expectIdentified("MBM,Main Board Medic," + portPart(dev) + ",0", "MBM Meter - INA260 text");
    EXPECT_EQ(state.deviceType.load(), DeviceType::MbmMeter);
    // Identification already stores values, so the count is taken after it. Four further samples
    // show that the polling loop itself reads the meter.
    const uint64_t samples = state.sampleCount.load();
    ASSERT_TRUE(waitUntil([&] { return state.sampleCount.load() > samples + 3; }));
    EXPECT_DOUBLE_EQ(state.voltage.load(), 12.5);
    EXPECT_DOUBLE_EQ(state.current.load(), 0.8);
    EXPECT_DOUBLE_EQ(state.power.load(), 10.0);
    EXPECT_DOUBLE_EQ(state.peakPower.load(), 10.0);
    dev.setReading(5.0, 2.5);
    ASSERT_TRUE(waitUntil([&] { return state.current.load() == 2.5; }));
    EXPECT_DOUBLE_EQ(state.peakCurrent.load(), 2.5);
    // Each voltage line is a reading.
    expectReadings({12.5, 5.0});
    expectSilenceEnds(dev, "[serial] MBM Meter: no data for 5 s — disconnect", 5000);
}

TEST_F(Family, MbmMeterWithoutAddressCurrentFirstIsIdentified) {
    // Without an address line the meter is known only once a voltage and a current have both been
    // seen, here with the current first. 12.5 V at 0.8 A gives the 10.0 W awaited below.
    MbmMeterSim dev({false, true});
    ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
    expectIdentified("MBM,Main Board Medic," + portPart(dev) + ",0", "MBM Meter - INA260 text");
    ASSERT_TRUE(waitUntil([&] { return state.power.load() == 10.0; }));
    expectReadings({12.5});
}

TEST_F(Family, IbridgeAnswersDeviceInformationThenStreamsTelemetry) {
    IbridgeSim dev({true, false});
    ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
    expectIdentified("Qianli,iBridge A3,A3X0001,0", "Qianli iBridge A3");
    EXPECT_EQ(state.deviceType.load(), DeviceType::IbridgeA3);
    EXPECT_EQ(dev.infoRequests(), 1);
    ASSERT_TRUE(waitUntil([&] { return dev.telemetryRequested(); }));
    // The current comes from a telemetry packet and CC1 from a text line, so waiting for both
    // makes sure that each format was read before the values are checked.
    ASSERT_TRUE(waitUntil([&] { return state.lineCc1Valid.load() && state.current.load() == 0.5; }));
    // The voltage may come from the packet's millivolts or from the text, and the two conversions
    // can differ in the last bits, so a small tolerance is allowed.
    EXPECT_NEAR(state.voltage.load(), 5.1, 1e-9);
    EXPECT_TRUE(state.busVoltageSeen.load());
    EXPECT_DOUBLE_EQ(state.lineCc1.load(), 1.68);
    EXPECT_TRUE(state.lineDataPlusValid.load());
    EXPECT_DOUBLE_EQ(state.lineDataPlus.load(), 0.6);
    EXPECT_TRUE(state.peaksValid.load());
    // Its bus voltage is its reading: the packet's 5.1 V and the line's 5.10.
    expectReadings({5.1});
    expectSilenceEnds(dev, "[serial] iBridge A3: no data for 6 s — disconnect", 6000);
    // The flag has to fall with the connection, or the next meter on this state would seem to have
    // reported a bus voltage already.
    EXPECT_FALSE(state.busVoltageSeen.load());
}

TEST_F(Family, IbridgeTextBeforeDeviceInformationGivesThePortId) {
    // Text lines come before any device information here, and they are enough to identify the
    // meter. No serial number is known at that point, so the port's name takes its place in the
    // id.
    IbridgeSim dev({false, true});
    ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
    expectIdentified("Qianli,iBridge A3," + portPart(dev) + ",0", "Qianli iBridge A3");
    ASSERT_TRUE(waitUntil([&] { return state.lineCc1Valid.load(); }));
}

TEST_F(Family, PldMeterIsIdentifiedAt9600AndPolled) {
    PldMeterSim dev(true);
    ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
    expectIdentified("PLD,USB-C Meter," + portPart(dev) + ",0", "PLD USB-C stream");
    EXPECT_EQ(state.deviceType.load(), DeviceType::PldUsbcMeter);
    // The connection was opened at 115200, so 9600 at the simulator's end shows that the worker
    // changed the speed itself for this step.
    EXPECT_EQ(dev.baud(), 9600);
    ASSERT_TRUE(waitUntil([&] { return queue.size_approx() > 5; }));
    for (const MeasurementData& r : drain()) {
        EXPECT_DOUBLE_EQ(r.value, 0.9375);
        EXPECT_EQ(r.mode, MeterMode::VoltsDC);
    }
    EXPECT_DOUBLE_EQ(state.voltage.load(), 0.9375);
    EXPECT_DOUBLE_EQ(state.current.load(), 0.1);
    EXPECT_DOUBLE_EQ(state.power.load(), 0.09375);
    // The peaks follow the readings, as for every power meter.
    ASSERT_TRUE(state.peaksValid.load());
    EXPECT_DOUBLE_EQ(state.peakVoltage.load(), 0.9375);
    EXPECT_DOUBLE_EQ(state.peakCurrent.load(), 0.1);
    EXPECT_DOUBLE_EQ(state.peakPower.load(), 0.09375);
    // 0x01F4 is 500 mA and 0x0640 is 1600 steps of 0.003125 V. The wait is for the peak power of
    // 2.5 W, because the voltage and current peaks are checked right after it.
    dev.setCounts(0x01F4, 0x0640);  // 0.5 A at 5 V
    ASSERT_TRUE(waitUntil([&] { return state.peakPower.load() == 2.5; }));
    EXPECT_DOUBLE_EQ(state.peakVoltage.load(), 5.0);
    EXPECT_DOUBLE_EQ(state.peakCurrent.load(), 0.5);
    // Going back to the first counts lowers the voltage to 0.9375 V, while the peak must stay at
    // 5.0 V.
    dev.setCounts(0x0064, 0x012C);
    ASSERT_TRUE(waitUntil([&] { return state.voltage.load() == 0.9375; }));
    EXPECT_DOUBLE_EQ(state.peakVoltage.load(), 5.0);
    expectSilenceEnds(dev, "[serial] PLD USB-C: no data for 5 s — disconnect", 5000);
}

// Above 52 V the stream test does not accept the digits; the line decoder,
// which has no range limit, identifies the meter.
TEST_F(Family, PldMeterOutsideTheWindowIsIdentifiedByItsLines) {
    PldMeterSim dev(false);
    // The counts are set before the worker starts, so it never sees a reading inside the window.
    // 0x4101 is 16641 steps or 52.003125 V, and 0xFFFF is -1 mA, stored as 0.001 A.
    dev.setCounts(0xFFFF, 0x4101);
    ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
    expectIdentified("PLD,USB-C Meter," + portPart(dev) + ",0", "PLD USB-C hex");
    ASSERT_TRUE(waitUntil([&] { return queue.size_approx() > 1; }));
    EXPECT_DOUBLE_EQ(drain().front().value, 0x4101 * 0.003125);
    EXPECT_DOUBLE_EQ(state.current.load(), 0.001);
}

// ---- probes ----

TEST(MeterProbes, FindTheirMetersAndCloseThePort) {
    JsonMeterSim json;
    PldMeterSim pld(true);
    MbmMeterSim mbm({false, false});
    IbridgeSim ibridge({true, false});
    // The four probes run at the same time on separate ports, so the test lasts as long as the
    // slowest and not as long as their sum. The lambdas refer to the simulators; the futures are
    // declared after them and wait for their threads when destroyed, so the references stay valid.
    auto a = std::async(std::launch::async, [&] { return probeSerialPowerMaxJson(json.slavePath(), 115200); });
    auto b = std::async(std::launch::async, [&] { return probeSerialPldUsbc(pld.slavePath()); });
    auto c = std::async(std::launch::async, [&] { return probeSerialMbmMeter(mbm.slavePath(), 115200); });
    auto d = std::async(std::launch::async, [&] { return probeSerialIbridgeA3(ibridge.slavePath(), 115200); });
    EXPECT_EQ(a.get(), "POWER-MAC");
    EXPECT_EQ(b.get(), "PLD USB-C Meter");
    EXPECT_EQ(c.get(), "MBM Meter");
    EXPECT_EQ(d.get(), "Qianli iBridge A3");
    EXPECT_EQ(pld.baud(), 9600);
    // This probe only listens, so its meter must have received nothing, not even an identification
    // query.
    EXPECT_EQ(json.received(), "");
    EXPECT_EQ(ibridge.infoRequests(), 1);
    for (const PtyDevice* dev : std::vector<const PtyDevice*>{&json, &pld, &mbm, &ibridge}) {
        int err = 0;
        // Opening succeeds only if the probe has let go of the port. The returned pointer is a
        // temporary and closes the port again at the end of the statement.
        EXPECT_NE(gp::serial::SerialPort::open(dev->slavePath(), err), nullptr) << dev->slavePath();
    }
}

TEST(MeterProbes, GiveNothingOnASilentPortAndCloseIt) {
    PtyDevice silent[4];
    // The devices are served but send no readings, so each probe has to run to its own time limit
    // and then return an empty text.
    for (PtyDevice& s : silent) s.startServing();
    auto a = std::async(std::launch::async, [&] { return probeSerialPowerMaxJson(silent[0].slavePath(), 115200); });
    auto b = std::async(std::launch::async, [&] { return probeSerialPldUsbc(silent[1].slavePath()); });
    auto c = std::async(std::launch::async, [&] { return probeSerialMbmMeter(silent[2].slavePath(), 115200); });
    auto d = std::async(std::launch::async, [&] { return probeSerialIbridgeA3(silent[3].slavePath(), 115200); });
    EXPECT_EQ(a.get(), "");
    EXPECT_EQ(b.get(), "");
    EXPECT_EQ(c.get(), "");
    EXPECT_EQ(d.get(), "");
    for (PtyDevice& s : silent) {
        int err = 0;
        EXPECT_NE(gp::serial::SerialPort::open(s.slavePath(), err), nullptr);
        s.stopServing();
    }
}

// A port another holder has open gives "" at once, even with a meter on it.
TEST(MeterProbes, GiveNothingOnAHeldPort) {
    JsonMeterSim json;
    PldMeterSim pld(true);
    MbmMeterSim mbm({true, false});
    IbridgeSim ibridge({true, false});
    int err = 0;
    // The vector must live to the end of the test: its pointers keep the ports open, and a
    // released one would let the probe find its meter.
    std::vector<std::unique_ptr<gp::serial::SerialPort>> held;
    for (const PtyDevice* dev : std::vector<const PtyDevice*>{&json, &pld, &mbm, &ibridge}) {
        held.push_back(gp::serial::SerialPort::open(dev->slavePath(), err));
        ASSERT_NE(held.back(), nullptr);
    }
    // The probes run one after another here, as none has a reply to wait for once opening the port
    // fails.
    EXPECT_EQ(probeSerialPowerMaxJson(json.slavePath(), 115200), "");
    EXPECT_EQ(probeSerialPldUsbc(pld.slavePath()), "");
    EXPECT_EQ(probeSerialMbmMeter(mbm.slavePath(), 115200), "");
    EXPECT_EQ(probeSerialIbridgeA3(ibridge.slavePath(), 115200), "");
    // None got the port, so none sent a request or waited for a reply.
    for (const PtyDevice* dev : std::vector<const PtyDevice*>{&json, &pld, &mbm, &ibridge})
        EXPECT_EQ(dev->received(), "");
    EXPECT_EQ(ibridge.infoRequests(), 0);
}
