// gaugepost as a real child process under Xvfb on simulated instruments,
// each with its own profile folder and configuration: OBS mode with the
// transparent background (the window's ARGB pixels, as a compositor gets
// them: transparent outside the readout, opaque configured colours inside),
// the normal layout with a live graph, a Riden supply and its trip line, a
// JSON power meter and a supply with a built-in meter in the split view.
// Screenshots go to the artifact folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/graph/graph_series.h"
#include "platform/process.h"
#include "sim/riden_psu_sim.h"
#include "sim/scpi_meter_sim.h"
#include "sim/scpi_psu_sim.h"
#include "sim/stream_meter_sim.h"
#include "tests/app/pixel_count.h"
#include "tests/app/private_display.h"
#include "tests/app/x11_probe.h"
#include "tests/testkit/child/child_process.h"
#include "tests/testkit/program_wait.h"
#include "tests/testkit/testkit.h"

// Its windows are read and found on a screen of their own.
const auto* const g_ownDisplay = ::testing::AddGlobalTestEnvironment(new gp::test::OwnDisplay);

namespace fs = std::filesystem;

namespace {

struct Rgb {
    int r, g, b;
};

struct Shot {
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;

    const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
    // Pixels inside [x0,x1)x[y0,y1) matching `pred`.
    int count(int x0, int y0, int x1, int y1, const std::function<bool(const uint8_t*)>& pred) const {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(width, x1); ++x)
                if (pred(at(x, y))) ++n;
        return n;
    }
    int near(const Rgb& c, int tol, int x0, int y0, int x1, int y1) const {
        return gp::test::countNearColourIn(rgba, width, height, x0, y0, x1, y1, c.r, c.g, c.b, tol);
    }
    int near(const Rgb& c, int tol) const { return near(c, tol, 0, 0, width, height); }
    // The rows of [y0,y1) that hold the colour within [x0,x1).
    std::vector<int> rows(const Rgb& c, int tol, int x0, int y0, int x1, int y1) const {
        std::vector<int> out;
        for (int y = y0; y < y1; ++y)
            if (near(c, tol, x0, y, x1, y + 1) > 0) out.push_back(y);
        return out;
    }
};

// Each band of rows lies wholly above the next: no line covers another.
bool stacked(const std::vector<std::vector<int>>& bands) {
    for (size_t i = 0; i < bands.size(); ++i) {
        if (bands[i].empty()) return false;
        if (i > 0 && bands[i - 1].back() >= bands[i].front()) return false;
    }
    return true;
}

// One run of the program in its own profile folder, on a simulated
// instrument behind `port`, with `config` as its configuration file.
class Overlay {
public:
    Overlay(gp::test::X11Probe& x, const gp::test::TempDir& home, const std::string& port, const std::string& config)
        : x_(x) {
        fs::create_directories(home.file("sys"));  // no real serial ports
        gp::test::writeText(home.file(".gaugepost.conf"), config);
        gp::test::ScopedEnv profile("USERPROFILE", home.path());
        gp::test::ScopedEnv noTelemetry("VOLTMIRROR_NO_TELEMETRY", "1");
        gp::test::ScopedEnv sysfs("GAUGEPOST_SYSFS_ROOT", home.file("sys"));
        gp::proc::SpawnOptions opts;
        opts.workingFolder = home.path();
        child_ = std::make_unique<gp::test::Child>(std::vector<std::string>{GP_GAUGEPOST_EXE, "--port", port}, opts);
        life_.files = {home.file("gaugepost-error.log")};
        if (!*child_) return;
        up = gp::test::waitOnProgram(
            child_->pid(), [&] { return (window = x.findWindow("Voltmirror - By Lumenrook", child_->pid())) != 0; },
            life_);
    }
    // Waits while the program works until a capture satisfies `ready`; the
    // last capture either way. `bound` limits the wait in all.
    ::testing::AssertionResult shotWhen(Shot& s, const std::function<bool(const Shot&)>& ready,
                                        std::optional<std::chrono::milliseconds> bound = std::nullopt) {
        gp::test::ProgramWait limits = life_;
        if (bound) limits.bound = *bound;
        return gp::test::waitOnProgram(
            child_->pid(), [&] { return x_.capture(window, s.rgba, s.width, s.height) && ready(s); }, limits);
    }
    void save(const Shot& s, const std::string& name) const {
        gp::test::writePng(gp::test::artifactFolder() + "/" + name, s.rgba, s.width, s.height);
    }
    unsigned long window = 0;
    // The window came up, or why not.
    ::testing::AssertionResult up = ::testing::AssertionFailure() << "the program did not start";

private:
    gp::test::X11Probe& x_;
    std::unique_ptr<gp::test::Child> child_;
    gp::test::ProgramWait life_;
};

