// The window dragged larger and smaller in small steps, whole frames without
// a window, for every kind the simulators offer (and the FNIRSI meter on its
// fake HID transport), "Show MAX" set, the graph on and off: no reading and
// no label gets smaller or goes as the window grows (checked in both
// directions: what a step down draws, the step back up draws at least as
// large, from well below the width that holds the control column up
// through it, and up to a 1900 px streaming strip), but for the one step
// where the control column comes: a window too narrow for it sizes its
// texts for its whole width, as OBS mode does. Nor does the graph go as the
// window grows. At the sizes people keep, in both layouts, wherever the
// graph is not drawn every text is as large as with the graph off.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/graph/plot.h"
#include "app/readout/readout_layout.h"
#include "app/settings/device_profiles.h"
#include "sim/sim_kinds.h"
#include "tests/app/headless_renderer.h"
#include "tests/testkit/random_run.h"

namespace {

struct Kind {
    const char* name;
    DeviceType type;
    MeterMode mode;
    double reading;  // 0: no multimeter reading
};
// Each kind as the program reads it from its simulator.
const Kind kKinds[] = {
    {"xdm", DeviceType::Multimeter, MeterMode::VoltsDC, 1.23456},
    {"xdm-overload", DeviceType::Multimeter, MeterMode::Cap, 1e9},
    {"xdm-slow", DeviceType::Multimeter, MeterMode::Cap, 4.7e-6},
    {"ut880", DeviceType::UnitUt880, MeterMode::VoltsDC, 1.23456},
    {"psu", DeviceType::Psu, MeterMode::VoltsDC, 0},
    {"psu-meter", DeviceType::PsuWithMeter, MeterMode::VoltsDC, 1.23456},
    {"json", DeviceType::JsonPowerMeter, MeterMode::VoltsDC, 0},
    {"pld", DeviceType::PldUsbcMeter, MeterMode::VoltsDC, 0},
    {"mbm", DeviceType::MbmMeter, MeterMode::VoltsDC, 0},
    {"ibridge", DeviceType::IbridgeA3, MeterMode::VoltsDC, 0},
    {"riden", DeviceType::Psu, MeterMode::VoltsDC, 0},
    {"riden-6006p", DeviceType::Psu, MeterMode::VoltsDC, 0},
    {"riden-6012p", DeviceType::Psu, MeterMode::VoltsDC, 0},
    {"riden-6012p-12a", DeviceType::Psu, MeterMode::VoltsDC, 0},
    {"avhzy-c3", DeviceType::AvhzyUsbMeter, MeterMode::VoltsDC, 0},
    {"avhzy-ct2", DeviceType::AvhzyUsbMeter, MeterMode::VoltsDC, 0},
    {"fnb58", DeviceType::FnirsiUsbMeter, MeterMode::VoltsDC, 0},
};

void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

// What one frame drew: each text's size by the readout and text, and the
// graph's and the control column's presence.
struct Drawn {
    std::map<std::string, float> px;
    bool graph = false, column = false;
    float readingHeight = 0;  // the readout children's
    float graphHeight = 0, plotHeight = 0;  // the graph child's and its plot area's
};

class ReadoutDrag : public gp::test::HeadlessRenderer, public ::testing::WithParamInterface<Kind> {
protected:
    void SetUp() override {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60;
        RendererHooks h;
        h.wallClockNs = [this] { return wall; };
        h.enumeratePorts = [] { return std::vector<std::string>{}; };
        ui = std::make_unique<UIRenderer>(state, queue, DeviceWorkers{}, connected, io, h);
        const Kind& k = GetParam();
        state.connected = true;
        state.deviceType = k.type;
        state.mode = k.mode;
        state.storePower(12.5, 1.5, 18.75);  // the peaks
        state.storePower(12.0, 1.25, 15.0);
        state.psuState = 1;
        state.outputOn = true;
        state.busVoltageSeen = true;
        state.dataPlusVolts = state.dataMinusVolts = 0.6;
        state.temperatureC = 31.5;
        state.lineDataPlus = state.lineDataMinus = 0.6;
        state.lineCc1 = 1.65;
        state.lineDataPlusValid = state.lineDataMinusValid = state.lineCc1Valid = state.lineCc2Valid = true;
        ui->settings.psu_show_max = true;
        if (k.reading != 0) {
            ui->lastReading = MeasurementData{k.reading, wall, k.mode, true};
            ui->lastReadingReceivedAt = wall;
        }
    }

