// The readout drawn in a real window under Xvfb: texts, colours read back
// from the framebuffer, the continuity picture. Screenshots go to the
// artifact folder.
#include <gtest/gtest.h>

#include <memory>

#include "tests/app/renderer_gui_fixture.h"

namespace {

// Puts single readings through the readout and checks the result twice: as the text and state the
// UI says it drew, and as counts of coloured pixels in the framebuffer. Each test calls show,
// which sets the device state, queues one reading stamped with the fixture's clock and renders one
// frame. The checks that follow look at that last frame, so they must come before the next show.
// The clock moves only where a test advances it.
class ReadoutGui : public gp::test::RendererGui {
protected:
    ReadoutGui() : RendererGui(900, 500) {}

    void show(double value, MeterMode mode, DeviceType type = DeviceType::Multimeter) {
        state.connected = true;
        state.deviceType = type;
        state.mode = mode;
        MeasurementData d{value, wall, mode, true};
        // A failed assertion here leaves show but not the calling test, and no frame is rendered
        // for the reading.
        ASSERT_TRUE(queue.try_enqueue(d));
        win->frame([this] { ui->render(); });
    }
    int orange() const { return win->countNear(255, 153, 0, 40); }
    int white() const { return win->countNear(255, 255, 255, 30); }
};

TEST_F(ReadoutGui, NotConnectedShowsPrompt) {
    win->frame([this] { ui->render(); });
    EXPECT_FALSE(ui->drawnConnectedLayout);
    EXPECT_EQ(ui->drawnReadoutText, " ---- ");
    EXPECT_EQ(ui->drawnModeText, "CONNECT DEVICE");
    EXPECT_GT(white(), 200);
    win->savePng(gp::test::artifactFolder() + "/readout-not-connected.png");
}

TEST_F(ReadoutGui, ValueWithUnitAndModeName) {
    show(1.23456, MeterMode::VoltsDC);
    EXPECT_EQ(ui->drawnReadoutState, ReadoutState::Value);
    EXPECT_EQ(ui->drawnReadoutText, "    1.23V");
    EXPECT_EQ(ui->drawnModeText, "Volts DC");
    // Big orange digits and a white mode name.
    EXPECT_GT(orange(), 5000);
    EXPECT_GT(white(), 1000);
    win->savePng(gp::test::artifactFolder() + "/readout-volts.png");

    ui->settings.readout_fixed_width = true;
    show(-0.0123, MeterMode::AmpsDC);
    EXPECT_EQ(ui->drawnReadoutText, "  -12.30mA");
    EXPECT_EQ(ui->drawnModeText, "Amps DC");
    EXPECT_GT(orange(), 5000);
}

TEST_F(ReadoutGui, StaleReadingAndLimits) {
    show(5.0, MeterMode::VoltsDC);
    // No new reading is queued, so the next frame still has the 5.0 V one, now 600 ms old and past
    // the limit.
    wall += 600'000'000;  // a generic meter's reading is old after 501 ms
    win->frame([this] { ui->render(); });
    EXPECT_EQ(ui->drawnReadoutText, " ------ ");
    EXPECT_EQ(ui->drawnReadoutState, ReadoutState::NoReading);

    // show stamps with the advanced clock, so these readings are fresh and their texts come from
    // value and mode, not from age.
    show(9.99e37, MeterMode::VoltsDC);
    EXPECT_EQ(ui->drawnReadoutText, "   O.L   ");
    show(0, MeterMode::Cap);
    EXPECT_EQ(ui->drawnReadoutText, "   open   ");
    show(1600, MeterMode::Temp);
    EXPECT_EQ(ui->drawnReadoutText, "  no probe  ");
    EXPECT_EQ(ui->drawnModeText, "Temp");
}

TEST_F(ReadoutGui, ContinuityColourAndPicture) {
    // The picture counts below mean nothing unless both textures were loaded.
    ASSERT_NE(ui->contOnImage.id, 0u) << "cont-on.png beside the test program";
    ASSERT_NE(ui->contOffImage.id, 0u);
    show(12.0, MeterMode::Cont);
    EXPECT_EQ(ui->drawnReadoutText, "   12.00 \u03A9");
    // Red digits (continuity colour) and the green conducting picture.
    EXPECT_GT(win->countNear(255, 0, 0, 40), 3000);
    EXPECT_GT(win->countNear(40, 220, 90, 30), 100);
    win->savePng(gp::test::artifactFolder() + "/readout-continuity.png");

    // 500 ohms counts as open: the digits lose the red and the other picture replaces the green
    // one.
    show(500.0, MeterMode::Cont);
    EXPECT_LT(win->countNear(255, 0, 0, 40), 100);
    EXPECT_LT(win->countNear(40, 220, 90, 30), 20);
    EXPECT_GT(win->countNear(150, 150, 150, 20), 100);  // the open-circuit picture
}

}  // namespace
