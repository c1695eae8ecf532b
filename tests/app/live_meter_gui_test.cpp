// The program's main road in one process: the real serial worker on a
// simulated OWON multimeter behind a pseudo-terminal, the renderer in a real
// window under Xvfb. The readout shows the meter's reading with its unit and
// mode name; unplugging shows the not-connected state; a new meter on the
// same path is reconnected.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "acquisition/serial_thread.h"
#include "app/readout/reading_rules.h"
#include "app/ui_renderer.h"
#include "common/log.h"
#include "sim/scpi_meter_sim.h"
#include "tests/app/connect_deadline.h"
#include "tests/app/gui_window.h"
#include "tests/app/isolated_hooks.h"
#include "tests/testkit/testkit.h"

namespace fs = std::filesystem;

namespace {

// The real serial worker and the renderer in a window, with an isolated
// profile folder and a link the forced port names.
struct LiveMeter {
    gp::log::Capture capture{true};
    gp::test::GuiWindow win{1000, 600};
    gp::test::TempDir dir;
    gp::test::ScopedEnv profile{"USERPROFILE", dir.path()};
    const std::string link = dir.file("ttySIM");
    MeterState state;
    MeasurementQueue queue;
    SerialThread serial{state, queue};
    std::atomic<bool> deviceConnected{false};
    DeviceWorkers workers;
    const RendererHooks hooks = gp::test::isolatedHooks();
    std::unique_ptr<UIRenderer> ui;