class OverlayViews : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(x.ok()) << "no X display (run under xvfb-run)"; }
    // A fixed name for the instrument's pseudo-terminal.
    std::string link(const std::string& target) {
        const std::string path = home.file("ttySIM");
        fs::create_symlink(target, path);
        return path;
    }
    gp::test::X11Probe x;
    gp::test::TempDir home;
};

// The supply readout's default colours and the state line's green.
const Rgb kGreen{0, 255, 0}, kBlue{77, 153, 255}, kRed{255, 102, 102};

bool transparent(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0; }

// OBS mode with the transparent background, an opaque readout background
// (0.2, 0.4, 0.8) and small readout fonts.
constexpr const char* kObsTransparent =
    "menu_column_hidden=1\ncontrols_column_visible=0\nbg_transparent=1\nbg_opacity=1\n"
    "background_color=0.2,0.4,0.8\nmeasurement_font_scale=5\nmode_font_scale=2\nwindow_pos_x=50\nwindow_pos_y=60\n";

// The OBS gutter with both borders 8 px wide.
constexpr int kObsGutter = 18;

// Every pixel of the OBS gutter fully transparent.
bool gutterIsClear(const Shot& s) {
    const int g = kObsGutter, w = s.width, h = s.height;
    const int clear = s.count(0, 0, w, g, transparent) + s.count(0, h - g, w, h, transparent) +
                      s.count(0, g, g, h - g, transparent) + s.count(w - g, g, w, h - g, transparent);
    return clear == 2 * g * w + 2 * g * (h - 2 * g);
}

// OBS mode, transparent background: the file holds the right column's
// rectangle of the normal layout, 584 x 380, which makes an OBS window of
// 600 x 400 with a gutter of 18 px (both borders 8). The readout's
// background is opaque.
TEST_F(OverlayViews, ObsModeIsTransparentOutsideTheReadout) {
    gp::sim::ScpiMeterSim meter;
    ASSERT_TRUE(meter.ok());
    meter.setValue(4.2017);
    Overlay run(x, home, link(meter.slavePath()),
                std::string(kObsTransparent) +
                    "measurement_color=1,1,0\nmode_text_color=1,0,1\nmeasurement_border_color=0,1,0\nshow_graph=0\n"
                    "window_width=584\nwindow_height=380\n");
    ASSERT_TRUE(run.up) << "no window";
    // Only an ARGB visual carries the alpha a compositor blends with.
    ASSERT_EQ(x.depth(run.window), 32);

    const Rgb yellow{255, 255, 0}, magenta{255, 0, 255}, background{51, 102, 204};
    Shot s;
    const ::testing::AssertionResult drawn = run.shotWhen(s, [&](const Shot& t) {
        return t.width == 600 && t.height == 400 && t.near(yellow, 10) > 500 && t.near(magenta, 10) > 100;
    });
    run.save(s, "views-obs-transparent.png");
    ASSERT_TRUE(drawn) << "no reading drawn in OBS mode";

    const int g = kObsGutter;
    EXPECT_TRUE(gutterIsClear(s));

    // Inside: every pixel opaque; the background, the border, the digits and
    // the mode name in their configured colours.
    auto opaque = [](const uint8_t* p) { return p[3] == 255; };
    const int inner = (600 - 2 * g) * (400 - 2 * g);
    // The rounded corners of the frame leave a few pixels outside it.
    EXPECT_GT(s.count(g, g, 600 - g, 400 - g, opaque), inner - 200);
    EXPECT_EQ(s.count(g + 20, g + 20, 600 - g - 20, 400 - g - 20, opaque), (600 - 2 * g - 40) * (400 - 2 * g - 40));
    EXPECT_GT(s.near(background, 3, g + 20, g + 20, 600 - g - 20, 400 - g - 20), 50000) << "the readout background";
    EXPECT_GT(s.near(kGreen, 3, g, g, 600 - g, g + 8), 400) << "the readout's frame";
    EXPECT_GT(s.near(yellow, 3), 500) << "the digits";
    EXPECT_GT(s.near(magenta, 3), 100) << "the mode name";
}

