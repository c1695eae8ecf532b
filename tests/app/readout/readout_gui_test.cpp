// The readout drawn in a real window under Xvfb: texts, colours read back
// from the framebuffer, the continuity picture. Screenshots go to the
// artifact folder.
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "tests/app/renderer_gui_fixture.h"

namespace {

class ReadoutGui : public gp::test::RendererGui {
protected:
    ReadoutGui() : RendererGui(900, 500) {}

    void show(double value, MeterMode mode, DeviceType type = DeviceType::Multimeter) {
        state.connected = true;
        state.deviceType = type;
        state.mode = mode;
        MeasurementData d{value, wall, mode, true};
        ASSERT_TRUE(queue.try_enqueue(d));
        win->frame([this] { ui->render(); });
    }
    int orange() const { return win->countNear(255, 153, 0, 40); }
    int white() const { return win->countNear(255, 255, 255, 30); }
};

TEST_F(ReadoutGui, NotConnectedShowsPrompt) {
    win->frame([this] { ui->render(); });
    EXPECT_FALSE(ui->drawn.connectedLayout);
    EXPECT_EQ(ui->drawn.readoutText, " ---- ");
    EXPECT_EQ(ui->drawn.modeText, "CONNECT DEVICE");
    EXPECT_GT(white(), 200);
    win->savePng(gp::test::artifactFolder() + "/readout-not-connected.png");
}

TEST_F(ReadoutGui, ValueWithUnitAndModeName) {
    show(1.23456, MeterMode::VoltsDC);
    EXPECT_EQ(ui->drawn.readoutState, ReadoutState::Value);
    EXPECT_EQ(ui->drawn.readoutText, "    1.23V");
    EXPECT_EQ(ui->drawn.modeText, "Volts DC");
    // Big orange digits and a white mode name.
    EXPECT_GT(orange(), 5000);
    EXPECT_GT(white(), 1000);
    win->savePng(gp::test::artifactFolder() + "/readout-volts.png");

    ui->settings.readout_fixed_width = true;
    show(-0.0123, MeterMode::AmpsDC);
    EXPECT_EQ(ui->drawn.readoutText, "  -12.30mA");
    EXPECT_EQ(ui->drawn.modeText, "Amps DC");
    EXPECT_GT(orange(), 5000);
}

// A font rebuild between frames, as the frame loop applies it, once the
// window has drawn: the next frame draws, at the new size. A larger size
// with the same glyphs needs no more vertices than the frames before it, so
// the backend's buffers must stay valid across the rebuild.
TEST_F(ReadoutGui, DrawsAfterAFontRebuild) {
    ui->settings.measurement_color = Rgba{0, 1, 1, 1};
    auto digits = [this] { return win->countNear(0, 255, 255, 40); };
    // Rows holding the digits' colour.
    auto digitRows = [this] {
        int n = 0;
        for (int y = 0; y < win->height(); ++y) n += win->countNear(0, 255, 255, 40, 0, y, -1, y + 1) > 0;
        return n;
    };
    show(1.23456, MeterMode::VoltsDC);
    ASSERT_GT(digits(), 2000);
    int rows[2] = {0, 0};
    int i = 0;
    for (const float scale : {7.0f, 4.5f}) {
        ui->settings.measurement_font_scale = scale;  // a bake not made yet
        win->frame([this] { ui->render(); });           // asks for it
        ui->applyPendingFontReloadIfNeeded();
        show(1.23456, MeterMode::VoltsDC);
        EXPECT_GT(digits(), 2000) << "nothing drawn after the rebuild for scale " << scale;
        rows[i++] = digitRows();
    }
    EXPECT_GT(rows[0], rows[1] * 5 / 4) << "the first frame after each rebuild shows its size";
    ui->selectFont(0);  // the typeface combo's choice
    ui->applyPendingFontReloadIfNeeded();
    show(1.23456, MeterMode::VoltsDC);
    EXPECT_GT(digits(), 2000) << "nothing drawn after a typeface change: " << ui->drawn.readoutText;
    win->savePng(gp::test::artifactFolder() + "/readout-after-font-rebuild.png");
}

// Four digits before the point, and four decimals: drawn smaller, every
// digit, the sign and the unit inside the readout, right of the control
// column.
TEST_F(ReadoutGui, WideValuesShrinkIntoTheReadout) {
    struct C {
        double value;
        int decimals;
        const char* text;
        const char* shot;
    };
    for (const C& c : {C{999.999, 2, " 1000.00V", "readout-1000V.png"}, C{-1.23456, 4, "   -1.2346V", "readout-4-decimals.png"}}) {
        ui->settings.decimal_places = c.decimals;
        show(c.value, MeterMode::VoltsDC);
        ui->applyPendingFontReloadIfNeeded();  // the bake of the fitted size
        show(c.value, MeterMode::VoltsDC);
        EXPECT_EQ(ui->drawn.readoutText, c.text);
        EXPECT_LT(ui->drawn.readoutPx, ui->sharpReadoutPx(ui->settings.measurement_font_scale));
        EXPECT_GT(ui->drawn.readoutBox.x, 370);
        EXPECT_LT(ui->drawn.readoutBox.z, 900);
        EXPECT_LE(ui->drawn.readoutBox.w, ui->drawn.modeTop);
        EXPECT_EQ(win->countNear(255, 153, 0, 40, 0, 0, 370, 500), 0) << "nothing left of the readout";
        win->savePng(gp::test::artifactFolder() + "/" + c.shot);
    }
}

TEST_F(ReadoutGui, StaleReadingAndLimits) {
    show(5.0, MeterMode::VoltsDC);
    wall += 600'000'000;  // a generic meter's reading is old after 501 ms
    win->frame([this] { ui->render(); });
    EXPECT_EQ(ui->drawn.readoutText, " ------ ");
    EXPECT_EQ(ui->drawn.readoutState, ReadoutState::NoReading);

    show(9.99e37, MeterMode::VoltsDC);
    EXPECT_EQ(ui->drawn.readoutText, "   O.L   ");
    // A negative overload (a UT61+ "-OL", an SCPI -9.9E37) keeps its sign.
    show(-9.9e37, MeterMode::VoltsDC);
    EXPECT_EQ(ui->drawn.readoutText, "  -O.L   ");
    win->savePng(gp::test::artifactFolder() + "/readout-negative-overload.png");
    show(-std::numeric_limits<double>::infinity(), MeterMode::AmpsDC);
    EXPECT_EQ(ui->drawn.readoutText, "  -O.L   ");
    show(-1300, MeterMode::VoltsAC);
    EXPECT_EQ(ui->drawn.readoutText, "  -O.L   ");
    show(0, MeterMode::Cap);
    EXPECT_EQ(ui->drawn.readoutText, "   open   ");
    show(1600, MeterMode::Temp);
    EXPECT_EQ(ui->drawn.readoutText, "  no probe  ");
    EXPECT_EQ(ui->drawn.modeText, "Temp");
}

TEST_F(ReadoutGui, ContinuityColourAndPicture) {
    ASSERT_NE(ui->contOnImage.id, 0u) << "cont-on.png beside the test program";
    ASSERT_NE(ui->contOffImage.id, 0u);
    show(12.0, MeterMode::Cont);
    EXPECT_EQ(ui->drawn.readoutText, "   12.00 \u03A9");
    // Red digits (continuity colour) and the green conducting picture.
    EXPECT_GT(win->countNear(255, 0, 0, 40), 3000);
    EXPECT_GT(win->countNear(40, 220, 90, 30), 100);
    win->savePng(gp::test::artifactFolder() + "/readout-continuity.png");

    show(500.0, MeterMode::Cont);
    EXPECT_LT(win->countNear(255, 0, 0, 40), 100);
    EXPECT_LT(win->countNear(40, 220, 90, 30), 20);
    EXPECT_GT(win->countNear(150, 150, 150, 20), 100);  // the open-circuit picture
}

}  // namespace
