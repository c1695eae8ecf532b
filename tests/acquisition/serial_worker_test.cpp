// The serial worker's session against simulated SCPI instruments on
// pseudo-terminals: identification, polling, supplies, silence, unplug, stop,
// and the identification chain on a port that answers nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <clocale>
#include <mutex>
#include <thread>
#include <vector>

#include "acquisition/serial_thread.h"
#include "tests/acquisition/serial_fixture.h"
#include "tests/acquisition/worker_checks.h"
#include "common/clock.h"
#include "common/log.h"
#include "common/repeat_gate.h"
#include "platform/serial_port.h"
#include "sim/avhzy_meter_sim.h"
#include "sim/scpi_meter_sim.h"
#include "sim/scpi_psu_sim.h"
#include "tests/testkit/testkit.h"

using gp::log::Capture;
using gp::log::Stream;
using gp::sim::AvhzyC3Sim;
using gp::sim::PtyDevice;
using gp::sim::ScpiMeterSim;
using gp::sim::ScpiPsuSim;
using gp::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// Commands as the device received them, one per line terminator.
std::vector<std::string> wireCommands(const PtyDevice& dev) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : dev.received()) {
        if (c == '\n') {
            if (!cur.empty() && cur.back() == '\r') cur.pop_back();
            out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    return out;
}

size_t indexOf(const std::vector<std::string>& v, const std::string& s, size_t from = 0) {
    auto it = std::find(v.begin() + static_cast<long>(std::min(from, v.size())), v.end(), s);
    return static_cast<size_t>(it - v.begin());
}

// No query came on the line before the answer to the one ahead of it had
// left: the worker never had more than one query in flight. A query read
// before that answer was handed to the line was surely written before it.
void expectOneQueryInFlight(const ScpiMeterSim& dev) {
    const size_t queries = static_cast<size_t>(dev.polls() + dev.functionQueries());
    const std::vector<gp::sim::Arrival> answered = dev.answeredQueries();
    const std::vector<int64_t> answers = dev.answerTimes();
    EXPECT_LE(queries, answers.size() + 1);
    size_t outran = 0;
    for (size_t k = 1; k < std::min(answered.size(), answers.size() + 1); ++k)
        if (answered[k].receivedMs < answers[k - 1]) ++outran;
    EXPECT_EQ(outran, 0u) << "of " << answered.size() << " queries";
}

struct Worker : SerialFixture {
    bool identified() {
        return waitUntil([&] { return capture.contains("[serial] Identified: "); });
    }
};

}  // namespace

TEST_F(Worker, XdmMeterIsIdentifiedAndPolled) {
    ScpiMeterSim dev;
    dev.setFunction("VOLT AC");
    dev.setValue(1.5);
    ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
    ASSERT_TRUE(identified());
    const std::string idn = "OWON,XDM1041,24010001,V4.3.0,3";
    EXPECT_LT(logIndex("[serial] Device: " + idn + " (type: Multimeter)"),
              logIndex("[serial] Identified: " + idn));
    EXPECT_EQ(dev.idnRequests(), 1);
    EXPECT_EQ(state.deviceType.load(), DeviceType::Multimeter);

    ASSERT_TRUE(waitUntil([&] { return dev.polls() > 205; }, 60s));
    ASSERT_TRUE(waitUntil([&] { return state.mode.load() == MeterMode::VoltsAC; }));
    auto readings = drain();
    ASSERT_FALSE(readings.empty());
    for (const auto& r : readings) {
        EXPECT_TRUE(r.valid);
        EXPECT_DOUBLE_EQ(r.value, 1.5);
    }
    EXPECT_EQ(readings.back().mode, MeterMode::VoltsAC);
    EXPECT_DOUBLE_EQ(state.lastValue.load(), 1.5);
    EXPECT_GE(state.sampleCount.load(), readings.size());

    expectOneQueryInFlight(dev);

    // The wire: one "*IDN?", "RATE F", then "FUNC?" right before polls 0, 100,
    // 200 (and more often only when 100 polls take longer than 2 s).
    auto wire = wireCommands(dev);
    ASSERT_GE(wire.size(), 4u);
    EXPECT_EQ(wire[0], "*IDN?");
    EXPECT_EQ(wire[1], "RATE F");
    std::vector<size_t> polls;
    for (size_t i = 0; i < wire.size(); ++i)
        if (wire[i] == "MEAS?") polls.push_back(i);
    ASSERT_GT(polls.size(), 201u);
    for (size_t n : {0u, 100u, 200u}) EXPECT_EQ(wire[polls[n] - 1], "FUNC?") << "poll " << n;
    EXPECT_NE(wire[polls[1] - 1], "FUNC?");
    EXPECT_GE(std::count(wire.begin(), wire.begin() + static_cast<long>(polls[200]), "FUNC?"), 3);

    // A mode command from the UI reaches the meter; the next "FUNC?" reply
    // retags the readings.
    serial.sendCommand("CONF:RES AUTO\n");
    ASSERT_TRUE(dev.waitForCount("CONF:RES AUTO\n", 1));
    dev.setValue(220.0);
    ASSERT_TRUE(waitUntil([&] { return state.mode.load() == MeterMode::Ohms; }));
    drain();
    ASSERT_TRUE(waitUntil([&] { return queue.size_approx() > 3; }));
    EXPECT_EQ(drain().back().mode, MeterMode::Ohms);
    serial.stop();
}

