// The whole program against two bare Dear ImGui windows, in one run on one
// X display: gaugepost on a simulated SCPI meter whose reading moves with
// every poll and on one whose reading stays the same, each with the graph
// on and off; the fair anchor (bench/fair_window.cpp: the same content drawn
// the plain way, the number changing ten times a second, every frame drawn)
// with the graph on and off; and the old anchor (one big text line in
// ImGui's built-in font). For each: CPU of the whole process (every thread,
// from /proc) per second of steady state, frames per second, peak resident
// memory, and the times from exec to the first frame and to the first
// reading drawn. Frames are counted at the swap by a preloaded probe; the
// first reading drawn is the first swap after the simulator's first poll
// answer. Reports, never fails.
//
// Run under Xvfb: xvfb-run -a -s "-screen 0 1920x1080x24" build/bin/overlay_process_bench [seconds]
#include <GLFW/glfw3.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/fonts/font_files.h"
#include "bench/process_cpu.h"
#include "bench/swap_probe.h"
#include "platform/process.h"
#include "sim/scpi_meter_sim.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long peakRssKb(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The probe's shared block in a file of its own.
class SwapLog {
public:
    explicit SwapLog(const std::string& path) : path_(path) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::ftruncate(fd, sizeof(SwapProbeBlock)) != 0) return;
        void* p = ::mmap(nullptr, sizeof(SwapProbeBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (p != MAP_FAILED) block_ = static_cast<SwapProbeBlock*>(p);
    }
    ~SwapLog() {
        if (block_) ::munmap(block_, sizeof(SwapProbeBlock));
    }
    bool ok() const { return block_ != nullptr; }
    uint64_t swaps() const { return block_->swaps.load(std::memory_order_acquire); }
    // End time of swap k (0-based), when it is among the recorded ones.
    std::optional<int64_t> swapEnd(uint64_t k) const {
        if (k >= swaps() || k >= static_cast<uint64_t>(SwapProbeBlock::kTimes)) return std::nullopt;
        return block_->swapEndNs[k];
    }
    // The first recorded swap that ended at or after `ns`.
    std::optional<int64_t> firstSwapAfter(int64_t ns) const {
        const uint64_t n = std::min<uint64_t>(swaps(), SwapProbeBlock::kTimes);
        for (uint64_t k = 0; k < n; ++k)
            if (block_->swapEndNs[k] >= ns) return block_->swapEndNs[k];
        return std::nullopt;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    SwapProbeBlock* block_ = nullptr;
};

struct Result {
    std::string name;
    bool ok = false;
    std::string note;
    double cpuPerSecond = 0;  // cores
    double fps = 0;
    double peakRssMiB = 0;
    double firstFrameS = 0;
    double firstReadingS = -1;  // -1: none
};

bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return cond();
}

