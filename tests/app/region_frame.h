#pragma once
// A renderer whose pieces a test draws in headless ImGui frames, each in a
// borderless region of w x h at (20, 30) without padding: no hardware, a
// private profile folder and a wall clock the test moves.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/ui_renderer.h"
#include "tests/app/imgui_context.h"
#include "tests/testkit/testkit.h"

namespace gp::test {

class RegionFrames : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::GetIO().DisplaySize = ImVec2(1400, 1000);
        RendererHooks h;
        h.wallClockNs = [this] { return wall; };
        h.enumeratePorts = [] { return std::vector<std::string>{}; };
        ui = std::make_unique<UIRenderer>(state, queue, DeviceWorkers{}, connected, ImGui::GetIO(), h);
        state.connected = true;
    }

    // Draws `draw` in the region twice, with the font rebuild between, as
    // the frame loop bakes a size first asked for.
    void region(float w, float h, const std::function<void()>& draw) {
        for (int i = 0; i < 2; ++i) {
            ui->applyPendingFontReloadIfNeeded();
            ImGui::GetIO().DeltaTime = 1.0f / 60;
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(20, 30));
            ImGui::SetNextWindowSize(ImVec2(w, h));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
            ImGui::Begin("region", nullptr, ImGuiWindowFlags_NoDecoration);
            draw();
            ImGui::End();
            ImGui::PopStyleVar(2);
            ImGui::Render();
        }
    }

    ScopedImGuiContext imgui;
    TempDir home;
    ScopedEnv profile{"USERPROFILE", home.path()};
    MeterState state;
    MeasurementQueue queue;
    std::atomic<bool> connected{false};
    int64_t wall = 1'700'000'000'000'000'000;
    std::unique_ptr<UIRenderer> ui;
};

}  // namespace gp::test
