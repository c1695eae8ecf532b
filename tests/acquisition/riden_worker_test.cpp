// Riden supplies on the serial worker against a simulated RD60xx on a
// pseudo-terminal: identification at the end of the chain, polling, the UI's
// commands as register writes, the keypad unlock and its rate limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "acquisition/riden_modbus.h"
#include "acquisition/serial_thread.h"
#include "common/clock.h"
#include "tests/acquisition/serial_fixture.h"
#include "common/log.h"
#include "sim/riden_psu_sim.h"
#include "tests/testkit/testkit.h"

using gp::log::Capture;
using gp::sim::RidenPsuSim;
using gp::test::waitUntil;
using namespace std::chrono_literals;

namespace {

std::string frame(uint8_t function, uint16_t a, uint16_t b) {
    uint8_t f[8];
    if (function == 0x03) RidenModbus::buildReadHolding(1, a, b, f);
    else RidenModbus::buildWriteSingle(1, a, b, f);
    return std::string(reinterpret_cast<const char*>(f), 8);
}

// The worker's wait for the answer to a write.
constexpr int64_t kAckWindowMs = 300;

// The write's answer was on the line before the worker's wait for it ended:
// the wait began after the write, which was written after sentAfterMs.
bool answeredInTime(const RidenPsuSim::Write& w) {
    return w.answeredMs != 0 && w.answeredMs < w.sentAfterMs + kAckWindowMs;
}

struct Riden : SerialFixture {
    // Log lines of writes the worker found unanswered.
    size_t ackFailures() {
        size_t n = 0;
        for (const std::string& line : capture.lines(gp::log::Stream::Status))
            if (line.find("ack missing") != std::string::npos || line.find("clear from poll failed") != std::string::npos)
                ++n;
        return n;
    }
    // A simulator the busy machine runs late may answer a write after the
    // worker's wait: only such a write may be logged unanswered. Waits for
    // every write's answer first.
    void expectUnansweredOnlyWhenLate(const RidenPsuSim& sim) {
        ASSERT_TRUE(waitUntil([&] {
            const auto w = sim.writes();
            return std::all_of(w.begin(), w.end(), [](const RidenPsuSim::Write& x) { return x.answeredMs != 0; });
        }));
        const auto w = sim.writes();
        const size_t late = static_cast<size_t>(std::count_if(w.begin(), w.end(), [](const auto& x) { return !answeredInTime(x); }));
        EXPECT_LE(ackFailures(), late) << w.size() << " writes";
    }

    bool identified() {
        return waitUntil([&] { return capture.contains("[serial] Identified: "); }, 60s);
    }
    // The value of the last write to `reg` since write number `from`.
    bool lastWrite(const RidenPsuSim& sim, size_t from, uint16_t reg, uint16_t& value) {
        const auto w = sim.writes();
        bool found = false;
        for (size_t i = from; i < w.size(); ++i)
            if (w[i].reg == reg) {
                value = w[i].value;
                found = true;
            }
        return found;
    }
    // Sends a set-point command and returns the register value written.
    uint16_t written(const RidenPsuSim& sim, const char* command, uint16_t reg) {
        const size_t from = sim.writes().size();
        serial.sendCommand(command);
        uint16_t value = 0;
        EXPECT_TRUE(waitUntil([&] { return lastWrite(sim, from, reg, value); })) << command;
        return value;
    }
};

}  // namespace

