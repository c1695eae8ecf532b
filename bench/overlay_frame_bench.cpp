// CPU time per frame of the overlay showing a live reading, a full 30 s
// graph (10,000 readings, smooth or with a flickering last digit) and a
// supply's readout, beside a bare ImGui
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

enum class Scene { LiveReading, FullGraph, FlickerGraph, PsuReadout };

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
    // The readings, as from a fast meter: a ramp, a sine or a last digit
    // that flickers, turning the line back at every reading.
    auto reading = [scene](int i) {
        switch (scene) {
            case Scene::FullGraph: return 5.0 + std::sin(i * 0.01);
            case Scene::FlickerGraph: return 5.0 + 0.01 * (i % 2);
            default: return 1.0 + 0.0137 * (i % 584);
        }
    };
    int n = 0;
    if (scene == Scene::FullGraph || scene == Scene::FlickerGraph) {
        // A full history: 10,000 readings over the last 30 s, of the mode the
        // frames' readings keep.
        const double now = static_cast<double>(gp::wallClockNs() - ui.startTime) / 1e9;
        ui.history.historyMode = MeterMode::VoltsDC;
        for (; n < 10000; ++n) {
            ui.history.historyValues.push_back(reading(n));
            ui.history.historyTimes.push_back(now - 30.0 + n * 0.003);
        }
    }
    for (auto _ : st) {
        // One new reading per frame.
        queue.try_enqueue(makeReading(reading(n++), MeterMode::VoltsDC));
        win.frame([&] { ui.render(); }, false);
    }
    if ((scene == Scene::FullGraph || scene == Scene::FlickerGraph) && ui.history.historyValues.size() < 10000)
        st.SkipWithError("the graph lost its history");
    if (scene != Scene::PsuReadout && ui.drawn.readoutState != ReadoutState::Value)
        st.SkipWithError("the readout showed no value");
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

void BM_OverlayFlickerGraph(benchmark::State& st) { overlayFrames(st, Scene::FlickerGraph); }
BENCHMARK(BM_OverlayFlickerGraph)->Unit(benchmark::kMillisecond)->MinTime(3.0);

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
