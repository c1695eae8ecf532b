// The window dragged in a real window under Xvfb, the graph on and "Show
// MAX" set, read back by pixels: each readout text is drawn in a colour of
// its own, and the height of its ink (the rows holding that colour in the
// readout) never falls as the window grows, in both directions of a sweep
// (heights and widths, up to a 1900 px streaming strip), but where the
// control column comes and takes its width. A 1900 x 250 strip
// draws every text as tall with the graph wanted as with it off. Screenshots
// of the sweeps' ends and of the strips go to the artifact folder.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/app/renderer_gui_fixture.h"

namespace {

struct Ink {
    const char* what;
    Rgba colour;
};
// The meter's digits, the supply's voltage line, the mode name, the peak
// line; the supply's other value lines in a colour not read.
constexpr Rgba kDigits{1, 0, 1, 1}, kVolts{1, 0.5f, 0, 1}, kLabel{0, 1, 1, 1}, kPeak{1, 1, 0, 1},
    kOther{0.5f, 0.5f, 1, 1}, kFrame{0.3f, 0.3f, 0.3f, 1};

struct DragCase {
    const char* name;
    DeviceType type;
    int fixed;       // the width of a height sweep, or the height of a width sweep
    bool heights;    // sweeping heights
    int from, to;
};
const DragCase kCases[] = {
    {"meter-heights", DeviceType::Multimeter, 900, true, 300, 560},
    {"json-heights", DeviceType::JsonPowerMeter, 1270, true, 300, 560},
    {"split-heights", DeviceType::PsuWithMeter, 1270, true, 180, 440},
    {"ibridge-widths", DeviceType::IbridgeA3, 700, false, 800, 1000},
    {"meter-widths", DeviceType::Multimeter, 250, false, 640, 1000},
    // From well below the width that holds the control column through it.
    {"meter-column-widths", DeviceType::Multimeter, 500, false, 300, 700},
    {"json-column-widths", DeviceType::JsonPowerMeter, 600, false, 300, 700},
    {"split-column-widths", DeviceType::PsuWithMeter, 600, false, 300, 700},
    // A wide readout through the graph's return, and widening past the
    // width whose reading no longer keeps its least height beside it.
    {"meter-wide-heights", DeviceType::Multimeter, 1900, true, 200, 560},
    {"json-wide-heights", DeviceType::JsonPowerMeter, 1900, true, 200, 560},
    {"split-wide-heights", DeviceType::PsuWithMeter, 1900, true, 180, 600},
    {"meter-strip-widths", DeviceType::Multimeter, 400, false, 640, 1900},
    {"json-strip-widths", DeviceType::JsonPowerMeter, 250, false, 1000, 1900},
    {"fnirsi-strip-widths", DeviceType::FnirsiUsbMeter, 450, false, 1000, 1900},
};

void PrintTo(const DragCase& c, std::ostream* os) { *os << c.name; }

class InkGui : public gp::test::RendererGui {
protected:
    InkGui() : RendererGui(900, 500) {}

    // A connected `type` with peaks and a reading, the graph on, "Show MAX"
    // set, each read text in its own colour.
    void prepare(DeviceType type) {
        state.connected = true;
        state.deviceType = type;
        state.mode = MeterMode::VoltsDC;
        state.storePower(12.5, 1.5, 18.75);
        state.storePower(12.0, 1.25, 15.0);
        state.busVoltageSeen = true;
        state.outputOn = true;  // "OUTPUT OFF" would be near the voltage line's colour
        ui->lastReading = MeasurementData{1.23456, wall, MeterMode::VoltsDC, true};
        ui->lastReadingReceivedAt = wall;
        ui->settings.show_graph = true;
        ui->settings.psu_show_max = true;
        ui->settings.measurement_color = kDigits;
        ui->settings.psu_voltage_color = kVolts;
        ui->settings.psu_current_color = ui->settings.psu_power_color = kOther;
        ui->settings.mode_text_color = kLabel;
        ui->settings.psu_max_color = kPeak;
        // Frames and the graph's line in a colour no text has.
        ui->settings.measurement_border_color = ui->settings.psu_border_color = ui->settings.graph_border_color =
            ui->settings.graph_line_color = kFrame;
    }