    // A frame at w x h that had every bake it asked for.
    Drawn at(int w, int h) {
        ImGui::GetIO().DisplaySize = ImVec2(float(w), float(h));
        bakedFrame();
        Drawn d;
        d.column = ui->drawn.controlColumn;
        for (const auto& t : ui->drawn.texts) d.px[std::string(t.dmm ? "meter: " : "supply: ") + t.text] = t.px;
        for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows) {
            if (win->Active && std::strstr(win->Name, "/Graph_")) {
                d.graph = true;
                d.graphHeight = win->Size.y;
                d.plotHeight =
                    gp::plot::plotArea(win->ContentRegionRect, 0, ImGui::GetTextLineHeight(), true, true, false)
                        .GetHeight();
            }
            if (win->Active && (std::strstr(win->Name, "/Measurement_") || std::strstr(win->Name, "/PSUReadout_")))
                d.readingHeight += win->Size.y;
        }
        return d;
    }

    int64_t wall = 1'700'000'000'000'000'000;
};

// Every text the smaller window drew, the larger one draws at least as
// large, and its graph too; but where the control column comes, the readout
// gives it the width it takes.
void expectNoneSmaller(const Drawn& small, const Drawn& large, const std::string& step, float slackPx = 0) {
    if (large.column && !small.column) return;
    if (small.graph && !large.graph) ADD_FAILURE() << "the graph goes " << step;
    for (const auto& [text, px] : small.px) {
        const auto it = large.px.find(text);
        if (it == large.px.end()) {
            ADD_FAILURE() << text << " (" << px << " px) goes " << step;
        } else if (it->second < px - slackPx) {
            ADD_FAILURE() << text << " shrinks from " << px << " to " << it->second << " px " << step;
        }
    }
}

// Where a label grows by a pixel beside digits it shares the height with,
// the digits' fitted size can fall by a fraction of a pixel up to one; a
// larger drop is the fault the sweeps look for.
constexpr float kFitSlackPx = 1.0f;

// One sweep: the window grown through `sizes` and then shrunk back through
// them, each pair of neighbours compared.
void sweep(const std::vector<std::pair<int, int>>& sizes, const std::function<Drawn(int, int)>& at) {
    std::vector<Drawn> up;
    for (const auto& [w, h] : sizes) up.push_back(at(w, h));
    ASSERT_GE(up.back().px.size(), 2u) << "the largest window draws a reading and a label";
    for (size_t i = 1; i < sizes.size(); ++i) {
        const std::string step = "from " + std::to_string(sizes[i - 1].first) + "x" +
                                 std::to_string(sizes[i - 1].second) + " to " + std::to_string(sizes[i].first) +
                                 "x" + std::to_string(sizes[i].second);
        expectNoneSmaller(up[i - 1], up[i], "growing " + step, kFitSlackPx);
    }
    Drawn larger = at(sizes.back().first, sizes.back().second);
    for (size_t i = sizes.size() - 1; i-- > 0;) {
        const Drawn smaller = at(sizes[i].first, sizes[i].second);
        expectNoneSmaller(smaller, larger,
                          "shrinking to " + std::to_string(sizes[i].first) + "x" + std::to_string(sizes[i].second),
                          kFitSlackPx);
        larger = smaller;
    }
}

