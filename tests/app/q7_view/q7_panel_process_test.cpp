// gaugepost --q7 as a real child process under Xvfb, with the real panel
// host and panel library from its own folder. With no meter attached: the
// panel view starts the host and shows the mirrored panel, and a real click
// on the panel's settings button brings its settings dialog onto the screen
// (the window draws the changed picture although nothing else changed).
// With a simulated meter (gaugepost-q7-sim): a host stopped by SIGSTOP is
// marked stale, live again on SIGCONT and replaced when it stays stopped; a
// click made while it is stopped never reaches the meter, one made once it
// is live again does.
// Screenshots go to the artifact folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <unistd.h>

#include "app/readout/readout_layout.h"
#include "app/q7_view/panel_view.h"
#include "common/repeat_gate.h"
#include "panel/panel_layout.h"
#include "platform/process.h"
#include "q7/q7_pipe_frames.h"
#include "tests/app/pixel_count.h"
#include "tests/app/private_display.h"
#include "tests/app/x11_input.h"
#include "tests/app/x11_probe.h"
#include "tests/testkit/child/child_process.h"
#include "tests/testkit/random_run.h"
#include "tests/testkit/testkit.h"

// Its windows are read and found on a screen of their own.
const auto* const g_ownDisplay = ::testing::AddGlobalTestEnvironment(new gp::test::OwnDisplay);

namespace fs = std::filesystem;

namespace {

struct Shot {
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    // Pixels inside [x0, x1) x [y0, y1) that differ from `o`.
    int differing(const Shot& o, int x0, int y0, int x1, int y1) const {
        return gp::test::countDiffering(rgba, o.rgba, width, x0, y0, x1, y1, 30);
    }
};

// The pid of the running panel host that `parent` started; 0 without one.
int hostProcess(int parent) {
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string stat = gp::test::readText(e.path().string() + "/stat");
        const size_t paren = stat.rfind(')');
        if (stat.find("(q7-gui-host32)") == std::string::npos || paren == std::string::npos) continue;
        std::istringstream rest(stat.substr(paren + 2));
        char state = 0;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && state != 'Z') return std::stoi(e.path().filename().string());
    }
    return 0;
}

// The --owner value of the panel host that `parent` started; nullopt
// without one.
std::optional<uint64_t> hostOwnerArgument(int parent) {
    const int host = hostProcess(parent);
    if (host == 0) return std::nullopt;
    const std::string cmdline = gp::test::readText("/proc/" + std::to_string(host) + "/cmdline");
    std::vector<std::string> argv;
    for (size_t at = 0; at < cmdline.size();) {
        const size_t end = cmdline.find('\0', at);
        argv.push_back(cmdline.substr(at, end - at));
        at = end == std::string::npos ? cmdline.size() : end + 1;
    }
    for (size_t i = 0; i + 1 < argv.size(); ++i)
        if (argv[i] == "--owner") return std::stoull(argv[i + 1]);
    return std::nullopt;
}

// A home of its own for one run of the program: no serial ports, no
// telemetry, the panel's settings file inside.
struct ProgramHome {
    gp::test::TempDir home;
    bool made = (fs::create_directories(home.file("sys")), fs::create_directories(home.file("run")));
    gp::test::ScopedEnv profile{"USERPROFILE", home.path()};
    gp::test::ScopedEnv runtime{"XDG_RUNTIME_DIR", home.file("run")};
    gp::test::ScopedEnv noTelemetry{"VOLTMIRROR_NO_TELEMETRY", "1"};
    gp::test::ScopedEnv sysfs{"GAUGEPOST_SYSFS_ROOT", home.file("sys")};
    gp::test::ScopedEnv panelDir{"GAUGEPOST_Q7GUI_DIR", std::nullopt};
    gp::test::ScopedEnv ini{"GAUGEPOST_Q7GUI_INI", home.file("Q7GUI.ini")};
    gp::proc::SpawnOptions options() const {
        gp::proc::SpawnOptions o;
        o.workingFolder = home.path();
        return o;
    }
    // The program's progress: its processes (the panel host among them)
    // and its log.
    gp::test::ProgramWait life() const { return {.files = {home.file("gaugepost-error.log")}}; }
    // Waits while `child` works until `cond` holds; `bound`, when given, is
    // a timing the program promises.
    ::testing::AssertionResult waitOn(const gp::test::Child& child, const std::function<bool()>& cond,
                                      std::optional<std::chrono::milliseconds> bound = std::nullopt) const {
        gp::test::ProgramWait limits = life();
        if (bound) limits.bound = *bound;
        return child.waitOn(cond, limits);
    }
    // The program's window, once it shows (0 when the program stops first).
    unsigned long windowOf(gp::test::X11Probe& x, const gp::test::Child& child) const {
        unsigned long window = 0;
        waitOn(child, [&] { return (window = x.findWindow("Voltmirror - By Lumenrook", child.pid())) != 0; });
        return window;
    }
    std::string log() const { return gp::test::readText(home.file("gaugepost-error.log")); }
    size_t count(const std::string& text) const {
        const std::string all = log();
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }
    // The lines that say a click was dropped: the host's once it has taken
    // it (written after what that pass made is sent), the bridge's when it
    // was never sent, the view's when the view itself, held up or showing a
    // mark, did not take it, or the meter worker's when its switch came too
    // late or failed.
    size_t dropLines() const {
        return count("[Q7GUI] host: q7-gui-host32: dropped ") + count("[Q7GUI] mouse input dropped: ") +
               count("[Q7GUI] click not taken: ") + count(" -> dropped (") + count(" -> fail");
    }
    // The switches the meter took, by the worker's line.
    size_t switchesTaken() const { return count(" -> ok"); }
    // Makes `click` until one is `taken`. A click on a panel that looked
    // live is still dropped, and marked, where the program was held up
    // around it (on a loaded machine), so a refused one is made again; each
    // is made once no drop line has been written for the 5 s after which
    // such a line is written again, so that a refused click always says so.
    ::testing::AssertionResult clickUntilTaken(const gp::test::Child& child, const std::function<void()>& click,
                                               const std::function<bool()>& taken) const {
        constexpr int kTries = 10;
        const auto quietFor = std::chrono::milliseconds(gp::log::RepeatGate::kIntervalMs + 200);
        for (int tries = 0; tries < kTries; ++tries) {
            size_t seen = dropLines();
            auto since = std::chrono::steady_clock::now();
            const ::testing::AssertionResult quiet = waitOn(child, [&] {
                const auto now = std::chrono::steady_clock::now();
                if (const size_t n = dropLines(); n != seen) seen = n, since = now;
                return now - since >= quietFor;
            });
            if (!quiet) return quiet;
            click();
            const ::testing::AssertionResult said = waitOn(child, [&] { return taken() || dropLines() != seen; });
            if (!said) return said;
            if (taken()) {
                if (dropLines() != seen) return ::testing::AssertionFailure() << "a click taken was said dropped";
                return ::testing::AssertionSuccess();
            }
            std::printf("click %d was not taken, and said so: made again\n", tries + 1);
        }
        return ::testing::AssertionFailure() << kTries << " clicks in a row were dropped";
    }
};

