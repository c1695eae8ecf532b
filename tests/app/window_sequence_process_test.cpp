// A seeded random sequence of what users do, on the real program under Xvfb
// with simulated XDM meters over a fake sysfs: start a window, start two at
// once, close one, Ctrl+N (a window started with the next free id), plug a
// meter, unplug one, move one to another port, swap the meter behind a port,
// open a free meter from OPEN METER (a window started with its port and
// id). After each step, within the program's worst case, the windows hold:
//   - no two running windows share an instance id (nor its heartbeat);
//   - each plugged meter that a running window is bound to or waits for (its
//     heartbeat's fifth line) is held by that window;
//   - no meter is held by two windows (and, the port lock being exclusive,
//     no window sends a byte to a meter another window holds);
//   - a free meter is held by a window when an automatic window with none
//     runs.
// A short sequence runs with the tests; GP_RANDOM_STEPS=N runs a longer one
// and GP_RANDOM_SEED=S repeats its draws. Every run prints its seed and each
// step. (Where the program's own choices differ from run to run, such as
// which of two new windows takes a free meter, an action that needs a meter
// no window wants may apply to another meter, or not at all.)
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "instances/instance_discovery.h"
#include "instances/runtime_heartbeat.h"
#include "platform/process.h"
#include "platform/process_table.h"
#include "sim/scpi_meter_sim.h"
#include "tests/testkit/child/child_process.h"
#include "tests/testkit/held_terminals.h"
#include "tests/testkit/program_wait.h"
#include "tests/testkit/random_run.h"
#include "tests/testkit/testkit.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using gp::test::terminalsOf;

// The bound of a settle while the windows work: a start on a loaded
// machine, then a bound window's look at every port.
constexpr auto kSettle = 240s;
constexpr int kPorts = 4;
constexpr int kMeters = 3;
constexpr size_t kMaxWindows = 4;
// The checks count once they have held this long without a break: a window
// rewrites its heartbeat about every 2 s.
constexpr auto kSteady = 2500ms;

std::string meterId(int m) { return "OWON,XDM1041,2402000" + std::to_string(m + 1) + ",V4.3.0,3"; }


class Sequence {
public:
    Sequence()
        : profile_("USERPROFILE", home_.path()),
          noTelemetry_("VOLTMIRROR_NO_TELEMETRY", "1"),
          sysfs_("GAUGEPOST_SYSFS_ROOT", home_.file("sys")),
          devRoot_("GAUGEPOST_DEV_ROOT", home_.file("dev")),
          own_(std::nullopt, std::string(GP_GAUGEPOST_EXE)) {
        fs::create_directories(home_.file("sys/class/tty"));
        fs::create_directories(home_.file("dev"));
        options_.workingFolder = home_.path();
        options_.silenceOutput = true;
    }
    ~Sequence() {
        windows_.clear();  // before the meters
        for (int m = 0; m < kMeters; ++m) unplug(m);
    }