TEST(ReadoutDragKinds, EveryKindTheSimulatorsOfferIsDragged) {
    for (const gp::sim::SimKind& s : gp::sim::simKinds()) {
        bool listed = false;
        for (const Kind& k : kKinds) listed = listed || s.name == std::string(k.name);
        EXPECT_TRUE(listed) << s.name << " is not dragged";
    }
}

TEST_P(ReadoutDrag, NoTextShrinksAsTheWindowGrows) {
    for (const bool graph : {true, false}) {
        ui->settings.show_graph = graph;
        for (const int w : {400, 640, 900, 1200, 1536, 1900}) {
            SCOPED_TRACE(std::string(graph ? "graph" : "no graph") + ", " + std::to_string(w) + " wide");
            std::vector<std::pair<int, int>> sizes;
            for (int h = 120; h <= 1000; h += 10) sizes.emplace_back(w, h);
            sweep(sizes, [&](int x, int y) { return at(x, y); });
        }
        for (const int h : {250, 400, 450, 500, 700, 864, 1000}) {
            SCOPED_TRACE(std::string(graph ? "graph" : "no graph") + ", " + std::to_string(h) + " high");
            std::vector<std::pair<int, int>> sizes;
            // From well below the least width that holds the control column,
            // through either side of it.
            const int column = int(kControlColumnWidth + kMinReadoutWidth);
            for (int w = 300; w <= 1900; w += 20) {
                if (w - 20 < column - 1 && column - 1 < w) sizes.emplace_back(column - 1, h);
                if (w - 20 < column && column < w) sizes.emplace_back(column, h);
                sizes.emplace_back(w, h);
            }
            sweep(sizes, [&](int x, int y) { return at(x, y); });
        }
    }
}

// A seeded random walk of drags, both ways and both axes at once, the
// graph toggled between walks: each step's larger window draws every text
// of the smaller one at least as large, but for kFitSlackPx.
TEST_P(ReadoutDrag, NoTextShrinksOnARandomWalkOfDrags) {
    gp::test::RandomRun run(60);
    SCOPED_TRACE(run.label());
    std::uniform_int_distribution<int> width(300, 1900), height(120, 1000), step(-120, 120);
    int w = width(run.rng), h = height(run.rng);
    ui->settings.show_graph = run.rng() % 2 == 0;
    Drawn here = at(w, h);
    for (int i = 0; i < run.steps; ++i) {
        if (i % 20 == 19) {
            ui->settings.show_graph = !ui->settings.show_graph;
            here = at(w, h);
        }
        const int w2 = std::clamp(w + step(run.rng), 300, 1900), h2 = std::clamp(h + step(run.rng), 120, 1000);
        const Drawn there = at(w2, h2);
        const std::string move = std::to_string(w) + "x" + std::to_string(h) + " to " + std::to_string(w2) + "x" +
                                 std::to_string(h2) + (ui->settings.show_graph ? ", graph on" : ", graph off");
        // Only a step that grows neither axis smaller is a larger window.
        if (w2 >= w && h2 >= h) expectNoneSmaller(here, there, "growing from " + move, kFitSlackPx);
        if (w2 <= w && h2 <= h) expectNoneSmaller(there, here, "shrinking from " + move, kFitSlackPx);
        w = w2;
        h = h2;
        here = there;
    }
}

// A 1900 x 250 streaming strip has no room for the graph beside a reading
// as wide as its readout: with the graph wanted, every text is drawn as
// large as with the graph off.
TEST_P(ReadoutDrag, AStreamingStripDrawsItsTextsAsWithoutTheGraph) {
    ui->settings.show_graph = false;
    const Drawn off = at(1900, 250);
    ui->settings.show_graph = true;
    const Drawn on = at(1900, 250);
    EXPECT_FALSE(off.graph);
    EXPECT_FALSE(on.graph) << "a graph in the strip";
    ASSERT_GE(off.px.size(), 2u) << "the strip draws a reading and a label";
    for (const auto& [text, px] : off.px) {
        const auto it = on.px.find(text);
        if (it == on.px.end()) {
            ADD_FAILURE() << text << " (" << px << " px without the graph) is not drawn with it";
        } else {
            EXPECT_GE(it->second, px) << text << " with the graph wanted";
        }
    }
}