// The panel fitted into the readout area right of the control column,
// inside the margins, of a window ww x wh.
PanelFit panelIn(int ww, int wh) {
    const float left = kControlColumnWidth + 8, top = 8;
    return fitPanel(ImVec2(left, top), ImVec2(ww - left - 8, wh - top - 8), 536, 382);
}

// Pixels of the fitted picture that `counts`.
int pixelsIn(const Shot& s, const PanelFit& fit, const std::function<bool(const uint8_t* rgb)>& counts) {
    int n = 0;
    for (int y = static_cast<int>(fit.y0); y < static_cast<int>(fit.y0 + fit.height); ++y)
        for (int x = static_cast<int>(fit.x0); x < static_cast<int>(fit.x0 + fit.width); ++x)
            n += counts(&s.rgba[(static_cast<size_t>(y) * s.width + x) * 4]) ? 1 : 0;
    return n;
}

// The mirrored panel's white dial; any bright pixel, which a dimmed
// picture has none of.
bool white(const uint8_t* p) { return p[0] > 240 && p[1] > 240 && p[2] > 240; }
bool bright(const uint8_t* p) { return p[0] > 100 || p[1] > 100 || p[2] > 100; }

// Whether `value` lies in one of the address ranges mapped in process `pid`.
bool inMappedMemory(int pid, uint64_t value) {
    std::istringstream maps(gp::test::readText("/proc/" + std::to_string(pid) + "/maps"));
    std::string line;
    while (std::getline(maps, line)) {
        const size_t dash = line.find('-'), space = line.find(' ');
        if (dash == std::string::npos || space == std::string::npos) continue;
        const uint64_t from = std::stoull(line.substr(0, dash), nullptr, 16);
        const uint64_t to = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
        if (value >= from && value < to) return true;
    }
    return false;
}

