#pragma once
// The background serial probe's state: the thread of the last pass, the flag
// that keeps it going, what the passes found on each port, and the rests of
// the ports that did not answer. The probe thread publishes a pass's findings
// and the ports it heard from; the UI thread reads them, keeps the rests and
// when each port last answered. Every method that touches what both threads
// share takes probeMutex itself.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/sources/serial_probe_pass.h"
#include "app/sources/window_rule.h"

// What the passes found, keyed by port: names for the device list, IDN lines
// and Riden ids for binding.
struct ProbeResults {
    ProbeMap probedDeviceNames;
    ProbeMap probedIdnLines;
    ProbeMap probedDeviceIds;
};

class SerialProbe {
public:
    SerialProbe() = default;
    // Stops a running pass and joins its thread.
    ~SerialProbe();
    SerialProbe(const SerialProbe&) = delete;
    SerialProbe& operator=(const SerialProbe&) = delete;

    // Whether a pass runs; cleared when it ends, however it ends.
    bool running() const { return probeRunning.load(); }
    // What a pass's port checks stop early on.
    const std::atomic<bool>& keepGoing() const { return probeRunning; }
    // Asks a running pass to end after its current check, without waiting.
    void requestStop() { probeRunning.store(false); }
    // Asks a running pass to end and waits for its thread.
    void stop();
    // Joins the last pass's thread and runs `pass` on a new one, marked
    // running until `pass` returns; a status line when no thread started.
    void start(std::function<void()> pass);

    // UI thread: a port that opened and answered nothing in the passes since
    // the last start rests, each silent pass doubling its pause from 3 s up
    // to 30 s; one that answered rests no more.
    void restSilentPorts(int64_t now);
    bool resting(const std::string& port, int64_t now) const;
    // The port list changed: every rest ends.
    void endRests() { probeRests.clear(); }

    // Probe thread: one pass's findings (publishProbeFindings over `listed`,
    // leaving out `skipPort`) and the ports that opened silent or answered.
    void publish(const std::map<std::string, SerialProbeFinding>& found, const std::set<std::string>& silent,
                 const std::set<std::string>& answered, const std::vector<std::string>& listed,
                 const std::string& skipPort);

    // A copy of what the passes found.
    ProbeResults results() const;
    // Replaces what the passes found, as found now (tests seed it).
    void setResults(ProbeResults r);
    // UI thread: what the passes found, into `found` by port, each with when
    // its port last answered; the ports heard from since the last call
    // answered at `now`.
    void addFindings(std::map<std::string, PortFinding>& found, int64_t now);
    // UI thread: drops everything known of `port`.
    void forget(const std::string& port);
    // UI thread: the port list is now `ports`; the findings on ports not in
    // it are dropped and every rest ends.
    void portListChanged(const std::vector<std::string>& ports);

private:
    // A port where the checks got no answer is left out of the passes until
    // `until` (steady clock, ns); UI thread.
    struct ProbeRest {
        int64_t until = 0;
        int64_t pause = 0;
    };

    mutable std::mutex probeMutex;
    // Written by the probe thread, read by the UI thread; under probeMutex.
    ProbeResults probed;
    // The ports that answered in the passes since the UI thread last looked,
    // and those where a check opened the port and got no answer, or an
    // answer, in the passes since the last start; under probeMutex.
    std::set<std::string> probeFreshPorts;
    std::set<std::string> probeSilentPorts, probeAnsweredPorts;
    // When each probed port last answered (steady clock, ns); UI thread.
    std::map<std::string, int64_t> probedAt;
    std::map<std::string, ProbeRest> probeRests;
    std::atomic<bool> probeRunning{false};
    std::thread probeThread;
};