// Starts argv with the probe preloaded and a profile folder of its own,
// waits for its first frame (and, with a meter, for the first reading
// drawn), then measures `seconds` of steady state after a settling second.
Result measure(const std::string& name, const std::vector<std::string>& argv, const std::string& probeLib,
               const std::string& folder, gp::sim::ScpiMeterSim* meter, double seconds,
               const std::string& config = "") {
    Result r;
    r.name = name;
    fs::create_directories(folder);
    if (!config.empty()) std::ofstream(folder + "/.gaugepost.conf") << config;
    ::setenv("USERPROFILE", folder.c_str(), 1);
    SwapLog log(folder + "/swaps");
    if (!log.ok()) {
        r.note = "no swap log";
        return r;
    }
    ::setenv("LD_PRELOAD", probeLib.c_str(), 1);
    ::setenv(kSwapProbeFileEnv, log.path().c_str(), 1);
    gp::proc::SpawnOptions opts;
    opts.silenceOutput = true;
    opts.workingFolder = folder;
    const int64_t execNs = steadyNs();
    const gp::proc::Spawned child = gp::proc::spawn(argv, opts);
    ::unsetenv("LD_PRELOAD");
    ::unsetenv(kSwapProbeFileEnv);
    if (!child) {
        r.note = "did not start";
        return r;
    }
    const int pid = child.pid;
    if (!waitFor([&] { return log.swaps() > 0; }, 30s)) {
        r.note = "no frame within 30 s";
        gp::proc::terminate(pid, 5000);
        return r;
    }
    r.firstFrameS = static_cast<double>(*log.swapEnd(0) - execNs) / 1e9;
    if (meter) {
        std::optional<int64_t> drawn;
        waitFor([&] { return meter->firstAnswerNs() != 0 && (drawn = log.firstSwapAfter(meter->firstAnswerNs())); },
                30s);
        if (drawn) r.firstReadingS = static_cast<double>(*drawn - execNs) / 1e9;
    }
    std::this_thread::sleep_for(1s);
    const long ticks0 = processCpuTicks(pid);
    const uint64_t swaps0 = log.swaps();
    const int64_t t0 = steadyNs();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const long ticks1 = processCpuTicks(pid);
    const uint64_t swaps1 = log.swaps();
    const double elapsed = static_cast<double>(steadyNs() - t0) / 1e9;
    r.cpuPerSecond = static_cast<double>(ticks1 - ticks0) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / elapsed;
    r.fps = static_cast<double>(swaps1 - swaps0) / elapsed;
    r.peakRssMiB = static_cast<double>(peakRssKb(pid)) / 1024.0;
    r.ok = ticks0 >= 0 && ticks1 >= 0;
    gp::proc::terminate(pid, 5000);
    return r;
}

void printRow(const Result& r) {
    if (!r.ok) {
        std::printf("%-30s  %s\n", r.name.c_str(), r.note.c_str());
        return;
    }
    char reading[32] = "-";
    if (r.firstReadingS >= 0) std::snprintf(reading, sizeof reading, "%.3f", r.firstReadingS);
    std::printf("%-30s %9.3f %8.1f %10.1f %12.3f %14s\n", r.name.c_str(), r.cpuPerSecond, r.fps, r.peakRssMiB,
                r.firstFrameS, reading);
}

// The refresh rate the display reports for its primary monitor; 60 when it
// reports none, as the overlay assumes.
int displayRefreshHz() {
    if (!glfwInit()) return 60;
    const GLFWvidmode* mode = glfwGetVideoMode(glfwGetPrimaryMonitor());
    const int hz = mode && mode->refreshRate > 0 ? mode->refreshRate : 60;
    glfwTerminate();
    return hz;
}

