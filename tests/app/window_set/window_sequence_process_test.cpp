// A seeded random sequence of what users do, on the real program under Xvfb
// with simulated XDM meters over a fake sysfs: start a window, start two at
// once, close one (as a window manager asks it to, by SIGTERM, or kill -9),
// press Ctrl+N in one (the program starts the next window itself), plug a
// meter, unplug one, move one to another port, swap the meter behind a port
// (the adapter stays), click a free meter's entry in a window's OPEN METER,
// click SAVE WINDOW SET under CUSTOM, close every window and start again.
// Clicks are X input on the window, raised first, at the buttons found in its
// picture once the column's end shows, pressed once a look just before the
// press still shows them there; CUSTOM's click waits for it to open.
// The entry clicked is one the window lists, by the window rule over a
// picture of it rebuilt from the heartbeats and the meters, and only once the
// window's column shows those entries. After each step, within the
// program's worst case, the windows hold:
//   - no two running windows share an instance id (nor its heartbeat);
//   - each plugged meter that a running window is bound to or waits for (its
//     heartbeat's fifth line) is held by that window;
//   - no meter is held by two windows (and, the port lock being exclusive,
//     no window sends a byte to a meter another window holds);
//   - a free meter is held by a window when an automatic window with none
//     runs;
//   - a meter no window holds receives nothing but "*IDN?" (a window that
//     does not take it sends it only the identification);
//   - every meter a window offers in its OPEN METER as found free, and the
//     one it holds, is the meter behind that port now (after a swap behind
//     an adapter, within the trust age of a finding and the settle).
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
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <X11/keysym.h>

#include "app/sources/window_rule.h"
#include "common/clock.h"
#include "instances/instance_discovery.h"
#include "instances/runtime_heartbeat.h"
#include "instances/window_set_file.h"
#include "platform/process.h"
#include "platform/process_table.h"
#include "sim/scpi_meter_sim.h"
#include "tests/app/private_display.h"
#include "tests/app/program_home.h"
#include "tests/app/x11_input.h"
#include "tests/app/x11_probe.h"
#include "tests/testkit/child/child_process.h"
#include "tests/testkit/held_terminals.h"
#include "tests/testkit/program_wait.h"
#include "tests/testkit/random_run.h"
#include "tests/testkit/testkit.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using gp::test::terminalsOf;

const auto* const g_ownDisplay = ::testing::AddGlobalTestEnvironment(new gp::test::OwnDisplay);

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

// ---- what a window shows ----

// The control column's buttons by their fill: the style's blue (hovered or
// pressed too), the brown of an entry that opens nothing, the green of an
// entry connected here (or of the graph toggle while shown).
enum class Ink { None, Normal, Busy, Green };
Ink inkOf(const uint8_t* px) {
    const int r = px[0], g = px[1], b = px[2];
    if (b > r + 40 && b > g + 20) return Ink::Normal;
    if (r > b + 40 && r > g + 15 && g > b) return Ink::Busy;
    if (g > r + 40 && g > b + 40) return Ink::Green;
    return Ink::None;
}
struct Band {
    Ink ink = Ink::None;
    int top = 0, bottom = 0;  // rows, bottom exclusive
    int height() const { return bottom - top; }
};
struct Shot {
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
};
// The buttons crossing columns x0..x1 of a shot, top to bottom: runs of rows
// where a few pixels have one ink and none has another (a label's glyphs
// leave gaps of a row or two, which are bridged).
std::vector<Band> bandsIn(const Shot& s, int x0, int x1) {
    std::vector<Band> out;
    for (int y = 0; y < s.height; ++y) {
        int count[4] = {};
        for (int x = x0; x < x1 && x < s.width; ++x)
            ++count[static_cast<int>(inkOf(&s.rgba[(static_cast<size_t>(y) * s.width + x) * 4]))];
        Ink ink = Ink::None;
        for (int k = 1; k < 4; ++k)
            if (count[k] >= 3) ink = ink == Ink::None ? static_cast<Ink>(k) : Ink::None;
        if (ink == Ink::None) continue;
        if (!out.empty() && out.back().ink == ink && y - out.back().bottom <= 2) out.back().bottom = y + 1;
        else out.push_back({ink, y, y + 1});
    }
    std::erase_if(out, [](const Band& b) { return b.height() < 10; });
    return out;
}
// The column's buttons: the full-width ones (the device list, the settings'
// wide buttons) cross a strip right of the big ones; the big ones (the
// functions, Graph, CUSTOM) a strip left of it, clear of their centred
// labels.
constexpr int kWideStripX = 302, kBigStripX = 232, kStripWidth = 12;
std::vector<Band> wideButtons(const Shot& s) { return bandsIn(s, kWideStripX, kWideStripX + kStripWidth); }
std::vector<Band> bigButtons(const Shot& s) {
    const std::vector<Band> wide = wideButtons(s);
    std::vector<Band> out;
    for (const Band& b : bandsIn(s, kBigStripX, kBigStripX + kStripWidth))
        if (std::none_of(wide.begin(), wide.end(), [&b](const Band& w) { return w.top < b.bottom && b.top < w.bottom; }))
            out.push_back(b);
    return out;
}
// The column's scroll bar, right of its buttons: none while the column fits,
// else the end is in view when its grab reaches the foot of its track.
constexpr int kScrollbarX = 356;
bool columnEndShown(const Shot& s) {
    int grabFoot = -1, trackFoot = -1;
    for (int y = 0; y < s.height && kScrollbarX < s.width; ++y) {
        const uint8_t* px = &s.rgba[(static_cast<size_t>(y) * s.width + kScrollbarX) * 4];
        const bool grey = px[0] == px[1] && px[1] == px[2];
        if (grey && px[0] >= 60 && px[0] <= 140) grabFoot = y;
        else if (px[0] < 24 && px[1] < 24 && px[2] < 24) trackFoot = y;
    }
    if (trackFoot < 0) return true;
    return grabFoot >= 0 && trackFoot - grabFoot <= 3;
}
// CUSTOM while its settings are open: the rows of `b` in the big buttons'
// strip hold its purple.
bool customOpenAt(const Shot& s, const Band& b) {
    int purple = 0;
    for (int y = b.top; y < b.bottom && y < s.height; ++y)
        for (int x = kBigStripX; x < kBigStripX + kStripWidth && x < s.width; ++x) {
            const uint8_t* px = &s.rgba[(static_cast<size_t>(y) * s.width + x) * 4];
            if (px[0] > px[1] + 60 && px[2] > px[1] + 60) ++purple;
        }
    return purple >= kStripWidth * 3;
}
std::string inksText(const std::vector<Band>& bands) {
    std::string out;
    for (const Band& b : bands)
        out += std::string(out.empty() ? "" : " ") +
               (b.ink == Ink::Normal ? "blue" : b.ink == Ink::Busy ? "brown" : "green") + "@" + std::to_string(b.top);
    return out;
}