TEST_F(Worker, SlowMeterGetsItsNextQueryAfterEachAnswer) {
    ScpiMeterSim::Config cfg;
    cfg.measureMs = 350;  // capacitance at slow rate
    ScpiMeterSim dev(cfg);
    dev.setFunction("CAP");
    dev.setValue(4.7e-6);
    ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
    ASSERT_TRUE(identified());
    ASSERT_TRUE(waitUntil([&] { return dev.answerTimes().size() >= 12; }));
    expectOneQueryInFlight(dev);
    const auto readings = drain();
    ASSERT_FALSE(readings.empty());
    for (const auto& r : readings) {
        EXPECT_DOUBLE_EQ(r.value, 4.7e-6);
        EXPECT_EQ(r.mode, MeterMode::Cap);
    }

    // A function change at the meter shows within seconds, not 100 slow
    // readings later.
    dev.setFunction("VOLT");
    dev.setValue(1.5);
    ASSERT_TRUE(waitUntil([&] { return state.mode.load() == MeterMode::VoltsDC; }));
    drain();
    MeasurementData d;
    ASSERT_TRUE(waitUntil([&] { return queue.try_dequeue(d); }));
    EXPECT_DOUBLE_EQ(d.value, 1.5);
    EXPECT_EQ(d.mode, MeterMode::VoltsDC);
    expectOneQueryInFlight(dev);
    serial.stop();
}

TEST_F(Worker, XdmOverloadIsAnOverloadInEveryFunction) {
    const struct {
        const char* function;
        MeterMode mode;
    } cases[] = {
        {"VOLT", MeterMode::VoltsDC}, {"VOLT AC", MeterMode::VoltsAC}, {"CURR", MeterMode::AmpsDC},
        {"CURR AC", MeterMode::AmpsAC}, {"RES", MeterMode::Ohms},    {"CAP", MeterMode::Cap},
        {"FREQ", MeterMode::Freq},    {"PER", MeterMode::Period},    {"DIOD", MeterMode::Diode},
        {"CONT", MeterMode::Cont},    {"TEMP", MeterMode::Temp},
    };
    ScpiMeterSim dev;
    dev.setValueText(ScpiMeterSim::kOverloadText);
    ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
    ASSERT_TRUE(identified());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        dev.setFunction(c.function);
        ASSERT_TRUE(waitUntil([&] { return state.mode.load() == c.mode; }));
        drain();
        ASSERT_TRUE(waitUntil([&] { return queue.size_approx() >= 2; }));
        for (const auto& r : drain()) {
            EXPECT_EQ(r.value, kScpiOverloadValue);
            EXPECT_EQ(r.mode, c.mode);
        }
    }
    // A negative overload stays negative, in both of the meter's forms.
    const struct {
        const char* function;
        const char* text;
        MeterMode mode;
    } negatives[] = {
        {"VOLT", "-1E+9", MeterMode::VoltsDC},
        {"VOLT", "-9.9E37", MeterMode::VoltsDC},
        {"CURR", "-9.9E37", MeterMode::AmpsDC},
    };
    for (const auto& c : negatives) {
        SCOPED_TRACE(std::string(c.function) + " " + c.text);
        dev.setFunction(c.function);
        dev.setValueText(c.text);
        ASSERT_TRUE(waitUntil([&] { return state.mode.load() == c.mode && state.lastValue.load() < 0; }));
        drain();
        ASSERT_TRUE(waitUntil([&] { return queue.size_approx() >= 2; }));
        for (const auto& r : drain()) EXPECT_EQ(r.value, -kScpiOverloadValue);
        dev.setValueText(ScpiMeterSim::kOverloadText);
        ASSERT_TRUE(waitUntil([&] { return state.lastValue.load() > 0; }));
    }
    // Short of 1E+9 a reading is a reading.
    dev.setValue(9.9e8);
    ASSERT_TRUE(waitUntil([&] { return state.lastValue.load() == 9.9e8; }));
    serial.stop();
}

