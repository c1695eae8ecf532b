// The readout area's views in a real window under Xvfb: the live graph, a
// supply's readout with its graph, a USB power meter's readout, and the
// supply beside a multimeter. Screenshots go to the artifact folder.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "app/readout/readout_fit.h"
#include "tests/app/renderer_gui_fixture.h"

namespace {

class ViewsGui : public gp::test::RendererGui {
protected:
    ViewsGui() : RendererGui(1000, 700) {}

    // Pixels of a colour inside the lower part of the window (the graph).
    int inGraph(uint8_t r, uint8_t g, uint8_t b) const { return win->countNear(r, g, b, 12, 0, 440, 1000, 700); }
};

TEST_F(ViewsGui, MultimeterWithALiveGraph) {
    state.connected = true;
    state.deviceType = DeviceType::Multimeter;
    state.mode = MeterMode::VoltsDC;
    ui->settings.graph_line_color = Rgba{0, 1, 1, 1};
    // 20 s of readings, ten a second, a sine around 5 V with a pause.
    for (int i = 0; i < 200; ++i) {
        if (i >= 120 && i < 140) {
            wall += 100'000'000;
            continue;
        }
        MeasurementData d{5.0 + 0.5 * std::sin(i * 0.1), wall, MeterMode::VoltsDC, true};
        ASSERT_TRUE(queue.try_enqueue(d));
        frame();
        wall += 100'000'000;
    }
    frame();
    EXPECT_EQ(ui->drawn.view, ReadoutView::Dmm);
    EXPECT_GT(ui->history.historyValues.size(), 150u);
    EXPECT_GT(inGraph(0, 255, 255), 500) << "the cyan line";
    EXPECT_GT(inGraph(255, 153, 0), 2000) << "the graph's orange frame";
    win->savePng(gp::test::artifactFolder() + "/view-dmm-graph.png");

    ui->settings.show_graph = false;
    frame();
    EXPECT_EQ(inGraph(0, 255, 255), 0);
}

// The graph child's rectangle in the last frame.
ImRect graphChildRect() {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && std::strstr(w->Name, "/Graph_")) return w->Rect();
    return ImRect();
}

// The pixels inside `r` that show some of a cyan line, even a faint,
// anti-aliased part of it: how many pieces they make (touching at a side or
// a corner) and the pixel columns they lie in.
struct Trace {
    int pieces = 0;
    std::vector<int> columns;
};
Trace cyanTrace(const gp::test::GuiWindow& win, const ImRect& r) {
    const int x0 = std::max(0, int(r.Min.x)), x1 = std::min(win.width(), int(r.Max.x));
    const int y0 = std::max(0, int(r.Min.y)), y1 = std::min(win.height(), int(r.Max.y));
    const int w = std::max(0, x1 - x0), h = std::max(0, y1 - y0);
    std::vector<char> line(static_cast<size_t>(w) * h, 0);
    Trace t;
    for (int x = 0; x < w; ++x) {
        bool any = false;
        for (int y = 0; y < h; ++y) {
            const uint8_t* p = &win.pixels()[(static_cast<size_t>(y + y0) * win.width() + x + x0) * 4];
            if (p[1] > p[0] + 40 && p[2] > p[0] + 40) line[static_cast<size_t>(y) * w + x] = any = true;
        }
        if (any) t.columns.push_back(x + x0);
    }
    std::vector<std::pair<int, int>> todo;
    for (int i = 0; i < w * h; ++i) {
        if (line[i] != 1) continue;
        ++t.pieces;
        line[i] = 2;
        todo.emplace_back(i % w, i / w);
        while (!todo.empty()) {
            const auto [x, y] = todo.back();
            todo.pop_back();
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h || line[static_cast<size_t>(ny) * w + nx] != 1) continue;
                    line[static_cast<size_t>(ny) * w + nx] = 2;
                    todo.emplace_back(nx, ny);
                }
        }
    }
    return t;
}