    LiveMeter() { workers.serial = bindSerialWorker(serial); }
    ~LiveMeter() { serial.stop(); }
    // The renderer on the link to `slavePath`.
    void open(const std::string& slavePath) {
        fs::create_symlink(slavePath, link);
        ui = std::make_unique<UIRenderer>(state, queue, workers, deviceConnected, ImGui::GetIO(), hooks);
    }
    void forcePort() {
        ui->setForcedPort(link);
        ASSERT_TRUE(ui->supervision.serialConnected);
    }
    bool frameUntil(const std::function<bool()>& cond, int seconds = gp::test::kConnectSeconds) {
        return gp::test::waitUntil(
            [&] {
                win.frame([&] { ui->render(); });
                return cond();
            },
            std::chrono::seconds(seconds));
    }
};

// Whether the readout's rule takes a reading of `type` that is `ageNs` old
// as too old to show.
bool tooOldToShow(DeviceType type, MeterMode mode, int64_t ageNs) {
    ReadoutInputs in;
    in.connected = true;
    in.deviceType = type;
    in.liveMode = in.readingMode = mode;
    in.readingValid = true;
    in.value = 5.0;
    in.ageNs = ageNs;
    return decideReadoutState(in) == ReadoutState::NoReading;
}

TEST(LiveMeterGui, ReadingUnplugAndReconnect) {
    LiveMeter live;
    ASSERT_TRUE(live.win.ok()) << "no OpenGL 3.3 window (run under xvfb-run)";
    auto meter = std::make_unique<gp::sim::ScpiMeterSim>();
    ASSERT_TRUE(meter->ok());
    meter->setValue(4.2017);
    live.open(meter->slavePath());
    live.forcePort();
    UIRenderer& ui = *live.ui;
    gp::log::Capture& capture = live.capture;
    gp::test::GuiWindow& win = live.win;
    const std::string& link = live.link;
    auto frameUntil = [&](const std::function<bool()>& cond, int seconds = gp::test::kConnectSeconds) {
        return live.frameUntil(cond, seconds);
    };

    EXPECT_TRUE(frameUntil([&] { return ui.drawn.readoutText == "    4.20V"; }))
        << "drawn: '" << ui.drawn.readoutText << "'";
    EXPECT_EQ(ui.drawn.modeText, "Volts DC");
    EXPECT_GT(win.countNear(255, 153, 0, 40), 5000);
    win.savePng(gp::test::artifactFolder() + "/live-meter-reading.png");

    meter->setFunction("RES");
    meter->setValue(1500);
    EXPECT_TRUE(frameUntil([&] { return ui.drawn.readoutText == "    1.50k\u03A9"; }))
        << "drawn: '" << ui.drawn.readoutText << "'";
    EXPECT_EQ(ui.drawn.modeText, "Ohms");

    // Unplugged: the link points nowhere and the connection ends. The window
    // reconnects to its port and keeps the meter's view, marked as waiting.
    meter.reset();
    EXPECT_TRUE(frameUntil([&] { return ui.drawn.readoutState == ReadoutState::Waiting; }));
    EXPECT_TRUE(ui.drawn.connectedLayout);
    EXPECT_EQ(ui.drawn.modeText, "Ohms");
    win.savePng(gp::test::artifactFolder() + "/live-meter-unplugged.png");

    // A new meter on the same path is found by the reconnect tick.
    auto again = std::make_unique<gp::sim::ScpiMeterSim>();
    again->setValue(-0.5);
    fs::remove(link);
    fs::create_symlink(again->slavePath(), link);
    EXPECT_TRUE(frameUntil([&] { return ui.drawn.readoutText == "   -0.50V"; }))
        << "drawn: '" << ui.drawn.readoutText << "'";
    EXPECT_TRUE(capture.contains("Reconnected to forced port: " + link));
}

// A meter that now and then answers the measurement query with an overload
// word or junk (letters, digits, control bytes): in every function tried the
// mode name, the unit and the graph stay, the graph keeps growing, overloads
// read as the function shows them, and the CSV recording carries the mode
// and unit on every row, overloads as "OL" / "-OL". An odd reply is no
// reading: the readout shows one the meter sent, or the stale dashes once
// none came for as long as the readout shows a reading (a run of odd
// replies on a loaded machine can last that long), never while the last
// one is fresh.
TEST(LiveMeterGui, OddRepliesKeepModeGraphAndRecording) {
    LiveMeter live;
    ASSERT_TRUE(live.win.ok()) << "no OpenGL 3.3 window (run under xvfb-run)";
    gp::sim::ScpiMeterSim meter;
    ASSERT_TRUE(meter.ok());
    live.open(meter.slavePath());
    UIRenderer& ui = *live.ui;
    ui.settings.graph_line_color = Rgba{0, 1, 1, 1};
    ui.settings.csvSavePath = live.dir.path();
    live.forcePort();
    gp::test::GuiWindow& win = live.win;
    auto frameUntil = [&](const std::function<bool()>& cond, int seconds) { return live.frameUntil(cond, seconds); };
    const std::string staleDashes = " ------ ";

    std::vector<std::string> cycle;
    for (int i = 0; i < 10; ++i) cycle.push_back("+5.00000E+00");
    cycle.push_back("xyz");
    for (int i = 0; i < 10; ++i) cycle.push_back("+5.01000E+00");
    for (const char* odd : {"NaN", "INF", "OL", "-OL", " -inf ", "#12", "\x01\x02\x1b", "+NaN", "BOGUS"})
        cycle.push_back(odd);

    const struct {
        const char* function;
        MeterMode mode;
        const char* modeText;
        const char* unit;
        std::set<std::string> texts;  // what the readout may show of the meter's replies
    } functions[] = {
        {"VOLT", MeterMode::VoltsDC, "Volts DC", "V", {"    5.00V", "    5.01V", "   O.L   ", "  -O.L   "}},
        {"RES", MeterMode::Ohms, "Ohms", "\u03A9", {"    5.00 \u03A9", "    5.01 \u03A9", "   open   "}},
    };
    for (const auto& f : functions) {
        SCOPED_TRACE(f.function);
        meter.setFunction(f.function);
        meter.setValue(5.0);
        ASSERT_TRUE(frameUntil([&] { return ui.drawn.modeText == f.modeText && ui.history.historyMode == f.mode; },
                               gp::test::kConnectSeconds))
            << "drawn: '" << ui.drawn.modeText << "'";
        meter.setValueCycle(cycle);
        ui.startRecording();
        ASSERT_TRUE(ui.csv.recording);
        const std::string path = ui.csv.recorder.path();
        size_t longest = 0;
        std::set<std::string> shown;
        int freshDashes = 0;  // frames with the stale dashes while the last reading was fresh
        bool modeKept = true;
        ASSERT_TRUE(frameUntil(
            [&] {
                modeKept = modeKept && ui.drawn.modeText == f.modeText && ui.history.historyMode == f.mode;
                EXPECT_GE(ui.history.historyValues.size(), longest) << "the graph started over";
                longest = std::max(longest, ui.history.historyValues.size());
                // Taken after the frame: at least the age the frame drew with.
                const int64_t age = live.hooks.wallClockNs() - ui.lastReadingReceivedAt;
                if (ui.drawn.readoutText != staleDashes) shown.insert(ui.drawn.readoutText);
                else if (!tooOldToShow(live.state.deviceType.load(), f.mode, age)) ++freshDashes;
                return ui.csv.recorder.rowCount() >= 3 * cycle.size();
            },
            60));
        EXPECT_TRUE(modeKept);
        for (const std::string& t : shown) EXPECT_TRUE(f.texts.count(t)) << "shown: '" << t << "'";
        EXPECT_EQ(freshDashes, 0) << "the stale dashes drawn over a fresh reading";
        EXPECT_GT(win.countNear(0, 255, 255, 40), 300) << "no trace in the graph";
        win.savePng(gp::test::artifactFolder() + "/live-meter-odd-replies-" + f.function + ".png");
        ui.stopRecording();

        std::istringstream csv(gp::test::readText(path));
        std::string row;
        std::getline(csv, row);
        EXPECT_EQ(row, "Index,Timestamp,Mode,Value,Unit");
        size_t rows = 0, over = 0, under = 0;
        while (std::getline(csv, row)) {
            ++rows;
            const std::string tail = row.substr(row.find(',', row.find(',') + 1) + 1);
            const std::string mode = tail.substr(0, tail.find(','));
            const std::string value = tail.substr(mode.size() + 1, tail.rfind(',') - mode.size() - 1);
            EXPECT_EQ(mode, f.modeText) << row;
            EXPECT_EQ(tail.substr(tail.rfind(',') + 1), f.unit) << row;
            EXPECT_TRUE(value == "5.00000000" || value == "5.01000000" || value == "OL" || value == "-OL") << row;
            over += value == "OL";
            under += value == "-OL";
        }
        EXPECT_GE(rows, 3 * cycle.size());
        EXPECT_GT(over, 0u);
        EXPECT_GT(under, 0u);
    }
    EXPECT_TRUE(live.capture.contains("[serial] Reply dropped, no reading: [xyz]"));
}

}  // namespace
