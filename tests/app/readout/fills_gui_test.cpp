// Every view of the readout area in each look (opaque, transparent
// background, OBS mode): in the opaque look no opaque fill of the window's
// clear colour is drawn (the column's, the readouts', the graph's and the
// plot frame's backgrounds equal the cleared window there), and every look
// leaves a screenshot in the artifact folder (fill-<view>-<look>.png) to
// compare with one taken before a change.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/app/renderer_gui_fixture.h"

namespace {

struct ViewCase {
    const char* name;
    DeviceType type;
    bool graph;
};

const ViewCase kViews[] = {
    {"dmm-graph", DeviceType::Multimeter, true}, {"dmm", DeviceType::Multimeter, false},
    {"psu-graph", DeviceType::Psu, true},        {"split-graph", DeviceType::PsuWithMeter, true},
    {"q7", DeviceType::Q7Meter, false},
};

enum class Look { Opaque, Transparent, Obs };

class FillsGui : public gp::test::RendererGui {
protected:
    FillsGui() : RendererGui(1000, 700) {}

    // Area in pixels of the triangles drawn untextured in this opaque colour.
    static double opaqueFillArea(ImU32 colour) {
        const ImDrawData* data = ImGui::GetDrawData();
        const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
        double area = 0;
        for (int l = 0; l < data->CmdListsCount; ++l) {
            const ImDrawList* dl = data->CmdLists[l];
            for (const ImDrawCmd& cmd : dl->CmdBuffer) {
                if (cmd.UserCallback) continue;
                for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                    const ImDrawVert* v[3];
                    bool fill = true;
                    for (int k = 0; k < 3; ++k) {
                        v[k] = &dl->VtxBuffer[cmd.VtxOffset + dl->IdxBuffer[cmd.IdxOffset + i + k]];
                        fill = fill && v[k]->col == colour && v[k]->uv.x == white.x && v[k]->uv.y == white.y;
                    }
                    if (!fill) continue;
                    area += std::fabs((v[1]->pos.x - v[0]->pos.x) * (v[2]->pos.y - v[0]->pos.y) -
                                      (v[2]->pos.x - v[0]->pos.x) * (v[1]->pos.y - v[0]->pos.y)) *
                            0.5;
                }
            }
        }
        return area;
    }
};

TEST_F(FillsGui, NoViewDrawsWhatIsAlreadyBeneath) {
    state.connected = true;
    state.mode = MeterMode::VoltsDC;
    state.voltage = 12.0;
    state.current = 1.25;
    state.power = 15.0;
    state.supplyReadingSeen = true;
    state.psuState = 1;
    state.outputOn = true;
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(queue.try_enqueue(MeasurementData{5.0 + 0.5 * std::sin(i * 0.2), wall, MeterMode::VoltsDC, true}));
        wall += 100'000'000;
    }
    for (const ViewCase& v : kViews) {
        for (Look look : {Look::Opaque, Look::Transparent, Look::Obs}) {
            const std::string name = std::string(v.name) + "-" +
                                     (look == Look::Opaque ? "opaque" : look == Look::Obs ? "obs" : "transparent");
            state.deviceType = v.type;
            ui->settings.show_graph = v.graph;
            ui->settings.bg_transparent = look == Look::Transparent;
            ui->settings.bg_opacity = look == Look::Transparent ? 0.6f : 1.0f;
            ui->settings.obsMode = look == Look::Obs;
            const Rgba& bg = ui->settings.background_color;
            if (look == Look::Opaque)
                win->setClearColour(bg.r, bg.g, bg.b, 1.0f);
            else
                win->setClearColour(0, 0, 0, 0);
            frame();
            frame();
            win->savePng(gp::test::artifactFolder() + "/fill-" + name + ".png");
            if (look == Look::Opaque) {
                EXPECT_EQ(opaqueFillArea(ImGui::ColorConvertFloat4ToU32(ImVec4(bg.r, bg.g, bg.b, 1.0f))), 0.0)
                    << name;
            }
        }
    }
}

}  // namespace