// Readings far up a meter's ranges, which the readout shows and the history
// takes, set the graph's range; and a last digit that flickers (two values
// in turn, in pairs, or noise over three) at the slowest and the fastest
// poll rate, with the thinnest to the thickest line. Each is drawn inside
// the plot as one unbroken trace: every pixel column across it holds some
// of the line.
TEST_F(ViewsGui, ReadingsDrawOneUnbrokenLine) {
    state.connected = true;
    state.deviceType = DeviceType::Multimeter;
    ui->settings.graph_line_color = Rgba{0, 1, 1, 1};
    auto near = [](double v) {
        std::vector<double> values;
        for (int i = 0; i < 100; ++i) values.push_back(v * (1 - 1e-4 * (1 + std::sin(i * 0.2))));  // at most v
        return values;
    };
    std::vector<double> noise;
    std::minstd_rand random(60);
    for (int i = 0; i < 101; ++i) noise.push_back(5.0 + 0.01 * static_cast<double>(random() % 3));
    const std::vector<double> flicker{5.0, 5.01}, pairs{5.0, 5.0, 5.01, 5.01};
    const struct {
        const char* shot;
        MeterMode mode;
        std::vector<double> values;  // repeated
        int perSecond, seconds;
        float weight;
    } cases[] = {
        {"view-graph-15-megaohm.png", MeterMode::Ohms, near(15e6), 10, 10, 3},
        {"view-graph-12-megahertz.png", MeterMode::Freq, near(12.35e6), 10, 10, 3},
        {"view-graph-1199-volts.png", MeterMode::VoltsDC, near(1199.99), 10, 10, 3},
        {"view-graph-1200-degrees.png", MeterMode::Temp, near(1200), 10, 10, 3},
        {"view-graph-flicker-100-thin.png", MeterMode::VoltsDC, flicker, 100, 15, 0.5f},
        {"view-graph-flicker-100.png", MeterMode::VoltsDC, flicker, 100, 15, 1},
        {"view-graph-flicker-100-3px.png", MeterMode::VoltsDC, flicker, 100, 15, 3},
        {"view-graph-flicker-100-thick.png", MeterMode::VoltsDC, flicker, 100, 15, 12},
        {"view-graph-flicker-17-thin.png", MeterMode::VoltsDC, flicker, 17, 15, 0.5f},
        {"view-graph-flicker-17.png", MeterMode::VoltsDC, flicker, 17, 15, 1},
        {"view-graph-flicker-17-3px.png", MeterMode::VoltsDC, flicker, 17, 15, 3},
        {"view-graph-flicker-17-thick.png", MeterMode::VoltsDC, flicker, 17, 15, 12},
        {"view-graph-pairs-100.png", MeterMode::VoltsDC, pairs, 100, 15, 2},
        {"view-graph-pairs-17.png", MeterMode::VoltsDC, pairs, 17, 15, 2},
        {"view-graph-noise-100.png", MeterMode::VoltsDC, noise, 100, 15, 2},
        {"view-graph-noise-17.png", MeterMode::VoltsDC, noise, 17, 15, 2},
        {"view-graph-flicker-1199-volts.png", MeterMode::VoltsDC, {1199.99, -1199.99}, 100, 15, 3},
        {"view-graph-flicker-1199-volts-17.png", MeterMode::VoltsDC, {1199.99, -1199.99}, 17, 15, 3},
        {"view-graph-flicker-15-megaohm.png", MeterMode::Ohms, {15.0e6, 15.01e6}, 100, 15, 3},
        {"view-graph-flicker-15-megaohm-17.png", MeterMode::Ohms, {15.0e6, 15.01e6}, 17, 15, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shot);
        state.mode = c.mode;
        ui->settings.graph_line_thickness = c.weight;
        ui->history.historyValues.clear();
        ui->history.historyTimes.clear();
        // The readings in one-second batches, a frame after each.
        const int count = c.perSecond * c.seconds;
        const int64_t start = wall;
        for (int i = 0; i < count;) {
            wall += 1'000'000'000;
            for (; i < count && start + i * 1'000'000'000LL / c.perSecond < wall; ++i) {
                const MeasurementData d{c.values[i % c.values.size()], start + i * 1'000'000'000LL / c.perSecond,
                                        c.mode, true};
                ASSERT_TRUE(queue.try_enqueue(d));
            }
            win->frame([this] { ui->render(); }, false);
        }
        wall += 100'000'000;
        frame();
        EXPECT_EQ(ui->history.historyValues.size(), size_t(count)) << "the history takes them";
        const ImRect graph = graphChildRect();
        const Trace trace = cyanTrace(*win, graph);
        const std::vector<int>& columns = trace.columns;
        ASSERT_FALSE(columns.empty()) << "no line";
        EXPECT_EQ(trace.pieces, 1) << "the line falls apart";
        int gaps = 0;
        for (size_t i = 1; i < columns.size(); ++i) gaps += columns[i] - columns[i - 1] - 1;
        EXPECT_EQ(gaps, 0) << "pixel columns without the line between " << columns.front() << " and "
                           << columns.back();
        EXPECT_GE(columns.back() - columns.front(), (graph.GetWidth() - 150) * c.seconds / 30) << "the trace's span";
        win->savePng(gp::test::artifactFolder() + "/" + c.shot);
    }
}

