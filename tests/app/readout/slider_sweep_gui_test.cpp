// The readout sliders and the frames in a real window under Xvfb: at 1536 x
// 864 every offered step of Horizontal and Vertical moves an ohm reading as
// the step says, its size unchanged, and the ends offered keep it inside its
// frame; PSU Readout Y moves the supply + meter split's value lines. At
// 800 x 500 the readout and the graph keep clear of borders of every
// thickness the panel offers. Screenshots of the ends and of the thick
// borders go to the artifact folder.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cstring>
#include <string>

#include "app/readout/readout_fit.h"
#include "tests/app/renderer_gui_fixture.h"

namespace {

// The child window whose name holds `part`, or none.
bool childRect(const char* part, ImRect& r) {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (w->Active && std::strstr(w->Name, part)) {
            r = w->Rect();
            return true;
        }
    }
    return false;
}

class SliderSweepGui : public gp::test::RendererGui {
protected:
    SliderSweepGui() : RendererGui(1536, 864) {}

    // Frames until no bake is missing, as the frame loop goes on.
    void settle() {
        for (int i = 0; i < 6; ++i) {
            frame();
            if (!ui->fonts.readoutBakeMissing && !ui->fonts.fontReloadPending) return;
            ui->applyPendingFontReloadIfNeeded();
        }
        FAIL() << "the frames keep asking for bakes";
    }
    void ohms(double value) {
        state.connected = true;
        state.deviceType = DeviceType::Multimeter;
        state.mode = MeterMode::Ohms;
        ASSERT_TRUE(queue.try_enqueue(MeasurementData{value, wall, MeterMode::Ohms, true}));
    }
    void shot(const std::string& name) { win->savePng(gp::test::artifactFolder() + "/sliders-" + name + ".png"); }
};

TEST_F(SliderSweepGui, ReadoutPositionMovesAnOhmReadingOverEveryOfferedStep) {
    Settings& s = ui->settings;
    ohms(1.5e6);
    settle();
    const float px = ui->drawn.readoutPx;
    const ImVec4 rest = ui->drawn.readoutBox;
    ImRect child;
    ASSERT_TRUE(childRect("/Measurement_", child));
    const ReadoutReach reach = ui->column.reach;
    ImFont* f = ui->sharpReadoutFontForPx(px);
    const float blank = f->CalcTextSizeA(px, FLT_MAX, 0, " ").x;
    ASSERT_LT(reach.readoutY.lo, reach.readoutY.hi) << "Vertical offers nothing";
    struct Axis {
        const char* name;
        float& setting;
        SliderRange offered;
        float unit;
        bool vertical;
    };
    for (const Axis& a : {Axis{"horizontal", s.readout_offset_x, reach.readoutX, blank, false},
                          Axis{"vertical", s.readout_offset_y, reach.readoutY, px, true}}) {
        float last = -FLT_MAX;
        for (float o = a.offered.lo; o <= a.offered.hi + 1e-4f; o += kOffsetStep) {
            a.setting = o;
            frame();
            SCOPED_TRACE(std::string(a.name) + " " + std::to_string(o));
            const ImVec4 b = ui->drawn.readoutBox;
            ASSERT_EQ(ui->drawn.readoutPx, px) << "the size changed with a position";
            const float at = a.vertical ? b.y : b.x;
            ASSERT_NEAR(at - (a.vertical ? rest.y : rest.x), o * a.unit, 1.0f);
            if (last != -FLT_MAX) {
                ASSERT_GT(at, last) << "a step that does not move the text";
            }
            last = at;
            EXPECT_GE(b.x, child.Min.x);
            EXPECT_LE(b.z, child.Max.x);
            EXPECT_GE(b.y, child.Min.y);
            EXPECT_LE(b.w, child.Max.y);
        }
        a.setting = a.offered.lo;
        frame();
        shot(std::string(a.name) + "-least");
        a.setting = a.offered.hi;
        frame();
        shot(std::string(a.name) + "-most");
        a.setting = 0;
    }
}