// OBS mode with the graph: the splitter between the readout and the graph
// is see-through like the gutter; the plot area is black at the configured
// opacity over the frame's opaque background colour.
TEST_F(OverlayViews, ObsModeSplitterIsClearAndThePlotBlends) {
    gp::sim::ScpiMeterSim meter;
    ASSERT_TRUE(meter.ok());
    Overlay run(x, home, link(meter.slavePath()),
                std::string(kObsTransparent) +
                    "graph_bg_opacity=0.5\ngraph_line_color=0,1,1\ngraph_line_thickness=3\nshow_graph=1\n"
                    "window_width=584\nwindow_height=480\n");
    ASSERT_TRUE(run.up) << "no window";
    ASSERT_EQ(x.depth(run.window), 32);

    const Rgb cyan{0, 255, 255};
    auto plotArea = [](const uint8_t* p) {
        return std::abs(p[0] - 26) <= 3 && std::abs(p[1] - 51) <= 3 && std::abs(p[2] - 102) <= 3 && p[3] == 255;
    };
    const auto start = std::chrono::steady_clock::now();
    Shot s;
    const ::testing::AssertionResult drawn = run.shotWhen(s, [&](const Shot& t) {
        const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        meter.setValue(5.0 + std::sin(sec * 3.0));
        return t.width == 600 && t.height == 500 && t.near(cyan, 40) > 300 && t.count(0, 0, 600, 500, plotArea) > 20000;
    });
    run.save(s, "views-obs-graph.png");
    ASSERT_TRUE(drawn) << "no graph in OBS mode";
    EXPECT_TRUE(gutterIsClear(s));
    const int g = kObsGutter;
    int clearRows = 0;
    for (int y = g; y < 500 - g; ++y) clearRows += s.count(g, y, 600 - g, y + 1, transparent) == 600 - 2 * g;
    EXPECT_GE(clearRows, 20) << "the splitter band between the readout and the graph";
}

// The normal layout: a multimeter whose reading moves, with the live graph.
TEST_F(OverlayViews, MultimeterWithLiveGraph) {
    gp::sim::ScpiMeterSim meter;
    ASSERT_TRUE(meter.ok());
    Overlay run(x, home, link(meter.slavePath()),
                "graph_line_color=0,1,1\ngraph_line_thickness=3\nwindow_pos_x=0\nwindow_pos_y=0\n"
                "window_width=1050\nwindow_height=800\n");
    ASSERT_TRUE(run.up) << "no window";
    const Rgb cyan{0, 255, 255};
    Shot s;
    const auto start = std::chrono::steady_clock::now();
    // The graph is the lower part of the readout area, right of the control
    // column; a few seconds of a moving reading span some 100 px of it.
    auto columns = [&](const Shot& t) {
        int n = 0;
        for (int x = 380; x < 1050; ++x) n += t.near(cyan, 40, x, 450, x + 1, 800) > 0;
        return n;
    };
    const ::testing::AssertionResult drawn = run.shotWhen(s, [&](const Shot& t) {
        const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        meter.setValue(5.0 + std::sin(sec * 2.0));
        return t.width == 1050 && columns(t) > 100;
    });
    run.save(s, "views-dmm-live-graph.png");
    EXPECT_TRUE(drawn) << "no graph line";
    EXPECT_EQ(s.near(cyan, 40, 0, 0, 370, 800), 0) << "the line stays out of the control column";
}