// The vertices of the graph child's draw list (the rest of the window may
// change with the pointer of other tests' windows on the display).
uint64_t graphFingerprint() {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (!std::strstr(w->Name, "/Graph_") || !w->DrawList) continue;
        uint64_t h = 1469598103934665603ull;
        const auto* bytes = reinterpret_cast<const unsigned char*>(w->DrawList->VtxBuffer.Data);
        for (int i = 0; i < w->DrawList->VtxBuffer.size_in_bytes(); ++i) h = (h ^ bytes[i]) * 1099511628211ull;
        return h;
    }
    return 0;
}

// A meter that keeps reading the same value, 100 readings a second, the
// graph on, frames at 60 a second: the graph's picture changes only when the
// time axis takes its next 0.1 s step, so over 2 s at most 21 frames differ
// from the one before.
TEST_F(ViewsGui, UnchangingMeterGraphChangesTenTimesASecond) {
    state.connected = true;
    state.deviceType = DeviceType::Multimeter;
    state.mode = MeterMode::VoltsDC;
    const int64_t start = wall;
    int64_t nextReading = wall;
    uint64_t last = 0;
    int changes = 0, frames = 0;
    for (; wall < start + 3'000'000'000; wall += 16'666'667, ++frames) {
        for (; nextReading <= wall; nextReading += 10'000'000)
            ASSERT_TRUE(queue.try_enqueue(MeasurementData{5.0, nextReading, MeterMode::VoltsDC, true}));
        frame();
        const uint64_t f = graphFingerprint();
        if (wall >= start + 1'000'000'000 && f != last) ++changes;  // after the window has settled
        last = f;
    }
    EXPECT_GT(ui->history.historyValues.size(), 250u);
    EXPECT_GE(changes, 15) << "the graph still scrolls";
    EXPECT_LE(changes, 21);
}

// A supply with the graph on and no multimeter readings plots its voltage
// (unit "V"); the A and W sources plot its current and power.
TEST_F(ViewsGui, SupplyGraphPlotsItsVoltageCurrentAndPower) {
    state.connected = true;
    state.deviceType = DeviceType::Psu;
    state.psuState = 1;
    state.outputOn = true;
    ui->settings.graph_line_color = Rgba{0, 1, 1, 1};
    // 20 s of a voltage ramping with a sine, a frame every 50 ms.
    for (int i = 0; i < 400; ++i) {
        const double v = 12.0 + 2.0 * std::sin(i * 0.05), a = 1.0 + 0.5 * std::cos(i * 0.05);
        state.storePower(v, a, v * a);
        frame();
        wall += 50'000'000;
    }
    EXPECT_EQ(ui->drawn.view, ReadoutView::Psu);
    EXPECT_TRUE(ui->history.historyValues.empty());
    EXPECT_EQ(ui->drawn.graphSeries, GraphSeries::SupplyVolts);
    EXPECT_GT(inGraph(0, 255, 255), 500) << "the voltage line";
    win->savePng(gp::test::artifactFolder() + "/view-psu-graph.png");

    for (const auto& [source, series] : {std::pair{2, GraphSeries::SupplyAmps}, std::pair{3, GraphSeries::SupplyWatts}}) {
        ui->settings.graph_source = source;
        frame();
        EXPECT_EQ(ui->drawn.graphSeries, series);
        EXPECT_GT(inGraph(0, 255, 255), 500) << "the line of source " << source;
    }
}

TEST_F(ViewsGui, SupplyReadoutWithStateAndOutput) {
    supplyReading(DeviceType::Psu);
    ui->settings.psu_show_max = true;
    frame();
    EXPECT_EQ(ui->drawn.view, ReadoutView::Psu);
    ASSERT_EQ(ui->drawn.psuLines.size(), 3u);
    EXPECT_EQ(ui->drawn.psuLines[0], "   12.00 V");
    EXPECT_EQ(ui->drawn.psuLines[1], "    1.25 A");
    EXPECT_EQ(ui->drawn.psuLines[2], "   15.00 W");
    EXPECT_EQ(ui->drawn.psuBottomLine, "CV | OUTPUT ON");
    EXPECT_GT(win->countNear(0, 255, 0, 30), 1000) << "green voltage line";
    win->savePng(gp::test::artifactFolder() + "/view-psu.png");

    // Unplugged: dashes, no state, the output off.
    state.connected = false;
    state.psuState = -1;
    state.outputOn = false;
    frame();
    EXPECT_EQ(ui->drawn.psuLines[0], " ------ V");
    EXPECT_EQ(ui->drawn.psuBottomLine, "--- | OUTPUT OFF");
}

TEST_F(ViewsGui, PowerMeterAndSplitViews) {
    state.connected = true;
    state.deviceType = DeviceType::JsonPowerMeter;
    state.voltage = 5.02;
    state.current = 0.512;
    state.power = 2.57;
    state.supplyReadingSeen = true;
    ui->settings.show_graph = false;
    frame();
    EXPECT_EQ(ui->drawn.view, ReadoutView::Psu);
    EXPECT_EQ(ui->drawn.psuLines[1], "    0.51 A");
    EXPECT_EQ(ui->drawn.psuBottomLine, "");
    EXPECT_GT(win->countNear(255, 255, 255, 20, 0, 0, 1000, 120), 300) << "the POWER METER title";
    win->savePng(gp::test::artifactFolder() + "/view-power-meter.png");

    state.deviceType = DeviceType::PsuWithMeter;
    state.mode = MeterMode::VoltsDC;
    ui->settings.show_graph = true;
    for (bool top : {true, false}) {
        ui->settings.psu_on_top = top;
        frame();
        EXPECT_EQ(ui->drawn.view, ReadoutView::PsuDmmSplit);
    }
    win->savePng(gp::test::artifactFolder() + "/view-psu-dmm-split.png");

    // The supply on top in the default split: its region is short for the
    // 180 px lines, which shrink so that the current and power lines stay
    // clear of the state line.
    ui->settings.psu_on_top = true;
    ui->settings.psu_voltage_color = Rgba{1, 0, 1, 1};
    state.psuState = 1;
    state.outputOn = true;
    frame();
    EXPECT_EQ(ui->drawn.psuBottomLine, "CV | OUTPUT ON");
    EXPECT_LT(ui->drawn.psuValuePx, 180);
    auto rowsOf = [&](uint8_t r, uint8_t g, uint8_t b) {
        std::vector<int> rows;
        for (int y = 0; y < 700; ++y)
            if (win->countNear(r, g, b, 30, 378, y, 1000, y + 1) > 0) rows.push_back(y);
        return rows;
    };
    const std::vector<int> bottom = rowsOf(0, 255, 0);
    ASSERT_FALSE(bottom.empty());
    for (const Rgba c : {ui->settings.psu_voltage_color, ui->settings.psu_current_color, ui->settings.psu_power_color}) {
        const std::vector<int> rows = rowsOf(uint8_t(c.r * 255), uint8_t(c.g * 255), uint8_t(c.b * 255));
        ASSERT_FALSE(rows.empty());
        EXPECT_LT(rows.back(), bottom.front()) << "a value line reaches the state line";
    }
    win->savePng(gp::test::artifactFolder() + "/view-psu-dmm-split-fitted.png");

    // An 800 x 150 window has room for one section with legible lines: the
    // supply at the even split, the meter where the split favours it.
    win->resize(800, 150);
    for (const auto& [split, psu, shot] : {std::tuple{0.5f, true, "view-psu-dmm-split-800x150.png"},
                                           std::tuple{0.3f, false, "view-psu-dmm-split-800x150-meter.png"}}) {
        SCOPED_TRACE(shot);
        ui->settings.psu_dmm_split = split;
        frame();
        EXPECT_EQ(ui->drawn.view, ReadoutView::PsuDmmSplit);
        int lines[2] = {0, 0};  // the supply's, the meter's
        for (const auto& t : ui->drawn.texts) {
            if (!t.digits) continue;
            ++lines[t.dmm];
            EXPECT_GE(t.px, kDigitFloorPx) << t.text;
        }
        EXPECT_EQ(lines[0], psu ? 3 : 0);
        EXPECT_EQ(lines[1], psu ? 0 : 1);
        win->savePng(gp::test::artifactFolder() + "/" + shot);
    }
    win->resize(1000, 700);

    // Each section tick shows what it names: the supply alone, the meter alone.
    for (const auto& [psu, dmm, view, shot] :
         {std::tuple{true, false, ReadoutView::Psu, "view-psu-dmm-supply-only.png"},
          std::tuple{false, true, ReadoutView::Dmm, "view-psu-dmm-meter-only.png"}}) {
        SCOPED_TRACE(shot);
        ui->settings.psu_section_visible = psu;
        ui->settings.dmm_section_visible = dmm;
        frame();
        EXPECT_EQ(ui->drawn.view, view);
        int lines[2] = {0, 0};  // the supply's, the meter's
        for (const auto& t : ui->drawn.texts)
            if (t.digits) ++lines[t.dmm];
        EXPECT_EQ(lines[0], psu ? 3 : 0);
        EXPECT_EQ(lines[1], dmm ? 1 : 0);
        win->savePng(gp::test::artifactFolder() + "/" + shot);
    }
}

// A 640 x 600 window, the least height at which the reading keeps its claim
// beside the graph: the graph is narrow and short, its tick labels fewer,
// none over another (checked by eye in the screenshot), and the line is
// drawn.
class SmallGraphGui : public gp::test::RendererGui {
protected:
    SmallGraphGui() : RendererGui(640, 600) {}
};

TEST_F(SmallGraphGui, GraphDrawsItsLineAndSpacedLabels) {
    state.connected = true;
    state.deviceType = DeviceType::Multimeter;
    ui->settings.graph_line_color = Rgba{0, 1, 1, 1};
    // At 570 px the graph is at its narrowest beside the control column and
    // its 4.7 uF labels are wide; the time axis' title stays whole (checked
    // by eye).
    for (const auto& [width, mode, value, shot] :
         {std::tuple{640, MeterMode::VoltsDC, 5.0, "view-graph-640x600.png"},
          std::tuple{640, MeterMode::Ohms, 15e6, "view-graph-640x600-15-megaohm.png"},
          std::tuple{570, MeterMode::Cap, 4.7e-6, "view-graph-570x600-4u7-farad.png"}}) {
        win->resize(width, 600);
        state.mode = mode;
        for (int i = 0; i < 300; ++i) {
            ASSERT_TRUE(queue.try_enqueue(MeasurementData{value * (1 + 1e-3 * std::sin(i * 0.1)), wall, mode, true}));
            frame();
            wall += 100'000'000;
        }
        frame();
        EXPECT_GT(win->countNear(0, 255, 255, 12), 200) << shot;
        win->savePng(gp::test::artifactFolder() + "/" + shot);
    }
}

// A 1050 px window leaves the readouts 648 px of content width: the
// default 239 px digits and the supply's 180 px lines are wider, so they are
// drawn smaller, wholly inside the content region (inside a thin frame),
// never over the frame or the control column.
class NarrowGui : public gp::test::RendererGui {
protected:
    NarrowGui() : RendererGui(1050, 700) {}
    // The readout child spans x 378..1042, its content 8 px inside.
    static constexpr int kLeft = 386, kRight = 1034;
    int yellow(int x0, int x1) const { return win->countNear(255, 255, 0, 40, x0, 0, x1, 700); }
};

TEST_F(NarrowGui, OversizedReadoutsShrinkIntoTheirRegion) {
    ui->settings.measurement_border_thickness = 2;
    ui->settings.measurement_color = Rgba{1, 1, 0, 1};
    ui->settings.psu_voltage_color = ui->settings.psu_current_color = ui->settings.psu_power_color =
        Rgba{1, 1, 0, 1};
    ui->settings.show_graph = false;
    state.connected = true;
    state.deviceType = DeviceType::Multimeter;
    state.mode = MeterMode::VoltsDC;
    ASSERT_TRUE(queue.try_enqueue(MeasurementData{-123.456, wall, MeterMode::VoltsDC, true}));
    frame();
    EXPECT_EQ(ui->drawn.readoutText, " -123.46V");
    win->savePng(gp::test::artifactFolder() + "/view-narrow-dmm.png");
    // Too wide at its size: drawn smaller, the sign and the unit inside.
    EXPECT_LT(ui->drawn.readoutPx, ui->sharpReadoutPx(ui->settings.measurement_font_scale));
    EXPECT_GE(ui->drawn.readoutBox.x, kLeft - 0.5f);
    EXPECT_LE(ui->drawn.readoutBox.z, kRight + 0.5f);
    EXPECT_GT(yellow(kLeft, kRight), 1000);
    EXPECT_EQ(yellow(kRight, 1050), 0);
    EXPECT_EQ(yellow(0, kLeft), 0);

    state.deviceType = DeviceType::Psu;
    state.voltage = 30.0;
    state.current = 5.125;
    state.power = 153.75;
    state.supplyReadingSeen = true;
    frame();
    EXPECT_EQ(ui->drawn.view, ReadoutView::Psu);
    win->savePng(gp::test::artifactFolder() + "/view-narrow-psu.png");
    EXPECT_EQ(yellow(kRight, 1050), 0);
    EXPECT_EQ(yellow(0, kLeft), 0);
}

// A narrow window's graph, left alone for a long run: shown at 100 s and at
// 100,000 s as at the start, with the same time labels (the seconds before
// now); at other sizes it comes or goes with the run no more. Screenshots
// at each size and time.
TEST_F(ViewsGui, AGraphStaysAsTheRunGrows) {
    state.connected = true;
    state.deviceType = DeviceType::Multimeter;
    state.mode = MeterMode::VoltsDC;
    ui->settings.show_graph = true;
    ui->settings.graph_line_color = Rgba{0, 1, 1, 1};
    // A column 170 or 180 px wide, tall enough that the reading leaves the
    // graph its room, and the common sizes, wherever their graph is drawn.
    for (const auto& [w, h, graph] : {std::tuple{170, 800, true}, std::tuple{180, 800, true},
                                      std::tuple{170, 450, false}, std::tuple{800, 300, false},
                                      std::tuple{800, 700, false}}) {
        win->resize(w, h);
        bool atStart = false;
        for (const double t : {2.0, 100.5, 100000.0}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " at " << t << " s");
            ui->history.historyValues.clear();
            ui->history.historyTimes.clear();
            // Readings ten a second up to `t`, over its last 20 s at most.
            for (double at = std::max(0.0, t - 20); at <= t; at += 0.1) {
                wall = ui->startTime + std::llround(at * 1e9);
                ASSERT_TRUE(queue.try_enqueue(MeasurementData{5.0 + 0.2 * std::sin(at), wall, MeterMode::VoltsDC, true}));
                if (std::lround(at * 10) % 10 == 0) frame();
            }
            frame();
            const bool shown = graphChildRect().GetWidth() > 0;
            if (t == 2.0)
                atStart = shown;
            else
                EXPECT_EQ(shown, atStart) << "the graph came or went with the run's length";
            EXPECT_TRUE(shown || !graph) << "no graph in a narrow column";
            win->savePng(gp::test::artifactFolder() + "/view-graph-" + std::to_string(w) + "x" + std::to_string(h) +
                         "-" + std::to_string(std::lround(t)) + "s.png");
        }
    }
    win->resize(1000, 700);
}

}  // namespace