// A Riden's readout beside the graph: every offered step of PSU Readout Y
// moves the value lines, their size unchanged. In the supply + meter split
// the supply's child is as tall as its lines need, so nothing is offered and
// no setting moves them out of it; nor do lines that fill their room.
TEST_F(SliderSweepGui, SupplyReadoutYMovesTheValueLinesWhereTheyHaveRoom) {
    Settings& s = ui->settings;
    for (const DeviceType type : {DeviceType::Psu, DeviceType::PsuWithMeter}) {
        SCOPED_TRACE(type == DeviceType::Psu ? "supply" : "split");
        supplyReading(type);
        if (type == DeviceType::PsuWithMeter) {
            ASSERT_TRUE(queue.try_enqueue(MeasurementData{1.23456, wall, MeterMode::VoltsDC, true}));
        }
        s.psu_readout_offset_y = 0;
        s.psu_font_scale = 10;
        settle();
        shot(type == DeviceType::Psu ? "supply-1536x864" : "split-1536x864");
        // At the default size the supply's lines fill the room beside the
        // graph (PSU Font Scale offers no more); smaller ones have room to
        // move in.
        if (type == DeviceType::Psu) {
            EXPECT_LT(ui->column.reach.psuFontScale.hi, 10.0f);
            // The graph off: the readout has the whole area.
            s.psu_font_scale = 5;
            s.show_graph = false;
            settle();
        }
        const float px = ui->drawn.psuValuePx;
        const SliderRange offered = ui->column.reach.psuY;
        if (type == DeviceType::Psu) {
            ASSERT_LT(offered.lo, offered.hi) << "PSU Readout Y offers nothing";
        }
        float last = -FLT_MAX;
        for (float o = kReadoutYRange.lo; o <= kReadoutYRange.hi + 1e-4f; o += kOffsetStep) {
            s.psu_readout_offset_y = o;
            frame();
            float top = -FLT_MAX;
            for (const DrawnText& t : ui->drawn.texts) {
                if (t.dmm) continue;
                EXPECT_GE(t.box.y, t.region.y - 0.5f) << t.text << " at " << o;
                EXPECT_LE(t.box.w, t.region.w + 0.5f) << t.text << " at " << o;
                if (t.digits && top == -FLT_MAX) top = t.box.y;
            }
            ASSERT_EQ(ui->drawn.psuValuePx, px) << o;
            const bool offeredStep = o > offered.lo + 1e-4f && o <= offered.hi + 1e-4f;
            if (offeredStep) {
                ASSERT_GT(top, last) << o;
            } else {
                ASSERT_GE(top, last) << o;
            }
            last = top;
        }
        s.psu_readout_offset_y = offered.hi;
        frame();
        if (type == DeviceType::Psu) shot("supply-psu-y-most");
        s.show_graph = true;
    }
}

TEST_F(SliderSweepGui, ContentKeepsClearOfEveryBorderThickness) {
    Settings& s = ui->settings;
    win->resize(800, 500);
    ohms(12.345e3);
    s.show_graph = true;
    for (const float thickness : {0.0f, 8.0f, 14.0f, 20.0f, 35.0f, 50.0f}) {
        SCOPED_TRACE("border " + std::to_string(int(thickness)));
        s.measurement_border_thickness = s.graph_border_thickness = thickness;
        ASSERT_TRUE(queue.try_enqueue(MeasurementData{12.345e3, wall, MeterMode::Ohms, true}));
        settle();
        ImRect child;
        ASSERT_TRUE(childRect("/Measurement_", child));
        for (const DrawnText& t : ui->drawn.texts) {
            // The content region, and so every text in it, lies within the
            // border's inner edge.
            EXPECT_GE(t.region.x, child.Min.x + thickness) << t.text;
            EXPECT_LE(t.region.z, child.Max.x - thickness) << t.text;
            EXPECT_GE(t.region.y, child.Min.y + thickness) << t.text;
            EXPECT_LE(t.region.w, child.Max.y - thickness) << t.text;
            EXPECT_GE(t.box.x, t.region.x - 0.5f) << t.text;
            EXPECT_LE(t.box.z, t.region.z + 0.5f) << t.text;
        }
        ImRect graph;
        if (childRect("/Graph_", graph)) {
            ImGuiWindow* w = nullptr;
            for (ImGuiWindow* c : ImGui::GetCurrentContext()->Windows)
                if (c->Active && std::strstr(c->Name, "/Graph_")) w = c;
            ASSERT_NE(w, nullptr);
            EXPECT_GE(w->WindowPadding.x, thickness);
            EXPECT_GE(w->WindowPadding.y, thickness);
        }
        if (thickness == 14 || thickness == 20) shot("border-" + std::to_string(int(thickness)) + "-800x500");
    }
}

}  // namespace