// Odd answers to the measurement query (overload words, letters, digits,
// control bytes) among good readings: the mode stays, every good reading and
// overload word arrives in that mode, junk is dropped with a log line.
TEST_F(Worker, OddRepliesLeaveTheModeAndTheReadingsAlone) {
    const struct {
        const char* function;
        MeterMode mode;
    } functions[] = {{"VOLT", MeterMode::VoltsDC}, {"RES", MeterMode::Ohms}};
    const std::vector<std::string> cycle = {
        "+5.00000E+00", "xyz", "+5.01000E+00", "NaN", "+5.00000E+00", "INF",  "+5.01000E+00",
        "OL",           "-OL", " -inf ",       "#12", "\x01\x02\x03", "ab12", "+5.00000E+00",
    };
    ScpiMeterSim dev;
    ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
    ASSERT_TRUE(identified());
    for (const auto& f : functions) {
        SCOPED_TRACE(f.function);
        dev.setFunction(f.function);
        dev.setValue(1.0);
        // A 1.0 in the mode: what is read from here on was answered after
        // the value and the function were set.
        ASSERT_TRUE(waitUntil([&] {
            for (const MeasurementData& r : drain())
                if (r.mode == f.mode && r.value == 1.0) return true;
            return false;
        }));
        dev.setValueCycle(cycle);
        drain();
        // Junk lines share one log kind, written at most once in 5 s by the
        // process: the one written may name any junk reply of the cycle.
        ASSERT_TRUE(waitUntil([&] { return capture.contains("Reply dropped, no reading: ["); }));
        std::vector<MeasurementData> got;
        ASSERT_TRUE(waitUntil([&] {
            for (const MeasurementData& r : drain()) got.push_back(r);
            return got.size() >= 3 * cycle.size();
        }));
        size_t overloads = 0, negative = 0;
        for (const MeasurementData& r : got) {
            EXPECT_EQ(r.mode, f.mode);
            EXPECT_TRUE(r.valid);
            if (std::fabs(r.value) == kScpiOverloadValue) {
                ++overloads;
                negative += r.value < 0;
            } else {
                EXPECT_TRUE(r.value == 5.0 || r.value == 5.01 || r.value == 1.0) << r.value;
            }
        }
        EXPECT_GT(overloads, 0u);
        EXPECT_GT(negative, 0u);
        EXPECT_EQ(state.mode.load(), f.mode);
    }
    serial.stop();
}

TEST_F(Worker, MeterThatAnswersOnlyFuncGetsOneLinePerStopAndStays) {
    ScpiMeterSim dev;
    ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
    ASSERT_TRUE(identified());
    ASSERT_TRUE(waitUntil([&] { return queue.size_approx() >= 5; }));
    expectOneLinePerStop(
        capture, readingsStoppedLine("[serial] "), [&] { dev.setPollAnswers(false); },
        [&] {
            drain();
            dev.setPollAnswers(true);
        },
        [&] { return queue.size_approx() > 0; },
        [&] {
            // "FUNC?" goes at least every 2 s: three more span 4 s.
            const int f0 = dev.functionQueries();
            return waitUntil([&] { return dev.functionQueries() >= f0 + 3; });
        });
    EXPECT_TRUE(serial.isRunning());
    EXPECT_TRUE(state.connected.load());
    EXPECT_FALSE(capture.contains("No data for"));
    serial.stop();
}

TEST_F(Worker, SplitLaggingRepliesAreWholeReadingsAndIdnLinesNoReadings) {
    ScpiMeterSim::Config cfg;
    cfg.splitReplies = true;  // halves 15 ms apart: across two 10 ms reads
    cfg.replyDelayMs = 30;
    cfg.idnFromAttempt = 2;
    cfg.lowerCaseFunction = true;
    ScpiMeterSim dev(cfg);
    dev.setFunction("CURR");
    dev.setValue(0.0123);
    ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
    // A number line before the device has answered "*IDN?" is no reading.
    ASSERT_TRUE(dev.waitForCount("*IDN?\n", 1));
    dev.send("+7.00000E+00\n");
    ASSERT_TRUE(identified());
    EXPECT_EQ(dev.idnRequests(), 2);
    ASSERT_TRUE(waitUntil([&] { return queue.size_approx() >= 20; }));
    for (const auto& r : drain()) {
        EXPECT_DOUBLE_EQ(r.value, 0.0123);
        EXPECT_NE(r.value, 7.0);
    }
    EXPECT_EQ(state.mode.load(), MeterMode::AmpsDC);
    serial.stop();
}

TEST_F(Worker, ReplyWindowTakesEveryLineUntilTheIdentification) {
    // A stale reading ahead of the identification, both split across reads:
    // one try identifies the meter, and the stale line is no reading.
    ScpiMeterSim::Config cfg;
    cfg.splitReplies = true;
    cfg.replyDelayMs = 30;
    cfg.idnLeadLines = {"+7.00000E+00"};
    ScpiMeterSim dev(cfg);
    dev.setValue(2.5);
    ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
    ASSERT_TRUE(identified());
    EXPECT_EQ(dev.idnRequests(), 1);
    ASSERT_TRUE(waitUntil([&] { return queue.size_approx() >= 5; }));
    for (const auto& r : drain()) EXPECT_DOUBLE_EQ(r.value, 2.5);
    serial.stop();
}

TEST_F(Worker, ReadingsDoNotDependOnTheNumericLocale) {
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::localeconv()->decimal_point[0] != ',')
        GTEST_SKIP() << "no decimal-comma locale";
    ScpiMeterSim dev;
    dev.setValue(-2.75);
    ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
    ASSERT_TRUE(identified());
    ASSERT_TRUE(waitUntil([&] { return queue.size_approx() >= 5; }));
    serial.stop();
    std::setlocale(LC_NUMERIC, old.c_str());
    for (const auto& r : drain()) EXPECT_DOUBLE_EQ(r.value, -2.75);
}