// The graph belongs to the instrument behind the port: a supply put behind
// the path of a multimeter draws its own flat 12 V line from its first
// reading, without the meter's trace and without a 0 V point it never sent.
TEST_F(OverlayViews, GraphStartsOverWithAnotherInstrumentBehindThePort) {
    auto meter = std::make_unique<gp::sim::ScpiMeterSim>();
    ASSERT_TRUE(meter->ok());
    const std::string path = link(meter->slavePath());
    Overlay run(x, home, path,
                "graph_line_color=0,1,1\ngraph_line_thickness=3\nwindow_pos_x=0\nwindow_pos_y=0\n"
                "window_width=1050\nwindow_height=800\n");
    ASSERT_TRUE(run.up) << "no window";
    const Rgb cyan{0, 255, 255};
    // The graph's line: the columns right of the control column that hold
    // it, and the rows it spans, in the lower half of the window.
    auto columns = [&](const Shot& t) {
        int n = 0;
        for (int x = 380; x < t.width; ++x) n += t.near(cyan, 40, x, t.height / 2, x + 1, t.height) > 0;
        return n;
    };
    auto rowSpan = [&](const Shot& t) {
        const std::vector<int> r = t.rows(cyan, 40, 380, t.height / 2, t.width, t.height);
        return r.empty() ? 0 : r.back() - r.front() + 1;
    };
    Shot s;
    const auto start = std::chrono::steady_clock::now();
    const ::testing::AssertionResult meterDrawn = run.shotWhen(s, [&](const Shot& t) {
        const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        meter->setValue(5.0 + std::sin(sec * 2.0));
        return t.width == 1050 && columns(t) > 100 && rowSpan(t) > 40;
    });
    run.save(s, "views-graph-meter-before-swap.png");
    ASSERT_TRUE(meterDrawn) << "no meter trace";

    meter.reset();
    gp::sim::ScpiPsuSim psu({.withMeter = false});
    ASSERT_TRUE(psu.ok());
    fs::remove(path);
    fs::create_symlink(psu.slavePath(), path);
    // Before the meter's trace would have left the graph's 30 s window on
    // its own: later the flat line alone proves nothing.
    const ::testing::AssertionResult supplyDrawn = run.shotWhen(s, [&](const Shot& t) {
        return t.near(kGreen, 30, 380, 0, t.width, t.height / 2) > 2000 && columns(t) > 40 && rowSpan(t) <= 12;
    }, std::chrono::seconds(static_cast<int>(kGraphWindowSeconds)));
    run.save(s, "views-graph-supply-after-swap.png");
    EXPECT_TRUE(supplyDrawn) << "the graph shows " << columns(s) << " columns over " << rowSpan(s)
                             << " rows, not the supply's flat line alone";
}

// A Riden RD6006: voltage, current and power lines, "CV | OUTPUT ON".
TEST_F(OverlayViews, RidenSupplyReadout) {
    gp::sim::RidenPsuSim psu({});
    ASSERT_TRUE(psu.ok());
    psu.setRegister(10, 1200);  // 12.00 V
    psu.setRegister(11, 1250);  // 1.250 A
    psu.setRegister(13, 1500);  // 15.00 W
    psu.setRegister(18, 1);     // output on
    Overlay run(x, home, link(psu.slavePath()),
                "show_graph=0\nwindow_pos_x=0\nwindow_pos_y=0\nwindow_width=1050\nwindow_height=800\n");
    ASSERT_TRUE(run.up) << "no window";
    Shot s;
    // The Riden takes its turn late in the identification chain.
    const ::testing::AssertionResult drawn = run.shotWhen(s, [&](const Shot& t) {
        return t.width == 1050 && t.near(kGreen, 30, 380, 0, 1050, 800) > 4000 &&
               t.near(kBlue, 30, 380, 0, 1050, 800) > 2000 && t.near(kRed, 30, 380, 0, 1050, 800) > 2000;
    });
    run.save(s, "views-riden-psu.png");
    EXPECT_TRUE(drawn) << "no supply readout";
}

