// CPU the real panel host (q7-gui-host32 with the panel library) costs per
// screen, started and fed through the bridge as the overlay does: an
// electrical record every 10 ms naming the screen, the newest frame taken
// once per 60 Hz display frame. Prints the host process's CPU time (every
// thread, from /proc) per wall second, 100 % being one core busy, and the
// frames taken per second. Reports, never fails.
//
//   build/bin/panel_host_cpu_bench [seconds per screen]   (run from the build; the host is beside it)
#include <unistd.h>

#include <chrono>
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
    std::printf("%-22s %8s %10s\n", "screen", "host CPU", "frames/s");
    const struct {
        int index;
        const char* name;
    } screens[] = {{12, "main menu"}, {9, "system settings"}, {6, "soldering"}, {0, "measurement"}};
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    double worst = 0;
    for (const auto& s : screens) {
        std::vector<uint8_t> record(63, 0);
        record[0] = 0xAA;
        record[1] = 0xA1;
        record[3] = static_cast<uint8_t>(s.index);
        auto run = [&](double span, int* frames) {
            const auto t0 = std::chrono::steady_clock::now();
            auto nextRecord = t0, nextFrame = t0;
            const auto end = t0 + std::chrono::duration<double>(span);
            while (std::chrono::steady_clock::now() < end) {
                const auto now = std::chrono::steady_clock::now();
                if (now >= nextRecord) {
                    q7GuiHostFeedElectrical(record.data());
                    nextRecord += std::chrono::milliseconds(10);
                }
                if (now >= nextFrame) {
                    if (q7GuiHostFrame(px, w, h) && frames) ++*frames;
                    nextFrame += std::chrono::microseconds(16667);
                }
                std::this_thread::sleep_until(std::min(nextRecord, nextFrame));
            }
        };
        run(0.5, nullptr);  // the screen comes up
        const int pid = hostPid();
        const double cpu0 = processCpuSeconds(pid);
        const auto t0 = std::chrono::steady_clock::now();
        int frames = 0;
        run(seconds, &frames);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = 100.0 * (processCpuSeconds(pid) - cpu0) / wall;
        worst = std::max(worst, cpu);
        std::printf("%-22s %7.1f%% %10.1f\n", s.name, cpu, frames / wall);
    }
    std::printf("\nworst screen %.1f %% of a core   goal <= 6 %%   %s\n", worst, worst <= 6.0 ? "met" : "MISSED");
    q7GuiHostStop();
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