TEST_F(Worker, Ut880IsPolledWithRead) {
    ScpiMeterSim dev(ScpiMeterSim::ut880Config());
    ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
    ASSERT_TRUE(identified());
    EXPECT_TRUE(capture.contains("(type: UNI-T UT880 SCPI)"));
    ASSERT_TRUE(waitUntil([&] { return dev.polls() > 105; }));
    serial.stop();
    EXPECT_EQ(dev.count("MEAS?"), 0u);
    EXPECT_EQ(dev.count("RATE F"), 0u);
    EXPECT_GE(dev.count("FUNC?\n"), 2u);
    EXPECT_FALSE(drain().empty());
}

TEST_F(Worker, SupplyWithMeterCyclesFourPhases) {
    ScpiPsuSim::Config cfg;
    cfg.replyDelayMs = 20;
    ScpiPsuSim dev(cfg);
    dev.setMeasured(5.0, 0.5);
    dev.setRegulation(2);
    dev.setProtection(true, false, true);
    ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
    ASSERT_TRUE(identified());
    EXPECT_TRUE(capture.contains("(type: PSU+Meter)"));
    ASSERT_TRUE(waitUntil([&] { return dev.count(":CONFigure:ALL?\r\n") >= 3; }));

    EXPECT_DOUBLE_EQ(state.voltage.load(), 5.0);
    EXPECT_DOUBLE_EQ(state.current.load(), 0.5);
    EXPECT_DOUBLE_EQ(state.power.load(), 2.5);
    EXPECT_DOUBLE_EQ(state.setVoltage.load(), 12.0);
    EXPECT_DOUBLE_EQ(state.setCurrent.load(), 2.0);
    EXPECT_TRUE(state.setpointsValid.load());
    EXPECT_EQ(state.psuState.load(), 2);
    EXPECT_TRUE(state.ovpTripped.load());
    EXPECT_FALSE(state.ocpTripped.load());
    EXPECT_TRUE(state.otpTripped.load());
    EXPECT_TRUE(state.outputOn.load());
    EXPECT_TRUE(state.dmmValid.load());
    EXPECT_DOUBLE_EQ(state.dmmValue.load(), 1.2345);
    EXPECT_DOUBLE_EQ(state.peakVoltage.load(), 5.0);
    auto readings = drain();
    ASSERT_FALSE(readings.empty());
    EXPECT_DOUBLE_EQ(readings.back().value, 1.2345);

    // Set commands travel in order and get no reply.
    serial.sendCommand("VOLT 12.34\r\n");
    serial.sendCommand("OUTP OFF\r\n");
    ASSERT_TRUE(dev.waitForCount("OUTP OFF\r\n", 1));
    ASSERT_TRUE(waitUntil([&] { return !state.outputOn.load(); }));
    ASSERT_TRUE(waitUntil([&] { return state.setVoltage.load() == 12.34; }));
    serial.stop();

    auto wire = wireCommands(dev);
    const std::vector<std::string> cycle = {"MEASure:ALL:INFO?", "VOLT?", "CURR?",
                                            ":CONFigure:ALL?"};
    size_t first = indexOf(wire, cycle[0]);
    ASSERT_LT(first + 8, wire.size());
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(wire[first + i], cycle[i % 4]) << i;
    EXPECT_EQ(dev.overlappingQueries(), 0);
}

// Each reply is read only as the answer to its own query. Supplies whose
// status replies are now and then cut short, a lone number, the meter's
// reply or control bytes: the readings are only what the instrument sent for
// them (the built-in meter's, else the supply's output voltage), and a bad
// status costs no time-out, so a reading comes each cycle.
TEST_F(Worker, SupplyRepliesAreOnlyTheirOwnQuerysAnswer) {
    const struct {
        bool withMeter;
        double reading;
        const char* cycled;  // the query each cycle answers with a reading
    } rows[] = {{true, 1.2345, ":CONFigure:ALL?\r\n"}, {false, 12.0, "MEASure:ALL:INFO?\r\n"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.withMeter ? "with a meter" : "without a meter");
        capture.clear();
        ScpiPsuSim::Config cfg;
        cfg.withMeter = row.withMeter;
        cfg.statusCycle = {"", "", "", "12.000,1.50", "", "7.5", "", "VOLT:DC,3.3", "", "\x07\x08"};
        ScpiPsuSim dev(cfg);
        dev.setMeasured(12.0, 1.5);
        ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
        ASSERT_TRUE(identified());
        std::vector<MeasurementData> readings;
        ASSERT_TRUE(waitUntil([&] {
            for (const MeasurementData& r : drain()) readings.push_back(r);
            return dev.count("MEASure:ALL:INFO?\r\n") >= 40;
        }, 60s));
        serial.stop();
        const size_t cycles = dev.count(row.cycled);
        for (const MeasurementData& r : drain()) readings.push_back(r);
        for (const MeasurementData& r : readings) {
            EXPECT_DOUBLE_EQ(r.value, row.reading);
            EXPECT_EQ(r.mode, MeterMode::VoltsDC);
        }
        // Every cycle's query but the last was answered with a reading, but
        // for the status replies that were damaged.
        EXPECT_GE(readings.size() + 1 + (row.withMeter ? 0 : cycles / 2), cycles);
        EXPECT_GT(cycles, 10u);
        EXPECT_EQ(capture.count("PSU phase"), 0u) << "no time-outs";
        // The line is rate-limited: the first row logs it.
        if (row.withMeter) {
            EXPECT_GT(capture.count("Reply dropped, no reading"), 0u);
        }
        EXPECT_EQ(dev.overlappingQueries(), 0);
    }
}

