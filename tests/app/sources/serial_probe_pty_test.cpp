// The background serial probe against simulated instruments on
// pseudo-terminals: every serial family is identified with its name, IDN
// line or id; ports held by a worker or another holder are left alone; a
// bound window follows its instrument to another port; a remembered Riden
// supply is found again on a new port.
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <memory>

#include "acquisition/serial_thread.h"
#include "app/sources/device_ids.h"
#include "app/sources/serial_probe_pass.h"
#include "app/ui_renderer.h"
#include "common/clock.h"
#include "common/log.h"
#include "platform/serial_port.h"
#include "sim/avhzy_meter_sim.h"
#include "sim/riden_psu_sim.h"
#include "sim/scpi_meter_sim.h"
#include "sim/scpi_psu_sim.h"
#include "sim/stream_meter_sim.h"
#include "tests/app/connect_deadline.h"
#include "tests/app/imgui_context.h"
#include "tests/app/headless_renderer.h"
#include "tests/testkit/testkit.h"

namespace {

using namespace gp::sim;
using namespace std::chrono_literals;

const std::atomic<bool> kKeepGoing{true};

SerialProbeFinding identify(const PtyDevice& dev) { return identifySerialPort(dev.slavePath(), kKeepGoing); }

TEST(SerialProbePty, IdentifiesEverySerialFamily) {
    struct Case {
        const char* kind;
        std::unique_ptr<PtyDevice> dev;
        SerialProbeFinding want;
    };
    ScpiPsuSim::Config spe;
    spe.withMeter = false;
    AvhzyReading tooHigh;
    tooHigh.volts = 31;
    auto ct2TooHigh = std::make_unique<AvhzyCt2Sim>();
    ct2TooHigh->setReading(tooHigh, 1);
    std::vector<Case> cases;
    cases.push_back({"xdm", std::make_unique<ScpiMeterSim>(),
                     {"XDM1041", "OWON,XDM1041,24010001,V4.3.0,3", ""}});
    cases.push_back({"psu", std::make_unique<ScpiPsuSim>(spe), {}});
    cases.push_back({"pld", std::make_unique<PldMeterSim>(true), {"PLD USB-C Meter", "", ""}});
    cases.push_back({"json", std::make_unique<JsonMeterSim>(), {"POWER-MAC", "", ""}});
    cases.push_back({"mbm", std::make_unique<MbmMeterSim>(MbmMeterSim::Config{}), {"MBM Meter", "", ""}});
    cases.push_back({"ibridge", std::make_unique<IbridgeSim>(IbridgeSim::Config{}), {"Qianli iBridge A3", "", ""}});
    cases.push_back({"avhzy-c3", std::make_unique<AvhzyC3Sim>(), {"AVHzY C3", "", ""}});
    cases.push_back({"avhzy-ct2", std::make_unique<AvhzyCt2Sim>(), {"AVHzY C3", "", ""}});
    cases.push_back({"riden", std::make_unique<RidenPsuSim>(RidenPsuSim::Config{}),
                     {"RD6006", "", "Riden,RD6006,00012345,1.36"}});
    // Outside the OWON family: every other check runs, none answers.
    cases.push_back({"ut880", std::make_unique<ScpiMeterSim>(ScpiMeterSim::ut880Config()), {}});
    // A legacy reply out of range: no answer, and no framed request after it.
    cases.push_back({"avhzy-ct2 at 31 V", std::move(ct2TooHigh), {}});
    // A P model is listed by its full name; its id keeps the model / 10.
    RidenPsuSim::Config rd6006p;
    rd6006p.model = 60065;
    cases.push_back({"riden-6006p", std::make_unique<RidenPsuSim>(rd6006p),
                     {"RD6006P", "", "Riden,RD6006,00012345,1.36"}});
    cases.push_back({"silent", std::make_unique<PtyDevice>(), {}});

    for (Case& c : cases) {
        ASSERT_TRUE(c.dev->ok()) << c.kind;
        if (std::string(c.kind) == "silent") c.dev->startServing();
    }
    // The SCPI supply's line comes from the simulator itself.
    cases[1].want = {"SPE6103", "", ""};

    std::vector<std::future<SerialProbeFinding>> results;
    for (Case& c : cases) results.push_back(std::async(std::launch::async, [&c] { return identify(*c.dev); }));
    for (size_t i = 0; i < cases.size(); ++i) {
        const SerialProbeFinding f = results[i].get();
        const Case& c = cases[i];
        if (std::string(c.kind) == "psu") {
            EXPECT_EQ(f.name.empty(), false) << c.kind;
            EXPECT_NE(f.idnLine.find("OWON"), std::string::npos) << c.kind << ": " << f.idnLine;
            EXPECT_EQ(f.name, extractModelName(f.idnLine)) << c.kind;
            continue;
        }
        EXPECT_EQ(f.name, c.want.name) << c.kind;
        EXPECT_EQ(f.idnLine, c.want.idnLine) << c.kind;
        EXPECT_EQ(f.deviceId, c.want.deviceId) << c.kind;
    }
    EXPECT_EQ(cases.back().dev->count("*IDN?\n"), 1u);  // every check ran on the silent port
    EXPECT_EQ(cases[10].dev->count("\xA5"), 0u);
    EXPECT_EQ(cases[7].dev->count("\xA5"), 0u);  // the CT-2 answered the first request
    EXPECT_EQ(cases[6].dev->count("\xA5"), 1u);  // the C3 needed the framed one
    for (Case& c : cases) c.dev->stopServing();
}

// A window whose worker holds a meter and another holder's open port: the
// second window's probe opens neither, the worker is not disturbed, and only
// the free supply is published.
TEST(SerialProbePty, PortsHeldByAWorkerOrAnotherHolderAreSkipped) {
    gp::log::Capture capture;
    gp::test::TempDir home;
    gp::test::ScopedEnv profile("USERPROFILE", home.path());
    ScpiMeterSim meter;
    RidenPsuSim held(RidenPsuSim::Config{});
    RidenPsuSim free(RidenPsuSim::Config{});
    MeterState stateA;
    MeasurementQueue queueA;
    SerialThread workerA(stateA, queueA);
    ASSERT_TRUE(workerA.start(meter.slavePath(), 115200));
    ASSERT_TRUE(gp::test::waitUntil([&] { return meter.polls() > 0; }));
    int err = 0;
    auto other = gp::serial::SerialPort::open(held.slavePath(), err);
    ASSERT_NE(other, nullptr);

    {
        ScopedImGuiContext imgui;
        MeterState stateB;
        MeasurementQueue queueB;
        std::atomic<bool> connectedB{false};
        RendererHooks h;
        h.probePort = identifySerialPort;
        UIRenderer windowB(stateB, queueB, DeviceWorkers{}, connectedB, ImGui::GetIO(), h);
        const int idnBefore = meter.idnRequests();
        held.clearReceived();
        windowB.startProbeThread({meter.slavePath(), held.slavePath(), free.slavePath()}, "");
        ASSERT_TRUE(gp::test::waitUntil([&] { return !windowB.probe.running(); }, std::chrono::seconds(gp::test::kConnectSeconds)));
        const ProbeResults probed = windowB.probe.results();
        EXPECT_EQ(probed.probedDeviceNames, (ProbeMap{{free.slavePath(), "RD6006"}}));
        EXPECT_TRUE(probed.probedIdnLines.empty());
        EXPECT_EQ(meter.idnRequests(), idnBefore);
        EXPECT_EQ(held.received(), "");
    }
    const int polls = meter.polls();
    EXPECT_TRUE(gp::test::waitUntil([&] { return meter.polls() > polls; }));  // still polled
    EXPECT_TRUE(workerA.isRunning());
    workerA.stop();
}

// A window with real serial worker and probe, its port list and clocks real.
class ProbeWindow : public gp::test::HeadlessRenderer {
protected:
    void TearDown() override {
        HeadlessRenderer::TearDown();
        serial.stop();
    }
    void build() {
        DeviceWorkers w;
        w.serial = bindSerialWorker(serial);
        RendererHooks h;
        h.steadyNs = gp::steadyNs;
        h.wallClockNs = [] { return gp::wallClockNs(); };
        h.enumeratePorts = [this] {
            std::lock_guard<std::mutex> lock(portsMutex);
            return ports;
        };
        h.probePort = identifySerialPort;
        ui = std::make_unique<UIRenderer>(state, queue, w, connected, ImGui::GetIO(), h);
    }
    void setPorts(std::vector<std::string> p) {
        std::lock_guard<std::mutex> lock(portsMutex);
        ports = std::move(p);
    }
    // Frames until `cond` holds.
    bool framesUntil(const std::function<bool()>& cond, std::chrono::seconds limit) {
        return gp::test::waitUntil(
            [&] {
                ui->update();
                return cond();
            },
            limit);
    }
    bool connectedTo(const std::string& port) {
        return serial.isRunning() && state.portNameCopy() == port && !state.deviceIdCopy().empty();
    }

