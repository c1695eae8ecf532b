// CPU time per frame of the overlay showing a live reading, a full 30 s
// graph (10,000 readings) and a supply's readout, beside a bare ImGui
// window drawing one line of text, in the same run and window. This is
// the calling thread's time only: the GL rasteriser threads and the device
// workers are left out (overlay_process_bench measures the whole process).
// Run under Xvfb: xvfb-run -a build/bin/overlay_frame_bench
#include <benchmark/benchmark.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/ui_renderer.h"
#include "common/clock.h"
#include "common/log.h"
#include "tests/app/gui_window.h"

namespace {

gp::test::GuiWindow& sharedWindow() {
    static gp::test::GuiWindow g_window(1536, 864);
    return g_window;
}

enum class Scene { LiveReading, FullGraph, PsuReadout };

void overlayFrames(benchmark::State& st, Scene scene) {
    gp::log::Capture quiet;
    auto& win = sharedWindow();
    if (!win.ok()) {
        st.SkipWithError("no OpenGL 3.3 window (run under xvfb-run)");
        return;
    }
    // The renderer's configuration file goes to a folder of its own.
    const std::string home = std::filesystem::temp_directory_path() / ("gp-bench-ui-" + std::to_string(gp::steadyMs()));
    std::filesystem::create_directories(home);
    ::setenv("USERPROFILE", home.c_str(), 1);
    MeterState state;
    MeasurementQueue queue;
    std::atomic<bool> flag{false};
    RendererHooks hooks = RendererHooks::system();
    hooks.enumeratePorts = [] { return std::vector<std::string>{}; };
    hooks.usbtmcPresent = hooks.unitHidPresent = {};
    hooks.refreshHeartbeat = {};
    hooks.removeHeartbeat = {};
    UIRenderer ui(state, queue, DeviceWorkers{}, flag, ImGui::GetIO(), hooks);
    state.connected = true;
    state.deviceType = scene == Scene::PsuReadout ? DeviceType::Psu : DeviceType::Multimeter;
    state.storePower(12.0, 1.25, 15.0);
    state.psuState = 1;
    if (scene == Scene::FullGraph) {
        // A full history: 10,000 readings over the last 30 s.
        const double now = static_cast<double>(gp::wallClockNs() - ui.startTime) / 1e9;
        for (int i = 0; i < 10000; ++i) {
            ui.historyValues.push_back(5.0 + std::sin(i * 0.01));
            ui.historyTimes.push_back(now - 30.0 + i * 0.003);
        }
    }
    double v = 1.0;
    for (auto _ : st) {
        // One new reading per frame, as from a fast meter.
        queue.try_enqueue(makeReading(v, MeterMode::VoltsDC));
        v = v > 9 ? 1.0 : v + 0.0137;
        win.frame([&] { ui.render(); }, false);
    }
    if (scene != Scene::PsuReadout && ui.drawnReadoutState != ReadoutState::Value) st.SkipWithError("the readout showed no value");
    // The atlas of the next benchmark starts afresh.
    ImGui::GetIO().Fonts->Clear();
    ImGui::GetIO().Fonts->AddFontDefault();
    ImGui::GetIO().FontDefault = nullptr;
    ImGui_ImplOpenGL3_DestroyDeviceObjects();
}

void BM_OverlayLiveReading(benchmark::State& st) { overlayFrames(st, Scene::LiveReading); }
BENCHMARK(BM_OverlayLiveReading)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_OverlayFullGraph(benchmark::State& st) { overlayFrames(st, Scene::FullGraph); }
BENCHMARK(BM_OverlayFullGraph)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_OverlayPsuReadout(benchmark::State& st) { overlayFrames(st, Scene::PsuReadout); }
BENCHMARK(BM_OverlayPsuReadout)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_BareImGuiOneLine(benchmark::State& st) {
    auto& win = sharedWindow();
    if (!win.ok()) {
        st.SkipWithError("no OpenGL 3.3 window (run under xvfb-run)");
        return;
    }
    int n = 0;
    for (auto _ : st) {
        win.frame(
            [&] {
                ImGui::Begin("bare");
                ImGui::Text("frame %d", ++n);
                ImGui::End();
            },
            false);
    }
}
BENCHMARK(BM_BareImGuiOneLine)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