class Sequence {
public:
    Sequence() : home_(GP_GAUGEPOST_EXE) {}
    ~Sequence() {
        // The windows the program started are no children of the test.
        for (const gp::proc::ProcessImage& p : gp::proc::processesOf(GP_GAUGEPOST_EXE))
            ::kill(static_cast<pid_t>(p.pid), SIGKILL);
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
    static std::string portName(int port) { return "ttyUSB" + std::to_string(port); }
    std::string portPath(int port) const { return home_.portPath(portName(port)); }
    // A meter with its USB cable: the port comes and goes with it.
    void plug(int m, int port) {
        Meter& meter = meters_[m];
        meter.sim = std::make_unique<gp::sim::ScpiMeterSim>(gp::sim::ScpiMeterSim::Config{.idn = meterId(m)});
        meter.seen = 0;
        home_.addPort(portName(port), meter.sim->slavePath());
        meter.port = port;
    }
    // The device node goes before the simulator.
    void unplug(int m, bool keepPort = false) {
        Meter& meter = meters_[m];
        if (meter.port < 0) return;
        if (!keepPort) home_.unlist(portName(meter.port));
        home_.unplug(portName(meter.port));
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
        meter.seen = 0;
        home_.replug(portName(port), meter.sim->slavePath());
        meter.port = port;
    }
    std::string slaveOf(int m) const { return meters_[m].sim ? meters_[m].sim->slavePath() : std::string(); }
    // Whether a window's heartbeat says it holds meter `m` on its port.
    bool heldByAWindow(int m) const {
        if (!plugged(m)) return false;
        for (const gp::LiveHeartbeat& hb : gp::liveRuntimeHeartbeats(GP_GAUGEPOST_EXE))
            if (hb.heldId == meterId(m) && hb.openPort == portPath(portOf(m))) return true;
        return false;
    }

    // ---- the windows ----
    void start(const std::vector<std::string>& args) {
        std::vector<std::string> argv{GP_GAUGEPOST_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        windows_.push_back(std::make_unique<gp::test::Child>(argv, home_.options()));
        expected_.insert(static_cast<unsigned>(windows_.back()->pid()));
    }
    // A window started under `tracer` (its arguments before the program's):
    // the program's pid once it runs, 0 when it never came.
    unsigned startUnder(const std::vector<std::string>& tracer, const std::vector<std::string>& args) {
        const std::set<unsigned> before = runningPids();
        std::vector<std::string> argv = tracer;
        argv.push_back(GP_GAUGEPOST_EXE);
        argv.insert(argv.end(), args.begin(), args.end());
        windows_.push_back(std::make_unique<gp::test::Child>(argv, home_.options()));
        unsigned pid = 0;
        auto came = [&] {
            for (unsigned p : runningPids())
                if (!before.count(p)) pid = p;
            return pid != 0;
        };
        if (!gp::test::waitOnPrograms({windows_.back()->pid()}, came, {.bound = kSettle})) return 0;
        expected_.insert(pid);
        return pid;
    }
    gp::test::Child& lastStarted() { return *windows_.back(); }
    size_t windowCount() const { return expected_.size(); }
    unsigned windowPid(size_t index) const { return *std::next(expected_.begin(), static_cast<std::ptrdiff_t>(index)); }
    enum class Close { WindowManager, Term, Kill };
    // Ends the window of `pid` the way `how` says; false when it did not
    // end within the program's worst case.
    bool close(unsigned pid, Close how) {
        expected_.erase(pid);
        bool sent = false;
        if (how == Close::WindowManager) {
            gp::test::X11Probe x;
            const unsigned long window = x.ok() ? x.findWindow("Voltmirror", static_cast<int>(pid)) : 0;
            sent = window != 0 && x.requestClose(window);
        }
        if (!sent) ::kill(static_cast<pid_t>(pid), how == Close::Kill ? SIGKILL : SIGTERM);
        const bool ended = gp::test::waitForEnd({static_cast<int>(pid)}, {.bound = kSettle});
        std::erase_if(windows_, [pid](const auto& w) { return static_cast<unsigned>(w->pid()) == pid; });
        return ended;
    }
    // Ctrl+N in the window of `pid`, the keys held until a new window runs;
    // false when none came.
    bool ctrlN(unsigned pid) {
        gp::test::X11Probe x;
        const unsigned long window = shownWindow(x, pid);
        if (!window) return false;
        const std::set<unsigned> before = runningPids();
        // The keys are held until the window comes (the program reads key
        // states once a frame), in the window given the focus.
        auto press = [&] {
            x.focus(window);
            x.sendKey(window, XK_Control_L, true, false);
            x.sendKey(window, XK_n, true, true);
        };
        auto release = [&] {
            x.sendKey(window, XK_n, false, true);
            x.sendKey(window, XK_Control_L, false, true);
        };
        press();
        auto added = [&] {
            for (unsigned p : runningPids())
                if (!before.count(p)) {
                    expected_.insert(p);
                    return true;
                }
            // A window that shows takes the focus, and a window that loses
            // it forgets the keys held: as a user would, the keys are
            // pressed again in this window, given the focus back.
            if (x.focused() != window) {
                release();
                press();
            }
            return false;
        };
        const bool came = gp::test::waitOnPrograms({static_cast<int>(pid)}, added, {.bound = kSettle});
        release();
        return came;
    }
    // ---- a window on the screen ----
    // The window of `pid` once it shows (a window just started may not be
    // mapped yet, while it works), 0 when it never did.
    unsigned long shownWindow(gp::test::X11Probe& x, unsigned pid) {
        unsigned long window = 0;
        if (!x.ok() || !gp::test::waitOnPrograms(
                           {static_cast<int>(pid)},
                           [&] { return (window = x.findWindow("Voltmirror", static_cast<int>(pid))) != 0; },
                           {.bound = kSettle}))
            return 0;
        return window;
    }
    // The window of `pid`, once it shows, moved to the top left and raised
    // (as a user brings a window up to work in it); 0 when it has none.
    unsigned long bringUp(unsigned pid) {
        const unsigned long window = shownWindow(x_, pid);
        if (!window) return 0;
        if (!x_.moveResize(window, 0, 0, 1200, 1000) || !x_.raise(window)) return 0;
        return window;
    }
    bool shoot(unsigned long window, Shot& s) { return x_.capture(window, s.rgba, s.width, s.height); }
    // The last picture a step looked at, kept with the run's artifacts.
    static void keep(const Shot& s, const std::string& name) {
        if (s.width > 0)
            gp::test::writePng(gp::test::artifactFolder() + "/window-sequence-" + name + ".png", s.rgba, s.width,
                               s.height);
    }
    void moveTo(unsigned long window, int x, int y) {
        int wx = 0, wy = 0, ww = 0, wh = 0;
        if (x_.geometry(window, wx, wy, ww, wh)) input_.move(wx + x, wy + y);
    }
    // Whether every window that runs shows and carries its icon. With no
    // window manager GLFW raises a window it maps over the others, and the
    // program sets the icon after that: one without it yet (started, or
    // restored, moments ago) can still come over the window clicked between
    // the look at the point and the press.
    bool everyWindowShown() {
        std::vector<uint8_t> rgba;
        int width = 0, height = 0;
        for (unsigned pid : runningPids()) {
            const unsigned long w = x_.findWindow("Voltmirror", static_cast<int>(pid));
            if (w == 0 || !x_.icon(w, rgba, width, height)) return false;
        }
        return true;
    }
    // A hand's click at (x, y) of the window, brought to the front first (a
    // window started since may have come over it) once every window shows;
    // false, with no press, when another window still showed there or
    // `stillThere` (a look just before the press) says the button moved.
    bool click(unsigned long window, int x, int y, const std::function<bool()>& stillThere = {}) {
        std::vector<int> pids;
        for (unsigned pid : runningPids()) pids.push_back(static_cast<int>(pid));
        if (!gp::test::waitOnPrograms(pids, [&] { return everyWindowShown(); }, {.bound = kSettle})) return false;
        int wx = 0, wy = 0, ww = 0, wh = 0;
        if (!x_.geometry(window, wx, wy, ww, wh) || !x_.raise(window)) return false;
        input_.move(wx + x, wy + y);
        if (x_.windowAt(wx + x, wy + y) != window) return false;
        std::this_thread::sleep_for(150ms);
        if (stillThere && !stillThere()) return false;
        input_.button(true);
        std::this_thread::sleep_for(80ms);
        input_.button(false);
        std::this_thread::sleep_for(150ms);
        return true;
    }
    // A look just before a press at `row` (a window's column moves while its
    // meter comes and goes): whether the window still shows the bands `of`
    // finds in a picture at the tops `bands` had, down to the one pressed
    // (below the pointer a tooltip may cover them).
    std::function<bool()> stillShows(unsigned long window, const std::vector<Band>& bands, int row,
                                     std::vector<Band> (*of)(const Shot&)) {
        const auto topsTo = [row](const std::vector<Band>& all) {
            std::vector<int> tops;
            for (const Band& b : all)
                if (b.top <= row) tops.push_back(b.top);
            return tops;
        };
        return [this, window, tops = topsTo(bands), topsTo, of] {
            Shot now;
            return shoot(window, now) && topsTo(of(now)) == tops;
        };
    }
    // One look at the control column, `s`: true when it shows its end, else
    // the wheel turned down over it once. A busy window draws the turn late,
    // so the look is repeated, not the picture trusted to have settled.
    bool columnEndInView(unsigned long window, Shot& s) {
        int wx = 0, wy = 0, ww = 0, wh = 0;
        if (!x_.geometry(window, wx, wy, ww, wh) || !shoot(window, s)) return false;
        if (columnEndShown(s)) return true;
        input_.move(wx + 150, wy + 400);
        input_.wheel(5);
        std::this_thread::sleep_for(200ms);
        return false;
    }
    // Scrolls the column of the window of `pid` until its end shows, while
    // the window works.
    bool scrollColumnToEnd(unsigned pid, unsigned long window, Shot& s) {
        return gp::test::waitOnPrograms(
            {static_cast<int>(pid)}, [&] { return columnEndInView(window, s); }, {.bound = kSettle});
    }

    // ---- OPEN METER ----
    // What the window of `pid` lists in OPEN METER: the window rule over its
    // picture rebuilt from the heartbeats (the others', with the free meters
    // they found, and its own for what it has and waits for), the ports
    // present, the meters on them as its probe finds them (a window started
    // on a port probes none), and the entries it was seen to open.
    std::vector<MeterRow> listedBy(unsigned pid) const {
        WindowPicture p;
        p.now = gp::steadyNs();
        std::optional<gp::LiveHeartbeat> self;
        for (gp::LiveHeartbeat& hb : gp::liveRuntimeHeartbeats(GP_GAUGEPOST_EXE)) {
            if (hb.pid == pid) self = hb;
            else
                p.others.push_back(
                    {hb.id, hb.pid, hb.namedPort, hb.openPort, hb.spec.bindDeviceId, hb.heldId, hb.freeMeters});
        }
        if (!self) return {};
        std::sort(p.others.begin(), p.others.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        for (int port = 0; port < kPorts; ++port)
            if (fs::exists(home_.ttyEntry(portName(port)))) p.ports.push_back(portPath(port));
        bool bound = false, probes = true;
        for (const gp::proc::ProcessImage& image : gp::proc::processesOf(GP_GAUGEPOST_EXE))
            if (image.pid == pid) {
                bound = std::find(image.argv.begin(), image.argv.end(), "--bind-device") != image.argv.end();
                probes = std::find(image.argv.begin(), image.argv.end(), "--port") == image.argv.end();
            }
        for (int m = 0; m < kMeters; ++m)
            if (plugged(m) && probes) p.found[portPath(portOf(m))] = {meterId(m), "XDM1041", p.now};
        p.kind = bound ? WindowKind::Bound : !self->namedPort.empty() ? WindowKind::NamedPort : WindowKind::Automatic;
        p.wants = self->spec.bindDeviceId;
        p.openPort = self->openPort;
        for (int m = 0; m < kMeters; ++m)
            if (plugged(m) && !p.openPort.empty() && portPath(portOf(m)) == p.openPort) p.openId = meterId(m);
        p.hasInstrument = !self->heldId.empty();
        if (const auto it = opened_.find(pid); it != opened_.end()) p.opening = it->second;
        return decideWindows(p).rows;
    }
    enum class Opened { NotOffered, Yes, Failed };
    // Clicks the entry of a free meter in OPEN METER of the window of `pid`,
    // drawn by `pick` from those it lists, once its column shows that list:
    // its own entry (green) if any, one per listed port (blue when free,
    // brown while opening or another window's), then BLE Meter. `what` says
    // which and what came of it.
    Opened openMeter(unsigned pid, const std::function<size_t(size_t)>& pick, std::string& what) {
        std::vector<MeterRow> rows = listedBy(pid);
        std::vector<std::string> free;
        for (const MeterRow& r : rows)
            if (r.state == MeterRow::State::Free) free.push_back(r.port);
        if (free.empty()) return Opened::NotOffered;
        const std::string port = free[pick(free.size())];
        const unsigned long window = bringUp(pid);
        Shot s;
        if (!window || !scrollColumnToEnd(pid, window, s)) {
            what = "no picture of the column's end";
            return Opened::Failed;
        }
        std::string shown, args;
        const std::set<unsigned> before = runningPids();
        auto clicked = [&] {
            rows = listedBy(pid);
            if (!columnEndInView(window, s)) return false;
            std::vector<Band> bands = wideButtons(s);
            shown = inksText(bands);
            if (!bands.empty() && bands.front().ink == Ink::Green) bands.erase(bands.begin());
            if (bands.empty() || bands.back().ink != Ink::Normal) return false;
            bands.pop_back();  // BLE Meter
            if (bands.size() != rows.size()) return false;
            for (size_t i = 0; i < rows.size(); ++i)
                if (bands[i].ink != (rows[i].state == MeterRow::State::Free ? Ink::Normal : Ink::Busy)) return false;
            for (size_t i = 0; i < rows.size(); ++i) {
                if (rows[i].port != port || rows[i].state != MeterRow::State::Free) continue;
                args = rows[i].launchArgs;
                const int row = (bands[i].top + bands[i].bottom) / 2;
                return click(window, 200, row, stillShows(window, wideButtons(s), row, wideButtons));
            }
            return false;
        };
        std::string expectedInks;
        const bool listed = gp::test::waitOnPrograms({static_cast<int>(pid)}, clicked, {.bound = kSettle});
        keep(s, "open-meter");
        if (!listed) {
            for (const MeterRow& r : rows) expectedInks += r.state == MeterRow::State::Free ? " blue" : " brown";
            what = "the window's column (" + shown + ") never showed its entries (" + expectedInks + " ) with " + port +
                   " free";
            return Opened::Failed;
        }
        what = "clicked " + port + " (" + args + ")";
        const int64_t at = gp::steadyNs();
        std::vector<std::string> argv;
        auto came = [&] {
            for (const gp::proc::ProcessImage& image : windowImages()) {
                if (before.count(image.pid)) continue;
                expected_.insert(image.pid);
                argv = image.argv;
                return true;
            }
            return false;
        };
        if (!gp::test::waitOnPrograms({static_cast<int>(pid)}, came, {.bound = kSettle})) {
            what += ": no window came";
            return Opened::Failed;
        }
        const auto arg = [&argv](const char* option) {
            const auto it = std::find(argv.begin(), argv.end(), option);
            return it != argv.end() && it + 1 != argv.end() ? *(it + 1) : std::string();
        };
        // Bound to the entry's port and the instrument the window found there
        // (which may be one swapped away since, where it no longer asks).
        const std::string id = arg("--bind-device");
        if (arg("--port") != port || id.empty()) {
            what += ": a window came with";
            for (const std::string& word : argv) what += " " + word;
            return Opened::Failed;
        }
        if (args.find(id) == std::string::npos) what += ", which opened " + id;
        opened_[pid].push_back({"--port \"" + port + "\" --bind-device \"" + id + "\"", port, id, 0, at});
        return Opened::Yes;
    }

    // ---- CUSTOM ----
    // Clicks CUSTOM in the window of `pid` (the last of the big buttons at
    // the column's end), moves off the column and waits for CUSTOM to show
    // open; `s` is its last picture. With `busy` the window's process is
    // stopped from before the pointer comes until it has moved off again, as
    // a long frame holds it: it takes the move, the press, the release and
    // the move off in one pass. False, with `what` saying why, when it never
    // opened.
    bool openCustom(unsigned pid, unsigned long& window, Shot& s, bool busy, std::string& what) {
        window = bringUp(pid);
        if (!window || !scrollColumnToEnd(pid, window, s)) {
            what = "no picture of the column's end";
            return false;
        }
        // The column's lines come and go with the window's meter (a window
        // that lost it, as a loaded machine makes it, shows neither its
        // model nor its entry until it has it back): CUSTOM is pressed only
        // where a look just before the press still shows it.
        std::vector<Band> big;
        Band custom;
        int row = 0;
        const auto clicked = [&] {
            if (!columnEndInView(window, s)) return false;
            big = bigButtons(s);
            if (big.size() < 2) return false;
            custom = big.back();
            row = (custom.top + custom.bottom) / 2;
            if (busy) ::kill(static_cast<pid_t>(pid), SIGSTOP);
            const bool made = click(window, 120, row, stillShows(window, big, row, bigButtons));
            // Off the column: a hovered button shows its hover colour, not CUSTOM's.
            moveTo(window, 700, 300);
            if (busy) ::kill(static_cast<pid_t>(pid), SIGCONT);
            return made;
        };
        const bool made = gp::test::waitOnPrograms({static_cast<int>(pid)}, clicked, {.bound = kSettle});
        keep(s, "custom");
        if (!made) {
            what = "no CUSTOM to click at the column's end (" + inksText(bigButtons(s)) + ")";
            return false;
        }
        if (!gp::test::waitOnPrograms(
                {static_cast<int>(pid)}, [&] { return shoot(window, s) && customOpenAt(s, custom); },
                {.bound = kSettle})) {
            keep(s, "custom-not-taken");
            what = "CUSTOM clicked at row " + std::to_string(row) + " of " + inksText(big) + ", never open (now " +
                   inksText(bigButtons(s)) + ")";
            return false;
        }
        return true;
    }

    // ---- SAVE WINDOW SET ----
    // Opens CUSTOM in the window of `pid`, then clicks SAVE WINDOW SET (the
    // last full-width button, as high as it is drawn, at the end of the
    // settings); every window closed, and the program started again, which
    // restores the set; false when the set was not saved or the saved
    // windows did not all come back.
    bool saveAndRestore(unsigned pid, std::string& what) {
        unsigned long window = 0;
        Shot s;
        if (!openCustom(pid, window, s, false, what)) return false;
        auto saveButton = [&]() -> std::optional<Band> {
            if (!columnEndInView(window, s)) return std::nullopt;
            const std::vector<Band> wide = wideButtons(s);
            for (auto b = wide.rbegin(); b != wide.rend(); ++b)
                if (b->ink == Ink::Normal && b->height() >= 36 && b->height() <= 44) return *b;
            return std::nullopt;
        };
        std::optional<Band> save;
        fs::remove(gp::startupInstancesPath());
        const auto saveClicked = [&] {
            // Off the column first: a button hovered shows its tooltip over
            // the ones below it.
            moveTo(window, 700, 300);
            if (!(save = saveButton())) return false;
            const int row = (save->top + save->bottom) / 2;
            return click(window, 200, row, stillShows(window, wideButtons(s), row, wideButtons));
        };
        const bool clicked = gp::test::waitOnPrograms({static_cast<int>(pid)}, saveClicked, {.bound = kSettle});
        keep(s, "save-window-set");
        if (!clicked) {
            what = save ? "another window over SAVE WINDOW SET, or it moved at every press"
                        : "no SAVE WINDOW SET under CUSTOM (" + inksText(wideButtons(s)) + ")";
            return false;
        }
        std::vector<gp::SnapshotDataRow> rows;
        const bool saved = gp::test::waitOnPrograms(
            {static_cast<int>(pid)},
            [&] {
                rows.clear();
                return gp::parseSnapshotFileDataRows(gp::startupInstancesPath(), rows) && !rows.empty();
            },
            {.bound = kSettle});
        if (!saved) {
            what = "SAVE WINDOW SET clicked, no set saved";
            return false;
        }
        what = "saved " + std::to_string(rows.size()) + " windows";
        for (unsigned p : std::set<unsigned>(expected_))
            if (!close(p, Close::Term)) return false;
        start({});
        // The primary, and every saved window with an id above 0.
        const size_t want = 1 + static_cast<size_t>(std::count_if(
                                    rows.begin(), rows.end(), [](const gp::SnapshotDataRow& r) { return r.instanceId > 0; }));
        const bool back = gp::test::waitOnPrograms(
            {windows_.back()->pid()}, [&] { return runningPids().size() >= want; }, {.bound = kSettle});
        expected_ = runningPids();
        // The starts that follow restore nothing more: the windows the test
        // expects stay the ones it started or saw come.
        fs::remove(gp::startupInstancesPath());
        opened_.clear();
        return back;
    }
    // The program's windows. A window starting another is for a moment two
    // processes of the program with its own arguments (the child before its
    // exec): that child is no window.
    static std::vector<gp::proc::ProcessImage> windowImages() {
        std::vector<gp::proc::ProcessImage> all = gp::proc::processesOf(GP_GAUGEPOST_EXE);
        std::map<unsigned, std::vector<std::string>> argvOf;
        for (const gp::proc::ProcessImage& p : all) argvOf[p.pid] = p.argv;
        std::erase_if(all, [&argvOf](const gp::proc::ProcessImage& p) {
            const auto parent = argvOf.find(parentOf(p.pid));
            return parent != argvOf.end() && parent->second == p.argv;
        });
        return all;
    }
    static unsigned parentOf(unsigned pid) {
        const std::string stat = gp::test::readText("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) return 0;
        unsigned parent = 0;
        char state = 0;
        std::istringstream(stat.substr(close + 1)) >> state >> parent;
        return parent;
    }
    static std::set<unsigned> runningPids() {
        std::set<unsigned> out;
        for (const gp::proc::ProcessImage& p : windowImages()) out.insert(p.pid);
        return out;
    }

    // One look at everything: empty when every check holds, else what is
    // wrong.
    std::string faults() const {
        std::string out;
        const std::vector<gp::proc::ProcessImage> running = windowImages();
        std::map<unsigned, gp::LiveHeartbeat> byPid;
        std::map<int, int> idCount;
        for (gp::LiveHeartbeat& hb : gp::liveRuntimeHeartbeats(GP_GAUGEPOST_EXE)) {
            ++idCount[hb.id];
            byPid[hb.pid] = std::move(hb);
        }
        if (running.size() != expected_.size())
            out += std::to_string(running.size()) + " windows run, " + std::to_string(expected_.size()) + " expected\n";
        for (const gp::proc::ProcessImage& p : running)
            if (!byPid.count(p.pid)) out += "window pid " + std::to_string(p.pid) + " is not up (no heartbeat)\n";
        for (const auto& [id, n] : idCount)
            if (n > 1) out += std::to_string(n) + " windows have id " + std::to_string(id) + "\n";
        // What each window offers in its OPEN METER (the free meters it found)
        // and holds is the meter behind that port now.
        auto behind = [this](const std::string& path) {
            for (int port = 0; port < kPorts; ++port)
                if (path == portPath(port)) return meterOn(port) >= 0 ? meterId(meterOn(port)) : std::string();
            return std::string();
        };
        for (const auto& [pid, hb] : byPid) {
            const std::string w = "window " + std::to_string(hb.id);
            for (const gp::FoundMeter& m : hb.freeMeters)
                if (m.deviceId != behind(m.port))
                    out += w + " offers " + m.deviceId + " on " + m.port + ", behind it: \"" + behind(m.port) + "\"\n";
            if (!hb.heldId.empty() && hb.heldId != behind(hb.openPort))
                out += w + " holds " + hb.heldId + " on " + hb.openPort + ", behind it: \"" + behind(hb.openPort) +
                       "\"\n";
        }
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
        // Only the window that holds a meter sends it more than "*IDN?".
        for (int m = 0; m < kMeters; ++m) {
            if (!plugged(m)) continue;
            const std::string got = meters_[m].sim->received();
            const bool heldNow = holders.count(m) > 0;
            if (!heldNow && !meters_[m].heldBefore) {
                for (size_t at = meters_[m].seen, end; at < got.size(); at = end + 1) {
                    end = got.find('\n', at);
                    if (end == std::string::npos) break;
                    const std::string line = got.substr(at, end - at);
                    if (line != "*IDN?")
                        out += "meter " + std::to_string(m) + ", held by no window, received " + line + "\n";
                }
            }
            meters_[m].heldBefore = heldNow;
            if (const size_t last = got.rfind('\n'); last != std::string::npos) meters_[m].seen = last + 1;
        }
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
        return gp::test::waitOnPrograms(pids, held, {.bound = kSettle, .files = home_.life().files});
    }
    std::string logs() const { return home_.logs(); }

private:
    struct Meter {
        int port = -1;
        std::unique_ptr<gp::sim::ScpiMeterSim> sim;
        // How much of what it received was looked at, and whether a window
        // held it at that look.
        mutable size_t seen = 0;
        mutable bool heldBefore = false;
    };
    gp::test::ProgramHome home_;
    Meter meters_[kMeters];
    std::vector<std::unique_ptr<gp::test::Child>> windows_;
    std::set<unsigned> expected_;
    // The entries each window's OPEN METER was seen to open, by its pid.
    std::map<unsigned, std::vector<WindowPicture::Opening>> opened_;
    gp::test::X11Probe x_;
    gp::test::X11Input input_;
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
            switch (pick(10)) {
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
                const unsigned pid = seq.windowPid(pick(seq.windowCount()));
                const auto how = static_cast<Sequence::Close>(pick(3));
                const char* names[] = {"as a window manager asks", "by SIGTERM", "by kill -9"};
                action = "close the window of pid " + std::to_string(pid) + " " + names[static_cast<int>(how)];
                ASSERT_TRUE(seq.close(pid, how)) << "seed " << seed << ": " << action << " did not end it\n"
                                                 << seq.logs();
                break;
            }
            case 3: {
                if (seq.windowCount() >= kMaxWindows || seq.windowCount() == 0) break;
                const unsigned pid = seq.windowPid(pick(seq.windowCount()));
                action = "Ctrl+N in the window of pid " + std::to_string(pid);
                ASSERT_TRUE(seq.ctrlN(pid)) << "seed " << seed << ": " << action << " started no window\n"
                                            << seq.logs();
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
                // Mostly a meter no window holds, while the others hold theirs.
                std::vector<int> unheld;
                for (int m : pluggedMeters)
                    if (!seq.heldByAWindow(m)) unheld.push_back(m);
                const int m = !unheld.empty() && pick(3) != 0 ? unheld[pick(unheld.size())]
                                                               : pluggedMeters[pick(pluggedMeters.size())];
                const int other = unpluggedMeters[pick(unpluggedMeters.size())];
                const int p = seq.portOf(m);
                action = "swap meter " + std::to_string(m) + " for meter " + std::to_string(other) +
                         " behind ttyUSB" + std::to_string(p);
                seq.swap(m, other);
                break;
            }
            case 9: {
                if (seq.windowCount() == 0 || pick(2) != 0) break;
                const unsigned pid = seq.windowPid(pick(seq.windowCount()));
                std::string what;
                const bool back = seq.saveAndRestore(pid, what);
                action = "CUSTOM and SAVE WINDOW SET clicked in the window of pid " + std::to_string(pid) + " (" + what +
                         "), close every window and start again";
                ASSERT_TRUE(back) << "seed " << seed << ": " << action << "\n" << seq.logs();
                break;
            }
            case 8: {
                // A free meter's entry in a window's OPEN METER.
                if (seq.windowCount() >= kMaxWindows || seq.windowCount() == 0) break;
                const unsigned pid = seq.windowPid(pick(seq.windowCount()));
                std::string what;
                const Sequence::Opened opened = seq.openMeter(pid, pick, what);
                if (opened == Sequence::Opened::NotOffered) break;
                action = "OPEN METER in the window of pid " + std::to_string(pid) + ": " + what;
                ASSERT_EQ(opened, Sequence::Opened::Yes) << "seed " << seed << ": " << action << "\n"
                                                         << seq.report() << seq.logs();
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

// A click made while the window is busy (a long frame; here its process is
// stopped) is taken where it was made, though the pointer has moved off by
// the time the window reads its events.
TEST(WindowSequenceProcess, AClickMadeWhileTheWindowIsBusyIsTakenWhereItWasMade) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    Sequence seq;
    seq.plug(0, 0);
    seq.start({});
    ASSERT_TRUE(seq.settles()) << seq.faults() << seq.report() << seq.logs();
    unsigned long window = 0;
    Shot s;
    std::string what;
    EXPECT_TRUE(seq.openCustom(seq.windowPid(0), window, s, true, what)) << what << "\n" << seq.logs();
}

// A window started on a port probes no other, yet its OPEN METER offers the
// free meter an automatic window found; clicked, the entry opens a window
// that takes it, and the window on its port has opened no other port from
// its start to its end (the window it started is not traced past its start).
TEST(WindowSequenceProcess, APortWindowOffersTheFreeMetersAProbingWindowFound) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    const std::string strace = gp::proc::findProgram("strace");
    ASSERT_FALSE(strace.empty()) << "strace is missing (scripts/setup installs it)";
    Sequence seq;
    seq.plug(0, 0);
    seq.start({});
    ASSERT_TRUE(seq.settles()) << seq.faults() << seq.report() << seq.logs();
    // The automatic window has meter 0; meter 2 is the named window's, and
    // meter 1 comes free.
    seq.plug(2, 2);
    const gp::test::TempDir traces;
    const std::string trace = traces.file("trace");
    const unsigned named = seq.startUnder(
        {strace, "-f", "-qq", "-b", "execve", "-e", "trace=open,openat,openat2", "-o", trace}, {"--port", seq.portPath(2)});
    ASSERT_NE(named, 0u) << seq.logs();
    gp::test::Child& tracer = seq.lastStarted();
    seq.plug(1, 1);
    ASSERT_TRUE(seq.settles()) << seq.faults() << seq.report() << seq.logs();
    // Once the automatic window has told of meter 1, and the named window is
    // up on its port, the named window lists meter 1 as free.
    auto offered = [&] {
        for (const MeterRow& r : seq.listedBy(named))
            if (r.port == seq.portPath(1) && r.state == MeterRow::State::Free) return true;
        return false;
    };
    ASSERT_TRUE(gp::test::waitOnPrograms({static_cast<int>(named)}, offered, {.bound = kSettle}))
        << seq.report() << seq.logs();
    std::string what;
    const Sequence::Opened opened = seq.openMeter(named, [](size_t) { return size_t{0}; }, what);
    ASSERT_EQ(opened, Sequence::Opened::Yes) << what << "\n" << seq.report() << seq.logs();
    EXPECT_NE(what.find(seq.portPath(1)), std::string::npos) << what;
    // The window it opened holds meter 1, which it is bound to.
    ASSERT_TRUE(seq.settles()) << what << "\n" << seq.faults() << seq.report() << seq.logs();
    ASSERT_TRUE(seq.close(named, Sequence::Close::WindowManager)) << seq.logs();
    int status = -1;
    ASSERT_TRUE(tracer.waitEnd(&status));
    EXPECT_TRUE(gp::test::exitedWithCode0(status));

    // Every serial device the named window (its threads included) asked to open.
    const std::string devFolder = fs::path(seq.portPath(0)).parent_path().string() + "/";
    std::set<std::string> ports;
    std::ifstream in(trace);
    static const std::regex kOpen(R"re(\bopen(?:at2?)?\((?:[A-Z_]+, |-?\d+, )?"([^"]*)")re");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, kOpen)) continue;
        const std::string path = m[1];
        if (path.rfind(devFolder, 0) == 0 || path.rfind("/dev/tty", 0) == 0 || path.rfind("/dev/pts/", 0) == 0)
            ports.insert(path);
    }
    EXPECT_EQ(ports, std::set<std::string>{seq.portPath(2)});
}

}  // namespace