TEST_F(Worker, SupplyWithoutMeterCyclesThreePhasesAndSkipsADeadPhase) {
    ScpiPsuSim::Config cfg;
    cfg.withMeter = false;
    cfg.outputField = false;
    cfg.muteQuery = "CURR?\r\n";
    ScpiPsuSim dev(cfg);
    dev.setRegulation(1);
    ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
    ASSERT_TRUE(identified());
    EXPECT_TRUE(capture.contains("(type: PSU)"));
    // Three time-outs of phase 2 (1.5 s each), then it is skipped.
    ASSERT_TRUE(waitUntil([&] { return dev.count("CURR?\r\n") >= 3; }));
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(dev.count("CURR?\r\n"), 3u);
    EXPECT_EQ(capture.count("[serial] PSU phase 2 timeout (1)"), 1u);
    EXPECT_EQ(capture.count("[serial] PSU phase 2 timeout (2)"), 1u);
    EXPECT_EQ(capture.count("PSU phase 2 timeout (3)"), 0u);
    const size_t infos = dev.count("MEASure:ALL:INFO?\r\n");
    ASSERT_TRUE(waitUntil([&] { return dev.count("MEASure:ALL:INFO?\r\n") > infos + 5; }));
    EXPECT_TRUE(serial.isRunning());
    serial.stop();

    EXPECT_EQ(dev.count(":CONFigure:ALL?"), 0u);
    auto wire = wireCommands(dev);
    size_t first = indexOf(wire, "MEASure:ALL:INFO?");
    ASSERT_LT(first + 3, wire.size());
    EXPECT_EQ(wire[first + 1], "VOLT?");
    EXPECT_EQ(wire[first + 2], "CURR?");
    EXPECT_EQ(wire[first + 3], "MEASure:ALL:INFO?");
    // Only the voltage set point was read: not valid as a pair.
    EXPECT_FALSE(state.setpointsValid.load());
    // Without an output field, output on follows CV/CC.
    EXPECT_FALSE(state.outputOn.load());  // reset by the stop
}

// A phase the supply has answered is its query: time-outs while the line
// holds everything back (a stalled adapter) never make it skipped, so the
// readings come back with the line.
TEST_F(Worker, SupplyReadsOnAfterItsAnsweredPhasesTimedOut) {
    ScpiPsuSim::Config cfg;
    cfg.withMeter = false;
    ScpiPsuSim dev(cfg);
    ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
    ASSERT_TRUE(identified());
    ASSERT_TRUE(waitUntil([&] { return queue.size_approx() > 0; }));
    dev.setSilent(true);
    // The status query (the sync query) times out three times in a row and
    // is asked again; under the silence limit.
    const size_t infos = dev.count("MEASure:ALL:INFO?\r\n");
    ASSERT_TRUE(waitUntil([&] { return dev.count("MEASure:ALL:INFO?\r\n") >= infos + 4; }));
    drain();
    dev.setSilent(false);
    ASSERT_TRUE(waitUntil([&] { return queue.size_approx() >= 3; }));
    for (const MeasurementData& r : drain()) EXPECT_DOUBLE_EQ(r.value, 12.0);
    EXPECT_TRUE(serial.isRunning());
    serial.stop();
}

// The meter behind an adapter that stays is swapped within a second: once
// the line has been silent that long the worker asks who answers before it
// takes another reading, and another identity ends the session; the new
// meter gets nothing but "*IDN?" and none of its readings is recorded.
TEST_F(Worker, AMeterSwappedInAfterASecondsSilenceEndsTheSession) {
    ScpiMeterSim dev;
    dev.setValue(1.0);
    ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
    ASSERT_TRUE(identified());
    ASSERT_TRUE(waitUntil([&] { return queue.size_approx() >= 3; }));
    dev.setSilent(true);
    const int asked = dev.idnRequests();
    std::this_thread::sleep_for(1s);
    const std::string other = "OWON,XDM1041,24010006,V4.3.0,3";
    dev.setIdn(other);
    dev.setValue(6.0);
    const size_t before = dev.received().size();
    dev.setSilent(false);
    ASSERT_TRUE(waitUntil([&] { return !serial.isRunning(); }));
    serial.stop();
    EXPECT_TRUE(capture.contains("[serial] Another instrument answers (" + other + ") in place of "));
    EXPECT_FALSE(capture.contains("No data for"));
    for (const MeasurementData& r : drain()) EXPECT_DOUBLE_EQ(r.value, 1.0);
    EXPECT_GT(dev.idnRequests(), asked) << "the meter was asked who it is";
    const std::string sent = dev.received().substr(before);
    for (size_t at = 0, end; (end = sent.find('\n', at)) != std::string::npos; at = end + 1)
        EXPECT_EQ(sent.substr(at, end - at), "*IDN?");
}