// A window too narrow for the control column sizes its texts for its whole
// width, in the normal layout as in OBS mode: its reading is larger than
// beside the column in the narrowest window that holds it, and the OBS
// window's, whose margins are wider, is no larger than the normal layout's.
TEST_P(ReadoutDrag, ANarrowWindowSizesForItsWholeWidth) {
    ui->settings.show_graph = false;
    const int column = int(kControlColumnWidth + kMinReadoutWidth), h = 864;
    auto largest = [](const Drawn& d) {
        float px = 0;
        for (const auto& [text, p] : d.px) px = std::max(px, p);
        return px;
    };
    const Drawn beside = at(column, h);
    ASSERT_TRUE(beside.column);
    const Drawn normal = at(column - 30, h);
    ASSERT_FALSE(normal.column);
    EXPECT_GT(largest(normal), largest(beside)) << "the reading keeps the size it has beside the column at "
                                                << column - 30 << "x" << h;
    ui->settings.obsMode = true;
    EXPECT_LE(largest(at(column - 30, h)), largest(normal)) << "OBS mode at " << column - 30 << "x" << h;
}

// A window too narrow for the control column: the graph comes in once its
// labels fit, and stays in every wider window.
TEST_P(ReadoutDrag, ANarrowGraphIsLeftOutBelowTheWidthItsLabelsNeed) {
    ui->settings.show_graph = true;
    bool seen = false;
    int first = 0;
    for (int w = 60; w <= 560; w += 5) {
        const bool graph = at(w, 900).graph;
        if (graph && !seen) first = w;
        EXPECT_TRUE(graph || !seen) << "the graph goes again at " << w << " wide";
        seen = seen || graph;
    }
    EXPECT_TRUE(seen) << "no graph up to 560 px";
    EXPECT_GT(first, 100) << "a graph in a window " << first << " px wide";
}

// The sizes people keep (a strip under a stream, a side column, small,
// default, a wide strip), in the normal layout and OBS mode: wherever the
// graph is not drawn, every text is as large as with the graph off, and in
// the side column of the normal layout even beside its graph (the widest
// window without the control column leaves a single view's texts, and both
// of the split's, room there); a strip keeps its whole room for the
// reading, the default window its graph.
TEST_P(ReadoutDrag, AtTheCommonSizesTheReadingIsAsWithTheGraphOffWhereTheGraphIsNotDrawn) {
    const struct {
        int w, h;
        bool graph;      // drawn, in the default layout's split ratio
        bool asOff;      // every text as with the graph off, drawn or not, in the normal layout
    } sizes[] = {{800, 300, false, true},
                 {400, 1000, true, true},
                 {1000, 600, true, false},
                 {1536, 864, true, false},
                 {1900, 250, false, true}};
    for (const bool obs : {false, true})
        for (const auto& s : sizes) {
            const std::string where = std::to_string(s.w) + "x" + std::to_string(s.h) + (obs ? " OBS" : "");
            SCOPED_TRACE(where);
            ui->settings.obsMode = obs;
            ui->settings.show_graph = false;
            const Drawn off = at(s.w, s.h);
            ui->settings.show_graph = true;
            const Drawn on = at(s.w, s.h);
            EXPECT_EQ(on.graph, s.graph);
            ASSERT_GE(off.px.size(), 2u) << "a reading and a label";
            if (on.graph && !(s.asOff && !obs)) continue;
            // Beside the graph, a pixel's rounding in the height the texts share.
            const float slack = on.graph ? 1.0f : 0.0f;
            for (const auto& [text, px] : off.px) {
                const auto it = on.px.find(text);
                if (it == on.px.end())
                    ADD_FAILURE() << text << " (" << px << " px without the graph) is not drawn with it";
                else
                    EXPECT_NEAR(it->second, px, slack) << text << (on.graph ? " beside the graph" : " with the graph wanted");
            }
            EXPECT_EQ(on.px.size(), off.px.size()) << "texts drawn only with the graph";
        }
}