// A supply that reports an over-temperature trip: the control column shows
// it in the trip colour under the regulation state, as it shows the others.
TEST_F(OverlayViews, RidenOverTemperatureTripInTheControlColumn) {
    gp::sim::RidenPsuSim psu({});
    ASSERT_TRUE(psu.ok());
    psu.setRegister(18, 1);  // output on: no dark red output button
    psu.setProtection(gp::sim::RidenPsuSim::Protection::OverTemperature);
    Overlay run(x, home, link(psu.slavePath()),
                "show_graph=0\nwindow_pos_x=0\nwindow_pos_y=0\nwindow_width=1050\nwindow_height=800\n");
    ASSERT_TRUE(run.up) << "no window";
    const Rgb tripped{255, 0, 0};
    Shot s;
    const ::testing::AssertionResult drawn = run.shotWhen(s, [&](const Shot& t) {
        return t.width == 1050 && t.near(kGreen, 30, 380, 0, 1050, 800) > 4000 && t.near(tripped, 20, 0, 0, 380, 800) > 200;
    });
    run.save(s, "views-riden-otp.png");
    EXPECT_TRUE(drawn) << "no trip line in the control column";
}

// A JSON power meter: the "POWER METER" title and three lines, no bottom
// line.
TEST_F(OverlayViews, JsonPowerMeterReadout) {
    gp::sim::JsonMeterSim meter;
    ASSERT_TRUE(meter.ok());
    meter.setReading(5.02, 0.512);
    Overlay run(x, home, link(meter.slavePath()),
                "show_graph=0\nwindow_pos_x=0\nwindow_pos_y=0\nwindow_width=1050\nwindow_height=800\n");
    ASSERT_TRUE(run.up) << "no window";
    const Rgb white{255, 255, 255};
    // The readout is the upper part of the right column, above the graph.
    auto bands = [&](const Shot& t) {
        return std::vector<std::vector<int>>{t.rows(white, 20, 380, 0, 1050, 480), t.rows(kGreen, 30, 380, 0, 1050, 480),
                                             t.rows(kBlue, 30, 380, 0, 1050, 480), t.rows(kRed, 30, 380, 0, 1050, 480)};
    };
    Shot s;
    const ::testing::AssertionResult drawn = run.shotWhen(s, [&](const Shot& t) {
        return t.width == 1050 && t.near(kGreen, 30, 380, 0, 1050, 480) > 1000 && stacked(bands(t));
    });
    run.save(s, "views-json-power-meter.png");
    EXPECT_TRUE(drawn) << "no power meter readout: title, voltage, current and power one below the other";
}

// An OWON SPM supply with its built-in meter: the supply above the meter,
// then the graph, in a window of the default height.
TEST_F(OverlayViews, SupplyWithMeterSplitView) {
    gp::sim::ScpiPsuSim psu({});
    ASSERT_TRUE(psu.ok());
    Overlay run(x, home, link(psu.slavePath()),
                "psu_on_top=1\npsu_voltage_color=1,0,1\nwindow_pos_x=0\nwindow_pos_y=0\nwindow_width=1280\n"
                "window_height=864\n");
    ASSERT_TRUE(run.up) << "no window";
    // The supply's region is short for its 180 px lines: they shrink, and
    // the current and power lines stay clear of "CV | OUTPUT ON".
    const Rgb magenta{255, 0, 255};
    auto bands = [&](const Shot& t) {
        const int y1 = t.height / 3;
        return std::vector<std::vector<int>>{t.rows(magenta, 30, 380, 0, t.width, y1), t.rows(kBlue, 30, 380, 0, t.width, y1),
                                             t.rows(kRed, 30, 380, 0, t.width, y1), t.rows(kGreen, 30, 380, 0, t.width, y1)};
    };
    Shot s;
    const ::testing::AssertionResult drawn =
        run.shotWhen(s, [&](const Shot& t) { return t.width == 1280 && t.near(kGreen, 30) > 500 && stacked(bands(t)); });
    run.save(s, "views-psu-dmm-split.png");
    EXPECT_TRUE(drawn) << "the supply's lines are not one below the other";
}

}  // namespace
