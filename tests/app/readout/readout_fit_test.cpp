// A readout never hides a digit, a sign or the unit: in headless frames the
// multimeter readout and the supply lines are drawn over a table of values,
// decimals, region sizes and views, and the visible text must lie within its
// region (and above the mode name) at the configured size where it fits
// there, else at the largest whole-pixel size that fits.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <map>
#include <memory>

#include "app/readout/readout_fit.h"
#include "app/ui_renderer.h"
#include "tests/app/imgui_context.h"
#include "tests/app/region_frame.h"
#include "tests/testkit/testkit.h"

namespace {

TEST(ReadoutFit, SpanAndLineLimits) {
    // Fits: unchanged, unrounded above 72 px too.
    EXPECT_FLOAT_EQ(fitSpanPx(239.4f, 900, {-300, 400}), 239.4f);
    // The left end passes the edge by a factor 1.5: two thirds of the size.
    EXPECT_FLOAT_EQ(fitSpanPx(180, 600, {-450, 100}), 120);
    EXPECT_FLOAT_EQ(fitSpanPx(100, 600, {-100, 450}), 66);  // 66.67 down to whole pixels
    EXPECT_FLOAT_EQ(fitSpanPx(100, 1, {-5000, 5000}), 1);
    // A line centred in 300 px above a mode name whose top is at 244: it
    // keeps its place, or is raised to end there, or shrinks to that room.
    EXPECT_FLOAT_EQ(fitLinePx(100, 300, 244), 100);
    EXPECT_FLOAT_EQ(lineTopPx(100, 300, 0, 244), 100);
    EXPECT_FLOAT_EQ(fitLinePx(239.4f, 300, 244), 239.4f);
    EXPECT_FLOAT_EQ(lineTopPx(239.4f, 300, 0, 244), 244 - 239.4f);
    EXPECT_FLOAT_EQ(fitLinePx(250, 300, 244), 244);
    EXPECT_FLOAT_EQ(fitLinePx(100, 60, 20.5f), 20);
    EXPECT_FLOAT_EQ(fitLinePx(100, 60, -5), 1);
    // An offset moves the line from its resting place by its size, raised
    // or not, and past the region's edges.
    EXPECT_FLOAT_EQ(lineTopPx(100, 300, -0.5f, 244), 50);
    EXPECT_FLOAT_EQ(lineTopPx(100, 300, 5, 244), 600);
    EXPECT_FLOAT_EQ(lineTopPx(239.4f, 300, -1, 244), 244 - 2 * 239.4f);
}

// A value and its label sharing a height R: the label takes c of it, the
// value what is left, up to its own size.
TEST(ReadoutFit, LabelsGiveWayToTheDigits) {
    struct C {
        float height, value, label;
        LabelledSizes want;
    };
    const C cases[] = {
        {400, 240, 90, {240, 90}},   // room for both
        {300, 240, 90, {240, 60}},   // the label shrinks, the digits keep their size
        {150, 240, 90, {120, 30}},   // both shrink, the label to a quarter of the digits
        {40, 240, 90, {28, 12}},     // the label at its floor
        {30, 240, 90, {20, 0}},      // digits below their floor with it: dropped, the digits at that floor
        {400, 10, 90, {10, 10}},     // narrow digits: the label no larger
        {300, 240, 0, {240, 0}},     // no label
    };
    for (const C& c : cases) {
        auto room = [&](float label) { return std::min(c.value, label > 0 ? c.height - label : c.height); };
        const LabelledSizes got = fitValueAndLabels(c.value, c.label, room);
        EXPECT_FLOAT_EQ(got.valuePx, c.want.valuePx) << c.height << " " << c.value << " " << c.label;
        EXPECT_FLOAT_EQ(got.labelPx, c.want.labelPx) << c.height << " " << c.value << " " << c.label;
    }
    // A label wider than its region is drawn at the size that fits.
    auto chars = [](float p) { return 10 * 0.6f * p; };  // ten characters
    EXPECT_FLOAT_EQ(fitWidthPx(90, 600, chars), 90);
    EXPECT_FLOAT_EQ(fitWidthPx(90, 300, chars), 50);
    EXPECT_LE(chars(fitWidthPx(90, 301, chars)), 301);
}

// As the height grows no label gets smaller: for values and labels of
// every proportion, with a label that takes its size in height and one that
// also keeps a gap that shrinks with it.
TEST(ReadoutFit, NoLabelShrinksAsTheRoomGrows) {
    for (const float value : {240.0f, 180.0f, 96.0f, 40.0f})
        for (const float label : {90.0f, 59.0f, 30.0f, 10.0f})
            for (const bool gap : {false, true}) {
                SCOPED_TRACE(testing::Message() << value << " " << label << (gap ? " with a gap" : ""));
                LabelledSizes last{0, 0};
                for (float height = 1; height <= 1200; height += 0.5f) {
                    auto room = [&](float c) {
                        const float taken = c > 0 ? c + (gap ? 20 * std::min(1.0f, c / label) : 0) : 0;
                        return std::min(value, std::max(1.0f, height - taken));
                    };
                    const LabelledSizes got = fitValueAndLabels(value, label, room);
                    ASSERT_GE(got.labelPx, last.labelPx) << "at " << height;
                    last = got;
                }
                EXPECT_EQ(last.valuePx, value);
                EXPECT_EQ(last.labelPx, std::min(value, label));
            }
}

// The width narrows the digits and the labels, the height shares what it
// holds between them: over generated sizes, a larger width cap or a larger
// height never makes either smaller, the label is never larger than the
// digits, and neither passes its cap.
TEST(ReadoutFit, NeitherTheWidthNorTheHeightShrinksASize) {
    const float full = 124, fullLabel = 36;
    auto roomIn = [&](float height) {
        return [=](float c) {
            const float taken = c > 0 ? c + 4 + 20 * std::min(1.0f, c / fullLabel) : 0;
            return std::min(full, std::max(1.0f, height - taken));
        };
    };
    auto sizes = [&](float value, float label, float height) {
        return fitToWidthAndHeight(full, fullLabel, value, label, roomIn(height));
    };
    int shrunk = 0;
    for (float height = 10; height <= 260; height += 2)
        for (float value = 4; value <= full; value += 4)
            for (float label = 2; label <= fullLabel; label += 2) {
                SCOPED_TRACE(testing::Message() << "height " << height << " digits " << value << " label " << label);
                const LabelledSizes at = sizes(value, label, height);
                ASSERT_LE(at.valuePx, value);
                ASSERT_LE(at.labelPx, std::min(label, at.valuePx));
                shrunk += at.valuePx < value;
                for (const LabelledSizes& more :
                     {sizes(value + 4, label, height), sizes(value, label + 2, height), sizes(value, label, height + 2)}) {
                    ASSERT_GE(more.valuePx, at.valuePx);
                    ASSERT_GE(more.labelPx, at.labelPx);
                }
            }
    EXPECT_GT(shrunk, 0) << "no height was short";
}

class ReadoutFitFrames : public gp::test::RegionFrames {
protected:
    void reading(double value, MeterMode mode) {
        state.mode = mode;
        MeasurementData d{value, wall, mode, true};
        ui->lastReading = d;
        ui->lastReadingReceivedAt = wall;
    }
};

struct Reading {
    double value;
    MeterMode mode;
    int decimals;
    const char* text;
};
const Reading kReadings[] = {
    {999.999, MeterMode::VoltsDC, 2, " 1000.00V"},   // 4 digits before the point
    {-999.999, MeterMode::VoltsDC, 2, "-1000.00V"},  // and a sign
    {-1.23456, MeterMode::VoltsDC, 4, "   -1.2346V"},
    {5.0, MeterMode::VoltsDC, 0, "5V"},
    {1.25, MeterMode::AmpsDC, 1, "    1.2A"},
    {0.0123, MeterMode::AmpsDC, 3, "   12.300mA"},
    {9.99e37, MeterMode::VoltsDC, 2, "   O.L   "},
    {0, MeterMode::Cap, 2, "   open   "},
    {1600, MeterMode::Temp, 2, "  no probe  "},
};

// Regions of the multimeter view (roomy and narrow), of the supply + meter
// split view (short), of small windows and of a tall narrow one (400 x 1000).
struct Region {
    float w, h;
};
const Region kRegions[] = {{890, 640}, {600, 400}, {890, 180}, {400, 150}, {300, 300}, {384, 900}};

TEST_F(ReadoutFitFrames, MultimeterTextStaysWithinItsRegionAboveTheModeName) {
    for (const float scale : {13.3f, 3.0f}) {
        ui->settings.measurement_font_scale = scale;
        const float configured = ui->sharpReadoutPx(scale);
        for (const Reading& r : kReadings) {
            ui->settings.decimal_places = r.decimals;
            reading(r.value, r.mode);
            for (const Region& g : kRegions) {
                region(g.w, g.h, [&] { ui->renderMeasurementDisplay(); });
                SCOPED_TRACE(std::string(r.text) + " at scale " + std::to_string(scale) + " in " +
                             std::to_string(int(g.w)) + "x" + std::to_string(int(g.h)));
                ASSERT_EQ(ui->drawn.readoutText, r.text);
                const ImVec4 b = ui->drawn.readoutBox;
                EXPECT_GE(b.x, 20 - 0.5f);
                EXPECT_LE(b.z, 20 + g.w + 0.5f);
                EXPECT_GE(b.y, 30 - 0.5f);
                EXPECT_LE(b.w, ui->drawn.modeTop) << "the mode name covers the text";
                const float px = ui->drawn.readoutPx;
                const float wanted = r.mode == MeterMode::Temp ? 0.55f * configured : configured;
                if (px != wanted) {
                    EXPECT_LT(px, wanted);
                    EXPECT_EQ(px, std::floor(px)) << "shrunk to whole pixels";
                    // Shrunk for the width alone (the region is tall): centred.
                    if (g.h >= 2 * g.w) {
                        EXPECT_NEAR(b.x - 20, 20 + g.w - b.z, 1.0f) << "free on the left and on the right";
                    }
                }
            }
        }
        // Small text in the roomiest region keeps its configured size.
        ui->settings.decimal_places = 2;
        reading(1.5, MeterMode::VoltsDC);
        region(890, 640, [&] { ui->renderMeasurementDisplay(); });
        if (scale == 3.0f) {
            EXPECT_EQ(ui->drawn.readoutPx, configured);
        }
    }
}

TEST_F(ReadoutFitFrames, DecimalPointStaysStillWhileTheSizeDoesNot) {
    ui->settings.decimal_places = 2;
    float pointX = -1;
    for (const double v : {1.23, 8.88, -4.56, 12.5}) {
        reading(v, MeterMode::VoltsDC);
        region(890, 640, [&] { ui->renderMeasurementDisplay(); });
        // The text's last character is the unit: its right end less the
        // width of "23V" (all of equal width in a monospace font) is the
        // point's right end; the point stays put while the size does.
        const float right = ui->drawn.readoutBox.z;
        if (pointX < 0) pointX = right;
        EXPECT_NEAR(right, pointX, 0.5f) << v;
        EXPECT_EQ(ui->drawn.readoutPx, ui->sharpReadoutPx(ui->settings.measurement_font_scale));
    }
}

// The readouts drawn at one width (a 900 px window's) over growing heights:
// no label (mode name, title, peak line, bottom line) gets smaller or is
// dropped.
TEST_F(ReadoutFitFrames, NoLabelShrinksAsTheRegionGrows) {
    state.storePower(12.5, 1.5, 18.75);  // the peaks
    state.storePower(12.0, 1.25, 15.0);
    state.busVoltageSeen = true;
    state.lineDataPlus = state.lineDataMinus = 0.6;
    state.lineDataPlusValid = state.lineDataMinusValid = state.lineCc1Valid = state.lineCc2Valid = true;
    ui->settings.psu_show_max = true;
    reading(1.23456, MeterMode::VoltsDC);
    for (const DeviceType type : {DeviceType::Multimeter, DeviceType::JsonPowerMeter, DeviceType::IbridgeA3}) {
        state.deviceType = type;
        std::map<std::string, float> last;
        for (float h = 100; h <= 900; h += 25) {
            region(514, h, [&] {
                if (type == DeviceType::Multimeter)
                    ui->renderMeasurementDisplay();
                else
                    ui->renderPSUReadouts(type);
            });
            std::map<std::string, float> now;
            for (const auto& t : ui->drawn.texts)
                if (!t.digits) now[t.text] = t.px;
            for (const auto& [text, px] : last) {
                ASSERT_TRUE(now.count(text)) << text << " dropped at " << h << " px";
                EXPECT_GE(now[text], px) << text << " at " << h << " px";
            }
            last = now;
        }
        EXPECT_FALSE(last.empty());
    }
}

struct SupplyCase {
    DeviceType type;
    double volts;
    int decimals;
};

TEST_F(ReadoutFitFrames, SupplyLinesStayWithinTheirRegion) {
    const SupplyCase cases[] = {{DeviceType::Psu, 1000.0, 2},          {DeviceType::Psu, -12.5, 4},
                                {DeviceType::PsuWithMeter, 30.0, 0},   {DeviceType::JsonPowerMeter, 5.0, 4},
                                {DeviceType::IbridgeA3, 20.0, 3},      {DeviceType::AvhzyUsbMeter, 1234.5678, 4}};
    for (const SupplyCase& c : cases) {
        state.deviceType = c.type;
        state.voltage = c.volts;
        state.current = -1.5;
        state.power = c.volts * 1.5;
        state.busVoltageSeen = true;
        state.supplyReadingSeen = true;
        ui->settings.decimal_places = c.decimals;
        for (const Region& g : kRegions) {
            region(g.w, g.h, [&] { ui->renderPSUReadouts(c.type); });
            SCOPED_TRACE(std::to_string(c.volts) + " V with " + std::to_string(c.decimals) + " decimals in " +
                         std::to_string(int(g.w)) + "x" + std::to_string(int(g.h)));
            ASSERT_FALSE(ui->drawn.psuLines.empty());
            const float px = ui->drawn.psuValuePx;
            ImFont* f = ui->sharpReadoutFontForPx(px);
            for (const std::string& line : ui->drawn.psuLines) {
                const float w = f->CalcTextSizeA(px, FLT_MAX, 0, line.c_str()).x;
                const size_t first = line.find_first_not_of(' ');
                const float lead = f->CalcTextSizeA(px, FLT_MAX, 0, line.c_str(), line.c_str() + first).x;
                // Centred: the visible part from (W - w) / 2 + lead to (W + w) / 2.
                EXPECT_GE((g.w - w) * 0.5f + lead, -0.5f) << line;
                EXPECT_LE((g.w + w) * 0.5f, g.w + 0.5f) << line;
            }
        }
    }
}

}  // namespace