    // ---- the meters ----
    int portOf(int m) const { return meters_[m].port; }
    bool plugged(int m) const { return meters_[m].port >= 0; }
    int meterOn(int port) const {
        for (int m = 0; m < kMeters; ++m)
            if (meters_[m].port == port) return m;
        return -1;
    }
    std::vector<int> freePorts() const {
        std::vector<int> out;
        for (int p = 0; p < kPorts; ++p)
            if (meterOn(p) < 0) out.push_back(p);
        return out;
    }
    std::string portPath(int port) const { return home_.file("dev/ttyUSB" + std::to_string(port)); }
    std::string ttyEntry(int port) const { return home_.file("sys/class/tty/ttyUSB" + std::to_string(port)); }
    // A meter with its USB cable: the port comes and goes with it.
    void plug(int m, int port) {
        Meter& meter = meters_[m];
        meter.sim = std::make_unique<gp::sim::ScpiMeterSim>(gp::sim::ScpiMeterSim::Config{.idn = meterId(m)});
        fs::create_symlink(meter.sim->slavePath(), portPath(port));
        fs::create_directories(ttyEntry(port) + "/device");
        meter.port = port;
    }
    // The device node goes before the simulator: a freed terminal number is
    // soon another test's.
    void unplug(int m, bool keepPort = false) {
        Meter& meter = meters_[m];
        if (meter.port < 0) return;
        if (!keepPort) fs::remove_all(ttyEntry(meter.port));
        fs::remove(portPath(meter.port));
        meter.sim.reset();
        meter.port = -1;
    }
    // The meter behind an adapter that stays plugged in (an RS-232 cable):
    // the port stays listed, another meter answers on it.
    void swap(int m, int other) {
        const int port = meters_[m].port;
        unplug(m, true);
        Meter& meter = meters_[other];
        meter.sim = std::make_unique<gp::sim::ScpiMeterSim>(gp::sim::ScpiMeterSim::Config{.idn = meterId(other)});
        fs::create_symlink(meter.sim->slavePath(), portPath(port));
        meter.port = port;
    }
    std::string slaveOf(int m) const { return meters_[m].sim ? meters_[m].sim->slavePath() : std::string(); }

    // ---- the windows ----
    void start(const std::vector<std::string>& args) {
        std::vector<std::string> argv{GP_GAUGEPOST_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        windows_.push_back(std::make_unique<gp::test::Child>(argv, options_));
    }
    size_t windowCount() const { return windows_.size(); }
    void close(size_t index) { windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(index)); }

    // One look at everything: empty when every check holds, else what is
    // wrong.
    std::string faults() const {
        std::string out;
        const std::vector<gp::proc::ProcessImage> running = gp::proc::processesOf(GP_GAUGEPOST_EXE);
        std::map<unsigned, gp::LiveHeartbeat> byPid;
        std::map<int, int> idCount;
        for (gp::LiveHeartbeat& hb : gp::liveRuntimeHeartbeats(GP_GAUGEPOST_EXE)) {
            ++idCount[hb.id];
            byPid[hb.pid] = std::move(hb);
        }
        if (running.size() != windows_.size())
            out += std::to_string(running.size()) + " windows run, " + std::to_string(windows_.size()) + " started\n";
        for (const gp::proc::ProcessImage& p : running)
            if (!byPid.count(p.pid)) out += "window pid " + std::to_string(p.pid) + " is not up (no heartbeat)\n";
        for (const auto& [id, n] : idCount)
            if (n > 1) out += std::to_string(n) + " windows have id " + std::to_string(id) + "\n";
        // Who holds which meter.
        // (A window's probe holds a port for a moment too.)
        std::map<int, std::vector<unsigned>> holders;
        std::map<unsigned, std::set<int>> holds;
        for (const gp::proc::ProcessImage& p : running) {
            const std::set<std::string> t = terminalsOf(p.pid);
            for (int m = 0; m < kMeters; ++m) {
                if (plugged(m) && t.count(slaveOf(m))) {
                    holders[m].push_back(p.pid);
                    holds[p.pid].insert(m);
                }
            }
        }
        for (const auto& [m, pids] : holders)
            if (pids.size() > 1) out += "meter " + std::to_string(m) + " is held by two windows\n";
        bool automaticWithNone = false;
        std::set<int> waitedFor;
        for (const gp::proc::ProcessImage& p : running) {
            const auto hb = byPid.find(p.pid);
            if (hb == byPid.end()) continue;
            const std::string& wants = hb->second.spec.bindDeviceId;
            const bool automatic = std::find(p.argv.begin(), p.argv.end(), "--port") == p.argv.end() &&
                                   std::find(p.argv.begin(), p.argv.end(), "--bind-device") == p.argv.end();
            const std::set<int>& heldBy = holds[p.pid];
            if (automatic && wants.empty() && heldBy.empty()) automaticWithNone = true;
            for (int m = 0; m < kMeters; ++m) {
                if (wants != meterId(m)) continue;
                waitedFor.insert(m);
                if (plugged(m) && !heldBy.count(m))
                    out += "window " + std::to_string(hb->second.id) + " waits for meter " + std::to_string(m) +
                           " on ttyUSB" + std::to_string(portOf(m)) + " but does not hold it\n";
            }
        }
        if (automaticWithNone) {
            for (int m = 0; m < kMeters; ++m)
                if (plugged(m) && !waitedFor.count(m) && !holders.count(m))
                    out += "free meter " + std::to_string(m) + " on ttyUSB" + std::to_string(portOf(m)) +
                           " is in no window while an automatic window has none\n";
        }
        return out;
    }

