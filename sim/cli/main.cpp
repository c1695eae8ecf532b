// gaugepost-sim: starts one simulated instrument on a new pseudo-terminal,
// prints the port to point the program at, and serves it until interrupted.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

#include "sim/avhzy_meter_sim.h"
#include "sim/riden_psu_sim.h"
#include "sim/scpi_meter_sim.h"
#include "sim/scpi_psu_sim.h"
#include "sim/stream_meter_sim.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

// The kinds, to standard output for --help (exit 0), else to standard error
// (exit 2).
int usage(bool asked) {
    std::fprintf(asked ? stdout : stderr,
                 "usage: gaugepost-sim [xdm|ut880|psu|psu-meter|json|pld|mbm|ibridge|riden|avhzy-c3|avhzy-ct2]\n"
                 "  xdm        OWON XDM multimeter (default)\n"
                 "  ut880      UNI-T UT880 multimeter\n"
                 "  psu        SCPI power supply (OWON SPE kind)\n"
                 "  psu-meter  SCPI power supply with a built-in meter (OWON SPM kind)\n"
                 "  json       JSON power meter stream (115200 baud)\n"
                 "  pld        PLD USB-C meter (speaks at 9600 baud only)\n"
                 "  mbm        MBM (INA260) text meter\n"
                 "  ibridge    Qianli iBridge A3\n"
                 "  riden      Riden RD6006 power supply (Modbus RTU)\n"
                 "  avhzy-c3   AVHzY C3 USB meter (C3 frames)\n"
                 "  avhzy-ct2  AVHzY CT-2 USB meter (\"Get Meter Data\" request)\n");
    return asked ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string kind = argc > 1 ? argv[1] : "xdm";
    if (argc == 2 && (kind == "-h" || kind == "--help")) return usage(true);
    if (argc > 2) return usage(false);

    std::unique_ptr<gp::sim::PtyDevice> device;
    if (kind == "xdm") device = std::make_unique<gp::sim::ScpiMeterSim>();
    else if (kind == "ut880")
        device = std::make_unique<gp::sim::ScpiMeterSim>(gp::sim::ScpiMeterSim::ut880Config());
    else if (kind == "psu" || kind == "psu-meter") {
        gp::sim::ScpiPsuSim::Config config;
        config.withMeter = kind == "psu-meter";
        device = std::make_unique<gp::sim::ScpiPsuSim>(config);
    } else if (kind == "json") device = std::make_unique<gp::sim::JsonMeterSim>();
    else if (kind == "pld") device = std::make_unique<gp::sim::PldMeterSim>();
    else if (kind == "mbm") device = std::make_unique<gp::sim::MbmMeterSim>(gp::sim::MbmMeterSim::Config{});
    else if (kind == "ibridge")
        device = std::make_unique<gp::sim::IbridgeSim>(gp::sim::IbridgeSim::Config{});
    else if (kind == "riden")
        device = std::make_unique<gp::sim::RidenPsuSim>(gp::sim::RidenPsuSim::Config{});
    else if (kind == "avhzy-c3") device = std::make_unique<gp::sim::AvhzyC3Sim>();
    else if (kind == "avhzy-ct2") device = std::make_unique<gp::sim::AvhzyCt2Sim>();
    else return usage(false);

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