// Heights 300 to 720 at widths 400 to 1600, in both layouts, with the
// default settings and with the kind's own: wherever a single view leaves
// the graph out, drawing it at its minimum would have made some text more
// than kGraphGivesWayGain smaller than it is with the graph off (the same
// reading in a window shorter by the graph and its splitter). A 550 px
// window draws it.
constexpr float kGraphGivesWayGain = 1.15f;

TEST_P(ReadoutDrag, WhereTheGraphIsLeftOutDrawingItWouldHaveCostATextMoreThanTheMargin) {
    const float beside = kMinReadoutHeight + kSplitterAllowance;
    int single = 0, drawnWithGraph = 0;
    for (const bool own : {false, true}) {
        if (own) applyNewDeviceDefaults(ui->settings, GetParam().type);
        for (const bool obs : {false, true})
            for (const int w : {400, 800, 1200, 1600})
                for (int h = 300; h <= 720; h += 10) {
                    const std::string where = std::to_string(w) + "x" + std::to_string(h) + (obs ? " OBS" : "") +
                                              (own ? ", the kind's settings" : "");
                    ui->settings.obsMode = obs;
                    ui->settings.show_graph = true;
                    const Drawn on = at(w, h);
                    if (ui->drawn.view == ReadoutView::PsuDmmSplit) continue;
                    ++single;
                    if (h == 550 && !obs) {
                        EXPECT_TRUE(on.graph) << "no graph at " << where;
                    }
                    ui->settings.show_graph = false;
                    const Drawn off = at(w, h);
                    if (on.graph) {
                        ++drawnWithGraph;
                        continue;
                    }
                    // No room for the graph's minimum beside any reading.
                    if (off.readingHeight - beside < kMinReadoutHeight) continue;
                    const Drawn next = at(w, h - int(beside));
                    float gain = 0;
                    for (const auto& [text, px] : off.px) {
                        const auto it = next.px.find(text);
                        gain = std::max(gain, it == next.px.end() ? INFINITY : px / it->second);
                    }
                    EXPECT_GT(gain, kGraphGivesWayGain) << "no graph at " << where;
                }
    }
    EXPECT_TRUE(single == 0 || drawnWithGraph > 0);
}

// The supply + meter split in a 400 x 1000 side column beside its graph: in
// the normal layout every text as large as with the graph off, which there
// uses all but the graph's minimum (its 100 px frame keeps a plot); in OBS
// mode, whose sections claim less, the graph takes the rest of the column.
TEST_P(ReadoutDrag, TheSplitInASideColumnKeepsItsGraph) {
    for (const bool obs : {false, true}) {
        SCOPED_TRACE(obs ? "OBS" : "normal layout");
        ui->settings.obsMode = obs;
        ui->settings.show_graph = false;
        const Drawn off = at(400, 1000);
        if (ui->drawn.view != ReadoutView::PsuDmmSplit) return;
        ui->settings.show_graph = true;
        const Drawn on = at(400, 1000);
        ASSERT_TRUE(on.graph);
        EXPECT_GE(on.graphHeight, obs ? 340.0f : kMinSectionHeight);
        EXPECT_GE(on.plotHeight, obs ? 260.0f : 16.0f);
        ASSERT_GE(off.px.size(), 4u) << "both sections' readings and labels";
        if (obs) continue;
        for (const auto& [text, px] : off.px) {
            const auto it = on.px.find(text);
            if (it == on.px.end())
                ADD_FAILURE() << text << " (" << px << " px without the graph) is not drawn with it";
            else
                EXPECT_NEAR(it->second, px, 1.0f) << text << " beside the graph";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReadoutDrag, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
