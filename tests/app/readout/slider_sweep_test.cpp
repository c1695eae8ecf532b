// The readout sliders do what their labels say over every step they offer:
// a position moves its text by the step's share of a blank or of the size,
// monotonically, and never changes a size; a size grows with every step; the
// range offered keeps the text inside its frame.
#include <gtest/gtest.h>

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "app/readout/psu_readout.h"
#include "app/readout/readout_fit.h"
#include "app/ui_renderer.h"
#include "tests/app/region_frame.h"
#include "tests/testkit/random_run.h"

namespace {

// Every offset on the grid inside the range keeps the text inside; the
// next grid step past either end (where offered) does not; 0 is always in.
void expectTight(SliderRange offered, float start, float length, float unit, float extent, float step) {
    const SliderRange r = offsetsInside(offered, start, length, unit, extent, step);
    auto inside = [&](float o) { return start + o * unit >= -1e-3f && start + o * unit + length <= extent + 1e-3f; };
    ASSERT_LE(r.lo, 0.0f);
    ASSERT_GE(r.hi, 0.0f);
    ASSERT_GE(r.lo, offered.lo - 1e-4f);
    ASSERT_LE(r.hi, offered.hi + 1e-4f);
    if (!inside(0)) return;
    for (float o = r.lo; o <= r.hi + 1e-4f; o += step) ASSERT_TRUE(inside(o)) << o;
    // A step further leaves it by more than the rounding.
    auto clear = [&](float o) { return start + o * unit >= 1e-3f && start + o * unit + length <= extent - 1e-3f; };
    if (r.lo - step >= offered.lo - 1e-4f) {
        EXPECT_FALSE(clear(r.lo - step)) << r.lo;
    }
    if (r.hi + step <= offered.hi + 1e-4f) {
        EXPECT_FALSE(clear(r.hi + step)) << r.hi;
    }
}

TEST(SliderReach, OffsetsThatKeepATextInside) {
    struct Row {
        float start, length, unit, extent;
        SliderRange want;
    };
    const Row rows[] = {
        {100, 200, 10, 400, {-10, 10}},    // room on both sides for the whole range
        {100, 200, 100, 400, {-1, 1}},     // a step of a hundred pixels: one step either way
        {50, 300, 100, 400, {-0.5f, 0.5f}},
        {0, 400, 100, 400, {0, 0}},        // filling its frame: no offset keeps it inside
        {-30, 500, 100, 400, {0, 0}},      // wider than its frame: held at rest
        {120, 155, 155, 864, {-0.7f, 3.8f}},
    };
    for (const Row& r : rows) {
        const SliderRange got = offsetsInside(kReadoutXRange, r.start, r.length, r.unit, r.extent, kOffsetStep);
        EXPECT_NEAR(got.lo, r.want.lo, 1e-4f) << r.start << " " << r.length << " " << r.unit;
        EXPECT_NEAR(got.hi, r.want.hi, 1e-4f) << r.start << " " << r.length << " " << r.unit;
    }
    gp::test::RandomRun run(2000);
    SCOPED_TRACE(run.label());
    std::uniform_real_distribution<float> extent(10, 2000), share(0, 1), unit(0.5f, 300);
    for (int i = 0; i < run.steps; ++i) {
        const float e = extent(run.rng), length = e * share(run.rng), start = (e - length) * share(run.rng);
        const bool pixels = i % 2;
        expectTight(pixels ? kModeXRange : kReadoutYRange, start, length, pixels ? 1.0f : unit(run.rng), e,
                    pixels ? kPixelStep : kOffsetStep);
    }
}

TEST(SliderReach, ScalesThatFit) {
    // Got what it asked for: the whole range.
    EXPECT_FLOAT_EQ(scalesThatFit(kPsuFontScaleRange, 10, 180, 180, kScaleStep).hi, 20);
    // Got 120 of 180 px at scale 10: the range ends at the scale of 120 px.
    EXPECT_NEAR(scalesThatFit(kPsuFontScaleRange, 10, 180, 120, kScaleStep).hi, 6.6f, 1e-4f);
    EXPECT_NEAR(scalesThatFit(kPsuFontScaleRange, 20, 360, 181, kScaleStep).hi, 10.0f, 1e-4f);
    // Less than the least offered: the least.
    EXPECT_FLOAT_EQ(scalesThatFit(kPsuFontScaleRange, 3, 54, 20, kScaleStep).hi, 3);
    EXPECT_FLOAT_EQ(scalesThatFit(kPsuFontScaleRange, 3, 54, 20, kScaleStep).lo, 3);
}

class SliderFrames : public gp::test::RegionFrames {
protected:
    void reading(double value, MeterMode mode) {
        state.mode = mode;
        ui->lastReading = MeasurementData{value, wall, mode, true};
        ui->lastReadingReceivedAt = wall;
    }
    // The readout drawn with a setting at v, as the panel would set it.
    ImVec4 dmmAt(float& setting, float v, float w, float h) {
        setting = v;
        region(w, h, [&] { ui->renderMeasurementDisplay(); });
        return ui->drawn.readoutBox;
    }
};

struct Reading {
    double value;
    MeterMode mode;
    int decimals;
};
// A volts value, an ohm value with its wide unit, a limit text and a
// negative value with a prefix.
const Reading kReadings[] = {{1.2345, MeterMode::VoltsDC, 3},
                             {1.5e6, MeterMode::Ohms, 3},
                             {9.99e37, MeterMode::Ohms, 2},
                             {-0.0123, MeterMode::AmpsDC, 4}};
// The readout child of a 1536 x 864 window with the graph (and without), and
// of an 800 x 500 one.
struct Region {
    float w, h;
};
const Region kRegions[] = {{1130, 480}, {1130, 800}, {394, 300}};

// Every step of Horizontal and Vertical over the whole panel range: the box
// moves by a blank's or the size's tenth, its size unchanged; the range
// offered keeps it inside the region.
TEST_F(SliderFrames, ReadoutPositionMovesTheTextAndNothingElse) {
    Settings& s = ui->settings;
    for (const Reading& r : kReadings)
        for (const Region& g : kRegions) {
            s.decimal_places = r.decimals;
            reading(r.value, r.mode);
            s.readout_offset_x = s.readout_offset_y = 0;
            const ImVec4 rest = dmmAt(s.readout_offset_x, 0, g.w, g.h);
            const float px = ui->drawn.readoutPx;
            const ReadoutReach reach = ui->column.reach;
            SCOPED_TRACE(ui->drawn.readoutText + " in " + std::to_string(int(g.w)) + "x" + std::to_string(int(g.h)));
            ImFont* f = ui->sharpReadoutFontForPx(px);
            const float blank = f->CalcTextSizeA(px, FLT_MAX, 0, " ").x;
            // Every offered step moves it; a setting past the ends offered
            // is held at the end.
            for (int i = -100; i <= 100; ++i) {
                const float o = i * 0.1f;
                const ImVec4 b = dmmAt(s.readout_offset_x, o, g.w, g.h);
                ASSERT_EQ(ui->drawn.readoutPx, px) << "Horizontal " << o;
                ASSERT_NEAR(b.x - rest.x, std::clamp(o, reach.readoutX.lo, reach.readoutX.hi) * blank, 1.0f)
                    << "Horizontal " << o;
                ASSERT_NEAR(b.z - b.x, rest.z - rest.x, 1.0f) << "Horizontal " << o;
                ASSERT_EQ(b.y, rest.y) << "Horizontal " << o;
                EXPECT_GE(b.x, 20 - 1.0f) << "Horizontal " << o;
                EXPECT_LE(b.z, 20 + g.w + 1.0f) << "Horizontal " << o;
            }
            s.readout_offset_x = 0;
            for (int i = -50; i <= 50; ++i) {
                const float o = i * 0.1f;
                const ImVec4 b = dmmAt(s.readout_offset_y, o, g.w, g.h);
                ASSERT_EQ(ui->drawn.readoutPx, px) << "Vertical " << o;
                ASSERT_NEAR(b.y - rest.y, std::clamp(o, reach.readoutY.lo, reach.readoutY.hi) * px, 1.0f)
                    << "Vertical " << o;
                ASSERT_EQ(b.x, rest.x) << "Vertical " << o;
                EXPECT_GE(b.y, 30 - 1.0f) << "Vertical " << o;
                EXPECT_LE(b.w, 30 + g.h + 1.0f) << "Vertical " << o;
            }
            s.readout_offset_y = 0;
        }
}

// Every step of Measurement Size that the panel offers grows the digits.
TEST_F(SliderFrames, MeasurementSizeGrowsWithEveryStepOffered) {
    Settings& s = ui->settings;
    reading(1.5e6, MeterMode::Ohms);
    for (const Region& g : kRegions) {
        SCOPED_TRACE(std::to_string(int(g.w)) + "x" + std::to_string(int(g.h)));
        dmmAt(s.measurement_font_scale, kMeasurementSizeRange.hi, g.w, g.h);
        const SliderRange offered = ui->column.reach.measurementSize;
        ASSERT_LT(offered.hi, kMeasurementSizeRange.hi) << "the largest size fits";
        float last = 0;
        for (float v = offered.lo; v <= offered.hi + 1e-4f; v += kScaleStep) {
            dmmAt(s.measurement_font_scale, v, g.w, g.h);
            ASSERT_GT(ui->drawn.readoutPx, last) << v;
            last = ui->drawn.readoutPx;
        }
    }
}

// A Riden supply: PSU Readout X and Y move the value lines and keep their
// size; PSU Font Scale grows them with every step offered.
TEST_F(SliderFrames, SupplySlidersMoveAndScaleTheValueLines) {
    Settings& s = ui->settings;
    state.deviceType = DeviceType::Psu;
    state.voltage = 12.5;
    state.current = 1.25;
    state.power = 15.625;
    state.supplyReadingSeen = true;
    auto drawAt = [&](float& setting, float v, const Region& g) {
        setting = v;
        region(g.w, g.h, [&] { ui->renderPSUReadouts(DeviceType::Psu); });
        for (const DrawnText& t : ui->drawn.texts)
            if (t.digits) return t.box;
        ADD_FAILURE() << "no value line";
        return ImVec4();
    };
    for (const Region& g : kRegions) {
        SCOPED_TRACE(std::to_string(int(g.w)) + "x" + std::to_string(int(g.h)));
        s.psu_readout_offset_x = s.psu_readout_offset_y = 0;
        s.psu_font_scale = 10;
        const ImVec4 rest = drawAt(s.psu_readout_offset_y, 0, g);
        const float px = ui->drawn.psuValuePx;
        const ReadoutReach reach = ui->column.reach;
        for (int i = -50; i <= 50; ++i) {
            const float o = i * 0.1f;
            const ImVec4 b = drawAt(s.psu_readout_offset_y, o, g);
            ASSERT_EQ(ui->drawn.psuValuePx, px) << "PSU Readout Y " << o;
            ASSERT_NEAR(b.y - rest.y, std::clamp(o, reach.psuY.lo, reach.psuY.hi) * px, 1.0f) << "PSU Readout Y " << o;
            EXPECT_GE(b.y, 30 - 1.0f) << "PSU Readout Y " << o;
        }
        s.psu_readout_offset_y = 0;
        float last = -FLT_MAX;
        for (int i = -100; i <= 100; ++i) {
            const float o = i * 0.1f;
            const ImVec4 b = drawAt(s.psu_readout_offset_x, o, g);
            ASSERT_EQ(ui->drawn.psuValuePx, px) << "PSU Readout X " << o;
            if (o > reach.psuX.lo + 1e-4f && o <= reach.psuX.hi + 1e-4f) {
                ASSERT_GT(b.x, last) << "PSU Readout X " << o;
            } else {
                ASSERT_GE(b.x, last) << "PSU Readout X " << o;
            }
            EXPECT_GE(b.x, 20 + kPsuSideMarginPx - 1.0f) << "PSU Readout X " << o;
            last = b.x;
        }
        s.psu_readout_offset_x = 0;
        drawAt(s.psu_font_scale, kPsuFontScaleRange.hi, g);
        const SliderRange offered = ui->column.reach.psuFontScale;
        float size = 0;
        for (float v = offered.lo; v <= offered.hi + 1e-4f; v += kScaleStep) {
            drawAt(s.psu_font_scale, v, g);
            ASSERT_GT(ui->drawn.psuValuePx, size) << "PSU Font Scale " << v;
            size = ui->drawn.psuValuePx;
        }
    }
}

}  // namespace