    // The rows of ink in each colour at w x h, after the bakes came, and
    // whether the control column was drawn.
    struct Frame {
        std::map<std::string, int> rows;
        bool column = false;
    };
    Frame inkAt(int w, int h) {
        win->resize(w, h);
        for (int i = 0; i < 6; ++i) {
            ui->applyPendingFontReloadIfNeeded();
            frame();
            if (!ui->fonts.readoutBakeMissing && !ui->fonts.fontReloadPending) break;
        }
        // Only the readout area, right of the control column.
        const int left = ui->drawn.controlColumn ? int(kControlColumnWidth) : 0;
        Frame out;
        out.column = ui->drawn.controlColumn;
        for (const Ink& ink : {Ink{"digits", kDigits}, Ink{"voltage line", kVolts}, Ink{"mode name", kLabel},
                               Ink{"peak line", kPeak}}) {
            int first = -1, last = -1;
            for (int y = 0; y < h; ++y) {
                if (win->countNear(uint8_t(ink.colour.r * 255), uint8_t(ink.colour.g * 255),
                                   uint8_t(ink.colour.b * 255), 40, left, y, w, y + 1) == 0)
                    continue;
                if (first < 0) first = y;
                last = y;
            }
            out.rows[ink.what] = first < 0 ? 0 : last - first + 1;
        }
        return out;
    }
};

class ReadoutDragGui : public InkGui, public ::testing::WithParamInterface<DragCase> {};

TEST_P(ReadoutDragGui, NoTextsInkShrinksAsTheWindowGrows) {
    const DragCase& c = GetParam();
    prepare(c.type);
    std::vector<int> steps;
    for (int v = c.from; v <= c.to; v += 10) steps.push_back(v);
    auto at = [&](int v) { return c.heights ? inkAt(c.fixed, v) : inkAt(v, c.fixed); };
    auto check = [&](const Frame& small, const Frame& large, int v) {
        if (large.column && !small.column) return;
        // One row of anti-aliasing either way.
        for (const auto& [what, rows] : small.rows)
            EXPECT_GE(large.rows.at(what), rows - 1) << what << " at " << v << ": " << rows << " rows, then "
                                                     << large.rows.at(what);
    };
    std::vector<Frame> up;
    for (int v : steps) up.push_back(at(v));
    EXPECT_GT(up.back().rows.at(c.type == DeviceType::Multimeter ? "digits" : "voltage line"), 0)
        << "no value drawn";
    win->savePng(gp::test::artifactFolder() + "/drag-" + c.name + "-largest.png");
    for (size_t i = 1; i < steps.size(); ++i) check(up[i - 1], up[i], steps[i]);
    Frame larger = up.back();
    for (size_t i = steps.size() - 1; i-- > 0;) {
        const auto smaller = at(steps[i]);
        check(smaller, larger, steps[i]);
        larger = smaller;
    }
    win->savePng(gp::test::artifactFolder() + "/drag-" + c.name + "-smallest.png");
}

INSTANTIATE_TEST_SUITE_P(Sweeps, ReadoutDragGui, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DragCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

struct StripCase {
    const char* name;
    DeviceType type;
};
const StripCase kStrips[] = {
    {"meter", DeviceType::Multimeter},
    {"json", DeviceType::JsonPowerMeter},
    {"fnirsi", DeviceType::FnirsiUsbMeter},
    {"split", DeviceType::PsuWithMeter},
};

void PrintTo(const StripCase& c, std::ostream* os) { *os << c.name; }

// Whether the last frame drew the graph.
bool graphDrawn() {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && std::strstr(w->Name, "/Graph_")) return true;
    return false;
}

class StripGui : public InkGui, public ::testing::WithParamInterface<StripCase> {};

// The graph has no room in a 1900 x 250 strip either way, so wanting it
// shrinks no text; the default window shows it.
TEST_P(StripGui, AStreamingStripDrawsItsTextsAsWithoutTheGraph) {
    const StripCase& c = GetParam();
    prepare(c.type);
    // The data lines a USB power meter shows.
    state.dataPlusVolts = state.dataMinusVolts = 0.6;
    state.temperatureC = 31.5;
    const std::string shots = gp::test::artifactFolder() + "/strip-" + c.name;
    ui->settings.show_graph = false;
    const auto off = inkAt(1900, 250);
    win->savePng(shots + "-1900x250-no-graph.png");
    ui->settings.show_graph = true;
    const auto on = inkAt(1900, 250);
    win->savePng(shots + "-1900x250-graph.png");
    EXPECT_FALSE(graphDrawn()) << "a graph in the strip";
    EXPECT_GT(off.rows.at(c.type == DeviceType::Multimeter ? "digits" : "voltage line"), 0) << "no value drawn";
    for (const auto& [what, rows] : off.rows)
        EXPECT_GE(on.rows.at(what), rows - 1)
            << what << ": " << rows << " rows without the graph, " << on.rows.at(what) << " with it";
    inkAt(1536, 864);
    EXPECT_TRUE(graphDrawn()) << "no graph in the default window";
    win->savePng(shots + "-1536x864-graph.png");
}

// The supply + meter split in a 400 x 1000 side column keeps its graph, in
// both layouts.
TEST_F(InkGui, TheSplitInASideColumnKeepsItsGraph) {
    prepare(DeviceType::PsuWithMeter);
    ui->settings.show_graph = true;
    for (const bool obs : {false, true}) {
        ui->settings.obsMode = obs;
        inkAt(400, 1000);
        EXPECT_TRUE(graphDrawn()) << (obs ? "OBS" : "normal layout");
        win->savePng(gp::test::artifactFolder() + "/split-400x1000-graph" + (obs ? "-obs" : "") + ".png");
    }
}

INSTANTIATE_TEST_SUITE_P(Strips, StripGui, ::testing::ValuesIn(kStrips),
                         [](const ::testing::TestParamInfo<StripCase>& info) { return info.param.name; });

}  // namespace
