// The meter behind an adapter that stays plugged in is swapped, on the real
// program under Xvfb with simulated XDM meters over a fake sysfs: meter A on
// ttyUSB0, E on ttyUSB1, and E swapped for F behind ttyUSB1. One row a case:
// the window automatic or bound, with its meter or without, and E's window
// (bound to E on ttyUSB1, as its OPEN METER entry opens it) never opened,
// still open, closed or killed before the swap. Within the trust age of a
// finding and a settle that fits a loaded machine, what every window offers
// and holds (its heartbeat: the meters it found free, the one it holds on
// its open port) names the meter the simulators have behind that port, and
// F is offered or held by some window; a meter no window holds receives
// nothing but "*IDN?".
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "instances/runtime_heartbeat.h"
#include "platform/process_table.h"
#include "sim/scpi_meter_sim.h"
#include "tests/app/private_display.h"
#include "tests/app/program_home.h"
#include "tests/testkit/child/child_process.h"
#include "tests/testkit/program_wait.h"

using namespace std::chrono_literals;

namespace {

const auto* const g_ownDisplay = ::testing::AddGlobalTestEnvironment(new gp::test::OwnDisplay);

const std::string kA = "OWON,XDM1041,AAA001,V4.3.0,3";
const std::string kE = "OWON,XDM1041,EEE005,V4.3.0,3";
const std::string kF = "OWON,XDM1041,FFF006,V4.3.0,3";
// A finding is asked again once it is this old (the window rule's trust
// age), then the port is probed within a pass or two; the rest is a settle
// for a loaded machine.
constexpr auto kTrust = 30s;
constexpr auto kSettle = 240s;
// The checks count once they have held this long without a break: a window
// rewrites its heartbeat about every 2 s.
constexpr auto kSteady = 2500ms;

enum class Window { AutomaticWithA, BoundWithA, BoundWithout, AutomaticWaiting };
enum class EWindow { Never, Open, Closed, Killed };

struct Case {
    const char* name;
    Window window;
    EWindow e;
};

// A row's name in the test's name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Bench {
public:
    Bench() : home_(GP_GAUGEPOST_EXE) {}
    ~Bench() {
        for (const gp::proc::ProcessImage& p : gp::proc::processesOf(GP_GAUGEPOST_EXE))
            ::kill(static_cast<pid_t>(p.pid), SIGKILL);
        children_.clear();
        for (auto& m : meters_) m.reset();
    }
    std::string port(int n) const { return home_.portPath("ttyUSB" + std::to_string(n)); }
    void plug(int n, const std::string& id) {
        meters_[n] = std::make_unique<gp::sim::ScpiMeterSim>(gp::sim::ScpiMeterSim::Config{.idn = id});
        home_.addPort("ttyUSB" + std::to_string(n), meters_[n]->slavePath());
        ids_[n] = id;
        seen_[n] = 0;
    }
    // The port and its device node go, then the meter.
    void unplug(int n) {
        home_.unlist("ttyUSB" + std::to_string(n));
        home_.unplug("ttyUSB" + std::to_string(n));
        meters_[n].reset();
        ids_[n].clear();
    }
    // Another meter behind the adapter, which stays listed.
    void swap(int n, const std::string& id) {
        const std::string name = "ttyUSB" + std::to_string(n);
        home_.unplug(name);
        meters_[n] = std::make_unique<gp::sim::ScpiMeterSim>(gp::sim::ScpiMeterSim::Config{.idn = id});
        home_.replug(name, meters_[n]->slavePath());
        ids_[n] = id;
        seen_[n] = 0;
    }
    int start(const std::vector<std::string>& args) {
        std::vector<std::string> argv{GP_GAUGEPOST_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        children_.push_back(std::make_unique<gp::test::Child>(argv, home_.options()));
        return children_.back()->pid();
    }
    bool end(int pid, int signal) {
        ::kill(pid, signal);
        return gp::test::waitForEnd({pid}, {.bound = kSettle});
    }

    // The meter behind the port of path `path` now, "" for none.
    std::string behind(const std::string& path) const {
        for (int n = 0; n < 2; ++n)
            if (path == port(n)) return ids_[n];
        return {};
    }
    // The heartbeat of the window of `pid`.
    std::optional<gp::LiveHeartbeat> heartbeatOf(int pid) const {
        for (gp::LiveHeartbeat& hb : gp::liveRuntimeHeartbeats(GP_GAUGEPOST_EXE))
            if (static_cast<int>(hb.pid) == pid) return hb;
        return std::nullopt;
    }
    // What no window may show: a meter offered or held on a port it is not
    // behind; a meter no window holds that received more than "*IDN?".
    std::string faults() const {
        std::string out;
        std::string held[2];
        for (const gp::LiveHeartbeat& hb : gp::liveRuntimeHeartbeats(GP_GAUGEPOST_EXE)) {
            const std::string w = "window " + std::to_string(hb.id);
            for (const gp::FoundMeter& m : hb.freeMeters)
                if (m.deviceId != behind(m.port))
                    out += w + " offers " + m.deviceId + " on " + m.port + ", behind it: \"" + behind(m.port) + "\"\n";
            if (!hb.heldId.empty()) {
                if (hb.heldId != behind(hb.openPort))
                    out += w + " holds " + hb.heldId + " on " + hb.openPort + ", behind it: \"" +
                           behind(hb.openPort) + "\"\n";
                for (int n = 0; n < 2; ++n)
                    if (hb.openPort == port(n)) held[n] = hb.heldId;
            }
        }
        for (int n = 0; n < 2; ++n) {
            if (!meters_[n]) continue;
            const std::string got = meters_[n]->received();
            const size_t end = got.rfind('\n');
            if (end == std::string::npos) continue;
            if (held[n].empty())
                for (size_t at = seen_[n], e; (e = got.find('\n', at)) != std::string::npos; at = e + 1)
                    if (got.substr(at, e - at) != "*IDN?")
                        out += ids_[n] + ", held by no window, received " + got.substr(at, e - at) + "\n";
            seen_[n] = end + 1;
        }
        return out;
    }
    // What the meters received so far was a holder's: looked at.
    void lookedAtMeters() {
        for (int n = 0; n < 2; ++n)
            if (meters_[n]) {
                const std::string got = meters_[n]->received();
                if (const size_t end = got.rfind('\n'); end != std::string::npos) seen_[n] = end + 1;
            }
    }
    // Whether some window offers or holds `id` on the port of path `path`.
    bool offered(const std::string& id, const std::string& path) const {
        for (const gp::LiveHeartbeat& hb : gp::liveRuntimeHeartbeats(GP_GAUGEPOST_EXE)) {
            if (hb.heldId == id && hb.openPort == path) return true;
            for (const gp::FoundMeter& m : hb.freeMeters)
                if (m.deviceId == id && m.port == path) return true;
        }
        return false;
    }
    // Waits while the windows work until `cond` holds, for at most `bound`.
    bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds bound = kSettle) const {
        // The windows started here (one just started may not show in the
        // process table yet) and those they started.
        std::set<int> pids;
        for (const auto& c : children_) pids.insert(c->pid());
        for (const gp::proc::ProcessImage& p : gp::proc::processesOf(GP_GAUGEPOST_EXE))
            pids.insert(static_cast<int>(p.pid));
        return gp::test::waitOnPrograms({pids.begin(), pids.end()}, cond,
                                        {.bound = bound, .files = home_.life().files});
    }
    // Waits until `cond` and the checks hold for kSteady without a break.
    bool holdsSteadily(const std::function<bool()>& cond, std::chrono::milliseconds bound) const {
        auto since = std::chrono::steady_clock::time_point{};
        return waitFor(
            [&] {
                const auto now = std::chrono::steady_clock::now();
                if (!cond() || !faults().empty()) since = {};
                else if (since == std::chrono::steady_clock::time_point{}) since = now;
                else if (now - since >= kSteady) return true;
                return false;
            },
            bound);
    }
    std::string report() const {
        std::string out;
        for (const gp::LiveHeartbeat& hb : gp::liveRuntimeHeartbeats(GP_GAUGEPOST_EXE)) {
            out += "  window " + std::to_string(hb.id) + " open \"" + hb.openPort + "\" holds \"" + hb.heldId +
                   "\" offers";
            for (const gp::FoundMeter& m : hb.freeMeters) out += " " + m.deviceId + "@" + m.port;
            out += "\n";
        }
        return out + faults() + home_.logs();
    }

private:
    gp::test::ProgramHome home_;
    std::unique_ptr<gp::sim::ScpiMeterSim> meters_[2];
    std::string ids_[2];
    mutable size_t seen_[2] = {0, 0};
    std::vector<std::unique_ptr<gp::test::Child>> children_;
};