TEST_F(Riden, Rd6006IsIdentifiedUnlockedPolledAndCommanded) {
    RidenPsuSim sim({});
    ASSERT_TRUE(serial.start(sim.slavePath(), 115200));
    ASSERT_TRUE(identified());
    EXPECT_TRUE(capture.contains("[serial] Device: Riden,RD6006,00012345,1.36 (type: Riden Modbus PSU)"));
    EXPECT_TRUE(capture.contains("[serial] Identified: Riden,RD6006,00012345,1.36"));
    EXPECT_EQ(state.deviceIdCopy(), "Riden,RD6006,00012345,1.36");
    EXPECT_EQ(state.deviceType.load(), DeviceType::Psu);

    // The first write is the keypad unlock.
    ASSERT_TRUE(waitUntil([&] { return !sim.writes().empty(); }));
    EXPECT_EQ(sim.writes()[0].frame, frame(0x06, 15, 0));

    ASSERT_TRUE(waitUntil([&] { return state.setpointsValid.load(); }));
    EXPECT_DOUBLE_EQ(state.voltage.load(), 11.99);
    EXPECT_DOUBLE_EQ(state.current.load(), 0.98);
    EXPECT_DOUBLE_EQ(state.power.load(), 11.75);
    EXPECT_DOUBLE_EQ(state.setVoltage.load(), 12.0);
    EXPECT_DOUBLE_EQ(state.setCurrent.load(), 1.5);
    EXPECT_EQ(state.psuState.load(), 1);
    EXPECT_TRUE(state.outputOn.load());
    EXPECT_FALSE(state.ovpTripped.load());
    EXPECT_TRUE(state.peaksValid.load());
    EXPECT_DOUBLE_EQ(state.peakVoltage.load(), 11.99);
    EXPECT_TRUE(state.connected.load());
    // The output voltage is the supply's reading, so it records (published
    // just after the set points).
    MeasurementData d;
    ASSERT_TRUE(waitUntil([&] { return queue.try_dequeue(d); }));
    EXPECT_DOUBLE_EQ(d.value, 11.99);
    EXPECT_EQ(d.mode, MeterMode::VoltsDC);

    // Protection, regulation and a 32-bit power value follow the registers.
    sim.setProtection(RidenPsuSim::Protection::OverCurrent);
    sim.setRegister(17, 2);
    sim.setRegister(12, 1);
    sim.setRegister(13, 100);
    ASSERT_TRUE(waitUntil([&] { return state.ocpTripped.load(); }));
    ASSERT_TRUE(waitUntil([&] { return state.psuState.load() == -1; }));
    ASSERT_TRUE(waitUntil([&] { return state.power.load() == 656.36; }));
    EXPECT_FALSE(state.ovpTripped.load());
    EXPECT_FALSE(state.otpTripped.load());
    sim.setProtection(RidenPsuSim::Protection::OverTemperature);
    ASSERT_TRUE(waitUntil([&] { return state.otpTripped.load(); }));
    EXPECT_FALSE(state.ocpTripped.load());
    EXPECT_FALSE(state.ovpTripped.load());

    const size_t before = sim.writes().size();
    serial.sendCommand("OUTP OFF\r\n");
    serial.sendCommand("VOLT 12.34\r\n");
    serial.sendCommand("CURR 1.50\r\n");
    serial.sendCommand("OUTP on\r\n");
    serial.sendCommand("VOLT\r\n");       // no value: skipped
    serial.sendCommand("MEAS?\r\n");      // not a supply command: skipped
    serial.sendCommand("VOLT -3\r\n");
    serial.sendCommand("VOLT 700\r\n");
    ASSERT_TRUE(waitUntil([&] { return sim.writes().size() >= before + 7; }));
    auto w = sim.writes();
    std::vector<std::string> got;
    for (size_t i = before; i < before + 7; ++i) got.push_back(w[i].frame);
    const std::vector<std::string> want = {
        frame(0x06, 18, 0),   frame(0x06, 8, 1234), frame(0x06, 9, 1500), frame(0x06, 18, 1),
        frame(0x06, 8, 0),    frame(0x06, 8, 65535),
        frame(0x06, 15, 0),  // the unlock after the batch
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(sim.reg(8), 65535);
    EXPECT_EQ(sim.reg(18), 1);
    expectUnansweredOnlyWhenLate(sim);

    serial.stop();
    EXPECT_FALSE(state.connected.load());
}

TEST_F(Riden, CentiampModelUsesScale100AndRelockIsRateLimited) {
    RidenPsuSim::Config cfg;
    cfg.model = 60181;  // RD6018: current in 10 mA steps
    cfg.relockEveryMs = 20;
    RidenPsuSim sim(cfg);
    sim.setRegister(11, 150);
    sim.setRegister(9, 250);
    ASSERT_TRUE(serial.start(sim.slavePath(), 115200));
    ASSERT_TRUE(identified());
    EXPECT_EQ(state.deviceIdCopy(), "Riden,RD6018,00012345,1.36");
    ASSERT_TRUE(waitUntil([&] { return state.setpointsValid.load(); }));
    EXPECT_DOUBLE_EQ(state.current.load(), 1.5);
    EXPECT_DOUBLE_EQ(state.setCurrent.load(), 2.5);

    serial.sendCommand("CURR 1.235\r\n");
    auto currWrite = [&](uint16_t& value) {
        for (const auto& w : sim.writes())
            if (w.reg == 9) {
                value = w.value;
                return true;
            }
        return false;
    };
    uint16_t value = 0;
    ASSERT_TRUE(waitUntil([&] { return currWrite(value); }));
    EXPECT_EQ(value, 124);  // 123.5 rounds half away from zero

    // The supply locks itself again all the time: the poll's unlocks come no
    // closer together than 200 ms.
    std::this_thread::sleep_for(300ms);
    const int64_t from = gp::steadyMs();
    const auto unlocksSince = [&] {
        std::vector<RidenPsuSim::Write> out;
        for (const auto& w : sim.writes())
            if (w.reg == 15 && w.sentAfterMs >= from) out.push_back(w);
        return out;
    };
    std::this_thread::sleep_for(2500ms);
    ASSERT_TRUE(waitUntil([&] { return unlocksSince().size() >= 4; }));
    serial.stop();
    // A write's time on the line lies in its arrival span, which a busy
    // machine widens: the widest gap two unlocks can have must reach 200 ms
    // (a little slack for the worker's step from noting the time to writing).
    const std::vector<RidenPsuSim::Write> unlocks = unlocksSince();
    for (size_t i = 1; i < unlocks.size(); ++i)
        EXPECT_GE(unlocks[i].steadyMs - unlocks[i - 1].sentAfterMs, 190) << i;
}

// The P models count in mV and 0.1 mA, the RD6012P in mA while in its 12 A
// range: readings and set points at the model's scale, named in full beside
// the id (which keeps the model / 10 that stored files know). One case per
// model and range, each its own identification.
namespace {

struct PModelCase {
    const char* label;
    uint16_t model;
    uint16_t range;
    const char* name;
    uint16_t outV, outI;  // registers 10 and 11
    double volts, amps;
    uint16_t volt500, curr050;  // "VOLT 5.00" and "CURR 0.50" as written
};

void PrintTo(const PModelCase& c, std::ostream* os) { *os << c.label; }

class RidenPModels : public Riden, public ::testing::WithParamInterface<PModelCase> {};

}  // namespace

TEST_P(RidenPModels, ReadAndWriteAtTheirScale) {
    const PModelCase& c = GetParam();
    RidenPsuSim::Config cfg;
    cfg.model = c.model;
    cfg.currentRange = c.range;
    RidenPsuSim sim(cfg);
    sim.setRegister(10, c.outV);
    sim.setRegister(11, c.outI);
    ASSERT_TRUE(serial.start(sim.slavePath(), 115200));
    ASSERT_TRUE(identified());
    const std::string id = "Riden,RD" + std::to_string(c.model / 10) + ",00012345,1.36";
    EXPECT_EQ(state.deviceIdCopy(), id);
    EXPECT_EQ(state.deviceModelCopy(), c.name);
    ASSERT_TRUE(waitUntil([&] { return state.setpointsValid.load(); }));
    EXPECT_DOUBLE_EQ(state.voltage.load(), c.volts);
    EXPECT_DOUBLE_EQ(state.current.load(), c.amps);
    // The simulator's set points, 12.00 V and 1.50 A, in the model's steps.
    EXPECT_DOUBLE_EQ(state.setVoltage.load(), 12.0);
    EXPECT_DOUBLE_EQ(state.setCurrent.load(), 1.5);
    EXPECT_DOUBLE_EQ(state.power.load(), 11.75);
    EXPECT_EQ(written(sim, "VOLT 5.00\r\n", 8), c.volt500);
    EXPECT_EQ(written(sim, "CURR 0.50\r\n", 9), c.curr050);
    serial.stop();
    EXPECT_TRUE(state.deviceModelCopy().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Models, RidenPModels,
    ::testing::Values(PModelCase{"Rd6006p", 60065, 0, "RD6006P", 12000, 5000, 12.0, 0.5, 5000, 5000},
                      PModelCase{"Rd6012pLowRange", 60125, 0, "RD6012P", 12345, 54321, 12.345, 5.4321, 5000, 5000},
                      PModelCase{"Rd6012pHighRange", 60125, 1, "RD6012P", 12345, 11000, 12.345, 11.0, 5000, 500}),
    [](const ::testing::TestParamInfo<PModelCase>& info) { return std::string(info.param.label); });

// An RD6012P switched between its ranges while connected: each poll reads the
// range with the readings, so readings and set points follow at once. A set
// point queued before the first poll waits for it.
TEST_F(Riden, Rd6012pRangeChangeRescales) {
    RidenPsuSim::Config cfg;
    cfg.model = 60125;
    cfg.currentRange = 1;
    RidenPsuSim sim(cfg);
    ASSERT_TRUE(serial.start(sim.slavePath(), 115200));
    // Queued before the range is known: written once the first poll read it.
    serial.sendCommand("CURR 5.00\r\n");
    ASSERT_TRUE(identified());
    uint16_t early = 0;
    ASSERT_TRUE(waitUntil([&] { return lastWrite(sim, 0, 9, early); }));
    EXPECT_EQ(early, 5000);
    ASSERT_TRUE(waitUntil([&] { return state.setCurrent.load() == 5.0; })) << state.setCurrent.load();

    sim.setCurrentRange(0);
    sim.setRegister(11, 9700);  // 0.97 A in 0.1 mA steps
    ASSERT_TRUE(waitUntil([&] { return state.current.load() == 0.97; })) << state.current.load();
    EXPECT_DOUBLE_EQ(state.setCurrent.load(), 5.0);
    EXPECT_EQ(written(sim, "CURR 1.25\r\n", 9), 12500);

    sim.setCurrentRange(1);
    sim.setRegister(11, 10500);  // 10.5 A in mA steps
    ASSERT_TRUE(waitUntil([&] { return state.current.load() == 10.5; })) << state.current.load();
    EXPECT_DOUBLE_EQ(state.setCurrent.load(), 1.25);
    EXPECT_EQ(written(sim, "CURR 11.00\r\n", 9), 11000);
    serial.stop();
}

// An exception answer to a command's write counts as acknowledged: the
// keypad unlock follows the batch and nothing is logged. An answer a busy
// machine sent after the worker's wait is rightly missing; the command then
// goes again, until one was answered in time.
TEST_F(Riden, ExceptionRepliesCountAsAcknowledged) {
    RidenPsuSim::Config cfg;
    cfg.exceptionOnWrite = true;
    RidenPsuSim sim(cfg);
    sim.setRegister(15, 0);  // never locked: the batch's unlock is the only one after the first
    ASSERT_TRUE(serial.start(sim.slavePath(), 115200));
    ASSERT_TRUE(identified());
    ASSERT_TRUE(waitUntil([&] { return state.setpointsValid.load(); }));
    ASSERT_TRUE(waitUntil([&] { return sim.writes().size() == 1; }));  // the unlock after identification
    const char* const kVoltMissing = "Riden Modbus: VOLT write ack missing or invalid";
    int tries = 0;
    bool inTime = false;
    for (; tries < 20 && !inTime; ++tries) {
        const size_t from = sim.writes().size();
        const size_t missing = capture.count(kVoltMissing);
        serial.sendCommand("VOLT 5\r\n");
        // The write, then its batch's unlock or the line that it went unanswered.
        ASSERT_TRUE(waitUntil([&] {
            const auto w = sim.writes();
            return w.size() >= from + 2 || (w.size() > from && capture.count(kVoltMissing) > missing);
        }));
        ASSERT_TRUE(waitUntil([&] { return sim.writes()[from].answeredMs != 0; }));
        const auto w = sim.writes();
        EXPECT_EQ(w[from].frame, frame(0x06, 8, 500));
        inTime = answeredInTime(w[from]);
        if (!inTime) continue;
        EXPECT_EQ(capture.count(kVoltMissing), missing);
        ASSERT_GE(w.size(), from + 2);
        EXPECT_EQ(w[from + 1].frame, frame(0x06, 15, 0));
    }
    EXPECT_TRUE(inTime) << "no write answered within the worker's wait in " << tries << " tries";
    expectUnansweredOnlyWhenLate(sim);
    serial.stop();
}

TEST_F(Riden, SilenceAfterIdentificationEndsTheConnection) {
    RidenPsuSim sim({});
    ASSERT_TRUE(serial.start(sim.slavePath(), 115200));
    ASSERT_TRUE(identified());
    ASSERT_TRUE(waitUntil([&] { return state.setpointsValid.load(); }));
    sim.setSilent(true);
    ASSERT_TRUE(waitUntil([&] { return capture.contains("assuming disconnect"); }));
    EXPECT_TRUE(waitUntil([&] { return capture.contains("[serial] Thread exited (disconnected=1)"); }));
    EXPECT_FALSE(state.connected.load());
    EXPECT_EQ(state.deviceType.load(), DeviceType::Unknown);
    serial.stop();
}

TEST_F(Riden, ModelBelow1000IsNotARiden) {
    RidenPsuSim::Config cfg;
    cfg.model = 999;
    RidenPsuSim sim(cfg);
    ASSERT_TRUE(serial.start(sim.slavePath(), 115200));
    ASSERT_TRUE(waitUntil([&] { return capture.contains("or Riden Modbus on "); }, 60s));
    EXPECT_FALSE(capture.contains("Riden Modbus PSU"));
    EXPECT_TRUE(state.deviceIdCopy().empty());
    serial.stop();
}

TEST_F(Riden, StopInsideTheIdentificationWindowReturnsPromptly) {
    RidenPsuSim sim({});
    sim.setSilent(true);
    ASSERT_TRUE(serial.start(sim.slavePath(), 115200));
    // Wait for the Riden request, the last step of the chain.
    ASSERT_TRUE(sim.waitForCount(frame(0x03, 0, 4), 1, 60s));
    serial.stop();
    EXPECT_FALSE(capture.contains("or Riden Modbus on "));
}
