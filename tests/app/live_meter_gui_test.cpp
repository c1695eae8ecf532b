// The program's main road in one process: the real serial worker on a
// simulated OWON multimeter behind a pseudo-terminal, the renderer in a real
// window under Xvfb. The readout shows the meter's reading with its unit and
// mode name; unplugging shows the not-connected state; a new meter on the
// same path is reconnected.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "acquisition/serial_thread.h"
#include "app/ui_renderer.h"
#include "common/log.h"
#include "sim/scpi_meter_sim.h"
#include "tests/app/connect_deadline.h"
#include "tests/app/gui_window.h"
#include "tests/app/isolated_hooks.h"
#include "tests/testkit/testkit.h"

namespace fs = std::filesystem;

namespace {

TEST(LiveMeterGui, ReadingUnplugAndReconnect) {
    gp::log::Capture capture(true);
    gp::test::GuiWindow win(1000, 520);
    ASSERT_TRUE(win.ok()) << "no OpenGL 3.3 window (run under xvfb-run)";
    gp::test::TempDir dir;
    gp::test::ScopedEnv profile("USERPROFILE", dir.path());
    const std::string link = dir.file("ttySIM");

    auto meter = std::make_unique<gp::sim::ScpiMeterSim>();
    ASSERT_TRUE(meter->ok());
    meter->setValue(4.2017);
    fs::create_symlink(meter->slavePath(), link);

    MeterState state;
    MeasurementQueue queue;
    SerialThread serial(state, queue);
    std::atomic<bool> deviceConnected{false};
    DeviceWorkers workers;
    workers.serial = bindSerialWorker(serial);
    const RendererHooks hooks = gp::test::isolatedHooks();
    UIRenderer ui(state, queue, workers, deviceConnected, ImGui::GetIO(), hooks);
    ui.setForcedPort(link);
    ASSERT_TRUE(ui.serialConnected);

    auto frameUntil = [&](const std::function<bool()>& cond, int seconds = gp::test::kConnectSeconds) {
        return gp::test::waitUntil(
            [&] {
                win.frame([&] { ui.render(); });
                return cond();
            },
            std::chrono::seconds(seconds));
    };

    EXPECT_TRUE(frameUntil([&] { return ui.drawnReadoutText == "    4.20V"; }))
        << "drawn: '" << ui.drawnReadoutText << "'";
    EXPECT_EQ(ui.drawnModeText, "Volts DC");
    EXPECT_GT(win.countNear(255, 153, 0, 40), 5000);
    win.savePng(gp::test::artifactFolder() + "/live-meter-reading.png");

    meter->setFunction("RES");
    meter->setValue(1500);
    EXPECT_TRUE(frameUntil([&] { return ui.drawnReadoutText == "    1.50k\u03A9"; }, 30))
        << "drawn: '" << ui.drawnReadoutText << "'";
    EXPECT_EQ(ui.drawnModeText, "Ohms");

    // Unplugged: the link points nowhere and the connection ends.
    meter.reset();
    EXPECT_TRUE(frameUntil([&] { return !ui.drawnConnectedLayout; }));
    EXPECT_EQ(ui.drawnModeText, "CONNECT DEVICE");
    win.savePng(gp::test::artifactFolder() + "/live-meter-unplugged.png");

    // A new meter on the same path is found by the reconnect tick.
    auto again = std::make_unique<gp::sim::ScpiMeterSim>();
    again->setValue(-0.5);
    fs::remove(link);
    fs::create_symlink(again->slavePath(), link);
    EXPECT_TRUE(frameUntil([&] { return ui.drawnReadoutText == "   -0.50V"; }))
        << "drawn: '" << ui.drawnReadoutText << "'";
    EXPECT_TRUE(capture.contains("Reconnected to forced port: " + link));
    serial.stop();
}

}  // namespace