// A ratio and its goal; `goal` "-" for a figure without one.
void printRatio(const char* what, double value, const char* goal, bool met) {
    if (std::strcmp(goal, "-") == 0) {
        std::printf("  %-58s %7.2f\n", what, value);
        return;
    }
    std::printf("  %-58s %7.2f   goal %-8s %s\n", what, value, goal, met ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    if (!std::getenv("DISPLAY")) {
        std::printf("no X display: run under xvfb-run\n");
        return 0;
    }
    const std::string home = fs::temp_directory_path() / ("gp-process-bench-" + std::to_string(::getpid()));
    fs::create_directories(home + "/sys");
    ::setenv("VOLTMIRROR_NO_TELEMETRY", "1", 1);
    ::setenv("GAUGEPOST_SYSFS_ROOT", (home + "/sys").c_str(), 1);  // no real serial ports

    const std::string font = defaultMonospaceFontPath();
    const std::string noGraph = "show_graph=0\n";
    auto program = [&](const std::string& name, double step, const std::string& folder, const std::string& config) {
        gp::sim::ScpiMeterSim::Config c;
        c.stepPerPoll = step;
        gp::sim::ScpiMeterSim meter(c);
        meter.setValue(1.0);
        return measure(name, {GP_GAUGEPOST_EXE, "--port", meter.slavePath()}, GP_SWAP_PROBE_LIB, home + folder,
                       &meter, seconds, config);
    };
    const Result live = program("gaugepost, live, graph", 0.0137, "/live", "");
    const Result liveNg = program("gaugepost, live, no graph", 0.0137, "/live-ng", noGraph);
    const Result still = program("gaugepost, unchanging, graph", 0.0, "/still", "");
    const Result stillNg = program("gaugepost, unchanging, no gr.", 0.0, "/still-ng", noGraph);
    const Result fair = measure("fair anchor, graph", {GP_FAIR_WINDOW_EXE, font}, GP_SWAP_PROBE_LIB,
                                home + "/fair", nullptr, seconds);
    const Result fairNg = measure("fair anchor, no graph", {GP_FAIR_WINDOW_EXE, font, "--no-graph"},
                                  GP_SWAP_PROBE_LIB, home + "/fair-ng", nullptr, seconds);
    const Result bare = measure("old anchor (bare window)", {GP_BARE_WINDOW_EXE}, GP_SWAP_PROBE_LIB,
                                home + "/bare", nullptr, seconds);

    std::printf("%-30s %9s %8s %10s %12s %14s\n", "", "CPU/s", "frames/s", "peak MiB", "1st frame s",
                "1st reading s");
    for (const Result* r : {&live, &liveNg, &still, &stillNg, &fair, &fairNg, &bare}) printRow(*r);

    const bool all = live.ok && liveNg.ok && still.ok && stillNg.ok && fair.ok && fairNg.ok && bare.ok;
    if (all && fair.cpuPerSecond > 0 && fairNg.cpuPerSecond > 0 && bare.cpuPerSecond > 0 && fair.firstFrameS > 0 &&
        fair.peakRssMiB > 0) {
        const int hz = displayRefreshHz();
        std::printf("\nagainst the old anchor:\n");
        printRatio("CPU/s live, graph / old anchor", live.cpuPerSecond / bare.cpuPerSecond, "-", true);
        printRatio("first frame live / old anchor", live.firstFrameS / bare.firstFrameS, "-", true);
        printRatio("peak RSS live / old anchor", live.peakRssMiB / bare.peakRssMiB, "-", true);
        std::printf("\nratios against the goals, fair anchor (refresh rate %d Hz):\n", hz);
        printRatio("frames/s live / refresh rate", live.fps / hz, "<= 1.0", live.fps <= hz);
        printRatio("CPU/s live, graph / anchor, graph", live.cpuPerSecond / fair.cpuPerSecond, "<= 1.3",
                   live.cpuPerSecond <= 1.3 * fair.cpuPerSecond);
        printRatio("CPU/s live, no graph / anchor, no graph", liveNg.cpuPerSecond / fairNg.cpuPerSecond, "<= 1.2",
                   liveNg.cpuPerSecond <= 1.2 * fairNg.cpuPerSecond);
        printRatio("CPU/s unchanging, graph / anchor, graph", still.cpuPerSecond / fair.cpuPerSecond, "<= 0.3",
                   still.cpuPerSecond <= 0.3 * fair.cpuPerSecond);
        printRatio("CPU/s unchanging, no graph / anchor, no graph", stillNg.cpuPerSecond / fairNg.cpuPerSecond,
                   "<= 0.1", stillNg.cpuPerSecond <= 0.1 * fairNg.cpuPerSecond);
        printRatio("peak RSS live, graph / anchor, graph", live.peakRssMiB / fair.peakRssMiB, "<= 1.1",
                   live.peakRssMiB <= 1.1 * fair.peakRssMiB);
        printRatio("first frame live / anchor", live.firstFrameS / fair.firstFrameS, "<= 1.2",
                   live.firstFrameS <= 1.2 * fair.firstFrameS);
        if (live.firstReadingS >= 0) {
            printRatio("first reading - first frame, live (s)", live.firstReadingS - live.firstFrameS, "<= 0.35",
                       live.firstReadingS - live.firstFrameS <= 0.35);
        }
    }
    std::error_code ec;
    fs::remove_all(home, ec);
    return 0;
}
