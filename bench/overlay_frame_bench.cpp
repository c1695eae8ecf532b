// CPU time per frame of the overlay showing a live reading, beside a bare
// ImGui window drawing one line of text, in the same run and window; and the
// peak memory of the gaugepost program showing a simulated meter. Run under
// Xvfb: xvfb-run -a build/bin/overlay_frame_bench
#include <benchmark/benchmark.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/ui_renderer.h"
#include "common/clock.h"
#include "common/log.h"
#include "platform/process.h"
#include "sim/scpi_meter_sim.h"
#include "tests/app/gui_window.h"

namespace {

gp::test::GuiWindow& sharedWindow() {
    static gp::test::GuiWindow g_window(1536, 864);
    return g_window;
}

void BM_OverlayLiveReading(benchmark::State& st) {
    gp::log::Capture quiet;
    auto& win = sharedWindow();
    if (!win.ok()) {
        st.SkipWithError("no OpenGL 3.3 window (run under xvfb-run)");
        return;
    }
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
    state.deviceType = DeviceType::Multimeter;
    double v = 1.0;
    for (auto _ : st) {
        // One new reading per frame, as from a fast meter.
        queue.try_enqueue(makeReading(v, MeterMode::VoltsDC));
        v = v > 9 ? 1.0 : v + 0.0137;
        win.frame([&] { ui.render(); }, false);
    }
    if (ui.drawnReadoutState != ReadoutState::Value) st.SkipWithError("the readout showed no value");
    // The atlas of the next benchmark starts afresh.
    ImGui::GetIO().Fonts->Clear();
    ImGui::GetIO().Fonts->AddFontDefault();
    ImGui::GetIO().FontDefault = nullptr;
    ImGui_ImplOpenGL3_DestroyDeviceObjects();
}
BENCHMARK(BM_OverlayLiveReading)->Unit(benchmark::kMillisecond)->MinTime(3.0);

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

long statusKb(int pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
    }
    return -1;
}

// The whole program: gaugepost as a child on a simulated meter, its peak
// resident memory after 5 s of live readings.
void BM_ProgramPeakMemory(benchmark::State& st) {
    namespace fs = std::filesystem;
    const std::string home = fs::temp_directory_path() / ("gp-bench-" + std::to_string(gp::steadyMs()));
    fs::create_directories(home + "/sys");
    ::setenv("USERPROFILE", home.c_str(), 1);
    ::setenv("VOLTMIRROR_NO_TELEMETRY", "1", 1);
    ::setenv("GAUGEPOST_SYSFS_ROOT", (home + "/sys").c_str(), 1);
    gp::sim::ScpiMeterSim meter;
    long peakKb = -1;
    for (auto _ : st) {
        gp::proc::SpawnOptions opts;
        opts.silenceOutput = true;
        const auto child = gp::proc::spawn({GP_GAUGEPOST_EXE, "--port", meter.slavePath()}, opts);
        if (!child) {
            st.SkipWithError("gaugepost did not start");
            break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(5));
        peakKb = statusKb(child.pid, "VmHWM:");
        gp::proc::terminate(child.pid, 5000);
    }
    st.counters["peak_rss_MiB"] = static_cast<double>(peakKb) / 1024.0;
    st.counters["meter_polls"] = meter.polls();
    std::error_code ec;
    fs::remove_all(home, ec);
}
BENCHMARK(BM_ProgramPeakMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
