// The background serial probe: one pass at a time on a thread of its own
// identifies the instruments on the other serial ports and publishes them in
// the probe's results (app/sources/serial_probe.h).
#include <algorithm>
#include <exception>
#include <iterator>

#include "app/ui_renderer.h"
#include "common/log.h"

void UIRenderer::startProbeThread(const std::vector<std::string>& ports, const std::string& skipPort,
                                  const std::string& lookFor) {
    if (probe.running() || !hooks.probePort) return;
    // A port another window holds or keeps is left out of the pass, and so
    // are its findings: a bound window never finds its instrument there. So
    // is a port this window left for the instrument it found there.
    const std::set<std::string> kept = portsLeftAlone();
    // A port where the checks got no answer is asked again after growing
    // pauses: every open toggles the modem lines, which resets many
    // Arduino-based meters.
    const int64_t now = steadyNow();
    probe.restSilentPorts(now);
    std::vector<std::string> free;
    std::copy_if(ports.begin(), ports.end(), std::back_inserter(free),
                 [&](const std::string& p) { return !kept.count(p) && !probe.resting(p, now); });
    probe.start([this, free = std::move(free), listed = ports, skipPort, lookFor] {
        runProbePass(free, listed, skipPort, lookFor);
    });
}

void UIRenderer::runProbePass(const std::vector<std::string>& ports, const std::vector<std::string>& listed,
                              const std::string& skipPort, const std::string& lookFor) {
    try {
        std::map<std::string, SerialProbeFinding> found;
        std::set<std::string> silent, answered;
        for (const std::string& port : ports) {
            if (!probe.running()) break;
            if (port == skipPort) continue;
            SerialProbeFinding f = hooks.probePort(port, probe.keepGoing(), lookFor);
            if (f.opened) (f.name.empty() ? silent : answered).insert(port);
            if (!f.name.empty()) found[port] = std::move(f);
        }
        probe.publish(found, silent, answered, listed, skipPort);
    } catch (const std::exception& e) {
        gp::log::status(std::string("Serial probe thread: ") + e.what());
    } catch (...) {
        gp::log::status("Serial probe thread: unknown exception");
    }
}