// The same meter after a second's silence says so and goes on: its session
// and its readings continue.
TEST_F(Worker, TheSameMeterAfterASecondsSilenceGoesOn) {
    ScpiMeterSim dev;
    ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
    ASSERT_TRUE(identified());
    ASSERT_TRUE(waitUntil([&] { return queue.size_approx() >= 3; }));
    const int asked = dev.idnRequests();
    dev.setSilent(true);
    std::this_thread::sleep_for(1500ms);
    drain();
    dev.setSilent(false);
    ASSERT_TRUE(waitUntil([&] { return queue.size_approx() >= 3; }));
    EXPECT_GT(dev.idnRequests(), asked);
    EXPECT_TRUE(serial.isRunning());
    EXPECT_FALSE(capture.contains("Another instrument answers"));
    serial.stop();
}

TEST_F(Worker, SilentMeterEndsAfterFiveSecondsSupplyKeepsGoing) {
    ScpiMeterSim meter;
    ScpiPsuSim psu(ScpiPsuSim::Config{});
    ASSERT_TRUE(serial.start(meter.slavePath(), 115200));
    ASSERT_TRUE(identified());
    meter.setSilent(true);
    ASSERT_TRUE(waitUntil([&] { return !serial.isRunning(); }));
    serial.stop();  // joins the ended worker
    // The silence as the worker measured it on its own clock.
    const std::string head = "[serial] No data for ";
    const size_t line = logIndex(head);
    ASSERT_LT(line, capture.texts().size());
    const std::string text = capture.texts()[line];
    EXPECT_GE(std::stoll(text.substr(text.find(head) + head.size())), 5000) << text;
    EXPECT_TRUE(capture.contains(" ms - assuming disconnect"));
    EXPECT_TRUE(waitUntil([&] { return capture.contains("[serial] Thread exited (disconnected=1)"); }));
    EXPECT_EQ(state.deviceIdCopy(), "");

    capture.clear();
    ASSERT_TRUE(serial.start(psu.slavePath(), 115200));
    ASSERT_TRUE(identified());
    psu.setSilent(true);
    std::this_thread::sleep_for(6500ms);
    // Time-outs restart the silence clock, and a supply gets 10 s anyway.
    EXPECT_TRUE(serial.isRunning());
    EXPECT_FALSE(capture.contains("assuming disconnect"));
    // Whichever phase was waiting when the supply fell silent times out.
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& line : capture.texts())
            if (line.rfind("[serial] PSU phase ", 0) == 0 && line.find(" timeout (1)") != std::string::npos)
                return true;
        return false;
    }));
    serial.stop();
}

TEST_F(Worker, UnplugEndsAsDisconnectAndResetsTheModel) {
    ScpiPsuSim dev(ScpiPsuSim::Config{});
    state.lineDataPlus.store(0.7);
    state.lineDataPlusValid.store(true);
    state.dataPlusVolts.store(0.6);
    ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
    ASSERT_TRUE(identified());
    ASSERT_TRUE(waitUntil([&] { return state.setpointsValid.load(); }));
    // With a query left unanswered the worker only reads for 1.5 s, so the
    // unplug is seen by a read (a write in flight would report it first).
    dev.setSilent(true);
    const size_t asked = dev.count("?\r\n");
    ASSERT_TRUE(waitUntil([&] { return dev.count("?\r\n") > asked; }));
    dev.unplug();
    ASSERT_TRUE(waitUntil([&] { return !serial.isRunning(); }));
    serial.stop();  // joins the ended worker
    EXPECT_TRUE(capture.contains("[serial] read failed - disconnect detected"));
    EXPECT_TRUE(capture.contains("[serial] Thread exited (disconnected=1)"));
    EXPECT_FALSE(state.connected.load());
    EXPECT_EQ(state.deviceIdCopy(), "");
    EXPECT_EQ(state.portNameCopy(), "");
    EXPECT_EQ(state.deviceType.load(), DeviceType::Unknown);
    EXPECT_EQ(state.voltage.load(), 0.0);
    EXPECT_EQ(state.setVoltage.load(), 0.0);
    EXPECT_FALSE(state.setpointsValid.load());
    EXPECT_EQ(state.psuState.load(), -1);
    EXPECT_FALSE(state.outputOn.load());
    EXPECT_FALSE(state.dmmValid.load());
    EXPECT_FALSE(state.lineDataPlusValid.load());
    EXPECT_EQ(state.lineDataPlus.load(), 0.0);
    EXPECT_EQ(state.dataPlusVolts.load(), 0.0);
    EXPECT_GE(state.errorCount.load(), 1u);
    // Peaks carry over.
    EXPECT_GT(state.peakVoltage.load(), 0.0);
    serial.stop();
}

