// gaugepost-sim: starts one simulated instrument on a new pseudo-terminal,
// prints the port to point the program at, and serves it until interrupted.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

#include "sim/sim_kinds.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

int usage() {
    std::string names;
    for (const auto& k : gp::sim::simKinds()) names += std::string(names.empty() ? "" : "|") + k.name;
    std::fprintf(stderr, "usage: gaugepost-sim [%s]\n", names.c_str());
    for (const auto& k : gp::sim::simKinds()) std::fprintf(stderr, "  %-10s %s\n", k.name, k.help);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string kind = argc > 1 ? argv[1] : gp::sim::simKinds().front().name;
    if (argc > 2 || kind == "-h" || kind == "--help") return usage();

    std::unique_ptr<gp::sim::PtyDevice> device = gp::sim::makeSimulator(kind);
    if (!device) return usage();

    if (!device->ok()) {
        std::fprintf(stderr, "gaugepost-sim: cannot open a pseudo-terminal: %s\n",
                     std::strerror(errno));
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf("%s\n", device->slavePath().c_str());
    std::fflush(stdout);
    while (!g_stop) ::pause();
    return 0;
}