TEST(Q7PanelProcess, ShowsTheMirroredPanelAndRedrawsWhenItChanges) {
    gp::test::X11Probe x;
    ASSERT_TRUE(x.ok()) << "no X display (run under xvfb-run)";
    gp::test::X11Input input;
    ASSERT_TRUE(input.ok()) << "no XTEST on the display";
    ProgramHome home;

    gp::test::Child child({GP_GAUGEPOST_EXE, "--q7"}, home.options());
    ASSERT_TRUE(child) << "spawn error " << child.error();
    const unsigned long window = home.windowOf(x, child);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(home.waitOn(child, [&] { return home.count("framebuffer mapped") > 0; })) << home.log();
    // The host's command line, which every local user can read, names the
    // window by a token that is no address of the program's memory.
    const std::optional<uint64_t> owner = hostOwnerArgument(child.pid());
    ASSERT_TRUE(owner);
    EXPECT_NE(*owner, 0u);
    EXPECT_FALSE(inMappedMemory(child.pid(), *owner));

    int wx = 0, wy = 0, ww = 0, wh = 0;
    ASSERT_TRUE(x.geometry(window, wx, wy, ww, wh));
    const PanelFit fit = panelIn(ww, wh);
    ASSERT_TRUE(fit.drawn);
    const int px0 = static_cast<int>(fit.x0), py0 = static_cast<int>(fit.y0);
    const int px1 = static_cast<int>(fit.x0 + fit.width), py1 = static_cast<int>(fit.y0 + fit.height);

    // The mirrored panel: its dial is a large white field.
    Shot panel;
    EXPECT_TRUE(home.waitOn(child, [&] {
        return x.capture(window, panel.rgba, panel.width, panel.height) && panel.width == ww &&
               pixelsIn(panel, fit, white) > 50000;
    }));
    gp::test::writePng(gp::test::artifactFolder() + "/gaugepost-q7-panel.png", panel.rgba, panel.width,
                       panel.height);

    // A click on the settings button: its dialog opens over the panel, and
    // the window shows it.
    const pui::Rect b = gp::panel::layoutForDpi(96)->settings;
    const float cx = (b.left + b.right) / 2.0f + 0.5f, cy = (b.top + b.bottom) / 2.0f + 0.5f;
    input.move(wx + static_cast<int>(fit.x0 + cx * fit.scale), wy + static_cast<int>(fit.y0 + cy * fit.scale));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Shot hovered;
    ASSERT_TRUE(x.capture(window, hovered.rgba, hovered.width, hovered.height));
    input.button(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    input.button(false);
    Shot dialog;
    EXPECT_TRUE(home.waitOn(child, [&] {
        return x.capture(window, dialog.rgba, dialog.width, dialog.height) && dialog.width == ww &&
               dialog.differing(hovered, px0, py0, px1, py1) > 20000;
    }))
        << "the settings dialog did not show: " << dialog.differing(hovered, px0, py0, px1, py1)
        << " pixels changed";
    gp::test::writePng(gp::test::artifactFolder() + "/gaugepost-q7-settings.png", dialog.rgba, dialog.width,
                       dialog.height);

    ASSERT_TRUE(x.requestClose(window));
    int status = -1;
    ASSERT_TRUE(child.waitEnd(&status, home.life())) << "gaugepost did not exit";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The picture of the panel in the program's window on the screen, fitted
// into the window as it is now (it takes the meter's saved size).
struct PanelOnScreen {
    gp::test::X11Probe& x;
    unsigned long window;
    Shot shot;  // the last capture

    // Pixels of it that `counts`; -1 without one.
    int count(bool (*counts)(const uint8_t*)) {
        int wx = 0, wy = 0, ww = 0, wh = 0;
        if (!x.geometry(window, wx, wy, ww, wh) || !x.capture(window, shot.rgba, shot.width, shot.height) ||
            shot.width != ww || shot.height != wh)
            return -1;
        const PanelFit fit = panelIn(ww, wh);
        return fit.drawn ? pixelsIn(shot, fit, counts) : -1;
    }
    // The live mirror's white dial, and no bright pixel but the line's once
    // it is dimmed.
    bool live() { return count(white) > 50000; }
    bool dimmed() {
        const int lit = count(bright);
        return lit >= 0 && lit < 2000;
    }
    // The screen point at the centre of the panel's switch button; false
    // without a picture.
    bool switchCentre(int& sx, int& sy) {
        int wx = 0, wy = 0, ww = 0, wh = 0;
        if (!x.geometry(window, wx, wy, ww, wh)) return false;
        const PanelFit fit = panelIn(ww, wh);
        const pui::Rect sw = gp::panel::layoutForDpi(96)->switchButton;
        sx = wx + static_cast<int>(fit.x0 + (sw.left + sw.right) / 2.0f * fit.scale);
        sy = wy + static_cast<int>(fit.y0 + (sw.top + sw.bottom) / 2.0f * fit.scale);
        return fit.drawn;
    }
};

// A host stopped by SIGSTOP while the simulated meter's records go in: the
// panel is dimmed under "Q7 panel not responding" within 5 s, live again
// once the host is continued, and a host that stays stopped is ended and
// replaced by a new one. A click on the panel's switch button at once after
// the stop is dropped (by the host, made too long before it reads it, or by
// the program, the host having left what it was sent unread): no switch
// reaches the meter when the host runs again. The same click once it is
// live switches the meter.
TEST(Q7PanelProcess, AStoppedHostIsMarkedWithinFiveSecondsLiveAgainOnContinueAndReplacedLater) {
    using namespace std::chrono_literals;
    gp::test::X11Probe x;
    ASSERT_TRUE(x.ok()) << "no X display (run under xvfb-run)";
    gp::test::X11Input input;
    ASSERT_TRUE(input.ok()) << "no XTEST on the display";
    ProgramHome home;
    gp::test::Child child({GP_GAUGEPOST_Q7_SIM_EXE, "--q7"}, home.options());
    ASSERT_TRUE(child) << "spawn error " << child.error();
    const unsigned long window = home.windowOf(x, child);
    ASSERT_NE(window, 0u);
    PanelOnScreen screen{x, window, {}};
    Shot& shot = screen.shot;
    auto live = [&] { return screen.live(); };
    auto dimmed = [&] { return screen.dimmed(); };
    // Live: the mirrored panel, the meter's records flowing.
    const ::testing::AssertionResult shown = home.waitOn(child, live);
    gp::test::writePng(gp::test::artifactFolder() + "/gaugepost-q7-live.png", shot.rgba, shot.width, shot.height);
    ASSERT_TRUE(shown) << home.log();
    const int host = hostProcess(child.pid());
    ASSERT_GT(host, 0);
    gp::test::watchGroup(host);

    // The pointer over the panel's switch button, so that a click is a
    // press and a release there.
    int sx = 0, sy = 0;
    ASSERT_TRUE(screen.switchCentre(sx, sy));
    input.move(sx, sy);
    auto clickSwitch = [&] {
        input.button(true);
        input.button(false);
    };

    // Stopped, and the switch clicked at once: marked by its line and the
    // dimmed picture within 5 s (the bridge marks it after 3 s of nothing
    // taken), the program's promise from the stop on.
    ASSERT_EQ(::kill(host, SIGSTOP), 0);
    clickSwitch();
    EXPECT_TRUE(home.waitOn(
        child, [&] { return home.count("[Q7GUI] helper not responding: ") >= 1 && dimmed(); }, 5s))
        << home.log();
    gp::test::writePng(gp::test::artifactFolder() + "/gaugepost-q7-not-responding.png", shot.rgba, shot.width,
                       shot.height);

    // Continued before it is ended: the same host, live again.
    ASSERT_EQ(::kill(host, SIGCONT), 0);
    EXPECT_TRUE(home.waitOn(child, [&] { return home.count("[Q7GUI] helper responding again after ") >= 1 && live(); }))
        << home.log();
    EXPECT_EQ(hostProcess(child.pid()), host);
    // The click that waited is dropped: the host's line once it has taken
    // it (written after what that pass made is sent), the bridge's when it
    // was never sent, or the view's when the view itself, held up or
    // showing the mark, did not take it. It switches nothing.
    EXPECT_TRUE(home.waitOn(child, [&] { return home.dropLines() >= 1; })) << home.log();
    EXPECT_EQ(home.switchesTaken(), 0u) << home.log();
    // Once the panel shows live again (the click not taken was shown for a
    // moment), a click reaches the meter as its switch, and no line says
    // it was dropped.
    EXPECT_TRUE(home.waitOn(child, live)) << home.log();
    EXPECT_TRUE(home.clickUntilTaken(child, clickSwitch, [&] { return home.switchesTaken() >= 1; })) << home.log();
    EXPECT_EQ(home.switchesTaken(), 1u) << home.log();

    // Stopped for good: ended after 10 s of nothing taken, and a new host
    // started once the 2 s hold-back has passed; its panel is live. The end
    // is the program's promise, twice its 10 s from the stop on.
    ASSERT_EQ(::kill(host, SIGSTOP), 0);
    EXPECT_TRUE(home.waitOn(child, [&] { return home.count("[Q7GUI] helper not responding for ") >= 1; }, 20s))
        << home.log();
    EXPECT_NE(home.log().find(" ms, ended, next start in 2000 ms"), std::string::npos) << home.log();
    EXPECT_TRUE(home.waitOn(child, [&] { return home.count("framebuffer mapped") >= 2; })) << home.log();
    const int next = hostProcess(child.pid());
    EXPECT_NE(next, host);
    EXPECT_GT(next, 0);
    EXPECT_TRUE(home.waitOn(child, live));

    ASSERT_TRUE(x.requestClose(window));
    int status = -1;
    ASSERT_TRUE(child.waitEnd(&status, home.life())) << "gaugepost did not exit";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The output switches the simulated meter took, as (steady clock ms, p1),
// without the connection's own (p1 0xFF).
std::vector<std::pair<int64_t, int>> panelSwitches(const std::string& file) {
    std::vector<std::pair<int64_t, int>> out;
    std::istringstream lines(gp::test::readText(file));
    long long ms = 0;
    int a = 0, b = 0;
    while (lines >> ms >> a >> b)
        if (a != 0xFF) out.emplace_back(ms, a);
    return out;
}

// Whether the program's log holds the panel host's word that it dropped a
// mouse frame made longer ago than a click is taken.
bool hostGotFramesLate(const std::string& log) {
    const std::string mark = "stale mouse frames, the newest made ";
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
        if (std::atoll(log.c_str() + at + mark.size()) > gp::q7::kStaleInputMs) return true;
    return false;
}

// CPU time (clock ticks) used so far by the main thread of process `pid`,
// the one that draws its window; -1 when it is gone.
long long mainThreadTicks(int pid) {
    const std::string stat = gp::test::readText("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos) return -1;
    std::istringstream rest(stat.substr(paren + 2));
    std::string field;
    // Fields 3 to 13, then utime and stime.
    for (int i = 3; i <= 13; ++i) rest >> field;
    long long utime = 0, stime = 0;
    return rest >> utime >> stime ? utime + stime : -1;
}

int64_t steadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// gaugepost-q7-sim in a home of its own, each output switch its meter
// takes logged to `switchLog`.
struct SimProgram {
    ProgramHome home;
    std::string switchLog = home.home.file("switches.txt");
    gp::test::ScopedEnv logSwitches{"GP_Q7_SIM_SWITCH_LOG", switchLog};
    // The stand-in meter answers its record reads no sooner than the
    // millisecond time written here.
    std::string holdFile = home.home.file("meter-hold.txt");
    gp::test::ScopedEnv holdMeter{"GP_Q7_SIM_HOLD_FILE", holdFile};
    gp::test::Child child{{GP_GAUGEPOST_Q7_SIM_EXE, "--q7"}, home.options()};
    unsigned long window = 0;
    int host = 0;  // the panel host, watched

    // Waits for its window and its live panel on `x`.
    void showLive(gp::test::X11Probe& x) {
        ASSERT_TRUE(child) << "spawn error " << child.error();
        window = home.windowOf(x, child);
        ASSERT_NE(window, 0u);
        PanelOnScreen screen{x, window, {}};
        ASSERT_TRUE(child.waitOn([&] { return screen.live(); })) << home.log();
        host = hostProcess(child.pid());
        ASSERT_GT(host, 0);
        gp::test::watchGroup(host);
    }
};

// A click is a press and its release, both on the switch, and a panel that
// would drop clicks says so. The host stopped: from the moment the program
// stops sending it input the picture is dimmed, long before "not
// responding", and a click on the switch then switches nothing. Continued:
// a press outside the picture dragged onto the switch and let go there
// switches nothing either; a click on the switch switches the meter once.
TEST(Q7PanelProcess, TheSwitchSwitchesOnlyOnAClickOnItWhileThePanelTakesClicks) {
    using namespace std::chrono_literals;
    gp::test::X11Probe x;
    ASSERT_TRUE(x.ok()) << "no X display (run under xvfb-run)";
    gp::test::X11Input input;
    ASSERT_TRUE(input.ok()) << "no XTEST on the display";
    SimProgram program;
    program.showLive(x);
    if (HasFatalFailure()) return;
    const ProgramHome& home = program.home;
    const std::string& switchLog = program.switchLog;
    gp::test::Child& child = program.child;
    const unsigned long window = program.window;
    const int host = program.host;
    PanelOnScreen screen{x, window, {}};
    Shot& shot = screen.shot;
    auto live = [&] { return screen.live(); };
    auto dimmed = [&] { return screen.dimmed(); };

    int sx = 0, sy = 0, wx = 0, wy = 0, ww = 0, wh = 0;
    ASSERT_TRUE(screen.switchCentre(sx, sy));
    ASSERT_TRUE(x.geometry(window, wx, wy, ww, wh));
    auto clickSwitch = [&] {
        input.move(sx, sy);
        input.button(true);
        std::this_thread::sleep_for(110ms);
        input.button(false);
    };

    // Stopped: dimmed before the 3 s of "not responding" (on an idle
    // machine within about half a second), and a click then is not taken.
    ASSERT_EQ(::kill(host, SIGSTOP), 0);
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_TRUE(child.waitOn(dimmed)) << home.log();
    const bool beforeNotResponding = home.count("[Q7GUI] helper not responding: ") == 0;
    const auto dimmedAfter = std::chrono::steady_clock::now() - stopped;
    gp::test::writePng(gp::test::artifactFolder() + "/gaugepost-q7-busy.png", shot.rgba, shot.width, shot.height);
    if (dimmedAfter < 2500ms) {
        EXPECT_TRUE(beforeNotResponding) << "dimmed only as not responding";
    }
    clickSwitch();
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(::kill(host, SIGCONT), 0);
    EXPECT_TRUE(child.waitOn(live)) << home.log();

    // Pressed in the control column, dragged onto the switch, let go there.
    const int cx = wx + static_cast<int>(kControlColumnWidth / 2), cy = wy + wh * 7 / 10;
    input.move(cx, cy);
    input.button(true);
    for (int step = 1; step <= 8; ++step) {
        input.move(cx + (sx - cx) * step / 8, cy + (sy - cy) * step / 8);
        std::this_thread::sleep_for(30ms);
    }
    input.button(false);
    std::this_thread::sleep_for(500ms);

    // A click on the live switch: the only switch the meter takes.
    int64_t clickedMs = 0;
    EXPECT_TRUE(home.clickUntilTaken(
        child,
        [&] {
            clickedMs = steadyNowMs();
            clickSwitch();
        },
        [&] { return !panelSwitches(switchLog).empty(); }))
        << home.log();
    // Anything an earlier press made would have come first (switches go
    // out in order, one every 250 ms at most).
    std::this_thread::sleep_for(1500ms);
    const auto switches = panelSwitches(switchLog);
    ASSERT_EQ(switches.size(), 1u) << home.log();
    EXPECT_GE(switches[0].first, clickedMs);

    ASSERT_TRUE(x.requestClose(window));
    int status = -1;
    ASSERT_TRUE(child.waitEnd(&status, home.life())) << "gaugepost did not exit";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The settings dialog's title bar in a capture, inside the fitted picture:
// the rows of its blue (the panel itself has none); empty without it.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
};
Box titleBarIn(const Shot& s, const PanelFit& fit) {
    const int px0 = static_cast<int>(fit.x0), py0 = static_cast<int>(fit.y0);
    const int px1 = static_cast<int>(fit.x0 + fit.width), py1 = static_cast<int>(fit.y0 + fit.height);
    if (px1 > s.width || py1 > s.height) return {};
    auto blue = [](const uint8_t* p) { return p[0] < 60 && p[1] > 40 && p[1] < 130 && p[2] > p[1] + 40; };
    // The first band of rows from the top that are mostly blue (below it,
    // the blue frame of the default button is a row or two).
    Box b{s.width, s.height, 0, 0};
    for (int y = py0; y < py1; ++y) {
        int n = 0, first = -1, last = -1;
        for (int x = px0; x < px1; ++x)
            if (blue(&s.rgba[(static_cast<size_t>(y) * s.width + x) * 4])) {
                ++n;
                if (first < 0) first = x;
                last = x;
            }
        if (n < 100) {
            if (b.y1 > 0) break;
            continue;
        }
        b.x0 = std::min(b.x0, first), b.x1 = std::max(b.x1, last + 1);
        b.y0 = std::min(b.y0, y), b.y1 = y + 1;
    }
    return b.empty() || b.height() < 8 ? Box{} : b;
}

// A seeded random schedule of panel host stops and stops of the program
// itself, with gestures as a hand makes them: clicks with 1 to 3 pixels of
// motion between press and release, a move away 0 to 50 ms after the
// release, long presses, bursts of clicks, drags on and off the switch, and
// drags of the settings dialog by its title bar; and clicks the program is
// held up in: a press taken, then the program stopped before its release
// (the release made inside a stop of 0.7 to 4 s), a press and its release
// while the program is starved of its core (it runs a few milliseconds
// between stops of 0.1 to 0.9 s, for 1 to 2.5 s), and clicks while the
// meter is caught in a slow poll (its record reads answered 0.6 to 3 s
// late). Every click on the switch switches the meter exactly once, after
// its release and within a second of its press (a press held longer:
// within the 500 ms a click is taken after its release, and the meter's
// write), or the view showed that it was not taken, while or shortly after
// it was made (within 500 ms of its release, 600 ms for a click waiting
// for the meter, or of the end of the program's or the panel host's stop
// or starvation, or once the program's UI thread has run 100 ms since
// where that is later; later only where the screen reads show a machine
// too slow to tell); every switch comes from such a click, in order. A
// dragged dialog stays where it was let go. GP_RANDOM_STEPS sets a longer
// schedule and GP_RANDOM_SEED repeats one.
TEST(Q7PanelProcess, RandomStopsAndClicksSwitchOnlyOnWholeClicksAndNoneIsLostUnseen) {
    using namespace std::chrono_literals;
    gp::test::RandomRun run(7);
    SCOPED_TRACE(run.label());
    std::printf("random schedule: %s, %d steps\n", run.label().c_str(), run.steps);
    std::fflush(stdout);
    std::mt19937& rng = run.rng;
    gp::test::X11Probe x;
    ASSERT_TRUE(x.ok()) << "no X display (run under xvfb-run)";
    gp::test::X11Input input;
    ASSERT_TRUE(input.ok()) << "no XTEST on the display";
    SimProgram program;
    program.showLive(x);
    if (HasFatalFailure()) return;
    PanelOnScreen screen{x, program.window, {}};
    // Where the window and its panel are now, read again before each step
    // as a hand finds them on the screen (the program may still be fitting
    // its window to the screen when the panel first shows).
    int sx = 0, sy = 0, wx = 0, wy = 0, ww = 0, wh = 0;
    PanelFit fit{};
    // Screen points of panel pixels; off the picture, in the control column.
    auto onPanel = [&](float px, float py) {
        return std::pair<int, int>(wx + static_cast<int>(fit.x0 + px * fit.scale),
                                   wy + static_cast<int>(fit.y0 + py * fit.scale));
    };
    int ox = 0, oy = 0, lcdX = 0, lcdY = 0, setX = 0, setY = 0;
    const pui::Rect st = gp::panel::layoutForDpi(96)->settings;
    auto locate = [&] {
        const int was[4] = {wx, wy, ww, wh};
        if (!screen.switchCentre(sx, sy) || !x.geometry(program.window, wx, wy, ww, wh)) return false;
        if (was[2] != 0 && (was[0] != wx || was[1] != wy || was[2] != ww || was[3] != wh))
            std::printf("random schedule: the window moved from %dx%d at %d,%d to %dx%d at %d,%d\n", was[2], was[3],
                        was[0], was[1], ww, wh, wx, wy);
        fit = panelIn(ww, wh);
        ox = wx + static_cast<int>(kControlColumnWidth / 2);
        oy = wy + wh * 7 / 10;
        std::tie(lcdX, lcdY) = onPanel(260, 170);
        std::tie(setX, setY) = onPanel((st.left + st.right) / 2.0f, (st.top + st.bottom) / 2.0f);
        return true;
    };
    ASSERT_TRUE(locate());

    // What the screen shows, sampled on a display connection of its own.
    std::mutex samplesMutex;
    std::vector<std::pair<int64_t, bool>> dimmedAt;
    // With each read, the CPU time the program's UI thread had used by then.
    std::vector<long long> uiTicksAt;
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        gp::test::X11Probe own;
        PanelOnScreen view{own, program.window, {}};
        int shots = 0;
        while (sampling.load()) {
            const int lit = view.count(bright);
            if (lit < 0) continue;
            std::lock_guard<std::mutex> lk(samplesMutex);
            const bool dim = lit < 2000;
            // The first few marks, as the screen showed them.
            if (dim && (dimmedAt.empty() || !dimmedAt.back().second) && shots < 3)
                gp::test::writePng(gp::test::artifactFolder() + "/gaugepost-q7-mark-" + std::to_string(shots++) + ".png",
                                   view.shot.rgba, view.shot.width, view.shot.height);
            dimmedAt.emplace_back(steadyNowMs(), dim);
            uiTicksAt.push_back(mainThreadTicks(program.child.pid()));
        }
    });
    auto markedBetween = [&](int64_t from, int64_t to) {
        std::lock_guard<std::mutex> lk(samplesMutex);
        return std::any_of(dimmedAt.begin(), dimmedAt.end(),
                           [&](const auto& s) { return s.second && s.first >= from && s.first <= to; });
    };

    constexpr long long kUiShowsMarkMs = 100;
    const long long uiTicks = std::max(1LL, kUiShowsMarkMs * ::sysconf(_SC_CLK_TCK) / 1000);
    // The first screen read by which the UI thread had run `ticks` more than
    // at the first read from `from` on.
    auto uiRanAt = [&](int64_t from, long long ticks) -> std::optional<int64_t> {
        std::lock_guard<std::mutex> lk(samplesMutex);
        long long start = -1;
        for (size_t i = 0; i < dimmedAt.size(); ++i) {
            if (dimmedAt[i].first < from || uiTicksAt[i] < 0) continue;
            if (start < 0) start = uiTicksAt[i];
            if (uiTicksAt[i] - start >= ticks) return dimmedAt[i].first;
        }
        return std::nullopt;
    };
    // The same; the end of the reads when it had not by then.
    auto uiRan = [&](int64_t from, long long ticks) {
        if (const std::optional<int64_t> at = uiRanAt(from, ticks)) return *at;
        std::lock_guard<std::mutex> lk(samplesMutex);
        return dimmedAt.empty() ? from : dimmedAt.back().first;
    };

    struct Click {
        int64_t pressMs, releaseMs;
        int64_t shownFromMs = 0;  // the program could show the mark from then
        int64_t windowEndMs = 0;  // the next gesture's start
        std::string step;
        // The panel host said in its step that it got a mouse frame later
        // than a click is taken: the mark can come no sooner than that.
        bool hostBehind = false;
        // How soon after shownFromMs the mark must show.
        int64_t markWithinMs = 500;
    };
    std::vector<Click> clicks;  // press and release both on the switch
    auto press = [&](int px, int py) {
        input.move(px, py);
        input.button(true);
        return steadyNowMs();
    };
    auto jitter = [&] { return static_cast<int>(rng() % 7) - 3; };
    // A click on the switch: most with a pixel or three of motion in it,
    // then the pointer away 0 to 50 ms after the release (or `awayMs`).
    auto clickSwitch = [&](int holdMs, std::optional<int> awayMs = std::nullopt) {
        const int64_t at = press(sx, sy);
        if (rng() % 5 != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs / 2));
            input.move(sx + jitter(), sy + jitter());
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs - holdMs / 2));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        }
        input.button(false);
        clicks.push_back({at, steadyNowMs()});
        std::this_thread::sleep_for(std::chrono::milliseconds(awayMs ? *awayMs : static_cast<int>(rng() % 51)));
        if (rng() % 2 == 0) input.move(lcdX + jitter(), lcdY + jitter());
        else input.move(ox, oy);
    };
    auto dragTo = [&](int fromX, int fromY, int toX, int toY) {
        for (int step = 1; step <= 6; ++step) {
            input.move(fromX + (toX - fromX) * step / 6 + (step < 6 ? jitter() : 0),
                       fromY + (toY - fromY) * step / 6 + (step < 6 ? jitter() : 0));
            std::this_thread::sleep_for(25ms);
        }
    };

    // The settings dialog: opened by its button, dragged by its title bar,
    // closed by its close box. Where a press it needs was not taken (the
    // view showed so), it is made again.
    auto dialogBox = [&] {
        Shot& now = screen.shot;
        if (!x.capture(program.window, now.rgba, now.width, now.height)) return Box{};
        const Box b = titleBarIn(now, fit);
        return b.width() > 100 ? b : Box{};
    };
    // No dialog on a panel shown undimmed, in one screen read: a mark dims
    // the dialog's title bar with the panel, which is not a closed dialog.
    auto dialogClosed = [&] {
        Shot& now = screen.shot;
        if (!x.capture(program.window, now.rgba, now.width, now.height) || now.width < fit.x0 + fit.width ||
            now.height < fit.y0 + fit.height)
            return false;
        return titleBarIn(now, fit).width() <= 100 && pixelsIn(now, fit, bright) >= 2000;
    };
    auto near = [](const Box& a, int ex, int ey) { return std::abs(a.x0 - ex) <= 4 && std::abs(a.y0 - ey) <= 4; };
    // The latest screen read showed the mark.
    auto markedNow = [&] {
        std::lock_guard<std::mutex> lk(samplesMutex);
        return !dimmedAt.empty() && dimmedAt.back().second;
    };
    // A click at (px, py) made once the panel shows unmarked (and `shown`),
    // until `done`, made again only where the view showed it was not taken
    // (marked from its press on, then unmarked again without `done`). Each
    // wait follows the program.
    auto clickUntil = [&](int px, int py, const std::function<bool()>& shown, const std::function<bool()>& done) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (!program.child.waitOn([&] { return !markedNow() && !screen.dimmed() && shown(); })) {
                ADD_FAILURE() << "the panel did not show unmarked";
                return false;
            }
            const int64_t from = steadyNowMs();
            input.move(px, py);
            input.button(true);
            std::this_thread::sleep_for(60ms);
            input.button(false);
            bool isDone = false;
            program.child.waitOn(
                [&] { return (isDone = done()) || (markedBetween(from, steadyNowMs()) && !markedNow()); });
            if (isDone || done()) return true;
            if (!markedBetween(from, steadyNowMs())) {
                ADD_FAILURE() << "a click made while no mark showed did nothing";
                return false;
            }
        }
        ADD_FAILURE() << "every click was shown not taken";
        return false;
    };
    int dialogDrags = 0, dialogDragsShownNotTaken = 0;
    auto dragDialog = [&](const std::string& step) {
        Box box;
        clickUntil(setX, setY, [&] { return screen.live(); }, [&] { return !(box = dialogBox()).empty(); });
        ASSERT_FALSE(box.empty()) << step << ": the settings dialog did not open";
        // By its title bar, by up to 40 px either way, the pointer away
        // once it is let go.
        const int grabX = box.x0 + box.width() / 3, grabY = (box.y0 + box.y1) / 2;
        const int dx = static_cast<int>(rng() % 81) - 40, dy = static_cast<int>(rng() % 61) - 30;
        const int64_t from = press(wx + grabX, wy + grabY);
        dragTo(wx + grabX, wy + grabY, wx + grabX + dx, wy + grabY + dy);
        input.button(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 51));
        input.move(wx + grabX + dx + 40, wy + grabY + dy + 30);
        ++dialogDrags;
        // Let go at (dx, dy) from where it was: it comes to rest there, and
        // stays while the pointer moves on.
        Box moved;
        const int ex = box.x0 + dx, ey = box.y0 + dy;
        // Until it is there, or the view has shown a press of the drag as
        // not taken and is unmarked again.
        program.child.waitOn([&] {
            return near(moved = dialogBox(), ex, ey) || (markedBetween(from - 100, steadyNowMs()) && !markedNow());
        });
        const bool there = near(moved = dialogBox(), ex, ey);
        if (there) {
            input.move(wx + grabX + dx - 30, wy + grabY + dy + 50);
            std::this_thread::sleep_for(700ms);
            moved = dialogBox();
            EXPECT_TRUE(near(moved, ex, ey)) << step << ": the dialog let go at " << ex << "," << ey
                                             << " moved on with the pointer to " << moved.x0 << "," << moved.y0;
        } else {
            gp::test::writePng(gp::test::artifactFolder() + "/gaugepost-q7-dialog-not-moved.png", screen.shot.rgba,
                               screen.shot.width, screen.shot.height);
            EXPECT_TRUE(markedBetween(from - 100, steadyNowMs()))
                << step << ": the dialog let go at " << ex << "," << ey << " is at " << moved.x0 << "," << moved.y0
                << ", and no press of the drag was shown as not taken";
            ++dialogDragsShownNotTaken;
        }
        // Closed by its close box, at the right end of its title bar, found
        // once the panel shows unmarked (a mark dims the dialog with it).
        Box now;
        program.child.waitOn([&] { return !markedNow() && !screen.dimmed() && !(now = dialogBox()).empty(); });
        ASSERT_FALSE(now.empty()) << step << ": the settings dialog closed on its own";
        clickUntil(wx + now.x1 - static_cast<int>(10 * fit.scale), wy + (now.y0 + now.y1) / 2, [] { return true; },
                   dialogClosed);
        ASSERT_TRUE(dialogBox().empty()) << step << ": the settings dialog did not close";
    };

    auto gesture = [&](unsigned kind, const std::string& step) {
        switch (kind) {
            case 0: clickSwitch(50 + static_cast<int>(rng() % 150)); break;  // a click
            case 1: clickSwitch(800); break;                                   // a long press
            case 2:                                                            // a burst
                for (unsigned k = 3 + rng() % 4; k > 0; --k) {
                    clickSwitch(40 + static_cast<int>(rng() % 40), 0);
                    std::this_thread::sleep_for(std::chrono::milliseconds(40 + rng() % 130));
                }
                break;
            case 3:  // a click and a move away at once
                clickSwitch(50 + static_cast<int>(rng() % 100), static_cast<int>(rng() % 6));
                break;
            case 4:  // pressed on the switch, let go off the picture
                press(sx, sy);
                dragTo(sx, sy, ox, oy);
                input.button(false);
                break;
            case 5:  // pressed off the picture, let go on the switch
                press(ox, oy);
                dragTo(ox, oy, sx, sy);
                input.button(false);
                break;
            default: dragDialog(step); break;
        }
    };
    // A click on the switch the program is held up in (`hold` 5: stopped
    // between its press and its release; 6: starved of its core around
    // them; 7: the meter caught in a slow poll, several clicks meanwhile).
    // Returns when the program and the meter run freely again.
    auto heldClick = [&](unsigned hold) {
        const int pid = program.child.pid();
        if (hold == 7) {
            const int64_t until = steadyNowMs() + 600 + static_cast<int64_t>(rng() % 2400);
            {
                std::ofstream(program.holdFile) << until << "\n";
            }
            for (unsigned k = 2 + rng() % 3; k > 0 && steadyNowMs() < until; --k) {
                const size_t before = clicks.size();
                clickSwitch(50 + static_cast<int>(rng() % 100));
                for (size_t c = before; c < clicks.size(); ++c) clicks[c].markWithinMs = 600;
                std::this_thread::sleep_for(std::chrono::milliseconds(150 + rng() % 250));
            }
            std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::milliseconds(until)));
            return;
        }
        const int64_t at = press(sx, sy);
        const auto pressed = std::chrono::steady_clock::now();
        if (hold == 5) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30 + rng() % 61));
            ASSERT_EQ(::kill(pid, SIGSTOP), 0);
            const auto stopped = std::chrono::steady_clock::now();
            std::this_thread::sleep_until(pressed + 100ms);
            input.button(false);
            clicks.push_back({at, steadyNowMs()});
            input.move(ox, oy);
            std::this_thread::sleep_until(stopped + std::chrono::milliseconds(700 + rng() % 3300));
            ASSERT_EQ(::kill(pid, SIGCONT), 0);
            return;
        }
        // Starved: a few milliseconds of the core now and then.
        std::this_thread::sleep_for(std::chrono::milliseconds(30 + rng() % 31));
        const auto starvedUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000 + rng() % 1500);
        const auto releaseAt = pressed + 100ms;
        bool released = false;
        while (std::chrono::steady_clock::now() < starvedUntil) {
            ASSERT_EQ(::kill(pid, SIGSTOP), 0);
            const auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(100 + rng() % 800);
            if (!released) {
                std::this_thread::sleep_until(std::max(releaseAt, std::chrono::steady_clock::now()));
                input.button(false);
                clicks.push_back({at, steadyNowMs()});
                input.move(ox, oy);
                released = true;
            }
            std::this_thread::sleep_until(std::min(slice, starvedUntil));
            ASSERT_EQ(::kill(pid, SIGCONT), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2 + rng() % 10));
        }
        if (!released) {
            input.button(false);
            clicks.push_back({at, steadyNowMs()});
        }
    };
    size_t logSeen = 0;
    // The first three steps hold the program up each way once, in an order
    // of the seed's.
    const unsigned firstHeld = rng() % 3;
    for (int i = 0; i < run.steps; ++i) {
        const unsigned kind = rng() % 7;
        // 0, 1: none; 2, 3: the panel host stopped; 4: the program; 5 to 7:
        // a click the program is held up in (heldClick) in place of the
        // gesture. A dialog's drag is made live.
        const unsigned drawn = kind == 6 ? rng() % 2 : rng() % 8;
        const unsigned stall = i < 3 ? 5 + (firstHeld + static_cast<unsigned>(i)) % 3 : drawn;
        const auto stallFor = std::chrono::milliseconds(300 + rng() % 1200);
        const auto gestureAfter = std::chrono::milliseconds(rng() % 600);
        const int stopped = stall == 4 ? program.child.pid() : stall == 2 || stall == 3 ? program.host : 0;
        const std::string step = "step " + std::to_string(i) + ": stall " + std::to_string(stall) + " for " +
                                 std::to_string(stallFor.count()) + " ms, gesture " +
                                 (stall >= 5 ? std::string("held click") : std::to_string(kind)) + " after " +
                                 std::to_string(gestureAfter.count()) + " ms";
        ASSERT_TRUE(locate()) << step << ": the panel is not on the screen";
        const size_t firstClick = clicks.size();
        const int64_t stepStart = steadyNowMs();
        for (size_t k = 0; k < firstClick; ++k)
            if (clicks[k].windowEndMs == 0) clicks[k].windowEndMs = stepStart;
        const auto t0 = std::chrono::steady_clock::now();
        if (stopped) {
            ASSERT_EQ(::kill(stopped, SIGSTOP), 0);
        }
        std::this_thread::sleep_for(gestureAfter);
        if (stall >= 5) heldClick(stall);
        else gesture(kind, step);
        if (HasFatalFailure()) break;
        if (stopped) {
            std::this_thread::sleep_until(std::max(t0 + stallFor, std::chrono::steady_clock::now()));
            ASSERT_EQ(::kill(stopped, SIGCONT), 0);
        }
        // A stopped or starved program shows nothing until it runs again; a
        // stopped panel host tells of a press it got too late only once it
        // runs again (the program sent it while the host still looked live).
        const int64_t shownFrom = stopped || stall == 5 || stall == 6 ? steadyNowMs() : 0;
        for (size_t k = firstClick; k < clicks.size(); ++k) {
            clicks[k].shownFromMs = std::max(clicks[k].releaseMs, shownFrom);
            clicks[k].step = step;
        }
        ASSERT_TRUE(program.child.waitOn([&] { return screen.live(); })) << step << program.home.log();
        std::this_thread::sleep_for(700ms);
        // A UI thread starved of a core shows a click's mark only once it
        // runs: the next gesture waits until it has run that long since
        // this step's clicks could be shown.
        if (clicks.size() > firstClick) {
            const int64_t lastShown = clicks.back().shownFromMs;
            ASSERT_TRUE(program.child.waitOn([&] { return uiRanAt(lastShown, uiTicks).has_value(); }))
                << step << ": the UI thread did not run";
        }
        const std::string log = program.home.log();
        const bool behind = hostGotFramesLate(log.substr(std::min(logSeen, log.size())));
        logSeen = log.size();
        for (size_t k = firstClick; k < clicks.size(); ++k) clicks[k].hostBehind = behind;
    }
    // The screen is watched a while after the last gesture.
    std::this_thread::sleep_for(2500ms);
    sampling = false;
    sampler.join();
    if (HasFatalFailure()) return;
    for (Click& c : clicks)
        if (c.windowEndMs == 0) c.windowEndMs = steadyNowMs();

    // Switches go out in the order of the clicks that made them: some
    // order-keeping pairing must give each switch a click on the switch,
    // released before it and in time, and leave only clicks shown as not
    // taken without one.
    const auto switches = panelSwitches(program.switchLog);
    const size_t n = clicks.size(), m = switches.size();
    // A click counts as shown not taken when the screen showed the mark
    // from 100 ms before its press until 500 ms after its release (or the
    // stop it was made in), or until the program's UI thread has run
    // kUiShowsMarkMs since then where that comes later: a program starved
    // of a core draws, and so shows, the mark that much later. The mark lasts a quarter second at least: a screen
    // read more than that apart from the one before (a loaded machine) may
    // have missed it, and the program on such a machine may show it later,
    // so a click whose time holds such a gap is looked for until the next
    // gesture, and counts as marked (the screen reads may have missed it)
    // when it is not seen even so. So is a click of a step in which the
    // panel host, starved of a core, got a mouse frame later than a click
    // is taken: it marks the click only once it has the frame.
    std::vector<bool> marked(n, false);
    int slow = 0, unseen = 0, uiBehind = 0;
    for (size_t k = 0; k < n; ++k) {
        const int64_t from = clicks[k].pressMs - 100;
        const int64_t shortlyAfter = clicks[k].shownFromMs + clicks[k].markWithinMs;
        const int64_t uiShown = uiRan(clicks[k].shownFromMs, uiTicks);
        if (uiShown > shortlyAfter) ++uiBehind;
        int64_t to = std::min(std::max(shortlyAfter, uiShown), clicks[k].windowEndMs);
        auto blindBetween = [&](int64_t a, int64_t b) {
            for (size_t i = 1; i < dimmedAt.size(); ++i)
                if (dimmedAt[i].first >= a && dimmedAt[i - 1].first <= b &&
                    dimmedAt[i].first - dimmedAt[i - 1].first > 250)
                    return true;
            return false;
        };
        const bool slowScreen = blindBetween(from, to) || clicks[k].hostBehind;
        if (slowScreen) {
            to = clicks[k].windowEndMs;
            ++slow;
        }
        for (const auto& [ms, dim] : dimmedAt) marked[k] = marked[k] || (dim && ms >= from && ms <= to);
        if (!marked[k] && slowScreen) {
            marked[k] = true;
            ++unseen;
        }
    }
    std::printf("random schedule: %zu clicks on the switch, %zu switches, %d dialog drags (%d shown not taken), "
                "%d clicks looked for until the next gesture on a slow screen, %d the screen reads may have missed, "
                "%d looked for longer behind a starved UI thread\n",
                n, m, dialogDrags, dialogDragsShownNotTaken, slow, unseen, uiBehind);
    auto fits = [&](size_t k, size_t j) {
        const int64_t by = std::max(clicks[k].pressMs + 1000, clicks[k].releaseMs + 750);
        return switches[j].first >= clicks[k].releaseMs && switches[j].first <= by;
    };
    // paired[k][j]: the first k clicks and the first j switches pair so.
    std::vector<std::vector<bool>> paired(n + 1, std::vector<bool>(m + 1, false));
    paired[0][0] = true;
    for (size_t k = 1; k <= n; ++k)
        for (size_t j = 0; j <= m; ++j)
            paired[k][j] = (paired[k - 1][j] && marked[k - 1]) || (j > 0 && paired[k - 1][j - 1] && fits(k - 1, j - 1));
    std::ostringstream timeline;
    for (size_t k = 0; k < n; ++k)
        timeline << "\n click " << k << " " << clicks[k].pressMs << "-" << clicks[k].releaseMs
                 << (marked[k] ? " marked" : "") << " (" << clicks[k].step << ", shown from "
                 << clicks[k].shownFromMs << ", UI thread ran " << kUiShowsMarkMs << " ms by "
                 << uiRan(clicks[k].shownFromMs, uiTicks) << ")";
    for (const auto& [ms, a] : switches) timeline << "\n switch " << ms;
    if (std::getenv("GP_Q7_TIMELINE")) {
        std::printf("%s\n", timeline.str().c_str());
        for (size_t i = 0; i < dimmedAt.size(); ++i)
            if (i == 0 || dimmedAt[i].second != dimmedAt[i - 1].second)
                std::printf(" screen %s from %lld\n", dimmedAt[i].second ? "dimmed" : "lit", static_cast<long long>(dimmedAt[i].first));
        std::printf("%s\n", program.home.log().c_str());
    }
    EXPECT_TRUE(paired[n][m]) << "switches without a click on the switch, late ones, or clicks lost unmarked:"
                              << timeline.str();

    ASSERT_TRUE(x.requestClose(program.window));
    int status = -1;
    ASSERT_TRUE(program.child.waitEnd(&status, program.home.life())) << "gaugepost did not exit";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
