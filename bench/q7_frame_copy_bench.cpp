// The panel view's frame path.
// - copyNewFrame / plainMemcpy: copying a new frame out of the shared
//   framebuffer (the panel's usual size and the largest) beside a plain
//   memcpy of the same bytes; unchangedFrame: the header check when nothing
//   changed.
// - publishToTake (stand-in host): from the host's publish to the frame
//   taken through q7GuiHostFrame, polled without pause and once per 60 Hz
//   display frame as the overlay does. Each frame carries its publish time.
// - realHostRecordToFrame: with the real host and panel library, from a
//   record fed to the frame that shows it taken by the overlay (panel drawing,
//   capture and publish included).
// - realHostStart: how long q7GuiHostStart holds the calling (UI) thread
//   while the real host comes up.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "common/clock.h"
#include "q7/q7_gui_host.h"
#include "q7/q7_gui_host_state.h"
#include "q7/q7_panel_framebuffer.h"

namespace fs = std::filesystem;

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

// The same bytes with memcpy alone, from a buffer as large as the
// framebuffer into a kept vector.
void plainMemcpy(benchmark::State& st) {
    const size_t bytes = static_cast<size_t>(st.range(0)) * static_cast<size_t>(st.range(1)) * 4;
    std::vector<uint8_t> fb(gp::q7::kFramebufferSize, 0x7F);
    std::vector<uint8_t> pixels(bytes);
    for (auto _ : st) {
        st.PauseTiming();
        fb[gp::q7::kFramebufferHeaderSize] ^= 1;  // as the publish does: the source was just written
        st.ResumeTiming();
        std::memcpy(pixels.data(), fb.data() + gp::q7::kFramebufferHeaderSize, bytes);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(plainMemcpy)->Args({536, 382})->Args({2048, 1536});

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

// A private profile and runtime folder for the bridge's log and channel.
class BridgeFolders {
public:
    BridgeFolders() {
        char tmpl[] = "/tmp/q7-bench-XXXXXX";
        root_ = ::mkdtemp(tmpl) ? tmpl : "";
        fs::create_directories(root_ + "/runtime");
        ::setenv("USERPROFILE", root_.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root_ + "/runtime").c_str(), 1);
        ::unsetenv("GAUGEPOST_Q7GUI_DIR");
        std::lock_guard<std::mutex> lk(gp::q7gui::g_mu);
        gp::q7gui::g_fail_tick = 0;
    }
    ~BridgeFolders() {
        q7GuiHostStop();
        gp::q7gui::hostStartConfig() = {};
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const std::string& root() const { return root_; }

private:
    std::string root_;
};

// Waits for the next new frame, taking one per `pollMs` (0: without pause).
// False after 5 s without one.
bool takeFrame(std::vector<uint8_t>& px, int pollMs) {
    int w = 0, h = 0;
    const int64_t until = gp::steadyMs() + 5000;
    while (!q7GuiHostFrame(px, w, h)) {
        if (gp::steadyMs() > until) return false;
        if (pollMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    return true;
}

#ifdef GP_FAKE_Q7_HOST
void publishToTake(benchmark::State& st) {
    BridgeFolders folders;
    fs::create_directories(folders.root() + "/q7-gui");
    std::ofstream(folders.root() + "/q7-gui/libQ7GUI.so").put('\n');
    fs::create_symlink(GP_FAKE_Q7_HOST, folders.root() + "/q7-gui-host32");
    gp::q7gui::hostStartConfig().programFolder = folders.root();
    ::setenv("GP_FAKE_HOST", "stamped", 1);
    // A period that is no multiple of the display's, so frames land anywhere
    // in it.
    ::setenv("GP_FAKE_HOST_PERIOD_MS", "23", 1);
    if (!q7GuiHostStart(1)) {
        st.SkipWithError("the stand-in host did not start");
        return;
    }
    const int pollMs = static_cast<int>(st.range(0));
    std::vector<uint8_t> px;
    takeFrame(px, 0);  // the frame published before we looked
    for (auto _ : st) {
        if (!takeFrame(px, pollMs)) {
            st.SkipWithError("no frame");
            break;
        }
        int64_t published = 0;
        std::memcpy(&published, px.data(), sizeof published);
        st.SetIterationTime(static_cast<double>(gp::steadyNs() - published) * 1e-9);
    }
}
BENCHMARK(publishToTake)->ArgName("pollMs")->Arg(0)->Arg(16)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(100);
#endif

// A record of the standard layout showing `millivolts` on the bus.
std::vector<uint8_t> busRecord(uint16_t millivolts) {
    std::vector<uint8_t> r(63, 0);
    r[7] = 4;
    r[15] = static_cast<uint8_t>(millivolts & 0xFF);
    r[16] = static_cast<uint8_t>(millivolts >> 8);
    return r;
}

void realHostRecordToFrame(benchmark::State& st) {
    BridgeFolders folders;
    if (!q7GuiHostStart(1)) {
        st.SkipWithError("the panel host did not start (run from the build's bin/)");
        return;
    }
    std::vector<uint8_t> px;
    takeFrame(px, 0);
    const std::vector<uint8_t> aux(63, 0);
    uint16_t mv = 1000;
    for (auto _ : st) {
        const std::vector<uint8_t> rec = busRecord(++mv);
        const int64_t t0 = gp::steadyNs();
        q7GuiHostFeedElectrical(rec.data());
        q7GuiHostFeedTemperature(aux.data());
        if (!takeFrame(px, 0)) {
            st.SkipWithError("no frame for a new record");
            break;
        }
        st.SetIterationTime(static_cast<double>(gp::steadyNs() - t0) * 1e-9);
    }
}
BENCHMARK(realHostRecordToFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void realHostStart(benchmark::State& st) {
    BridgeFolders folders;
    for (auto _ : st) {
        const int64_t t0 = gp::steadyNs();
        const bool ok = q7GuiHostStart(1);
        st.SetIterationTime(static_cast<double>(gp::steadyNs() - t0) * 1e-9);
        q7GuiHostStop();
        if (!ok) {
            st.SkipWithError("the panel host did not start (run from the build's bin/)");
            break;
        }
    }
}
BENCHMARK(realHostStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