class MeterSwapProcess : public ::testing::TestWithParam<Case> {};

TEST_P(MeterSwapProcess, EveryWindowOffersTheMeterBehindThePortNow) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    const Case c = GetParam();
    Bench b;
    b.plug(0, kA);
    b.plug(1, kE);
    const bool bound = c.window == Window::BoundWithA || c.window == Window::BoundWithout;
    if (c.window == Window::BoundWithout) b.unplug(0);
    const int window = bound ? b.start({"--port", b.port(0), "--bind-device", kA}) : b.start({});
    ASSERT_GT(window, 0);
    auto holds = [&](int pid, const std::string& id) {
        const auto hb = b.heartbeatOf(pid);
        return hb && hb->heldId == id;
    };
    if (c.window != Window::BoundWithout) {
        ASSERT_TRUE(b.waitFor([&] { return holds(window, kA); })) << b.report();
    }
    if (c.window == Window::AutomaticWaiting) {
        // It had A, which is unplugged: it waits for A, with no meter.
        b.unplug(0);
        ASSERT_TRUE(b.waitFor([&] { return holds(window, ""); })) << b.report();
    }
    if (c.e != EWindow::Never) {
        const int e = b.start({"--port", b.port(1), "--bind-device", kE});
        ASSERT_GT(e, 0);
        ASSERT_TRUE(b.waitFor([&] { return holds(e, kE); })) << b.report();
        if (c.e == EWindow::Closed) {
            ASSERT_TRUE(b.end(e, SIGTERM)) << b.report();
        }
        if (c.e == EWindow::Killed) {
            ASSERT_TRUE(b.end(e, SIGKILL)) << b.report();
        }
        // Its polls, and the return to local control of a window closed.
        b.lookedAtMeters();
    }
    // E is offered or held before the swap.
    ASSERT_TRUE(b.holdsSteadily([&] { return b.offered(kE, b.port(1)); }, kSettle)) << b.report();

    b.swap(1, kF);
    EXPECT_TRUE(b.holdsSteadily([&] { return b.offered(kF, b.port(1)); }, kTrust + kSettle)) << b.report();
}

const Case kCases[] = {
    {"AutomaticWithItsMeter_EWindowNeverOpened", Window::AutomaticWithA, EWindow::Never},
    {"AutomaticWithItsMeter_EWindowOpen", Window::AutomaticWithA, EWindow::Open},
    {"AutomaticWithItsMeter_EWindowClosed", Window::AutomaticWithA, EWindow::Closed},
    {"AutomaticWithItsMeter_EWindowKilled", Window::AutomaticWithA, EWindow::Killed},
    {"BoundWithItsMeter_EWindowNeverOpened", Window::BoundWithA, EWindow::Never},
    {"BoundWithoutItsMeter_EWindowOpen", Window::BoundWithout, EWindow::Open},
    {"AutomaticWaitingForItsMeter_EWindowClosed", Window::AutomaticWaiting, EWindow::Closed},
};

INSTANTIATE_TEST_SUITE_P(Table, MeterSwapProcess, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