    SerialThread serial{state, queue};
    std::mutex portsMutex;
    std::vector<std::string> ports;
};

// The first port is a link, so that once the meter is unplugged its name can
// stand for another meter of the same model and serial number that is not
// listed: the window takes only the listed port its probe identified.
TEST_F(ProbeWindow, BoundWindowFollowsItsInstrumentToAnotherPort) {
    gp::test::TempDir links;
    const std::string first = links.file("ttyUSB0");
    auto meter = std::make_unique<ScpiMeterSim>();
    ASSERT_EQ(symlink(meter->slavePath().c_str(), first.c_str()), 0);
    build();
    ui->setForcedBindDeviceId("owon,XDM1041,24010001,V4.3.0,3\r\n");
    setPorts({first});
    ASSERT_TRUE(framesUntil([&] { return connectedTo(first); }, std::chrono::seconds(gp::test::kConnectSeconds)));
    EXPECT_TRUE(capture.contains("Reconnected to bind device on " + first));

    // Unplugged, and back on another port; the old name now leads elsewhere.
    ScpiMeterSim stranger;
    auto moved = std::make_unique<ScpiMeterSim>();
    const std::string second = moved->slavePath();
    setPorts({second});
    ASSERT_EQ(unlink(first.c_str()), 0);
    ASSERT_EQ(symlink(stranger.slavePath().c_str(), first.c_str()), 0);
    meter.reset();
    // A probe pass over the new list, then the connection's identification.
    ASSERT_TRUE(framesUntil([&] { return connectedTo(second); }, std::chrono::seconds(2 * gp::test::kConnectSeconds)));
    EXPECT_TRUE(capture.contains("Reconnected to bind device on " + second));
    EXPECT_EQ(ui->settings.lastSerialPort, second);
    EXPECT_EQ(stranger.idnRequests(), 0);
    EXPECT_EQ(ui->probe.results().probedIdnLines.count(first), 0u);  // the old port left the list
}

// The supply came back on a port listed after an OWON meter: the probe's
// finding puts its port first.
TEST_F(ProbeWindow, RememberedRidenSupplyIsReconnectedOnItsNewPort) {
    ScpiMeterSim meter;
    RidenPsuSim supply(RidenPsuSim::Config{});
    build();
    ui->settings.lastRidenReconnectId = "Riden,RD6006,00012345,1.20";  // older firmware, same serial
    setPorts({meter.slavePath(), supply.slavePath()});
    ui->startProbeThread({meter.slavePath(), supply.slavePath()}, "");
    ASSERT_TRUE(gp::test::waitUntil([&] { return !ui->probe.running(); }, std::chrono::seconds(gp::test::kConnectSeconds)));
    ASSERT_TRUE(framesUntil([&] { return connectedTo(supply.slavePath()); }, std::chrono::seconds(gp::test::kConnectSeconds)));
    EXPECT_EQ(state.deviceIdCopy(), "Riden,RD6006,00012345,1.36");
    EXPECT_TRUE(capture.contains("Connected to " + supply.slavePath()));
}

}  // namespace
