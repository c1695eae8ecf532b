// gaugepost as a real child process under Xvfb, started twice per window,
// without an instrument (a connected one would make its device profile the
// active file): what the user changed in the first run (the window moved and resized, the
// graph hidden with Ctrl+G) is there again in the second, for each instance
// id in its own file. Screenshots of the second runs go to the artifact
// folder.
#include <gtest/gtest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "platform/process.h"
#include "tests/app/pixel_count.h"
#include "tests/app/private_display.h"
#include "tests/app/x11_probe.h"
#include "tests/testkit/child/child_process.h"
#include "tests/testkit/testkit.h"

// Its windows are read and found on a screen of their own.
const auto* const g_ownDisplay = ::testing::AddGlobalTestEnvironment(new gp::test::OwnDisplay);

namespace fs = std::filesystem;

namespace {

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Geometry& g) {
    return os << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

std::map<std::string, std::string> readConfig(const std::string& path) {
    std::map<std::string, std::string> keys;
    std::istringstream in(gp::test::readText(path));
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

Geometry savedGeometry(const std::string& path) {
    auto keys = readConfig(path);
    auto num = [&](const char* k) { return keys.count(k) ? std::atoi(keys[k].c_str()) : -1; };
    return {num("window_pos_x"), num("window_pos_y"), num("window_width"), num("window_height")};
}

// One run of the program: its profile folder is the test's, the port list
// empty.
class Overlay {
public:
    Overlay(gp::test::X11Probe& x, const std::string& home, int instance) : x_(x) {
        gp::proc::SpawnOptions opts;
        opts.workingFolder = home;
        std::vector<std::string> argv{GP_GAUGEPOST_EXE};
        if (instance != 0) argv.insert(argv.end(), {"--instance", std::to_string(instance)});
        child_ = std::make_unique<gp::test::Child>(argv, opts);
        life_.files = {home + (instance == 0 ? "/gaugepost-error.log"
                                             : "/gaugepost-error-" + std::to_string(instance) + ".log")};
        if (!*child_) return;
        // Its own window: the previous run's may not be gone yet.
        waitOn([&] { return (window = x.findWindow("Voltmirror - By Lumenrook", child_->pid())) != 0; });
        // The first frame drawn (the no-reading dashes, orange) comes after
        // the window was placed where its file says: a move before it
        // would be undone.
        if (!waitOn([&] { return drawn(); })) window = 0;
    }
    // Waits while the program works (its log counts) until `cond` holds.
    ::testing::AssertionResult waitOn(const std::function<bool()>& cond) const { return child_->waitOn(cond, life_); }
    bool ok() const { return window != 0; }
    Geometry geometry() const {
        Geometry g;
        x_.geometry(window, g.x, g.y, g.width, g.height);
        return g;
    }
    ::testing::AssertionResult showsGeometry(const Geometry& want) const {
        return waitOn([&] { return geometry() == want; });
    }
    // Ctrl and `keysym`, the key held until `done` holds.
    ::testing::AssertionResult ctrlChord(unsigned long keysym, const std::function<bool()>& done) {
        x_.sendKey(window, XK_Control_L, true, false);
        x_.sendKey(window, keysym, true, true);
        const ::testing::AssertionResult seen = waitOn(done);
        x_.sendKey(window, keysym, false, true);
        x_.sendKey(window, XK_Control_L, false, true);
        return seen;
    }
    // Ctrl+G, the G key held until the program has saved the toggled
    // setting.
    ::testing::AssertionResult toggleGraph(const std::string& configPath, const std::string& before) {
        return ctrlChord(XK_g, [&] { return readConfig(configPath)["show_graph"] != before; });
    }
    // Once the no-reading dashes show (orange), in a frame that also
    // satisfies `ready` when given.
    using ShotReady = std::function<bool(const std::vector<uint8_t>& rgba, int width, int height)>;
    void screenshot(const std::string& name, const ShotReady& ready = {}) const {
        EXPECT_TRUE(waitOn([&] { return drawn() && (!ready || ready(rgba_, w_, h_)); })) << name << ": nothing drawn";
        gp::test::writePng(gp::test::artifactFolder() + "/" + name, rgba_, w_, h_);
    }
    // Closes the window as a window manager would; holds when the program
    // then exits with code 0, else says how it ended.
    ::testing::AssertionResult close() {
        if (!x_.requestClose(window)) return ::testing::AssertionFailure() << "the close request was not sent";
        int status = -1;
        if (::testing::AssertionResult ended = child_->waitEnd(&status, life_); !ended) return ended;
        return gp::test::exitedWithCode0(status);
    }
    unsigned long window = 0;

private:
    // Whether the window shows the no-reading dashes; the capture is kept.
    bool drawn() const {
        return window != 0 && x_.capture(window, rgba_, w_, h_) && gp::test::countNearColour(rgba_, 255, 153, 0, 40) > 100;
    }
    mutable std::vector<uint8_t> rgba_;
    mutable int w_ = 0, h_ = 0;
    gp::test::X11Probe& x_;
    std::unique_ptr<gp::test::Child> child_;
    gp::test::ProgramWait life_;
};

// The runs' profile folder, with no serial ports and no telemetry.
struct ProgramHome : gp::test::TempDir {
    ProgramHome() { fs::create_directories(file("sys")); }
    gp::test::ScopedEnv profile{"USERPROFILE", path()};
    gp::test::ScopedEnv noTelemetry{"VOLTMIRROR_NO_TELEMETRY", "1"};
    gp::test::ScopedEnv sysfs{"GAUGEPOST_SYSFS_ROOT", file("sys")};
};

TEST(OverlayRestart, GeometryAndSettingsSurvivePerInstance) {
    gp::test::X11Probe x;
    ASSERT_TRUE(x.ok()) << "no X display (run under xvfb-run)";
    const ProgramHome home;
    const std::string mainConf = home.file(".gaugepost.conf");
    const std::string conf2 = home.file(".gaugepost-2.conf");
    const Geometry a{120, 90, 700, 420}, b{520, 340, 640, 360};

    {  // Instance 2: moved and resized only.
        Overlay run(x, home.path(), 2);
        ASSERT_TRUE(run.ok()) << "no window";
        ASSERT_TRUE(x.moveResize(run.window, b.x, b.y, b.width, b.height));
        EXPECT_TRUE(run.showsGeometry(b)) << run.geometry();
        // The autosave follows, within its 2 s on an idle machine.
        EXPECT_TRUE(run.waitOn([&] { return savedGeometry(conf2) == b; }))
            << savedGeometry(conf2);
        EXPECT_TRUE(run.close());
    }
    EXPECT_EQ(savedGeometry(conf2), b);
    EXPECT_EQ(readConfig(conf2)["show_graph"], "1");

    // Instance 0: the graph hidden from the keyboard, then moved and resized.
    // Key repeat may toggle the graph more than once while G is held: the
    // value at exit is what the next run must show, and a run that ends
    // with the graph shown again is done once more.
    std::string shown = "1";
    for (int attempt = 0; attempt < 3 && shown == "1"; ++attempt) {
        Overlay run(x, home.path(), 0);
        ASSERT_TRUE(run.ok()) << "no window";
        ASSERT_TRUE(run.waitOn([&] { return fs::exists(mainConf); }));  // autosaved
        EXPECT_TRUE(run.toggleGraph(mainConf, readConfig(mainConf)["show_graph"]));
        ASSERT_TRUE(x.moveResize(run.window, a.x, a.y, a.width, a.height));
        EXPECT_TRUE(run.showsGeometry(a)) << run.geometry();
        EXPECT_TRUE(run.close());
        shown = readConfig(mainConf)["show_graph"];
    }
    ASSERT_EQ(shown, "0");
    EXPECT_EQ(savedGeometry(mainConf), a);
    EXPECT_EQ(savedGeometry(conf2), b);  // the other window's file is untouched

    // Second runs: each window where it was left, with its own settings
    // (each saved again at exit from what it loaded).
    const struct {
        int instance;
        std::string conf;
        Geometry where;
        const char* showGraph;
    } second[] = {{0, mainConf, a, "0"}, {2, conf2, b, "1"}};
    for (const auto& w : second) {
        {
            Overlay run(x, home.path(), w.instance);
            ASSERT_TRUE(run.ok()) << "no window " << w.instance;
            EXPECT_TRUE(run.showsGeometry(w.where)) << run.geometry();
            run.screenshot("restart-instance-" + std::to_string(w.instance) + ".png");
            EXPECT_TRUE(run.close());
        }
        EXPECT_EQ(savedGeometry(w.conf), w.where) << w.instance;
        EXPECT_EQ(readConfig(w.conf)["show_graph"], w.showGraph) << w.instance;
    }
    // Each window's lines are in its own log.
    const std::string log = gp::test::readText(home.file("gaugepost-error-2.log"));
    EXPECT_NE(log.find("Config saved with window 640x360\n"), std::string::npos);
    EXPECT_NE(gp::test::readText(home.file("gaugepost-error.log")).find("Config saved with window 700x420\n"),
              std::string::npos);
}

// A file that starts in OBS mode without saying whether its window was
// saved with the menu, the window at the screen's top left corner: read as
// the right column, its OBS window would pass the screen's edges, so it is
// the whole window. The start is the OBS window on the screen, and Ctrl+O
// gives back the saved window.
TEST(OverlayRestart, ObsStartWithoutTheMenuFlagKeepsTheSavedWindow) {
    gp::test::X11Probe x;
    ASSERT_TRUE(x.ok()) << "no X display (run under xvfb-run)";
    const ProgramHome home;
    const Geometry saved{0, 0, 1000, 700};
    gp::test::writeText(home.file(".gaugepost.conf"),
                        "start_in_obs_mode=1\nmenu_column_hidden=1\nwindow_pos_x=0\nwindow_pos_y=0\n"
                        "window_width=1000\nwindow_height=700\n");

    Overlay run(x, home.path(), 0);
    ASSERT_TRUE(run.ok()) << "no window";
    // The control column's 370 px are gone; the readout stays where the
    // saved window had it, its margin reaching at most the gutter past it.
    Geometry obs;
    EXPECT_TRUE(run.waitOn([&] {
        obs = run.geometry();
        return obs.width < saved.width - 300 && obs.x >= 370 - 18 && obs.y >= 0 &&
               obs.x + obs.width <= saved.width + 18 && obs.y + obs.height <= saved.height;
    })) << obs;
    run.screenshot("obs-start-without-menu-flag.png");

    EXPECT_TRUE(run.ctrlChord(XK_o, [&] { return run.geometry() == saved; })) << run.geometry();
    EXPECT_TRUE(run.showsGeometry(saved)) << run.geometry();
    // Drawn at the new size: the readout's orange frame beside the column
    // reaches the right edge.
    run.screenshot("obs-start-without-menu-flag-ctrl-o.png", [](const std::vector<uint8_t>& rgba, int w, int h) {
        int orange = 0;
        for (int y = 0; y < h; ++y) {
            const uint8_t* p = &rgba[(static_cast<size_t>(y) * w + (w - 14)) * 4];
            orange += std::abs(p[0] - 255) <= 40 && std::abs(p[1] - 153) <= 40 && p[2] <= 40;
        }
        return orange > h / 2;
    });
    EXPECT_TRUE(run.close());
}

}  // namespace
