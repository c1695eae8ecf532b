// The readout area's views in a real window under Xvfb: the live graph, a
// supply's readout with its graph, a USB power meter's readout, and the
// supply beside a multimeter. Screenshots go to the artifact folder.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <tuple>
#include <utility>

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
    EXPECT_EQ(ui->drawnView, ReadoutView::Dmm);
    EXPECT_GT(ui->historyValues.size(), 150u);
    EXPECT_GT(inGraph(0, 255, 255), 500) << "the cyan line";
    EXPECT_GT(inGraph(255, 153, 0), 2000) << "the graph's orange frame";
    win->savePng(gp::test::artifactFolder() + "/view-dmm-graph.png");

    ui->settings.show_graph = false;
    frame();
    EXPECT_EQ(inGraph(0, 255, 255), 0);
}

// Readings far up a meter's ranges, which the readout shows and the history
// takes, set the graph's range: the line is drawn inside the plot.
TEST_F(ViewsGui, HighRangeReadingsDrawTheirLine) {
    state.connected = true;
    state.deviceType = DeviceType::Multimeter;
    ui->settings.graph_line_color = Rgba{0, 1, 1, 1};
    const struct {
        MeterMode mode;
        double value;
        const char* shot;
    } cases[] = {
        {MeterMode::Ohms, 15e6, "view-graph-15-megaohm.png"},
        {MeterMode::Freq, 12.35e6, "view-graph-12-megahertz.png"},
        {MeterMode::VoltsDC, 1199.99, "view-graph-1199-volts.png"},
        {MeterMode::Temp, 1200, "view-graph-1200-degrees.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shot);
        state.mode = c.mode;
        for (int i = 0; i < 100; ++i) {
            const double v = c.value * (1 - 1e-4 * (1 + std::sin(i * 0.2)));  // at most the value
            ASSERT_TRUE(queue.try_enqueue(MeasurementData{v, wall, c.mode, true}));
            frame();
            wall += 100'000'000;
        }
        frame();
        EXPECT_EQ(ui->historyValues.size(), 100u) << "the history takes them";
        EXPECT_GT(inGraph(0, 255, 255), 500) << "the line";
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
    EXPECT_GT(ui->historyValues.size(), 250u);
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
    EXPECT_EQ(ui->drawnView, ReadoutView::Psu);
    EXPECT_TRUE(ui->historyValues.empty());
    EXPECT_EQ(ui->drawnGraphSeries, GraphSeries::SupplyVolts);
    EXPECT_GT(inGraph(0, 255, 255), 500) << "the voltage line";
    win->savePng(gp::test::artifactFolder() + "/view-psu-graph.png");

    for (const auto& [source, series] : {std::pair{2, GraphSeries::SupplyAmps}, std::pair{3, GraphSeries::SupplyWatts}}) {
        ui->settings.graph_source = source;
        frame();
        EXPECT_EQ(ui->drawnGraphSeries, series);
        EXPECT_GT(inGraph(0, 255, 255), 500) << "the line of source " << source;
    }
}

TEST_F(ViewsGui, SupplyReadoutWithStateAndOutput) {
    state.connected = true;
    state.deviceType = DeviceType::Psu;
    state.voltage = 12.0;
    state.current = 1.25;
    state.power = 15.0;
    state.psuState = 1;
    state.outputOn = true;
    ui->settings.psu_show_max = true;
    frame();
    EXPECT_EQ(ui->drawnView, ReadoutView::Psu);
    ASSERT_EQ(ui->drawnPsuLines.size(), 3u);
    EXPECT_EQ(ui->drawnPsuLines[0], "   12.00 V");
    EXPECT_EQ(ui->drawnPsuLines[1], "    1.25 A");
    EXPECT_EQ(ui->drawnPsuLines[2], "   15.00 W");
    EXPECT_EQ(ui->drawnPsuBottomLine, "CV | OUTPUT ON");
    EXPECT_GT(win->countNear(0, 255, 0, 30), 1000) << "green voltage line";
    win->savePng(gp::test::artifactFolder() + "/view-psu.png");

    // Unplugged: dashes, no state, the output off.
    state.connected = false;
    state.psuState = -1;
    state.outputOn = false;
    frame();
    EXPECT_EQ(ui->drawnPsuLines[0], " ------ V");
    EXPECT_EQ(ui->drawnPsuBottomLine, "--- | OUTPUT OFF");
}

TEST_F(ViewsGui, PowerMeterAndSplitViews) {
    state.connected = true;
    state.deviceType = DeviceType::JsonPowerMeter;
    state.voltage = 5.02;
    state.current = 0.512;
    state.power = 2.57;
    ui->settings.show_graph = false;
    frame();
    EXPECT_EQ(ui->drawnView, ReadoutView::Psu);
    EXPECT_EQ(ui->drawnPsuLines[1], "    0.51 A");
    EXPECT_EQ(ui->drawnPsuBottomLine, "");
    EXPECT_GT(win->countNear(255, 255, 255, 20, 0, 0, 1000, 120), 300) << "the POWER METER title";
    win->savePng(gp::test::artifactFolder() + "/view-power-meter.png");

    state.deviceType = DeviceType::PsuWithMeter;
    state.mode = MeterMode::VoltsDC;
    ui->settings.show_graph = true;
    for (bool top : {true, false}) {
        ui->settings.psu_on_top = top;
        frame();
        EXPECT_EQ(ui->drawnView, ReadoutView::PsuDmmSplit);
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
    EXPECT_EQ(ui->drawnPsuBottomLine, "CV | OUTPUT ON");
    EXPECT_LT(ui->drawnPsuValuePx, 180);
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

    ui->settings.dmm_section_visible = false;
    frame();
    EXPECT_EQ(ui->drawnView, ReadoutView::Dmm);
}

// A 640 x 400 window: the graph is narrow and short, its tick labels fewer,
// none over another (checked by eye in the screenshot), and the line is
// drawn.
class SmallGraphGui : public gp::test::RendererGui {
protected:
    SmallGraphGui() : RendererGui(640, 400) {}
};

TEST_F(SmallGraphGui, GraphDrawsItsLineAndSpacedLabels) {
    state.connected = true;
    state.deviceType = DeviceType::Multimeter;
    ui->settings.graph_line_color = Rgba{0, 1, 1, 1};
    for (const auto& [mode, value, shot] :
         {std::tuple{MeterMode::VoltsDC, 5.0, "view-graph-640x400.png"},
          std::tuple{MeterMode::Ohms, 15e6, "view-graph-640x400-15-megaohm.png"}}) {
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
    EXPECT_EQ(ui->drawnReadoutText, " -123.46V");
    win->savePng(gp::test::artifactFolder() + "/view-narrow-dmm.png");
    // Too wide at its size: drawn smaller, the sign and the unit inside.
    EXPECT_LT(ui->drawnReadoutPx, ui->sharpReadoutPx(ui->settings.measurement_font_scale));
    EXPECT_GE(ui->drawnReadoutBox.x, kLeft - 0.5f);
    EXPECT_LE(ui->drawnReadoutBox.z, kRight + 0.5f);
    EXPECT_GT(yellow(kLeft, kRight), 1000);
    EXPECT_EQ(yellow(kRight, 1050), 0);
    EXPECT_EQ(yellow(0, kLeft), 0);

    state.deviceType = DeviceType::Psu;
    state.voltage = 30.0;
    state.current = 5.125;
    state.power = 153.75;
    frame();
    EXPECT_EQ(ui->drawnView, ReadoutView::Psu);
    win->savePng(gp::test::artifactFolder() + "/view-narrow-psu.png");
    EXPECT_EQ(yellow(kRight, 1050), 0);
    EXPECT_EQ(yellow(0, kLeft), 0);
}

}  // namespace