TEST_F(Worker, UserStopReturnsTheMeterToLocal) {
    ScpiMeterSim dev;
    ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
    ASSERT_TRUE(identified());
    ASSERT_TRUE(waitUntil([&] { return dev.polls() > 5; }));
    serial.stop();
    EXPECT_TRUE(dev.waitForCount("SYST:LOC\n", 1));
    EXPECT_TRUE(capture.contains("[serial] Thread exited (disconnected=0)"));
    EXPECT_FALSE(capture.contains("write failed"));
    EXPECT_FALSE(capture.contains("read failed"));
    EXPECT_FALSE(state.connected.load());
    EXPECT_EQ(state.deviceIdCopy(), "");
    // The port is closed: it opens again.
    int err = 0;
    EXPECT_TRUE(gp::serial::SerialPort::open(dev.slavePath(), err));
}

// Held after identification, the worker sends the instrument nothing but
// "*IDN?" until it is released: then its start sequence and polling follow.
// Stopped instead, it sends nothing more, not even "SYST:LOC".
TEST_F(Worker, HeldAfterIdentificationSendsOnlyTheIdentification) {
    for (const bool release : {true, false}) {
        SCOPED_TRACE(release ? "released" : "stopped");
        ScpiMeterSim dev;
        serial.holdAfterIdentification(true);
        const uint64_t samples = state.sampleCount.load();
        ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
        ASSERT_TRUE(waitUntil([&] { return !state.deviceIdCopy().empty(); }, 5s));
        std::this_thread::sleep_for(300ms);  // a window of observation
        for (const std::string& c : wireCommands(dev)) EXPECT_EQ(c, "*IDN?");
        EXPECT_FALSE(capture.contains("[serial] Identified: "));
        EXPECT_EQ(state.sampleCount.load(), samples);
        if (release) {
            serial.releaseIdentified();
            ASSERT_TRUE(identified());
            ASSERT_TRUE(waitUntil([&] { return dev.polls() > 3; }));
            EXPECT_EQ(dev.count("RATE F"), 1u);
            serial.stop();
            EXPECT_TRUE(dev.waitForCount("SYST:LOC\n", 1));
        } else {
            serial.stop();
            for (const std::string& c : wireCommands(dev)) EXPECT_EQ(c, "*IDN?");
        }
        capture.clear();
    }
    serial.holdAfterIdentification(false);
}

TEST_F(Worker, CommandFromAnEarlierConnectionIsNotSent) {
    PtyDevice silent;
    silent.startServing();
    ASSERT_TRUE(serial.start(silent.slavePath(), 115200));
    serial.sendCommand("OUTP ON\r\n");  // not consumed while identifying
    serial.stop();

    ScpiMeterSim dev;
    ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
    ASSERT_TRUE(identified());
    ASSERT_TRUE(waitUntil([&] { return dev.polls() > 5; }));
    serial.stop();
    EXPECT_EQ(dev.count("OUTP ON"), 0u);
    EXPECT_EQ(silent.count("OUTP ON"), 0u);
}

TEST_F(Worker, StopDuringIdentificationEndsAtOnceAsAStop) {
    PtyDevice silent;
    silent.startServing();
    ASSERT_TRUE(serial.start(silent.slavePath(), 115200));
    std::this_thread::sleep_for(300ms);
    serial.stop();
    EXPECT_FALSE(capture.contains("No OWON"));
    EXPECT_TRUE(capture.contains("[serial] Thread exited (disconnected=0)"));
    EXPECT_EQ(silent.count("SYST:LOC"), 0u);
}

TEST_F(Worker, OverlongLineIsDroppedAndCounted) {
    ScpiMeterSim dev;
    ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
    ASSERT_TRUE(identified());
    const uint64_t before = state.errorCount.load();
    // The tail past 255 characters is no reading of its own either.
    dev.send(std::string(300, '1') + "\n");
    ASSERT_TRUE(waitUntil([&] { return state.errorCount.load() > before; }));
    EXPECT_EQ(state.errorCount.load(), before + 1);
    for (const auto& r : drain()) EXPECT_LT(r.value, 1e30);
    serial.stop();
}

// A meter whose identification carries terminal escapes, other control bytes
// and bytes that are not UTF-8: the model and every log line get the clean
// text, and the meter is still identified and polled.
TEST_F(Worker, HostileIdentificationTextIsCleanInTheModelAndTheLog) {
    ScpiMeterSim::Config config;
    config.idn = "OWON,XDM1041,\x1b]0;pwn\x07\x1b[2J\x08\x7f\xC2\x9B\xFF,V4.3.0,3";
    ScpiMeterSim dev(config);
    ASSERT_TRUE(serial.start(dev.slavePath(), 115200));
    ASSERT_TRUE(identified());
    const std::string clean = "OWON,XDM1041,?]0;pwn??[2J???\xEF\xBF\xBD,V4.3.0,3";
    EXPECT_EQ(state.deviceIdCopy(), clean);
    EXPECT_EQ(state.deviceType.load(), DeviceType::Multimeter);
    EXPECT_LT(logIndex("[serial] Device: " + clean + " (type: Multimeter)"), capture.texts().size());
    EXPECT_LT(logIndex("[serial] Identified: " + clean), capture.texts().size());
    ASSERT_TRUE(waitUntil([&] { return dev.polls() > 3; }));
    serial.stop();
    for (const std::string& line : capture.texts())
        for (unsigned char c : line) ASSERT_TRUE(c >= 0x20 && c != 0x7F && c != 0xFF) << line;
}

