// The background serial probe: one pass at a time on a thread of its own
// identifies the instruments on the other serial ports and publishes them in
// the three probed maps. Every path out of a pass clears probeRunning.
#include <algorithm>
#include <exception>
#include <iterator>
#include <system_error>

#include "app/ui_renderer.h"
#include "common/log.h"

namespace {

// Clears the flag when the pass ends, however it ends.
struct ProbeRunningGuard {
    std::atomic<bool>& flag;
    ~ProbeRunningGuard() { flag.store(false); }
};

}  // namespace

void UIRenderer::startProbeThread(const std::vector<std::string>& ports, const std::string& skipPort,
                                  const std::string& lookFor) {
    if (probeRunning.load() || !hooks.probePort) return;
    if (probeThread.joinable()) probeThread.join();
    // A port another window holds or keeps is left out of the pass, and so
    // are its findings: a bound window never finds its instrument there. So
    // is a port this window left for the instrument it found there.
    const std::set<std::string> kept = portsLeftAlone();
    std::vector<std::string> free;
    std::copy_if(ports.begin(), ports.end(), std::back_inserter(free),
                 [&kept](const std::string& p) { return !kept.count(p); });
    probeRunning.store(true);
    try {
        probeThread = std::thread(
            [this, free = std::move(free), skipPort, lookFor] { runProbePass(free, skipPort, lookFor); });
    } catch (const std::system_error& e) {
        probeRunning.store(false);
        gp::log::status(std::string("Serial probe thread: ") + e.what());
    }
}

void UIRenderer::runProbePass(const std::vector<std::string>& ports, const std::string& skipPort,
                              const std::string& lookFor) {
    ProbeRunningGuard guard{probeRunning};
    try {
        std::map<std::string, SerialProbeFinding> found;
        for (const std::string& port : ports) {
            if (!probeRunning.load()) break;
            if (port == skipPort) continue;
            SerialProbeFinding f = hooks.probePort(port, probeRunning, lookFor);
            if (!f.name.empty()) found[port] = std::move(f);
        }
        std::lock_guard<std::mutex> lock(probeMutex);
        publishProbeFindings(found, ports, skipPort, {probedDeviceNames, probedIdnLines, probedDeviceIds});
    } catch (const std::exception& e) {
        gp::log::status(std::string("Serial probe thread: ") + e.what());
    } catch (...) {
        gp::log::status("Serial probe thread: unknown exception");
    }
}
