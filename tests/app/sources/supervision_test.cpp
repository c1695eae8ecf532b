// The renderer's supervision without a window: an ImGui context without a
// renderer backend, fake workers, injected clocks and port lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>

#include "acquisition/worker_kit.h"
#include "app/ui_renderer.h"
#include "common/log.h"
#include "tests/app/headless_renderer.h"
#include "tests/testkit/testkit.h"

namespace fs = std::filesystem;

namespace {

struct FakeWorker {
    bool running = false;
    WorkerStatus status = WorkerStatus::Idle;
    int starts = 0, stops = 0, requestStops = 0;

    DeviceWorkerHandle handle() {
        return {[this] { return running; }, [this] { return status; },
                [this](std::atomic<bool>&) {
                    ++starts;
                    running = true;
                },
                [this] {
                    ++requestStops;
                    running = false;
                },
                [this] {
                    ++stops;
                    running = false;
                }};
    }
};

struct FakeSerial {
    MeterState* state = nullptr;
    bool running = false;
    std::set<std::string> openable;
    std::vector<std::string> starts;  // every attempt
    int stops = 0;

    SerialWorkerHandle handle() {
        return {[this] { return running; },
                [this](const std::string& port, int baud) {
                    EXPECT_EQ(baud, 115200);
                    starts.push_back(port);
                    if (running || !openable.count(port)) return false;
                    running = true;
                    state->setPortName(port);
                    state->connected = true;
                    return true;
                },
                [this] {
                    ++stops;
                    running = false;
                    state->connected = false;
                },
                [](const char*) {}};
    }
    // The instrument went away: the worker ends by itself.
    void endConnection() {
        running = false;
        state->connected = false;
    }
};

class Supervision : public gp::test::HeadlessRenderer {
protected:
    void SetUp() override { serial.state = &state; }

    RendererHooks hooks() {
        RendererHooks h;
        h.wallClockNs = [this] {
            if (onWallClock) std::exchange(onWallClock, nullptr)();
            return wall;
        };
        h.steadyNs = [this] { return steady; };
        h.enumeratePorts = [this] { return ports; };
        h.portPresent = [this](const std::string& p) { return present.count(p) > 0; };
        h.usbtmcPresent = [this] { return usbtmcPresent; };
        h.unitHidPresent = [this] { return unitPresent; };
        h.q7HostStop = [this] { ++q7HostStops; };
        h.refreshHeartbeat = [this](int id, const TransportSnapshot& s) {
            heartbeats.push_back(s);
            heartbeatId = id;
        };
        return h;
    }

    DeviceWorkers fakeWorkers() {
        DeviceWorkers w;
        w.serial = serial.handle();
        w.ble = ble.handle();
        w.fnirsi = fnirsi.handle();
        w.q7 = q7.handle();
        w.unit = unit.handle();
        w.usbtmc = usbtmc.handle();
        return w;
    }
    void build() {
        ui = std::make_unique<UIRenderer>(state, queue, fakeWorkers(), connected, ImGui::GetIO(), hooks());
    }
    SourceRow& row(SourceKind kind) { return ui->source(kind); }
    // One frame later by both clocks.
    void tick(int64_t ms) {
        steady += ms * 1'000'000;
        wall += ms * 1'000'000;
        ui->update();
    }

