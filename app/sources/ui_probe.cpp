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

// The pauses of a port where the checks got no answer.
constexpr int64_t kProbeRestFirstNs = 3'000'000'000;
constexpr int64_t kProbeRestMaxNs = 30'000'000'000;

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
    // A port where the checks got no answer is asked again after growing
    // pauses: every open toggles the modem lines, which resets many
    // Arduino-based meters.
    const int64_t now = steadyNow();
    {
        std::lock_guard<std::mutex> lock(probeMutex);
        for (const std::string& p : probeSilentPorts) {
            ProbeRest& rest = probeRests[p];
            rest.pause = rest.pause == 0 ? kProbeRestFirstNs : std::min(2 * rest.pause, kProbeRestMaxNs);
            rest.until = now + rest.pause;
        }
        for (const std::string& p : probeAnsweredPorts) probeRests.erase(p);
        probeSilentPorts.clear();
        probeAnsweredPorts.clear();
    }
    auto resting = [&](const std::string& p) {
        const auto it = probeRests.find(p);
        return it != probeRests.end() && now < it->second.until;
    };
    std::vector<std::string> free;
    std::copy_if(ports.begin(), ports.end(), std::back_inserter(free),
                 [&](const std::string& p) { return !kept.count(p) && !resting(p); });
    probeRunning.store(true);
    try {
        probeThread = std::thread(
            [this, free = std::move(free), listed = ports, skipPort, lookFor] {
                runProbePass(free, listed, skipPort, lookFor);
            });
    } catch (const std::system_error& e) {
        probeRunning.store(false);
        gp::log::status(std::string("Serial probe thread: ") + e.what());
    }
}

void UIRenderer::runProbePass(const std::vector<std::string>& ports, const std::vector<std::string>& listed,
                              const std::string& skipPort, const std::string& lookFor) {
    ProbeRunningGuard guard{probeRunning};
    try {
        std::map<std::string, SerialProbeFinding> found;
        std::set<std::string> silent, answered;
        for (const std::string& port : ports) {
            if (!probeRunning.load()) break;
            if (port == skipPort) continue;
            SerialProbeFinding f = hooks.probePort(port, probeRunning, lookFor);
            if (f.opened) (f.name.empty() ? silent : answered).insert(port);
            if (!f.name.empty()) found[port] = std::move(f);
        }
        std::lock_guard<std::mutex> lock(probeMutex);
        probeSilentPorts.insert(silent.begin(), silent.end());
        probeAnsweredPorts.insert(answered.begin(), answered.end());
        for (const auto& [port, f] : found) probeFreshPorts.insert(port);
        // The ports left out of the pass keep what was found there.
        publishProbeFindings(found, listed, skipPort, {probedDeviceNames, probedIdnLines, probedDeviceIds});
    } catch (const std::exception& e) {
        gp::log::status(std::string("Serial probe thread: ") + e.what());
    } catch (...) {
        gp::log::status("Serial probe thread: unknown exception");
    }
}
