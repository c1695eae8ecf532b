// CPU the real panel host (q7-gui-host32 with the panel library) costs per
// screen, started and fed through the bridge as the overlay does: an
// electrical record every 10 ms naming the screen, its bus voltage and
// current moving (the measurement screen takes a trend sample on every pass),
// the newest frame taken once per 60 Hz display frame. Then the view closes
// as when the meter is unplugged: no records, no frame taken, the host left
// running. Prints the host process's CPU time (every thread, from /proc) per
// wall second, 100 % being one core busy, and the frames taken per second.
// Reports, never fails.
//
//   build/bin/panel_host_cpu_bench [seconds per screen]   (run from the build; the host is beside it)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_cpu.h"
#include "q7/q7_gui_host.h"
#include "q7/q7_gui_host_state.h"

namespace fs = std::filesystem;

namespace {

// CPU time of a process (all its threads) in seconds.
double processCpuSeconds(int pid) {
    return static_cast<double>(processCpuTicks(pid)) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

int hostPid() {
    std::lock_guard<std::mutex> lk(gp::q7gui::g_mu);
    return gp::q7gui::g_proc;
}

// An electrical record for `screen` at record number `n`: the bus voltage
// and current follow slow waves, sampling period 0 (a trend sample on
// every pass), English.
std::vector<uint8_t> recordFor(int screen, int n) {
    std::vector<uint8_t> r(63, 0);
    r[0] = 0xAA;
    r[1] = 0xA1;
    r[3] = static_cast<uint8_t>(screen);
    const double phase = n * 0.05;
    const auto mv = static_cast<uint16_t>(5000 + 1500 * std::sin(phase));
    const auto current = static_cast<uint32_t>(5000000 * (1.2 + std::sin(phase * 0.7)));
    r[15] = static_cast<uint8_t>(mv);
    r[16] = static_cast<uint8_t>(mv >> 8);
    for (int k = 0; k < 4; ++k) r[17 + k] = static_cast<uint8_t>(current >> (8 * k));
    return r;
}

// Runs the overlay's side for `span` seconds: records for `screen` (none
// when below 0) and frames taken; returns the frames taken.
int drive(int screen, double span) {
    std::vector<uint8_t> px;
    int w = 0, h = 0, frames = 0, n = 0;
    const auto t0 = std::chrono::steady_clock::now();
    auto nextRecord = t0, nextFrame = t0;
    const auto end = t0 + std::chrono::duration<double>(span);
    if (screen < 0) {
        std::this_thread::sleep_until(end);
        return 0;
    }
    while (std::chrono::steady_clock::now() < end) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextRecord) {
            q7GuiHostFeedElectrical(recordFor(screen, n++).data());
            nextRecord += std::chrono::milliseconds(10);
        }
        if (now >= nextFrame) {
            if (q7GuiHostFrame(px, w, h)) ++frames;
            nextFrame += std::chrono::microseconds(16667);
        }
        std::this_thread::sleep_until(std::min(nextRecord, nextFrame));
    }
    return frames;
}

struct Measured {
    double cpu;  // % of a core
    double frames;  // per second
};

Measured measure(int screen, double seconds) {
    const int pid = hostPid();
    const double cpu0 = processCpuSeconds(pid);
    const auto t0 = std::chrono::steady_clock::now();
    const int frames = drive(screen, seconds);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return {100.0 * (processCpuSeconds(pid) - cpu0) / wall, frames / wall};
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    char tmpl[] = "/tmp/q7-host-cpu-XXXXXX";
    const std::string root = ::mkdtemp(tmpl) ? tmpl : "";
    if (root.empty()) return 0;
    fs::create_directories(root + "/runtime");
    ::setenv("USERPROFILE", root.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    ::unsetenv("GAUGEPOST_Q7GUI_DIR");
    if (!q7GuiHostStart(1) || hostPid() <= 0) {
        std::printf("the panel host did not start (run from the build's bin/)\n");
        std::error_code ec;
        fs::remove_all(root, ec);
        return 0;
    }
    std::printf("%-26s %8s %10s\n", "screen", "host CPU", "frames/s");
    const struct {
        int index;
        const char* name;
    } screens[] = {{12, "main menu"},     {9, "system settings"}, {6, "soldering"},     {8, "soldering setup"},
                   {0, "measurement"},    {2, "power log"},       {3, "meter companion"}, {10, "meter tools"},
                   {4, "port monitor"},   {5, "power meter"},     {7, "quality test"}};
    double worst = 0;
    const char* worstName = "";
    for (const auto& s : screens) {
        drive(s.index, 0.5);  // the screen comes up
        const Measured m = measure(s.index, seconds);
        if (m.cpu > worst) worst = m.cpu, worstName = s.name;
        std::printf("%-26s %7.1f%% %10.1f\n", s.name, m.cpu, m.frames);
    }
    // The meter unplugged: the view closes, the host stays.
    drive(-1, 4.0);
    const Measured closed = measure(-1, seconds);
    std::printf("%-26s %7.1f%%\n", "after the view closes", closed.cpu);
    std::printf("\nworst screen %.1f %% of a core (%s)   goal <= 6 %%   %s\n", worst, worstName,
                worst <= 6.0 ? "met" : "MISSED");
    q7GuiHostStop();
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