    std::string report() const {
        std::string out;
        for (const gp::LiveHeartbeat& hb : gp::liveRuntimeHeartbeats(GP_GAUGEPOST_EXE)) {
            out += "  window " + std::to_string(hb.id) + " pid " + std::to_string(hb.pid) + " wants \"" +
                   hb.spec.bindDeviceId + "\" open \"" + hb.openPort + "\" holds";
            for (const std::string& t : terminalsOf(hb.pid)) out += " " + t;
            out += "\n";
        }
        for (int m = 0; m < kMeters; ++m)
            out += "  meter " + std::to_string(m) + (plugged(m) ? " on ttyUSB" + std::to_string(portOf(m)) + " " + slaveOf(m)
                                                                : std::string(" unplugged")) +
                   "\n";
        return out;
    }
    // Waits until the checks hold for kSteady without a break, while the
    // windows work (with none, on the test's own clock); false when they
    // never did.
    bool settles() const {
        std::vector<int> pids;
        for (const gp::proc::ProcessImage& p : gp::proc::processesOf(GP_GAUGEPOST_EXE))
            pids.push_back(static_cast<int>(p.pid));
        if (pids.empty()) pids.push_back(static_cast<int>(::getpid()));
        auto heldSince = std::chrono::steady_clock::time_point{}, lookedAt = heldSince;
        const auto held = [&] {
            const auto now = std::chrono::steady_clock::now();
            if (now - lookedAt < 100ms) return false;  // a look reads every window's descriptors
            lookedAt = now;
            if (!faults().empty()) heldSince = {};
            else if (heldSince == std::chrono::steady_clock::time_point{}) heldSince = now;
            else if (now - heldSince >= kSteady) return true;
            return false;
        };
        return gp::test::waitOnPrograms(pids, held, {.bound = kSettle, .files = gp::test::errorLogsIn(home_.path())});
    }
    std::string logs() const {
        std::string out;
        for (const fs::directory_entry& e : fs::directory_iterator(home_.path()))
            if (e.path().filename().string().rfind("gaugepost-error", 0) == 0)
                out += "---- " + e.path().filename().string() + "\n" + gp::test::readText(e.path().string());
        return out;
    }

private:
    struct Meter {
        int port = -1;
        std::unique_ptr<gp::sim::ScpiMeterSim> sim;
    };
    gp::test::TempDir home_;
    gp::test::ScopedEnv profile_, noTelemetry_, sysfs_, devRoot_;
    gp::proc::ScopedProcessTable own_;
    gp::proc::SpawnOptions options_;
    Meter meters_[kMeters];
    std::vector<std::unique_ptr<gp::test::Child>> windows_;
};

