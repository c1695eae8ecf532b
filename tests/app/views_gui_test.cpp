// The readout area's views in a real window under Xvfb: the live graph, a
// supply's readout with its graph, a USB power meter's readout, and the
// supply beside a multimeter. Screenshots go to the artifact folder.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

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
    ui->settings.dmm_section_visible = false;
    frame();
    EXPECT_EQ(ui->drawnView, ReadoutView::Dmm);
}

}  // namespace
