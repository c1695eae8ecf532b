// gaugepost-sim: starts one simulated instrument on a new pseudo-terminal,
// prints the port to point the program at, and serves it until interrupted.
#include <algorithm>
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

// The kinds, to standard output for --help (exit 0), else to standard error
// (exit 2).
int usage(bool asked) {
    std::FILE* out = asked ? stdout : stderr;
    std::string names;
    int width = 0;
    for (const auto& k : gp::sim::simKinds()) {
        names += std::string(names.empty() ? "" : "|") + k.name;
        width = std::max(width, static_cast<int>(std::strlen(k.name)));
    }
    std::fprintf(out, "usage: gaugepost-sim [%s]\n", names.c_str());
    for (const auto& k : gp::sim::simKinds()) std::fprintf(out, "  %-*s %s\n", width, k.name, k.help);
    return asked ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string kind = argc > 1 ? argv[1] : gp::sim::simKinds().front().name;
    if (argc == 2 && (kind == "-h" || kind == "--help")) return usage(true);
    if (argc > 2) return usage(false);

    std::unique_ptr<gp::sim::PtyDevice> device = gp::sim::makeSimulator(kind);
    if (!device) return usage(false);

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