    FakeSerial serial;
    FakeWorker ble, fnirsi, q7, unit, usbtmc;
    std::vector<std::string> ports;
    std::function<void()> onWallClock;  // once, at the next wall clock reading
    std::set<std::string> present;
    bool usbtmcPresent = false, unitPresent = false;
    int q7HostStops = 0;
    std::vector<TransportSnapshot> heartbeats;
    int heartbeatId = -1;
    int64_t wall = 1'700'000'000'000'000'000;
    int64_t steady = 5'000'000'000;
};

TEST_F(Supervision, ConstructionWithNothingPresentStartsNothing) {
    build();
    EXPECT_TRUE(serial.starts.empty());
    EXPECT_FALSE(row(SourceKind::Usbtmc).requested || row(SourceKind::Unit).requested || connected);
    EXPECT_TRUE(capture.contains("UIRenderer constructor completed"));
}

TEST_F(Supervision, AutoConnectTakesFirstPortThatOpens) {
    ports = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyACM0"};
    serial.openable = {"/dev/ttyUSB1", "/dev/ttyACM0"};
    usbtmcPresent = true;
    build();
    EXPECT_EQ(serial.starts, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"}));
    EXPECT_TRUE(ui->supervision.serialConnected);
    EXPECT_TRUE(connected);
    EXPECT_TRUE(capture.contains("Auto-connected to: /dev/ttyUSB1"));
    EXPECT_FALSE(row(SourceKind::Usbtmc).requested);  // a port opened
    EXPECT_TRUE(ui->settings.lastSerialPort.empty());
}

TEST_F(Supervision, NoPortOpensPrefersUsbtmcOverUnit) {
    ports = {"/dev/ttyS0"};
    usbtmcPresent = unitPresent = true;
    build();
    EXPECT_TRUE(row(SourceKind::Usbtmc).requested);
    EXPECT_FALSE(row(SourceKind::Unit).requested);
    ui->update();
    EXPECT_EQ(usbtmc.starts, 1);
    EXPECT_TRUE(row(SourceKind::Usbtmc).started);
}

TEST_F(Supervision, ForcedTransportWithdrawsAutomaticRequest) {
    unitPresent = true;
    build();
    ASSERT_TRUE(row(SourceKind::Unit).requested);
    ui->setForcedFnirsi();
    for (int i = 0; i < 5; ++i) tick(600);
    EXPECT_EQ(unit.starts, 0);
    EXPECT_EQ(fnirsi.starts, 1);
    EXPECT_TRUE(row(SourceKind::Fnirsi).requested);
}

// A forced source whose request was withdrawn: the hot-plug pick-up counts
// it by its own rules; the serial reconnect stays off (a window given a
// transport opens no serial port).
TEST_F(Supervision, WithdrawnForcedSourcesHoldOffHotPlugAndReconnectByTheirRules) {
    struct Case {
        SourceKind kind;
        bool hotPlugPicks, serialReconnects;  // a pick by the hot plug also holds the reconnect off
    } const cases[] = {
        {SourceKind::Ble, false, false}, {SourceKind::Fnirsi, true, false}, {SourceKind::Unit, false, false},
        {SourceKind::Q7, false, false},  {SourceKind::Usbtmc, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        ui.reset();
        serial = FakeSerial{};
        serial.state = &state;
        ports.clear();
        usbtmcPresent = false;
        build();
        row(c.kind).forced = true;
        usbtmcPresent = true;
        ports = {"/dev/ttyUSB0"};
        serial.openable = {"/dev/ttyUSB0"};
        tick(600);
        EXPECT_EQ(row(SourceKind::Usbtmc).requested, c.hotPlugPicks);
        EXPECT_EQ(serial.running, c.serialReconnects);
    }
}

TEST_F(Supervision, UnitWithdrawsEveryOtherSource) {
    build();
    row(SourceKind::Ble).requested = row(SourceKind::Fnirsi).requested = row(SourceKind::Q7).requested = true;
    ui->update();
    EXPECT_EQ(ble.starts, 1);
    EXPECT_EQ(fnirsi.starts, 1);
    EXPECT_EQ(q7.starts, 0);  // refused: BLE and FNIRSI run
    EXPECT_FALSE(row(SourceKind::Q7).requested);

    row(SourceKind::Unit).requested = true;
    ui->update();
    EXPECT_FALSE(ble.running || fnirsi.running);
    EXPECT_FALSE(row(SourceKind::Ble).requested || row(SourceKind::Fnirsi).requested || row(SourceKind::Usbtmc).requested);
    EXPECT_EQ(q7HostStops, 1);
    EXPECT_EQ(unit.starts, 1);
    EXPECT_TRUE(row(SourceKind::Unit).started);

    // The worker ends by itself: an unforced source is dropped.
    unit.running = false;
    ui->update();
    EXPECT_FALSE(row(SourceKind::Unit).requested || row(SourceKind::Unit).started);
}

TEST_F(Supervision, ForcedUnitIsKeptWhenItsWorkerEnds) {
    build();
    ui->setForcedUnit();
    ui->update();
    unit.running = false;
    ui->update();
    EXPECT_TRUE(row(SourceKind::Unit).requested);
    EXPECT_TRUE(row(SourceKind::Unit).started);
}

TEST_F(Supervision, FnirsiAndUsbtmcStopSerialAndUnit) {
    ports = {"/dev/ttyUSB0"};
    serial.openable = {"/dev/ttyUSB0"};
    build();
    ASSERT_TRUE(serial.running);
    row(SourceKind::Fnirsi).requested = true;
    ui->update();
    EXPECT_FALSE(serial.running);
    EXPECT_EQ(fnirsi.starts, 1);

    row(SourceKind::Fnirsi).requested = false;
    ui->update();
    EXPECT_EQ(fnirsi.requestStops, 1);
    EXPECT_FALSE(row(SourceKind::Fnirsi).started);

    row(SourceKind::Usbtmc).requested = true;
    ui->update();
    EXPECT_EQ(usbtmc.starts, 1);
    state.setDeviceId("Siglent Technologies,SDM3055,1,2");
    ui->update();
    EXPECT_EQ(ui->supervision.lastSourceKind, SourceKind::Usbtmc);
    // Its worker ends, not forced: dropped, and the reconnect may act again.
    usbtmc.running = false;
    ui->update();
    EXPECT_FALSE(row(SourceKind::Usbtmc).requested);
    EXPECT_EQ(ui->supervision.lastSourceKind, SourceKind::None);
    EXPECT_FALSE(connected);
}

TEST_F(Supervision, Q7RefusedWhileSerialRunsAndResetWhenDropped) {
    ports = {"/dev/ttyUSB0"};
    serial.openable = {"/dev/ttyUSB0"};
    build();
    row(SourceKind::Q7).requested = true;
    ui->update();
    EXPECT_FALSE(row(SourceKind::Q7).requested);
    EXPECT_EQ(q7.starts, 0);

    serial.endConnection();
    state.setDeviceId("x");  // known id: the port stays usable
    ui->update();
    row(SourceKind::Q7).requested = true;
    ui->update();
    EXPECT_EQ(q7.starts, 1);
    state.deviceType = DeviceType::Q7Meter;
    q7.running = false;
    ui->update();
    EXPECT_FALSE(row(SourceKind::Q7).requested);
    EXPECT_EQ(state.deviceType.load(), DeviceType::Unknown);
    EXPECT_EQ(state.deviceIdCopy(), "");
    EXPECT_GE(q7HostStops, 1);
}

TEST_F(Supervision, PortWithoutInstrumentBecomesForeignUntilListChanges) {
    ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    serial.openable = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    build();
    ASSERT_EQ(serial.starts.back(), "/dev/ttyUSB0");
    ui->supervision.portListSnapshot = ports;  // as seen by an earlier tick
    ui->update();
    EXPECT_TRUE(connected);

    // Nothing identified on ttyUSB0: the connection ends without an id.
    serial.endConnection();
    ui->update();
    EXPECT_TRUE(ui->supervision.foreignPorts.count("/dev/ttyUSB0"));
    EXPECT_TRUE(capture.contains("Skipping non-OWON port: /dev/ttyUSB0"));
    EXPECT_FALSE(connected);

    tick(600);
    EXPECT_EQ(serial.starts.back(), "/dev/ttyUSB1");
    EXPECT_TRUE(capture.contains("Connected to /dev/ttyUSB1"));
    // Opening a port is not finding a device: the port becomes the window's
    // last port once a device answers on it.
    EXPECT_EQ(ui->settings.lastSerialPort, "");
    state.setDeviceId("OWON,XDM1041,24010001,V1.0");
    ui->update();
    EXPECT_EQ(ui->settings.lastSerialPort, "/dev/ttyUSB1");

    // A device plugged in: the list changes and the foreign ports are forgotten.
    serial.endConnection();
    state.setPortName("/dev/ttyUSB1");
    ui->update();
    ports.push_back("/dev/ttyACM0");
    serial.openable = {};
    tick(600);
    EXPECT_TRUE(ui->supervision.foreignPorts.empty());
    EXPECT_EQ(ui->supervision.portListSnapshot, ports);
}

TEST_F(Supervision, KnownDeviceIsRetriedAfterUnplug) {
    ports = {"/dev/ttyUSB0"};
    serial.openable = {"/dev/ttyUSB0"};
    build();
    state.setDeviceId("OWON,XDM1041,1,V1");
    ui->update();
    EXPECT_EQ(ui->supervision.lastSourceKind, SourceKind::Serial);
    serial.endConnection();
    ui->update();
    EXPECT_TRUE(ui->supervision.foreignPorts.empty());
    EXPECT_EQ(ui->supervision.lastSourceKind, SourceKind::None);
    const size_t attempts = serial.starts.size();
    tick(600);
    EXPECT_EQ(serial.starts.size(), attempts + 1);
    EXPECT_TRUE(serial.running);
}

// A supply that goes silent and is found again: while the window reconnects
// it keeps the supply's view, marked as waiting, and its graph; once back it
// shows no values until the supply's first reading (not the zeros the
// worker left), and the graph goes on from the samples it had.
TEST_F(Supervision, ALostSupplyKeepsItsViewAndGraphWhileItIsFoundAgain) {
    const std::string riden = "Riden,RD6006,00012345,1.36";
    ports = {"/dev/ttyUSB0"};
    serial.openable = {"/dev/ttyUSB0"};
    build();
    ui->settings.show_graph = true;
    ImGui::GetIO().DisplaySize = ImVec2(1536, 864);
    auto frame = [&] {
        steady += 16'000'000;
        wall += 16'000'000;
        ImGui::GetIO().DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        ui->render();
        ImGui::Render();
    };
    state.setDeviceId(riden);
    state.deviceType.store(DeviceType::Psu);
    for (int i = 0; i < 20; ++i) {
        state.storePower(11.99, 0.98, 11.75);
        frame();
    }
    EXPECT_EQ(ui->drawn.view, ReadoutView::Psu);
    EXPECT_EQ(ui->drawn.graphSeries, GraphSeries::SupplyVolts);
    const size_t samples = ui->history.psuVoltageHistory.size();
    ASSERT_GT(samples, 0u);

    // Silent: the worker ends the connection and resets the model.
    serial.endConnection();
    gp::clearConnectionFields(state);
    state.voltage = state.current = state.power = 0.0;
    for (int i = 0; i < 60; ++i) frame();
    EXPECT_EQ(ui->drawn.view, ReadoutView::Psu) << "not a meter while it is found again";
    EXPECT_EQ(ui->drawn.graphSeries, GraphSeries::SupplyVolts);
    EXPECT_EQ(ui->history.psuVoltageHistory.size(), samples);
    ASSERT_FALSE(ui->drawn.psuLines.empty());
    EXPECT_NE(ui->drawn.psuLines.front().find("------"), std::string::npos) << ui->drawn.psuLines.front();
    EXPECT_TRUE(std::any_of(ui->drawn.texts.begin(), ui->drawn.texts.end(), [](const DrawnText& t) {
        return t.text.find("Waiting") != std::string::npos;
    }));

    // Found again: the same supply, its graph going on.
    ASSERT_TRUE(serial.running) << "the reconnect tick opened the port";
    state.setDeviceId(riden);
    state.deviceType.store(DeviceType::Psu);
    frame();
    frame();
    ASSERT_EQ(ui->drawn.psuLines.size(), 3u);
    for (const std::string& line : ui->drawn.psuLines)
        EXPECT_NE(line.find("------"), std::string::npos) << "before the first reading: " << line;
    state.storePower(11.99, 0.98, 11.75);
    frame();
    frame();
    EXPECT_EQ(ui->drawn.view, ReadoutView::Psu);
    EXPECT_EQ(ui->drawn.psuLines.front(), "   11.99 V");
    EXPECT_GT(ui->history.psuVoltageHistory.size(), samples);
    EXPECT_FALSE(std::any_of(ui->drawn.texts.begin(), ui->drawn.texts.end(), [](const DrawnText& t) {
        return t.text.find("Waiting") != std::string::npos;
    }));
}

TEST_F(Supervision, ReconnectTickFollowsSteadyClock) {
    ports = {"/dev/ttyUSB0"};
    build();
    const size_t before = serial.starts.size();
    steady += 400'000'000;
    ui->update();
    EXPECT_EQ(serial.starts.size(), before);  // under 500 ms
    // The wall clock set back an hour changes nothing.
    wall -= 3600LL * 1'000'000'000;
    steady += 200'000'000;
    ui->update();
    EXPECT_EQ(serial.starts.size(), before + 1);
}

TEST_F(Supervision, ForcedPortOutsideListIsRetriedWhilePresent) {
    build();
    ui->setForcedPort("/tmp/sim-link");
    EXPECT_EQ(ui->settings.lastSerialPort, "/tmp/sim-link");
    EXPECT_FALSE(ui->supervision.serialConnected);
    tick(600);
    EXPECT_EQ(serial.starts.size(), 1u);  // tried once by setForcedPort, absent since
    present = {"/tmp/sim-link"};
    serial.openable = {"/tmp/sim-link"};
    tick(600);
    EXPECT_TRUE(serial.running);
    EXPECT_TRUE(capture.contains("Reconnected to forced port: /tmp/sim-link"));
}

TEST_F(Supervision, QueueDrainRules) {
    build();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto reading = [&](double v, MeterMode m, bool valid = true) {
        MeasurementData d{v, ui->startTime + 2'000'000'000, m, valid};
        ASSERT_TRUE(queue.try_enqueue(d));
    };
    reading(1.5, MeterMode::VoltsDC);
    reading(1200, MeterMode::VoltsDC);
    reading(1200.001, MeterMode::VoltsDC);
    tick(16);
    EXPECT_EQ(ui->history.historyValues, (std::deque<double>{1.5, 1200}));
    EXPECT_EQ(ui->history.historyTimes, (std::deque<double>{2.0, 2.0}));
    // Per mode (each starts the line over): a plausible reading, then one
    // that stays out.
    for (const auto& [mode, kept, left] : {std::tuple{MeterMode::Period, 0.5, 1e31},
                                           std::tuple{MeterMode::Ohms, 100.0, nan},
                                           std::tuple{MeterMode::Cap, 1e-6, 0.0}}) {
        reading(kept, mode);
        reading(left, mode);
        tick(16);
        EXPECT_EQ(ui->history.historyValues, (std::deque<double>{kept})) << static_cast<int>(mode);
    }
    reading(99, MeterMode::Duty, false);
    tick(16);
    // The invalid entry is skipped.
    EXPECT_EQ(ui->lastReading.mode, MeterMode::Cap);
    EXPECT_EQ(ui->lastReadingReceivedAt, wall - 16'000'000);

    reading(1.5, MeterMode::VoltsDC);
    reading(1200, MeterMode::VoltsDC);

    reading(1e31, MeterMode::VoltsDC);
    tick(16);
    EXPECT_EQ(ui->lastReading.value, 1e31);
    EXPECT_EQ(ui->history.historyValues.size(), 2u);
    reading(nan, MeterMode::VoltsDC);
    tick(16);
    EXPECT_TRUE(std::isnan(ui->lastReading.value));
    EXPECT_EQ(ui->history.historyValues.size(), 2u);
}

// While recording, every valid reading becomes a row; overloads and
// implausible readings are rows with "OL". Stopping, or the renderer going
// away, closes the file.
TEST_F(Supervision, QueueDrainFeedsTheRecording) {
    build();
    ui->settings.csvSavePath = home.path();
    auto reading = [&](double v, MeterMode m, bool valid = true) {
        ASSERT_TRUE(queue.try_enqueue(MeasurementData{v, wall, m, valid}));
    };
    reading(1.5, MeterMode::VoltsDC);  // before the start: not recorded
    tick(16);
    ui->startRecording();
    ASSERT_TRUE(ui->csv.recording);
    const std::string path = ui->csv.recorder.path();
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(home.path()));
    const std::string us = std::to_string(wall / 1000);
    reading(2.5, MeterMode::VoltsDC);
    reading(1200.001, MeterMode::VoltsDC);
    tick(16);
    EXPECT_EQ(ui->history.historyValues, (std::deque<double>{1.5, 2.5}));
    const std::string ohmsUs = std::to_string(wall / 1000);
    reading(1e31, MeterMode::Ohms);
    reading(99, MeterMode::Duty, false);
    tick(16);
    EXPECT_EQ(ui->csv.recorder.rowCount(), 3u);
    ui->stopRecording();
    EXPECT_FALSE(ui->csv.recording);
    reading(3.5, MeterMode::VoltsDC);
    tick(16);
    EXPECT_EQ(gp::test::readText(path), "Index,Timestamp,Mode,Value,Unit\n"
                                        "0," + us + ",Volts DC,2.50000000,V\n"
                                        "1," + us + ",Volts DC,OL,V\n"
                                        "2," + ohmsUs + ",Ohms,OL,\u03A9\n");

    // The sample interval comes from the settings.
    ui->settings.csvIntervalValue = 1;
    ui->settings.csvIntervalUnit = 2;
    EXPECT_EQ(ui->csvSampleIntervalMicros(), 1'000'000);
    wall += 1'000'000'000;  // a second later: a file of its own
    ui->startRecording();
    const int64_t at = wall;
    reading(1, MeterMode::VoltsDC);
    tick(16);
    reading(1, MeterMode::VoltsDC);  // 16 ms after the first: held back
    tick(16);
    EXPECT_EQ(ui->csv.recorder.rowCount(), 1u);
    const std::string second = ui->csv.recorder.path();
    EXPECT_NE(second, path);
    ui.reset();
    EXPECT_EQ(gp::test::readText(second), "Index,Timestamp,Mode,Value,Unit\n0," +
                                              std::to_string(at / 1000) +
                                              ",Volts DC,1.00000000,V\n");
}

TEST_F(Supervision, HistoryIsBoundedAndPsuSampledPerFrame) {
    build();
    for (int i = 0; i < 10005; ++i) {
        MeasurementData d{static_cast<double>(i), ui->startTime, MeterMode::Period, true};
        while (!queue.try_enqueue(d)) ui->update();
    }
    ui->update();
    EXPECT_EQ(ui->history.historyValues.size(), 10000u);
    EXPECT_EQ(ui->history.historyValues.front(), 5.0);
    EXPECT_TRUE(ui->history.psuVoltageHistory.empty());  // not a supply

    state.deviceType = DeviceType::Psu;
    tick(16);
    state.storePower(5.0, 0.0, 0.0);
    tick(16);
    tick(16);
    EXPECT_EQ(ui->history.psuVoltageHistory.size(), 2u);
    EXPECT_EQ(ui->history.psuTimeHistory.size(), 2u);
    // A pass after an idle pause of six refreshes fills them in, one refresh
    // apart, up to now.
    ui->framePeriodNs = 16'000'000;
    tick(96);
    ASSERT_EQ(ui->history.psuTimeHistory.size(), 8u);
    for (size_t k = 2; k < 8; ++k)
        EXPECT_NEAR(ui->history.psuTimeHistory[k] - ui->history.psuTimeHistory[k - 1], 0.016, 1e-9) << k;
    EXPECT_NEAR(ui->history.psuTimeHistory.back() - ui->history.psuTimeHistory[1], 0.096, 1e-9);
    EXPECT_EQ(ui->history.psuVoltageHistory.back(), 5.0);
}

// The graph plots only what the instrument sent: a supply's histories start
// with its first reading (not the zeros its fields hold before), on every
// connection; the meter's line starts over when the readings' mode changes;
// another device starts every history over.
TEST_F(Supervision, GraphHistoriesHoldOnlyWhatTheInstrumentSent) {
    build();
    auto reading = [&](double v, MeterMode m) {
        ASSERT_TRUE(queue.try_enqueue(MeasurementData{v, wall, m, true}));
    };
    state.deviceType = DeviceType::Psu;
    for (int i = 0; i < 3; ++i) tick(16);
    EXPECT_TRUE(ui->history.psuVoltageHistory.empty()) << "sampled before the supply's first reading";
    state.storePower(12.0, 1.5, 18.0);
    tick(16);
    tick(16);
    ASSERT_EQ(ui->history.psuVoltageHistory.size(), 2u);
    EXPECT_EQ(ui->history.psuVoltageHistory.front(), 12.0);
    EXPECT_EQ(ui->history.psuPowerHistory.front(), 18.0);

    // Unplugged and back: nothing until it reports again.
    state.deviceType = DeviceType::Unknown;
    state.storePower(0.0, 0.0, 0.0);
    tick(16);
    state.deviceType = DeviceType::Psu;
    tick(16);
    EXPECT_EQ(ui->history.psuVoltageHistory.size(), 2u);
    state.storePower(11.0, 1.0, 11.0);
    tick(16);
    EXPECT_EQ(ui->history.psuVoltageHistory.back(), 11.0);

    // Readings of another mode start the meter's line over.
    for (double v : {1.0, 2.0, 3.0}) reading(v, MeterMode::VoltsDC);
    tick(16);
    EXPECT_EQ(ui->history.historyValues.size(), 3u);
    for (double v : {470.0, 480.0}) reading(v, MeterMode::Ohms);
    tick(16);
    EXPECT_EQ(ui->history.historyValues, (std::deque<double>{470.0, 480.0}));
    EXPECT_EQ(ui->history.historyTimes.size(), 2u);
    // An overload of a new mode starts it over too.
    reading(9.9e37, MeterMode::Cap);
    tick(16);
    EXPECT_TRUE(ui->history.historyValues.empty());

    reading(5.0, MeterMode::VoltsDC);
    tick(16);
    ASSERT_FALSE(ui->history.historyValues.empty());
    ASSERT_FALSE(ui->history.psuVoltageHistory.empty());
    state.setDeviceId("OWON,SPE3102,1234,V1");
    tick(16);
    EXPECT_TRUE(ui->history.historyValues.empty());
    EXPECT_TRUE(ui->history.historyTimes.empty());
    EXPECT_TRUE(ui->history.psuVoltageHistory.empty());
    EXPECT_TRUE(ui->history.psuTimeHistory.empty());
    tick(16);
    EXPECT_TRUE(ui->history.psuVoltageHistory.empty()) << "the new device's first reading has not come";
}

TEST_F(Supervision, NewDeviceClearsPeaksAndSetsDefaults) {
    build();
    state.peaksValid = true;
    state.peakVoltage = 3;
    state.deviceType = DeviceType::FnirsiUsbMeter;
    row(SourceKind::Fnirsi).requested = true;
    ui->settings.psu_font_scale = 3;
    state.setDeviceId("FNIRSI,FNB58,1");
    ui->update();
    EXPECT_EQ(ui->supervision.lastSourceKind, SourceKind::Fnirsi);
    EXPECT_FALSE(state.peaksValid);
    EXPECT_EQ(state.peakVoltage.load(), 0.0);
    EXPECT_EQ(ui->settings.psu_font_scale, 10);
    // The same id again changes nothing.
    ui->settings.psu_font_scale = 4;
    ui->update();
    EXPECT_EQ(ui->settings.psu_font_scale, 4);
}

TEST_F(Supervision, HeartbeatRefreshedEveryTwoSeconds) {
    build();
    ui->setInstanceId(7);
    ui->setForcedPort("/dev/ttyUSB9");
    ui->update();
    ASSERT_EQ(heartbeats.size(), 1u);
    EXPECT_EQ(heartbeatId, 7);
    EXPECT_EQ(heartbeats[0].port, "/dev/ttyUSB9");
    EXPECT_FALSE(heartbeats[0].ble);
    tick(1999);
    EXPECT_EQ(heartbeats.size(), 1u);
    tick(1);
    EXPECT_EQ(heartbeats.size(), 2u);
}

// A negative id is not the primary's: its heartbeat must not be instance 0.
TEST_F(Supervision, NegativeInstanceKeepsItsOwnHeartbeatId) {
    build();
    ui->setInstanceId(-1);
    ui->update();
    ASSERT_EQ(heartbeats.size(), 1u);
    EXPECT_EQ(heartbeatId, -1);
}

}  // namespace

TEST_F(Supervision, ReadoutBakesComeWhenFirstAskedFor) {
    build();
    if (!ui->fonts.largeUiFont)
        GTEST_SKIP() << "no monospace font file";
    // The default sizes: 239.4 px digits (240 bake), 90 px mode text (90
    // bake), "no probe" at 131.7 px (144 bake), the 34 px prompt (36 bake).
    constexpr int k36 = 1, k90 = 4, k144 = 7, k240 = 12, k540 = AtlasFonts::kReadoutBakeCount - 1;
    for (int i = 0; i < AtlasFonts::kReadoutBakeCount; ++i)
        EXPECT_EQ(ui->fonts.readoutFonts[i] != nullptr, i == k36 || i == k90 || i == k144 || i == k240) << i;
    EXPECT_EQ(ui->sharpReadoutFontForPx(239.4f), ui->fonts.readoutFonts[k240]);
    EXPECT_FLOAT_EQ(ui->fonts.readoutFonts[k240]->FontSize, 240.0f);
    EXPECT_FLOAT_EQ(ui->fonts.readoutFonts[k90]->FontSize, 90.0f);
    EXPECT_FALSE(ui->fonts.readoutBakeMissing);

    // A size without its bake: drawn from the nearest there is, and flagged
    // so the next frame gets the bake.
    EXPECT_EQ(ui->sharpReadoutFontForPx(540.0f), ui->fonts.readoutFonts[k240]);
    EXPECT_TRUE(ui->fonts.readoutBakeMissing);
    ui->applyPendingFontReloadIfNeeded();
    EXPECT_FALSE(ui->fonts.readoutBakeMissing);
    ASSERT_NE(ui->fonts.readoutFonts[k540], nullptr);
    EXPECT_EQ(ui->sharpReadoutFontForPx(540.0f), ui->fonts.readoutFonts[k540]);
    EXPECT_FLOAT_EQ(ui->fonts.readoutFonts[k540]->FontSize, 540.0f);

    // A font change rebuilds the atlas with every bake in use.
    ui->requestFontReload("");
    ui->applyPendingFontReloadIfNeeded();
    for (int i : {k36, k90, k144, k240, k540}) EXPECT_NE(ui->fonts.readoutFonts[i], nullptr) << i;
    EXPECT_EQ(ui->fonts.readoutFonts[0], nullptr);

    // A bake no frame drew from since is left out of the next rebuild.
    ui->requestFontReload("");
    ui->applyPendingFontReloadIfNeeded();
    EXPECT_EQ(ui->fonts.readoutFonts[k540], nullptr);
    EXPECT_NE(ui->fonts.readoutFonts[k240], nullptr);
}

TEST_F(Supervision, AnAtlasOverTheTextureLimitLeavesOutTheLargestBakes) {
    build();
    if (!ui->fonts.largeUiFont) GTEST_SKIP() << "no monospace font file";
    ui->fonts.maxTextureSize = 1024;
    ui->reloadFont("");
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    EXPECT_LE(atlas->TexWidth, 1024);
    EXPECT_LE(atlas->TexHeight, 1024);
    constexpr int k240 = 12;
    EXPECT_EQ(ui->fonts.readoutFonts[k240], nullptr);
    EXPECT_TRUE(capture.contains("exceeds the largest texture 1024: leaving out the 240 px readout bake"));
    int largest = -1;
    for (int i = 0; i < k240; ++i)
        if (ui->fonts.readoutFonts[i]) largest = i;
    ASSERT_GE(largest, 0);
    // The digits come from the largest bake left, and are not asked for
    // again on every frame, nor is it left out of the next rebuild.
    EXPECT_EQ(ui->sharpReadoutFontForPx(239.4f), ui->fonts.readoutFonts[largest]);
    EXPECT_FALSE(ui->fonts.readoutBakeMissing);
    ASSERT_NE(ui->fonts.uiFont, nullptr);

    // Another typeface tries every bake again.
    ui->fonts.maxTextureSize = 0;
    for (size_t i = 1; i < ui->fonts.fontList.size(); ++i) {
        if (ui->fonts.fontList[i].first != "DejaVuSansMono") continue;
        ui->selectFont(static_cast<int>(i));
        ui->applyPendingFontReloadIfNeeded();
        EXPECT_NE(ui->fonts.readoutFonts[k240], nullptr);
    }
}

TEST_F(Supervision, SelectingATypefaceStoresItAndRebuildsBeforeTheNextFrame) {
    build();
    ui->fonts.fontList = {{"Default (Built-in)", ""}, {"Mono", "/fonts/Mono.ttf"}};
    ui->selectFont(1);
    EXPECT_EQ(ui->settings.selected_font_idx, 1);
    EXPECT_EQ(ui->settings.selected_font_path, "/fonts/Mono.ttf");
    EXPECT_TRUE(ui->fonts.fontReloadPending);
    EXPECT_EQ(ui->fonts.pendingFontPath, "/fonts/Mono.ttf");
    for (int index : {0, 2, -1}) {
        ui->selectFont(index);
        EXPECT_EQ(ui->settings.selected_font_idx, 0) << index;
        EXPECT_EQ(ui->settings.selected_font_path, "") << index;
        EXPECT_EQ(ui->fonts.pendingFontPath, "") << index;
    }
}

namespace {

// The start-up attempt as main runs it, after the command line is applied.
class LaunchConnect : public Supervision {
protected:
    void buildForLaunch() {
        RendererHooks h = hooks();
        // Window 100 has the `reserved` ports open; window 101 (pid 4242)
        // is bound to the `keptIds`, and window 102 was started on `named`.
        h.otherWindows = [this] {
            ++othersAsked;
            std::vector<gp::OtherWindow> others;
            for (const std::string& p : reserved) others.push_back({100, 4241, {}, p, heldThere, heldThere});
            for (const std::string& id : keptIds) others.push_back({101, 4242, {}, {}, id, {}});
            for (const std::string& p : named) others.push_back({102, 4243, p, {}, {}, {}});
            return others;
        };
        h.probePort = [this](const std::string& port, const std::atomic<bool>&, const std::string& lookFor) {
            std::lock_guard<std::mutex> lock(probeLock);
            probed.push_back(port);
            lookedFor.push_back(lookFor);
            const auto it = answers.find(port);
            return it == answers.end() ? SerialProbeFinding{} : it->second;
        };
        ui = std::make_unique<UIRenderer>(state, queue, fakeWorkers(), connected, ImGui::GetIO(), h,
                                          StartConnect::ByCaller);
    }
    // Frames of `ms` for `seconds`, each after the last probe pass ended.
    void run(int seconds, int64_t ms = 600) {
        for (int64_t t = 0; t < seconds * 1000; t += ms) {
            tick(ms);
            ASSERT_TRUE(gp::test::waitUntil([this] { return !ui->probe.running(); }));
        }
    }
    std::set<std::string> probedPorts() {
        std::lock_guard<std::mutex> lock(probeLock);
        return {probed.begin(), probed.end()};
    }
    std::vector<std::string> reserved;
    std::vector<std::string> keptIds;
    std::vector<std::string> named;
    std::string heldThere;  // what window 100 has taken in on its ports
    int othersAsked = 0;
    std::mutex probeLock;
    std::vector<std::string> probed;
    std::vector<std::string> lookedFor;
    std::map<std::string, SerialProbeFinding> answers;
};

// --port, --bind-device or a transport: no other port is opened, not even
// for a moment before the forced one. With --port or a transport no probe
// pass runs either, also while the forced source has nothing (its worker
// ended, its request withdrawn); a bound window probes the ports no other
// window keeps.
TEST_F(LaunchConnect, AWindowToldWhatToUseOpensNoOtherPort) {
    ports = {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"};
    reserved = {"/dev/ttyUSB0"};
    usbtmcPresent = true;
    struct Case {
        const char* name;
        std::function<void(UIRenderer&)> force;
        std::vector<std::string> opens;
        std::set<std::string> probes;
    } const cases[] = {
        {"port", [](UIRenderer& u) { u.setForcedPort("/dev/ttyUSB1"); }, {"/dev/ttyUSB1"}, {}},
        // A bound window with no last port of its own (the "port" case left
        // one in the shared config file).
        {"bind",
         [](UIRenderer& u) {
             u.settings.lastSerialPort.clear();
             u.setForcedBindDeviceId("OWON,XDM1041,1,V1");
         },
         {},
         {"/dev/ttyS0", "/dev/ttyUSB1"}},
        {"ble", [](UIRenderer& u) { u.setForcedBLE(); }, {}, {}},
        {"fnirsi", [](UIRenderer& u) { u.setForcedFnirsi(); }, {}, {}},
        {"q7", [](UIRenderer& u) { u.setForcedQ7(); }, {}, {}},
        {"unit", [](UIRenderer& u) { u.setForcedUnit(); }, {}, {}},
        {"siglent", [](UIRenderer& u) { u.setForcedSiglent(); }, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.reset();
        serial = FakeSerial{};
        serial.state = &state;
        serial.openable = {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"};
        probed.clear();
        buildForLaunch();
        EXPECT_TRUE(serial.starts.empty());
        c.force(*ui);
        ui->connectAtStart(false);
        EXPECT_EQ(serial.starts, c.opens);
        EXPECT_FALSE(capture.contains("Auto-connected to"));
        if (std::string(c.name) != "siglent") {
            EXPECT_FALSE(row(SourceKind::Usbtmc).requested);  // no automatic pick either
        }
        run(10);
        // The forced source loses its worker and its request.
        for (SourceRow& r : ui->supervision.sources) {
            r.requested = false;
            if (r.worker) r.worker->stopNow();
        }
        serial.endConnection();
        run(10);
        ui.reset();
        std::vector<std::string> opens = c.opens;
        if (!opens.empty()) opens.push_back(opens.front());  // the forced port, reopened
        EXPECT_EQ(serial.starts, opens);
        EXPECT_EQ(probedPorts(), c.probes);
    }
}

// A bound window takes its instrument only on a port no other window keeps:
// such a port is never probed, and a finding made before another window
// kept it is not acted on.
TEST_F(LaunchConnect, ABoundWindowTakesOnlyPortsNoOtherWindowKeeps) {
    ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    serial.openable = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    answers["/dev/ttyUSB0"] = owonProbeFinding("OWON,XDM1041,7,V1\n");
    reserved = {"/dev/ttyUSB0"};
    buildForLaunch();
    ui->setForcedBindDeviceId("OWON,XDM1041,7,V1");
    ui->connectAtStart(false);
    run(7);
    EXPECT_EQ(probedPorts(), std::set<std::string>{"/dev/ttyUSB1"});
    EXPECT_TRUE(serial.starts.empty());

    // Free again: found and taken.
    reserved.clear();
    run(7);
    EXPECT_EQ(serial.starts, std::vector<std::string>{"/dev/ttyUSB0"});
    state.setDeviceId("OWON,XDM1041,7,V1");
    tick(600);

    // Lost, and kept by another window before this one looks again: the
    // earlier finding does not bring the window back to it.
    serial.endConnection();
    reserved = {"/dev/ttyUSB0"};
    answers.clear();
    run(7);
    EXPECT_EQ(serial.starts, std::vector<std::string>{"/dev/ttyUSB0"});
}

// A window with nothing chosen searches only ports no other window keeps
// (has open, or was started on with --port), its own last port first.
TEST_F(LaunchConnect, SearchLeavesOutPortsKeptForOtherWindows) {
    ports = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3"};
    serial.openable = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3"};
    reserved = {"/dev/ttyUSB0"};
    named = {"/dev/ttyUSB2"};
    gp::test::writeText(home.file(".gaugepost-101.conf"), "last_serial_port=/dev/ttyUSB2\n");
    buildForLaunch();
    ui->setInstanceId(101);
    ui->connectAtStart(true);
    EXPECT_EQ(othersAsked, 1);
    EXPECT_EQ(serial.starts, std::vector<std::string>{"/dev/ttyUSB1"});
    EXPECT_TRUE(capture.contains("Auto-connected to: /dev/ttyUSB1"));

    // Its last port first when it is free.
    ui.reset();
    serial = FakeSerial{};
    serial.state = &state;
    serial.openable = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3"};
    gp::test::writeText(home.file(".gaugepost-101.conf"), "last_serial_port=/dev/ttyUSB3\n");
    buildForLaunch();
    ui->setInstanceId(101);
    ui->connectAtStart(true);
    EXPECT_EQ(serial.starts, std::vector<std::string>{"/dev/ttyUSB3"});

    // Every port kept: nothing opened, and the reconnect tick keeps away too.
    ui.reset();
    serial = FakeSerial{};
    serial.state = &state;
    serial.openable = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3"};
    reserved = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    named = {"/dev/ttyUSB2", "/dev/ttyUSB3"};
    buildForLaunch();
    ui->setInstanceId(101);
    ui->connectAtStart(true);
    for (int i = 0; i < 4; ++i) tick(600);
    EXPECT_TRUE(serial.starts.empty());

    // A window started on a port of its own leaves only the open ones.
    ui.reset();
    serial = FakeSerial{};
    serial.state = &state;
    serial.openable = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3"};
    buildForLaunch();
    ui->setInstanceId(101);
    ui->setForcedPort("/dev/ttyUSB0");
    ui->connectAtStart(false);
    ui->setForcedPort("/dev/ttyUSB2");
    EXPECT_EQ(serial.starts, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB2"}));
}

// A window that opened a port where no device answered has no port to save.
TEST_F(LaunchConnect, NoPortIsReportedBeforeADeviceAnswers) {
    ports = {"/dev/ttyS0"};
    serial.openable = {"/dev/ttyS0"};
    buildForLaunch();
    ui->connectAtStart(true);
    ASSERT_EQ(serial.starts, std::vector<std::string>{"/dev/ttyS0"});
    tick(2100);
    ASSERT_FALSE(heartbeats.empty());
    EXPECT_EQ(heartbeats.back().port, "");
    EXPECT_EQ(ui->settings.lastSerialPort, "");
    state.setDeviceId("OWON,XDM1041,24010001,V1.0");
    tick(2100);
    EXPECT_EQ(heartbeats.back().port, "/dev/ttyS0");
    EXPECT_EQ(ui->settings.lastSerialPort, "/dev/ttyS0");
}

// A window bound to a device with a saved port: that port first, the id
// confirming the instrument there; another instrument there is left at once
// (its readings dropped) and the id is looked for on the other ports.
TEST_F(LaunchConnect, ABoundWindowTriesItsSavedPortFirstAndTheIdConfirmsIt) {
    const std::string meter = "OWON,XDM1041,7,V1";
    ports = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2"};
    serial.openable = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2"};
    buildForLaunch();
    ui->setForcedBindDeviceId(meter);
    ui->setBindPort("/dev/ttyUSB1");
    ui->connectAtStart(false);
    run(1);
    EXPECT_EQ(serial.starts, std::vector<std::string>{"/dev/ttyUSB1"});
    EXPECT_TRUE(probedPorts().empty());  // no other port before its own answered
    state.setDeviceId("OWON,XDM1041,7,V2");  // the same meter, newer firmware
    run(3);
    EXPECT_TRUE(serial.running);
    EXPECT_FALSE(probedPorts().count("/dev/ttyUSB1"));
    EXPECT_EQ(heartbeats.back().port, "/dev/ttyUSB1");
    EXPECT_EQ(heartbeats.back().bindDeviceId, "OWON,XDM1041,7,V2");

    // Next start: another meter answers on the saved port.
    ui.reset();
    serial = FakeSerial{};
    serial.state = &state;
    serial.openable = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2"};
    answers["/dev/ttyUSB2"] = owonProbeFinding(meter + "\n");
    buildForLaunch();
    ui->setForcedBindDeviceId(meter);
    ui->setBindPort("/dev/ttyUSB1");
    ui->connectAtStart(false);
    run(1);
    state.setDeviceId("OWON,XDM1041,99,V1");
    ASSERT_TRUE(queue.try_enqueue({1.5, 0, MeterMode::VoltsDC, true}));
    tick(16);
    EXPECT_TRUE(capture.contains("Port /dev/ttyUSB1 has another instrument (OWON,XDM1041,99,V1), waiting for " +
                                 meter));
    EXPECT_EQ(ui->lastReading.value, 0.0);  // its reading was dropped
    run(3);
    ASSERT_EQ(serial.starts, (std::vector<std::string>{"/dev/ttyUSB1", "/dev/ttyUSB2"}));
    state.setDeviceId(meter);
    run(3);
    EXPECT_TRUE(serial.running);
    EXPECT_EQ(ui->settings.lastSerialPort, "/dev/ttyUSB2");
    EXPECT_EQ(heartbeats.back().bindDeviceId, meter);
    // The other meter's port is not probed again while the list stands.
    EXPECT_EQ(std::count(serial.starts.begin(), serial.starts.end(), "/dev/ttyUSB1"), 1);
}

// A port that another program holds for a moment is tried again at the next
// tick, by a window that knows its port and by one that found it by its id.
TEST_F(LaunchConnect, ABoundWindowTriesABusyPortAgain) {
    const std::string meter = "OWON,XDM1041,7,V1";
    ports = {"/dev/ttyUSB0"};
    answers["/dev/ttyUSB0"] = owonProbeFinding(meter + "\n");
    for (bool knowsItsPort : {true, false}) {
        SCOPED_TRACE(knowsItsPort ? "its saved port" : "found by its id");
        ui.reset();
        serial = FakeSerial{};
        serial.state = &state;
        state.clearTexts();
        buildForLaunch();
        ui->settings.lastSerialPort.clear();
        ui->setForcedBindDeviceId(meter);
        if (knowsItsPort) ui->setBindPort("/dev/ttyUSB0");
        ui->connectAtStart(false);
        run(4);
        ASSERT_GE(std::count(serial.starts.begin(), serial.starts.end(), "/dev/ttyUSB0"), 3);
        EXPECT_FALSE(serial.running);
        EXPECT_TRUE(ui->supervision.foreignPorts.empty());
        serial.openable = {"/dev/ttyUSB0"};
        run(1);
        EXPECT_TRUE(serial.running);
    }
}

// A window that found its meter by itself waits for that meter once it is
// unplugged: a free instrument on another port is not taken; its port coming
// back is, and so is its id on a new port; its port coming back with another
// meter is left.
TEST_F(LaunchConnect, AWindowWhoseMeterIsUnpluggedWaitsForIt) {
    const std::string meter = "OWON,XDM1041,7,V1";
    ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    serial.openable = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2"};
    answers["/dev/ttyUSB1"] = owonProbeFinding("OWON,XDM2041,8,V1\n");
    buildForLaunch();
    ui->settings.lastSerialPort.clear();
    ui->connectAtStart(true);
    ASSERT_EQ(serial.starts, std::vector<std::string>{"/dev/ttyUSB0"});
    state.setDeviceId(meter);
    run(1);
    EXPECT_EQ(ui->boundDeviceId(), meter);

    auto unplug = [&](std::vector<std::string> left) {
        serial.endConnection();
        state.clearTexts();
        ports = std::move(left);
        serial.starts.clear();
    };
    unplug({"/dev/ttyUSB1"});
    run(5);
    EXPECT_TRUE(serial.starts.empty()) << serial.starts.front();
    EXPECT_TRUE(probedPorts().count("/dev/ttyUSB1"));
    EXPECT_EQ(heartbeats.back().bindDeviceId, meter);

    ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};  // back on its port
    run(1);
    EXPECT_EQ(serial.starts, std::vector<std::string>{"/dev/ttyUSB0"});
    state.setDeviceId(meter);
    run(1);
    EXPECT_TRUE(serial.running);

    unplug({"/dev/ttyUSB1", "/dev/ttyUSB2"});  // back on a new port
    answers["/dev/ttyUSB2"] = owonProbeFinding(meter + "\n");
    run(5);
    EXPECT_EQ(serial.starts, std::vector<std::string>{"/dev/ttyUSB2"});
    state.setDeviceId(meter);
    run(1);
    EXPECT_TRUE(serial.running);
    EXPECT_EQ(ui->settings.lastSerialPort, "/dev/ttyUSB2");

    unplug({"/dev/ttyUSB1"});  // its port back with another meter
    answers.erase("/dev/ttyUSB2");
    ports = {"/dev/ttyUSB1", "/dev/ttyUSB2"};
    run(1);
    ASSERT_EQ(serial.starts, std::vector<std::string>{"/dev/ttyUSB2"});
    state.setDeviceId("OWON,XDM1041,9,V1");
    run(5);
    EXPECT_FALSE(serial.running);
    EXPECT_EQ(serial.starts, std::vector<std::string>{"/dev/ttyUSB2"});
}

// An instrument identified in the middle of a frame, after the frame looked
// at the id: its readings are not taken in, and it is not taken for the
// window's own.
TEST_F(LaunchConnect, AnotherInstrumentIdentifiedMidFrameGivesNoReading) {
    const std::string meter = "OWON,XDM1041,7,V1";
    ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    serial.openable = {"/dev/ttyUSB0"};
    buildForLaunch();
    ui->setForcedBindDeviceId(meter);
    ui->setBindPort("/dev/ttyUSB0");
    ui->connectAtStart(false);
    run(1);
    ASSERT_TRUE(serial.running);
    // The supply sampling reads the wall clock between the frame's look at
    // the device and its queue drain.
    onWallClock = [&] {
        state.setDeviceId("OWON,XDM1041,99,V1");
        ASSERT_TRUE(queue.try_enqueue({2.5, 0, MeterMode::VoltsDC, true}));
    };
    tick(16);
    EXPECT_FALSE(onWallClock);
    EXPECT_EQ(ui->lastReading.value, 0.0);
    EXPECT_EQ(ui->supervision.lastDeviceId, "");
    EXPECT_FALSE(serial.running);
    EXPECT_EQ(ui->boundDeviceId(), meter);
}

// A port where a bound window found another instrument is neither opened
// nor probed again while the port list stands (or, waiting, for 30 s); once
// the window has its own instrument it probes only the ports where it found
// nothing, for OPEN METER. A new port list gives the port back.
TEST_F(LaunchConnect, APortLeftForAnotherInstrumentStaysOutOfEveryPass) {
    const std::string meter = "OWON,XDM1041,7,V1";
    ports = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2"};
    serial.openable = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2"};
    answers["/dev/ttyUSB0"] = owonProbeFinding("OWON,XDM1041,99,V1\n");
    answers["/dev/ttyUSB2"] = owonProbeFinding(meter + "\n");
    buildForLaunch();
    ui->setForcedBindDeviceId(meter);
    ui->setBindPort("/dev/ttyUSB0");
    ui->connectAtStart(false);
    run(1);
    ASSERT_EQ(serial.starts, std::vector<std::string>{"/dev/ttyUSB0"});
    state.setDeviceId("OWON,XDM1041,99,V1");
    tick(16);
    EXPECT_FALSE(serial.running);
    EXPECT_EQ(capture.count("has another instrument"), 1u);
    run(5);
    EXPECT_EQ(serial.starts, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB2"}));
    EXPECT_EQ(probedPorts(), (std::set<std::string>{"/dev/ttyUSB1", "/dev/ttyUSB2"}));
    state.setDeviceId(meter);
    {
        std::lock_guard<std::mutex> lock(probeLock);
        probed.clear();
    }
    run(12);
    EXPECT_TRUE(serial.running);
    // With its instrument it probes the other ports for OPEN METER, but
    // neither its own nor the one it left.
    EXPECT_EQ(probedPorts(), std::set<std::string>{"/dev/ttyUSB1"});
    EXPECT_EQ(serial.starts, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB2"}));

    // Its meter gone and another port gone: the left port stays left.
    serial.endConnection();
    state.clearTexts();
    ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    answers.erase("/dev/ttyUSB2");
    run(2);
    EXPECT_FALSE(probedPorts().count("/dev/ttyUSB0"));
    // The left port gone and back: it is looked at again.
    ports = {"/dev/ttyUSB1"};
    run(1);
    ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    run(2);
    EXPECT_TRUE(probedPorts().count("/dev/ttyUSB0") ||
                std::count(serial.starts.begin(), serial.starts.end(), "/dev/ttyUSB0") == 2);
}

// A window that takes what it finds leaves an instrument that another window
// is bound to or waits for, and the port it found it on, and takes the next
// free one. The other windows are asked afresh for a new instrument, and
// otherwise at most once a second, not every frame.
TEST_F(LaunchConnect, AnAutomaticWindowLeavesAnInstrumentAnotherWindowWaitsFor) {
    const std::string theirs = "OWON,XDM1041,7,V1", free = "OWON,XDM1041,8,V1";
    ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    serial.openable = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    keptIds = {"owon,xdm1041,7,v2"};  // the same meter as a bind id matches it
    buildForLaunch();
    ui->settings.lastSerialPort.clear();
    ui->connectAtStart(true);
    ASSERT_EQ(serial.starts, std::vector<std::string>{"/dev/ttyUSB0"});
    state.setDeviceId(theirs);
    ASSERT_TRUE(queue.try_enqueue({1.5, 0, MeterMode::VoltsDC, true}));
    tick(16);
    EXPECT_TRUE(capture.contains("Port /dev/ttyUSB0 has another instrument (" + theirs + "), kept for window 101"));
    EXPECT_FALSE(serial.running);
    EXPECT_EQ(ui->supervision.lastDeviceId, "");
    EXPECT_EQ(ui->lastReading.value, 0.0);
    EXPECT_EQ(ui->boundDeviceId(), "");
    EXPECT_EQ(othersAsked, 2);  // for the start-up search and for the meter found
    run(7);
    EXPECT_EQ(serial.starts, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"}));
    EXPECT_FALSE(probedPorts().count("/dev/ttyUSB0"));
    state.setDeviceId(free);
    run(5);
    EXPECT_TRUE(serial.running);
    EXPECT_EQ(ui->boundDeviceId(), free);
    EXPECT_EQ(heartbeats.back().bindDeviceId, free);
    EXPECT_EQ(std::count(serial.starts.begin(), serial.starts.end(), "/dev/ttyUSB0"), 1);
    const int asked = othersAsked;
    for (int i = 0; i < 60; ++i) tick(16);
    EXPECT_LE(othersAsked - asked, 1);
    EXPECT_TRUE(serial.running);
}

// An instrument a window took by itself, or on the port it was started on,
// goes to a window that starts bound to it: the port is closed and left
// while that window runs, and given back once it has ended. The left
// instrument is named under OPEN METER with the window it was kept for.
TEST_F(LaunchConnect, AnInstrumentGoesToTheWindowBoundToIt) {
    const std::string meter = "OWON,XDM1041,7,V1";
    for (bool forcedPort : {false, true}) {
        SCOPED_TRACE(forcedPort ? "--port" : "automatic");
        ui.reset();
        serial = FakeSerial{};
        serial.state = &state;
        state.clearTexts();
        keptIds.clear();
        ports = {"/dev/ttyUSB0"};
        serial.openable = {"/dev/ttyUSB0"};
        buildForLaunch();
        ui->settings.lastSerialPort.clear();
        if (forcedPort) ui->setForcedPort("/dev/ttyUSB0");
        ui->connectAtStart(!forcedPort);
        ASSERT_EQ(serial.starts, std::vector<std::string>{"/dev/ttyUSB0"});
        state.setDeviceId(meter);
        run(2);
        ASSERT_TRUE(serial.running);
        EXPECT_EQ(ui->supervision.lastDeviceId, meter);

        keptIds = {meter};  // window 101 starts bound to it
        run(2);
        EXPECT_FALSE(serial.running);
        EXPECT_TRUE(capture.contains("Port /dev/ttyUSB0 has another instrument (" + meter + "), kept for window 101"));
        EXPECT_EQ(ui->boundDeviceId(), "");
        const std::vector<DeviceListEntry> list = deviceListEntries(ui->deviceListInputs(DeviceType::Unknown));
        EXPECT_TRUE(std::any_of(list.begin(), list.end(), [](const DeviceListEntry& e) {
            return e.label == "XDM1041 7 on ttyUSB0: kept for window 101";
        }));
        EXPECT_FALSE(std::any_of(list.begin(), list.end(), [](const DeviceListEntry& e) {
            return e.label == "No supported devices found";
        }));
        run(5);
        EXPECT_EQ(serial.starts, std::vector<std::string>{"/dev/ttyUSB0"});

        keptIds.clear();  // window 101 ended
        run(3);
        EXPECT_EQ(serial.starts, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB0"}));
        EXPECT_TRUE(serial.running);
    }
}

// OPEN METER opens a window bound to a probed instrument as well as to its
// port; once another window has that port open, the entry is that window's
// and opens nothing.
TEST_F(LaunchConnect, OpenMeterOffersOnlyWhatCanBeOpened) {
    ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    serial.openable = {"/dev/ttyUSB0"};
    answers["/dev/ttyUSB1"] = owonProbeFinding("OWON,XDM1041,8,V1\n");
    buildForLaunch();
    ui->settings.lastSerialPort.clear();
    ui->connectAtStart(true);
    state.setDeviceId("OWON,XDM1041,7,V1");
    run(4);
    ASSERT_TRUE(serial.running);
    auto entryFor = [&](const std::string& port) {
        const std::vector<DeviceListEntry> list = deviceListEntries(ui->deviceListInputs(DeviceType::Multimeter));
        for (const DeviceListEntry& e : list)
            if (e.label.size() > port.size() && e.label.compare(e.label.size() - port.size(), port.size(), port) == 0)
                return e;
        return DeviceListEntry{};
    };
    DeviceListEntry e = entryFor("/dev/ttyUSB1");
    EXPECT_EQ(e.label, "XDM1041 8 on ttyUSB1##openmeter_/dev/ttyUSB1");
    EXPECT_EQ(e.action, DeviceListEntry::Action::Launch);
    EXPECT_EQ(e.launchArgs, "--port \"/dev/ttyUSB1\" --bind-device \"OWON,XDM1041,8,V1\"");

    reserved = {"/dev/ttyUSB1"};  // window 100 has it open now, nothing taken in yet
    tick(1100);
    e = entryFor("/dev/ttyUSB1");
    EXPECT_EQ(e.label, "") << "the probe's finding on another window's port is not shown";
    heldThere = "OWON,XDM1041,8,V1";  // and now it has
    tick(1100);
    e = entryFor("/dev/ttyUSB1");
    EXPECT_EQ(e.label, "XDM1041 8 on ttyUSB1  (window 100)##openmeter_/dev/ttyUSB1");
    EXPECT_EQ(e.action, DeviceListEntry::Action::None);
}

// A bound window whose instrument is missing asks the free ports with its
// own family's identification only, and does not ask again a port where it
// found another instrument until that port has gone away and come back (or,
// see below, 30 s have passed).
TEST_F(LaunchConnect, ABoundWindowProbesForItsOwnFamily) {
    ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    answers["/dev/ttyUSB0"] = owonProbeFinding("OWON,XDM1041,99,V1\n");
    buildForLaunch();
    ui->settings.lastSerialPort.clear();
    ui->setForcedBindDeviceId("OWON,XDM1041,7,V1");
    ui->connectAtStart(false);
    run(5);
    auto asked = [&](const std::string& port) {
        std::lock_guard<std::mutex> lock(probeLock);
        return std::count(probed.begin(), probed.end(), port);
    };
    EXPECT_EQ(asked("/dev/ttyUSB0"), 1);
    EXPECT_GE(asked("/dev/ttyUSB1"), 3);
    {
        std::lock_guard<std::mutex> lock(probeLock);
        for (const std::string& l : lookedFor) EXPECT_EQ(l, "OWON,XDM1041,7,V1");
    }
    const std::vector<DeviceListEntry> list = deviceListEntries(ui->deviceListInputs(DeviceType::Unknown));
    EXPECT_TRUE(std::any_of(list.begin(), list.end(), [](const DeviceListEntry& e) {
        return e.label == "ttyUSB0: XDM1041 99, not this window's";
    }));
    ports = {"/dev/ttyUSB1"};
    run(2);
    ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    run(3);
    EXPECT_EQ(asked("/dev/ttyUSB0"), 2);
}

// A bound window whose instrument is missing asks a port where its family
// check opened the port and got no answer again after growing pauses (3 s,
// doubling to 30 s), not every pass: every open toggles the modem lines. A
// busy port is asked at every pass; a change of the port list ends the
// pauses.
TEST_F(LaunchConnect, ABoundWindowAsksASilentPortAfterGrowingPauses) {
    ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    SerialProbeFinding silent;
    silent.opened = true;
    answers["/dev/ttyUSB0"] = silent;  // USB1 gives the busy answer
    buildForLaunch();
    ui->settings.lastSerialPort.clear();
    ui->setForcedBindDeviceId("OWON,XDM1041,7,V1");
    ui->connectAtStart(false);
    auto asked = [&](const std::string& port) {
        std::lock_guard<std::mutex> lock(probeLock);
        return std::count(probed.begin(), probed.end(), port);
    };
    run(84);
    // At about 0, 4, 10, 22, 46 and 77 s; a busy port at every pass.
    EXPECT_GE(asked("/dev/ttyUSB0"), 5);
    EXPECT_LE(asked("/dev/ttyUSB0"), 7);
    EXPECT_GE(asked("/dev/ttyUSB1"), 50);
    const auto before = asked("/dev/ttyUSB0");
    ports = {"/dev/ttyUSB1", "/dev/ttyUSB0", "/dev/ttyUSB2"};  // a new port: the list changed
    run(3);
    EXPECT_GE(asked("/dev/ttyUSB0"), before + 1);
}

// A bound window waiting for its instrument asks a port it left for another
// instrument again about every 30 s, and at once when OPEN METER comes into
// view: the meter behind an adapter that stays plugged in may have been
// swapped. Once it has its instrument, it asks none.
TEST_F(LaunchConnect, AWaitingWindowAsksALeftPortAgainNowAndThen) {
    const std::string meter = "OWON,XDM1041,7,V1", other = "OWON,XDM1041,99,V1";
    ports = {"/dev/ttyUSB0"};
    serial.openable = {"/dev/ttyUSB0"};
    buildForLaunch();
    ui->setForcedBindDeviceId(meter);
    ui->setBindPort("/dev/ttyUSB0");
    ui->connectAtStart(false);
    run(1);
    ASSERT_EQ(serial.starts, std::vector<std::string>{"/dev/ttyUSB0"});
    state.setDeviceId(other);
    tick(16);
    ASSERT_FALSE(serial.running);
    ASSERT_EQ(capture.count("has another instrument"), 1u);
    run(25);
    EXPECT_EQ(serial.starts.size(), 1u) << "asked again too soon";
    run(8);
    ASSERT_EQ(serial.starts.size(), 2u) << "not asked again after 30 s";
    state.setDeviceId(other);
    tick(16);
    EXPECT_EQ(capture.count("has another instrument"), 2u);
    run(2);
    EXPECT_EQ(serial.starts.size(), 2u);
    ui->askLeftPortsAgain();  // OPEN METER in view
    run(1);
    ASSERT_EQ(serial.starts.size(), 3u);
    state.setDeviceId(meter);  // its own meter is behind the adapter now
    run(40);
    EXPECT_TRUE(serial.running);
    EXPECT_EQ(serial.starts.size(), 3u);
    EXPECT_EQ(capture.count("has another instrument"), 2u);
}

// The same for a port it left for an instrument another window waits for
// (which that window does not have open): the meter there may have been
// swapped for this window's own.
TEST_F(LaunchConnect, AWaitingWindowAsksAPortKeptForAnotherWindowAgain) {
    const std::string meter = "OWON,XDM1041,7,V1", kept = "OWON,XDM1041,8,V1";
    ports = {"/dev/ttyUSB0"};
    serial.openable = {"/dev/ttyUSB0"};
    keptIds = {kept};
    buildForLaunch();
    ui->setForcedBindDeviceId(meter);
    ui->setBindPort("/dev/ttyUSB0");
    ui->connectAtStart(false);
    run(1);
    ASSERT_EQ(serial.starts.size(), 1u);
    state.setDeviceId(kept);
    tick(16);
    ASSERT_FALSE(serial.running);
    ASSERT_EQ(capture.count("has another instrument"), 1u);
    run(25);
    EXPECT_EQ(serial.starts.size(), 1u);
    run(8);
    ASSERT_EQ(serial.starts.size(), 2u) << "a port kept for another window is asked again after 30 s";
    state.setDeviceId(meter);
    run(5);
    EXPECT_TRUE(serial.running);
    EXPECT_EQ(capture.count("has another instrument"), 1u);
}

// A window with its instrument asks a port it left again when its OPEN
// METER comes into view and once its finding there is 30 s old (the meter
// behind the adapter may have been swapped), and not in between; it never
// opens that port for its worker.
TEST_F(LaunchConnect, AWindowWithItsInstrumentAsksALeftPortAgainOnceItsFindingIsOld) {
    const std::string meter = "OWON,XDM1041,7,V1";
    ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    serial.openable = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    answers["/dev/ttyUSB1"] = owonProbeFinding("OWON,XDM1041,99,V1\n");
    buildForLaunch();
    ui->setForcedBindDeviceId(meter);
    ui->setBindPort("/dev/ttyUSB9");  // its saved port is gone: it probes
    ui->connectAtStart(false);
    run(3);
    ASSERT_TRUE(probedPorts().count("/dev/ttyUSB1"));
    answers["/dev/ttyUSB0"] = owonProbeFinding(meter + "\n");
    run(3);
    ASSERT_TRUE(serial.running);
    state.setDeviceId(meter);
    run(1);
    {
        std::lock_guard<std::mutex> lock(probeLock);
        probed.clear();
    }
    const size_t starts = serial.starts.size();
    auto probedAgain = [&] {
        const bool asked = probedPorts().count("/dev/ttyUSB1") > 0;
        std::lock_guard<std::mutex> lock(probeLock);
        probed.clear();
        return asked;
    };
    ui->askLeftPortsAgain();
    run(5);
    EXPECT_TRUE(probedAgain()) << "asked again as OPEN METER comes into view";
    run(20);
    EXPECT_FALSE(probedAgain()) << "a finding under 30 s old is believed";
    run(15);
    EXPECT_TRUE(probedAgain()) << "asked again once its finding is 30 s old";
    EXPECT_EQ(serial.starts.size(), starts);
}

// The meter behind an adapter that stays is swapped while another window
// had it: an automatic window that left that port for the other window asks
// it again once its finding is 30 s old and takes the meter now there. Its
// note holds only while the picture says so.
TEST_F(LaunchConnect, AMeterSwappedBehindAnAdapterGoesToTheWindowThatMayTakeIt) {
    const std::string theirs = "OWON,XDM1041,4,V1", swapped = "OWON,XDM1041,2,V1";
    ports = {"/dev/ttyUSB3"};
    serial.openable = {"/dev/ttyUSB3"};
    keptIds = {theirs};  // window 101 waits for it
    buildForLaunch();
    ui->settings.lastSerialPort.clear();
    ui->connectAtStart(true);
    ASSERT_EQ(serial.starts, std::vector<std::string>{"/dev/ttyUSB3"});
    state.setDeviceId(theirs);
    tick(16);
    ASSERT_FALSE(serial.running);
    auto notes = [&] {
        std::vector<std::string> out;
        for (const DeviceListEntry& e : deviceListEntries(ui->deviceListInputs(DeviceType::Unknown)))
            if (e.kind == DeviceListEntry::Kind::Text) out.push_back(e.label);
        return out;
    };
    EXPECT_EQ(notes(), std::vector<std::string>{"XDM1041 4 on ttyUSB3: kept for window 101"});
    // Window 101 takes it there, then leaves the meter now behind the adapter.
    keptIds.clear();
    reserved = {"/dev/ttyUSB3"};
    heldThere = theirs;
    run(5);
    EXPECT_EQ(serial.starts.size(), 1u);
    reserved.clear();
    heldThere.clear();
    keptIds = {theirs};
    run(20);
    EXPECT_EQ(serial.starts.size(), 1u) << "asked again before its finding is 30 s old";
    run(12);
    ASSERT_EQ(serial.starts.size(), 2u) << "not asked again within about 30 s";
    EXPECT_TRUE(notes().empty()) << notes().front();
    state.setDeviceId(swapped);
    run(2);
    EXPECT_TRUE(serial.running);
    EXPECT_EQ(ui->boundDeviceId(), swapped);
}

// A window with its instrument (a restored, bound window) probes the other
// ports and offers the free meter it finds there; an automatic window's
// probe of a silent port rests 3 s doubling to 30 s until the list changes.
TEST_F(LaunchConnect, EveryWindowWithItsMeterOffersAFreeOneAndRestsOnSilentPorts) {
    const std::string meter = "OWON,XDM1041,7,V1", free = "OWON,XDM1041,8,V1";
    ports = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2"};
    serial.openable = {"/dev/ttyUSB0"};
    answers["/dev/ttyUSB1"] = owonProbeFinding(free + "\n");
    SerialProbeFinding silent;
    silent.opened = true;
    answers["/dev/ttyUSB2"] = silent;
    for (bool bound : {true, false}) {
        SCOPED_TRACE(bound ? "bound" : "automatic");
        ui.reset();
        serial = FakeSerial{};
        serial.state = &state;
        serial.openable = {"/dev/ttyUSB0"};
        state.clearTexts();
        {
            std::lock_guard<std::mutex> lock(probeLock);
            probed.clear();
        }
        buildForLaunch();
        ui->settings.lastSerialPort = "/dev/ttyUSB0";
        if (bound) {
            ui->setForcedBindDeviceId(meter);
            ui->setBindPort("/dev/ttyUSB0");
        }
        ui->connectAtStart(!bound);
        run(1);
        ASSERT_TRUE(serial.running);
        state.setDeviceId(meter);
        run(84);
        const std::vector<DeviceListEntry> list = deviceListEntries(ui->deviceListInputs(DeviceType::Multimeter));
        EXPECT_TRUE(std::any_of(list.begin(), list.end(), [&](const DeviceListEntry& e) {
            return e.label == "XDM1041 8 on ttyUSB1##openmeter_/dev/ttyUSB1" &&
                   e.action == DeviceListEntry::Action::Launch;
        }));
        std::lock_guard<std::mutex> lock(probeLock);
        const auto asked = std::count(probed.begin(), probed.end(), "/dev/ttyUSB2");
        EXPECT_GE(asked, 4);
        EXPECT_LE(asked, 8);
    }
}

// The heartbeat names the port the window has open in the frame it opens it,
// before anything answers there, and drops it in the frame it closes it.
TEST_F(LaunchConnect, TheHeartbeatNamesTheOpenPortAtOnce) {
    ports = {"/dev/ttyUSB0"};
    serial.openable = {"/dev/ttyUSB0"};
    buildForLaunch();
    ui->settings.lastSerialPort.clear();
    tick(16);
    ASSERT_EQ(heartbeats.size(), 1u);
    EXPECT_EQ(heartbeats.back().openPort, "");
    tick(600);  // the reconnect tick opens it
    ASSERT_EQ(serial.starts, std::vector<std::string>{"/dev/ttyUSB0"});
    ASSERT_EQ(heartbeats.size(), 2u);
    EXPECT_EQ(heartbeats.back().openPort, "/dev/ttyUSB0");
    EXPECT_EQ(heartbeats.back().port, "");  // not the window's port before a device answers
    EXPECT_EQ(heartbeats.back().heldId, "");
    tick(16);
    EXPECT_EQ(heartbeats.size(), 2u);
    // Taken in: the instrument it has there, for the other windows' lists.
    state.setDeviceId("OWON,XDM1041,7,V1");
    tick(2100);
    ASSERT_EQ(heartbeats.size(), 3u);
    EXPECT_EQ(heartbeats.back().heldId, "OWON,XDM1041,7,V1");
    serial.endConnection();
    tick(16);
    ASSERT_EQ(heartbeats.size(), 4u);
    EXPECT_EQ(heartbeats.back().openPort, "");
    EXPECT_EQ(heartbeats.back().heldId, "");
}

}  // namespace
