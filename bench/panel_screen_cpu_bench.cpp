// CPU the panel library costs its host per screen: the real dialog with its
// tick and device-loop threads, fed an electrical record every 10 ms as the
// host's bridge does, for each screen in turn. Prints the process CPU time
// per wall second (100 % is one core busy). Reports, never fails.
//
//   build/bin/panel_screen_cpu_bench [seconds per screen]
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "panel/q7gui.h"
#include "panel/ui/window.h"
#include "q7/q7_records.h"

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    const Q7ParentWindow parent{0};
    ShowQ7GUI(&parent, 1);
    std::atomic<int> screen{12};
    std::atomic<bool> feeding{true};
    std::thread host([&] {
        while (feeding) {
            gp::q7::Record r{};
            r[0] = 0xAA;
            r[1] = 0xA1;
            r[3] = static_cast<uint8_t>(screen.load());
            Q7TransferElectrical(r.data());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::printf("%-22s %8s\n", "screen", "CPU");
    const struct {
        int index;
        const char* name;
    } screens[] = {{12, "main menu"}, {9, "system settings"}, {6, "soldering"}, {0, "measurement"}};
    for (const auto& s : screens) {
        screen = s.index;
        const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < settle) {
            pui::pumpMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const double cpu0 = cpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        const auto end = t0 + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            pui::pumpMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%-22s %7.1f%%\n", s.name, 100.0 * (cpuSeconds() - cpu0) / wall);
    }
    feeding = false;
    host.join();
    CloseQ7GUI();
    return 0;
}
