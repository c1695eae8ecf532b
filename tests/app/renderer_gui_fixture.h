#pragma once
// A renderer in a real window under Xvfb, with no hardware, a private
// profile folder and a wall clock the test moves.
#include <gtest/gtest.h>

#include <memory>

#include "app/ui_renderer.h"
#include "common/log.h"
#include "tests/app/gui_window.h"
#include "tests/testkit/testkit.h"

namespace gp::test {

class RendererGui : public ::testing::Test {
protected:
    RendererGui(int width, int height) : width_(width), height_(height) {}
    void SetUp() override {
        win = std::make_unique<GuiWindow>(width_, height_);
        ASSERT_TRUE(win->ok()) << "no OpenGL 3.3 window (run under xvfb-run)";
        RendererHooks h = RendererHooks::system();
        h.enumeratePorts = [] { return std::vector<std::string>{}; };
        h.usbtmcPresent = h.unitHidPresent = h.fnirsiPresent = {};  // no hardware
        h.q7Presence = {};
        h.launchWindow = {};  // no further windows
        h.wallClockNs = [this] { return wall; };
        ui = std::make_unique<UIRenderer>(state, queue, DeviceWorkers{}, connected, ImGui::GetIO(), h);
    }
    void TearDown() override { ui.reset(); }
    void frame() { win->frame([this] { ui->render(); }); }
    // A connected supply of `type` with its first reading: 12 V, 1.25 A,
    // 15 W, CV, output on.
    void supplyReading(DeviceType type) {
        state.connected = true;
        state.deviceType = type;
        state.voltage = 12.0;
        state.current = 1.25;
        state.power = 15.0;
        state.supplyReadingSeen = true;
        state.psuState = 1;
        state.outputOn = true;
    }

    gp::log::Capture capture;
    TempDir home;
    ScopedEnv profile{"USERPROFILE", home.path()};
    std::unique_ptr<GuiWindow> win;
    MeterState state;
    MeasurementQueue queue;
    std::atomic<bool> connected{false};
    int64_t wall = 1'700'000'000'000'000'000;
    std::unique_ptr<UIRenderer> ui;

private:
    int width_, height_;
};

}  // namespace gp::test