TEST(WindowSequenceProcess, RandomUserActionsKeepEveryMeterInItsWindow) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    gp::test::RandomRun run(8);
    const unsigned seed = run.seed;
    const int steps = run.steps;
    std::cout << run.label() << " repeats this run of " << steps << " steps" << std::endl;
    RecordProperty("seed", std::to_string(seed));
    std::mt19937& rng = run.rng;
    auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };

    Sequence seq;
    seq.plug(0, 0);
    seq.start({});
    std::string done = "plug meter 0 on ttyUSB0; start a window";
    ASSERT_TRUE(seq.settles())
        << "seed " << seed << " after: " << done << "\n" << seq.faults() << seq.report() << seq.logs();

    for (int step = 1; step <= steps; ++step) {
        std::string action;
        // Drawn until one applies to the present state.
        for (int tries = 0; action.empty() && tries < 50; ++tries) {
            const std::vector<int> free = seq.freePorts();
            std::vector<int> pluggedMeters, unpluggedMeters;
            for (int m = 0; m < kMeters; ++m) (seq.plugged(m) ? pluggedMeters : unpluggedMeters).push_back(m);
            switch (pick(9)) {
            case 0:
                if (seq.windowCount() >= kMaxWindows) break;
                seq.start({});
                action = "start a window";
                break;
            case 1:
                if (seq.windowCount() + 2 > kMaxWindows) break;
                seq.start({});
                seq.start({});
                action = "start two windows at once";
                break;
            case 2: {
                if (seq.windowCount() < 2) break;
                const size_t w = pick(seq.windowCount());
                seq.close(w);
                action = "close window #" + std::to_string(w);
                break;
            }
            case 3: {
                if (seq.windowCount() >= kMaxWindows) break;
                const int id = gp::nextUnusedInstanceId();
                seq.start({"--instance", std::to_string(id)});
                action = "Ctrl+N (instance " + std::to_string(id) + ")";
                break;
            }
            case 4: {
                if (unpluggedMeters.empty() || free.empty()) break;
                const int m = unpluggedMeters[pick(unpluggedMeters.size())], p = free[pick(free.size())];
                seq.plug(m, p);
                action = "plug meter " + std::to_string(m) + " on ttyUSB" + std::to_string(p);
                break;
            }
            case 5: {
                if (pluggedMeters.empty()) break;
                const int m = pluggedMeters[pick(pluggedMeters.size())];
                action = "unplug meter " + std::to_string(m) + " from ttyUSB" + std::to_string(seq.portOf(m));
                seq.unplug(m);
                break;
            }
            case 6: {
                if (pluggedMeters.empty() || free.empty()) break;
                const int m = pluggedMeters[pick(pluggedMeters.size())], p = free[pick(free.size())];
                action = "move meter " + std::to_string(m) + " from ttyUSB" + std::to_string(seq.portOf(m)) +
                         " to ttyUSB" + std::to_string(p);
                seq.unplug(m);
                seq.plug(m, p);
                break;
            }
            case 7: {
                if (pluggedMeters.empty() || unpluggedMeters.empty()) break;
                const int m = pluggedMeters[pick(pluggedMeters.size())];
                const int other = unpluggedMeters[pick(unpluggedMeters.size())];
                const int p = seq.portOf(m);
                action = "swap meter " + std::to_string(m) + " for meter " + std::to_string(other) +
                         " behind ttyUSB" + std::to_string(p);
                seq.swap(m, other);
                break;
            }
            case 8: {
                // OPEN METER's entry for a meter no window holds or waits for.
                if (seq.windowCount() >= kMaxWindows || pluggedMeters.empty()) break;
                const int m = pluggedMeters[pick(pluggedMeters.size())];
                bool taken = false;
                for (const gp::LiveHeartbeat& hb : gp::liveRuntimeHeartbeats(GP_GAUGEPOST_EXE))
                    taken = taken || hb.spec.bindDeviceId == meterId(m);
                if (taken) break;
                const int id = gp::nextUnusedInstanceId();
                seq.start({"--instance", std::to_string(id), "--port", seq.portPath(seq.portOf(m)), "--bind-device",
                           meterId(m)});
                action = "open meter " + std::to_string(m) + " from OPEN METER (instance " + std::to_string(id) + ")";
                break;
            }
            }
        }
        if (action.empty()) continue;
        done += "; " + action;
        std::cout << "step " << step << ": " << action << std::endl;
        const bool held = seq.settles();
        ASSERT_TRUE(held) << "seed " << seed << ", step " << step << " (" << action << "), after: " << done << "\n"
                          << seq.faults() << seq.report() << seq.logs();
    }
}

}  // namespace
