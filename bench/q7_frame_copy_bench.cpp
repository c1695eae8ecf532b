// The panel view's per-frame cost: copying a new frame out of the shared
// framebuffer (the panel's usual size and the largest), and the header check
// when nothing changed.
#include <benchmark/benchmark.h>

#include <vector>

#include "q7/q7_panel_framebuffer.h"

namespace {

void copyNewFrame(benchmark::State& st) {
    std::vector<uint8_t> fb(gp::q7::kFramebufferSize);
    gp::q7::PanelFramebufferWriter w(fb.data());
    w.init();
    const auto width = static_cast<uint32_t>(st.range(0)), height = static_cast<uint32_t>(st.range(1));
    std::vector<uint8_t> src(static_cast<size_t>(width) * height * 4, 0x7F);
    std::vector<uint8_t> pixels;
    uint32_t seen = 0;
    int ow = 0, oh = 0;
    for (auto _ : st) {
        st.PauseTiming();
        w.publish(width, height, src.data());
        st.ResumeTiming();
        auto r = gp::q7::copyPanelFrame(fb.data(), seen, pixels, ow, oh);
        benchmark::DoNotOptimize(r);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(src.size()));
}
BENCHMARK(copyNewFrame)->Args({536, 382})->Args({2048, 1536});

void unchangedFrame(benchmark::State& st) {
    std::vector<uint8_t> fb(gp::q7::kFramebufferSize);
    gp::q7::PanelFramebufferWriter w(fb.data());
    w.init();
    std::vector<uint8_t> src(536 * 382 * 4);
    w.publish(536, 382, src.data());
    std::vector<uint8_t> pixels;
    uint32_t seen = 0;
    int ow = 0, oh = 0;
    gp::q7::copyPanelFrame(fb.data(), seen, pixels, ow, oh);
    for (auto _ : st) benchmark::DoNotOptimize(gp::q7::copyPanelFrame(fb.data(), seen, pixels, ow, oh));
}
BENCHMARK(unchangedFrame);

}  // namespace