// Slow: the whole chain on a port that answers nothing.
TEST_F(Worker, ChainOnASilentPortEndsWithTheNoDeviceLine) {
    std::mutex m;
    std::vector<gp::serial::LineEvent> events;
    PtyDevice silent;
    silent.startServing();
    gp::serial::setLineObserver([&](const gp::serial::LineEvent& e) {
        if (e.path != silent.slavePath()) return;
        std::lock_guard<std::mutex> lk(m);
        events.push_back(e);
    });
    // What an earlier (USBTMC) worker left behind is no identification.
    state.setDeviceId("Siglent Technologies,SDM3055,SDM35,1.01");
    state.deviceType.store(DeviceType::SiglentDmm);
    const int baudBefore = silent.baud();

    ASSERT_TRUE(serial.start(silent.slavePath(), 115200));
    ASSERT_TRUE(waitUntil([&] { return !serial.isRunning(); }, 60s));
    serial.stop();  // joins the ended worker
    gp::serial::setLineObserver({});

    EXPECT_TRUE(capture.contains(
        "[serial] No OWON *IDN?, POWER METER JSON, MBM (INA260 text), iBridge A3, PLD USB-C, "
        "AVHzY, or Riden Modbus on " +
        silent.slavePath()));
    EXPECT_FALSE(capture.contains("Thread exited"));
    EXPECT_FALSE(capture.contains("Identified"));
    EXPECT_EQ(state.portNameCopy(), silent.slavePath());
    EXPECT_EQ(state.deviceIdCopy(), "");
    EXPECT_FALSE(state.connected.load());
    EXPECT_EQ(silent.count("*IDN?\n"), 5u);
    // SCPI first; of the families the iBridge step asks for the device
    // information, the AVHzY step sends its handshake, poll and legacy poll
    // frames and then "Get Meter Data", and the Riden step reads registers
    // 0-3 last.
    const std::string idns = "*IDN?\n*IDN?\n*IDN?\n*IDN?\n*IDN?\n";
    const std::string ibridge("\xDA\x01\x00\x01\x04\x00\x00\x00\x00", 9);
    const std::string avhzy = gp::sim::avhzyHandshakeBytes() +
                              AvhzyC3Sim::frame(std::string("\x01\x00\x00\x00", 4)) +
                              "Get Meter Data";
    const std::string riden("\x01\x03\x00\x00\x00\x04\x44\x09", 8);
    EXPECT_EQ(silent.received(), idns + ibridge + avhzy + riden);

    // Line changes: open at 115200 with DTR and RTS on; both lines on before
    // the PLD step, which asserts them again and listens at 9600; 115200
    // before AVHzY, which turns DTR off; both on again before Riden.
    std::lock_guard<std::mutex> lk(m);
    const std::vector<int> bauds = {115200, 115200, 115200, 9600, 115200, 115200, 115200};
    ASSERT_EQ(events.size(), bauds.size());
    for (size_t k = 0; k < events.size(); ++k) {
        EXPECT_EQ(events[k].settings.baud, bauds[k]) << k;
        EXPECT_TRUE(events[k].settings.rts) << k;
        EXPECT_EQ(events[k].settings.dtr, k != 5) << k;
    }
    // Closed with its settings put back: the line is at its old rate again.
    EXPECT_EQ(silent.baud(), baudBefore);
    int err = 0;
    EXPECT_TRUE(gp::serial::SerialPort::open(silent.slavePath(), err));
}

// A port another window holds fails on every retry of the supervision; its
// three start lines must not grow the log without bound.
TEST(SerialWorkerRetries, HeldPortRetriesLogBoundedLines) {
    auto meter = std::make_unique<gp::sim::ScpiMeterSim>();
    ASSERT_TRUE(meter->ok());
    int err = 0;
    auto holder = gp::serial::SerialPort::open(meter->slavePath(), err);
    ASSERT_TRUE(holder) << err;

    gp::log::Capture cap;
    MeterState state;
    MeasurementQueue queue;
    SerialThread worker(state, queue);
    const int64_t start = gp::steadyMs();
    for (int i = 0; i < 300; ++i) EXPECT_FALSE(worker.start(meter->slavePath(), 115200));
    const int64_t elapsed = gp::steadyMs() - start;
    const std::string failed = "[serial] Failed to open " + meter->slavePath();
    EXPECT_GE(cap.count(failed), 1u);
    EXPECT_EQ(cap.texts().at(1), failed + " (error 16: Device or resource busy)");
    EXPECT_LE(cap.texts().size(), static_cast<size_t>(3 * (1 + elapsed / gp::log::RepeatGate::kIntervalMs + 1)));
}
