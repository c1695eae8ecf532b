/*
 * Runs serial probe passes one at a time on a thread and keeps what they found for each port. A
 * pass delivers through publish(); addFindings() later stamps and copies the results, and
 * restSilentPorts() turns silence into pauses. probeMutex guards what publish() shares with the
 * other methods. probeRests and probedAt are also used without it, so the methods that touch them
 * belong on one thread.
 */
#include "app/sources/serial_probe.h"

#include <algorithm>
#include <system_error>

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

SerialProbe::~SerialProbe() { stop(); }

void SerialProbe::stop() {
    // The flag is the only sign to stop that is given here; the join then waits until the pass
    // returns.
    probeRunning.store(false);
    if (probeThread.joinable()) probeThread.join();
}

void SerialProbe::start(std::function<void()> pass) {
    // Assigning to a std::thread that is still joinable ends the program, so even a finished pass
    // is joined first. A running one makes this wait.
    if (probeThread.joinable()) probeThread.join();
    // Set before the thread exists: a quick pass could otherwise clear the flag first and leave it
    // true with nothing running.
    probeRunning.store(true);
    try {
        probeThread = std::thread([this, pass = std::move(pass)] {
            ProbeRunningGuard guard{probeRunning};
            pass();
        });
    } catch (const std::system_error& e) {
        // No thread was made, so no guard will clear the flag.
        probeRunning.store(false);
        gp::log::status(std::string("Serial probe thread: ") + e.what());
    }
}

void SerialProbe::restSilentPorts(int64_t now) {
    std::lock_guard<std::mutex> lock(probeMutex);
    for (const std::string& p : probeSilentPorts) {
        ProbeRest& rest = probeRests[p];
        // A port that stays silent rests for 3, 6, 12, 24 and then 30 s each time.
        rest.pause = rest.pause == 0 ? kProbeRestFirstNs : std::min(2 * rest.pause, kProbeRestMaxNs);
        rest.until = now + rest.pause;
    }
    // One answer drops the rest entirely, so the next silence starts again at 3 s. Coming after
    // the loop, it also wins for a port in both sets.
    for (const std::string& p : probeAnsweredPorts) probeRests.erase(p);
    probeSilentPorts.clear();
    probeAnsweredPorts.clear();
}

bool SerialProbe::resting(const std::string& port, int64_t now) const {
    const auto it = probeRests.find(port);
    return it != probeRests.end() && now < it->second.until;
}

void SerialProbe::publish(const std::map<std::string, SerialProbeFinding>& found, const std::set<std::string>& silent,
                          const std::set<std::string>& answered, const std::vector<std::string>& listed,
                          const std::string& skipPort) {
    std::lock_guard<std::mutex> lock(probeMutex);
    // The sets add up over passes until restSilentPorts() empties them.
    probeSilentPorts.insert(silent.begin(), silent.end());
    probeAnsweredPorts.insert(answered.begin(), answered.end());
    for (const auto& [port, f] : found) probeFreshPorts.insert(port);
    // The ports left out of the pass keep what was found there.
    publishProbeFindings(found, listed, skipPort,
                         {probed.probedDeviceNames, probed.probedIdnLines, probed.probedDeviceIds});
}

ProbeResults SerialProbe::results() const {
    std::lock_guard<std::mutex> lock(probeMutex);
    return probed;
}

void SerialProbe::setResults(ProbeResults r) {
    std::lock_guard<std::mutex> lock(probeMutex);
    probed = std::move(r);
    // As a pass that has just heard from each of them.
    for (const auto& [port, name] : probed.probedDeviceNames) probeFreshPorts.insert(port);
}

void SerialProbe::addFindings(std::map<std::string, PortFinding>& found, int64_t now) {
    std::lock_guard<std::mutex> lock(probeMutex);
    // The stamp is the time of this call, not of the probe, as publish() has no clock.
    for (const std::string& port : probeFreshPorts) probedAt[port] = now;
    probeFreshPorts.clear();
    for (const auto& [port, name] : probed.probedDeviceNames) {
        PortFinding& f = found[port];
        f.name = name;
        // The instrument's own line goes before an id from probedDeviceIds; with neither, the
        // caller's deviceId stays as it was.
        if (const auto it = probed.probedIdnLines.find(port); it != probed.probedIdnLines.end())
            f.deviceId = it->second;
        else if (const auto id = probed.probedDeviceIds.find(port); id != probed.probedDeviceIds.end())
            f.deviceId = id->second;
        if (const auto at = probedAt.find(port); at != probedAt.end()) f.at = at->second;
    }
}

void SerialProbe::forget(const std::string& port) {
    probedAt.erase(port);
    probeRests.erase(port);
    std::lock_guard<std::mutex> lock(probeMutex);
    probed.probedDeviceNames.erase(port);
    probed.probedIdnLines.erase(port);
    probed.probedDeviceIds.erase(port);
}

void SerialProbe::portListChanged(const std::vector<std::string>& ports) {
    // Any change of the list ends all pauses, also those of ports that stayed.
    probeRests.clear();
    // A port that comes back is probed again before a bound window takes it.
    std::lock_guard<std::mutex> lock(probeMutex);
    forgetUnlistedPorts({probed.probedDeviceNames, probed.probedIdnLines, probed.probedDeviceIds}, ports);
}
