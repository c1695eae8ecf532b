#pragma once
// A renderer in ImGui frames without a window or GL: an ImGui context with
// no renderer backend (800 x 600 until a test sets its own IO), the log
// captured, a private profile folder, the model with its queue and the
// device-connected flag. A test builds `ui` with the hooks and workers it
// needs; TearDown ends it while the test's own members are still there.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "app/ui_renderer.h"
#include "common/log.h"
#include "tests/app/imgui_context.h"
#include "tests/testkit/testkit.h"

namespace gp::test {

class HeadlessRenderer : public ::testing::Test {
protected:
    void TearDown() override { ui.reset(); }

    // One frame that had every readout bake it asked for.
    void bakedFrame() {
        for (int i = 0; i < 6; ++i) {
            ui->applyPendingFontReloadIfNeeded();
            ImGui::NewFrame();
            ui->render();
            ImGui::Render();
            if (!ui->fonts.readoutBakeMissing && !ui->fonts.fontReloadPending) break;
        }
    }

    gp::log::Capture capture;
    TempDir home;
    ScopedEnv profile{"USERPROFILE", home.path()};
    ScopedImGuiContext imgui;
    MeterState state;
    MeasurementQueue queue;
    std::atomic<bool> connected{false};
    std::unique_ptr<UIRenderer> ui;
};

}  // namespace gp::test
