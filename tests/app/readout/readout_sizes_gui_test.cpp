// The readouts in a real window under Xvfb over a table of window sizes
// (small to full screen, a streaming strip, narrow windows; normal layout
// and OBS mode), views (multimeter, supply, supply with meter split; and
// every power meter and a simulated SPM3103, each read from its own
// simulator, peaks included), the graph on and off, "Show MAX" set, and two typefaces
// (the default and a wide monospaced bold one): every text a readout draws
// lies inside its region, every value line is there with legible digits at
// least as tall as every label beside them, no text covers another, the
// labels stay drawn in a roomy window, the peak line shows wherever the
// other labels do, and a graph stays inside the window. Screenshots of the
// tight sizes go to the artifact folder.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "acquisition/fnirsi_hid_thread.h"
#include "acquisition/serial_thread.h"
#include "app/readout/psu_readout.h"
#include "app/readout/readout_fit.h"
#include "platform/hid.h"
#include "sim/fnb58_sim.h"
#include "sim/sim_kinds.h"
#include "tests/app/connect_deadline.h"
#include "tests/app/isolated_hooks.h"
#include "tests/app/paced_frames.h"
#include "tests/app/renderer_gui_fixture.h"
#include "tests/app/typefaces.h"

namespace {

struct View {
    const char* name;
    DeviceType type;
    MeterMode mode;
    double reading;
    ReadoutView view;
    int labels;  // labels drawn in a roomy window besides the peak line: mode name, title, bottom line
};
// Every view with the peak line set; the views with a supply readout show it.
const View kViews[] = {
    {"meter", DeviceType::Multimeter, MeterMode::VoltsDC, 1.23456, ReadoutView::Dmm, 1},
    {"meter-cont", DeviceType::Multimeter, MeterMode::Cont, 12.0, ReadoutView::Dmm, 1},
    {"supply", DeviceType::Psu, MeterMode::VoltsDC, 0, ReadoutView::Psu, 1},
    {"split", DeviceType::PsuWithMeter, MeterMode::VoltsDC, 1.23456, ReadoutView::PsuDmmSplit, 2},
};

// The views read from an instrument's own simulator: a gaugepost-sim kind on
// a pseudo-terminal, or "fnb58" on the fake HID transport.
struct SimView {
    View view;
    const char* kind;
};
const SimView kSimViews[] = {
    {{"spm3103", DeviceType::PsuWithMeter, MeterMode::VoltsDC, 0, ReadoutView::PsuDmmSplit, 2}, "psu-meter"},
    {{"fnirsi", DeviceType::FnirsiUsbMeter, MeterMode::VoltsDC, 0, ReadoutView::Psu, 2}, "fnb58"},
    {{"avhzy", DeviceType::AvhzyUsbMeter, MeterMode::VoltsDC, 0, ReadoutView::Psu, 1}, "avhzy-c3"},
    {{"json", DeviceType::JsonPowerMeter, MeterMode::VoltsDC, 0, ReadoutView::Psu, 1}, "json"},
    {{"pld", DeviceType::PldUsbcMeter, MeterMode::VoltsDC, 0, ReadoutView::Psu, 1}, "pld"},
    {{"mbm", DeviceType::MbmMeter, MeterMode::VoltsDC, 0, ReadoutView::Psu, 1}, "mbm"},
    {{"ibridge", DeviceType::IbridgeA3, MeterMode::VoltsDC, 0, ReadoutView::Psu, 2}, "ibridge"},
};

void PrintTo(const SimView& v, std::ostream* os) { *os << v.view.name; }

void PrintTo(const View& v, std::ostream* os) { *os << v.name; }

bool hasSupplyReadout(const View& v) { return v.view == ReadoutView::Psu || v.view == ReadoutView::PsuDmmSplit; }

struct Size {
    int w, h;
    bool obs;
    bool shot;  // a tight size: screenshot
};
// Small to full screen, a streaming strip and narrow windows, in the normal
// layout and in OBS mode.
const Size kSizes[] = {{640, 400, false, true},    {780, 420, false, true},   {900, 500, false, true},
                       {1000, 600, false, true},
                       {1200, 500, false, true},   {1200, 560, false, false}, {1200, 620, false, false},
                       {1536, 864, false, false},  {1280, 1024, false, false}, {1900, 250, false, true},
                       {420, 300, false, true},    {400, 1000, false, true},  {1900, 250, true, true},
                       {420, 300, true, true},     {400, 1000, true, true}};

std::string sizeName(const Size& s) {
    return std::to_string(s.w) + "x" + std::to_string(s.h) + (s.obs ? "-obs" : "");
}

// The graph child's rectangle, or none.
bool graphRect(ImRect& r) {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (w->Active && std::strstr(w->Name, "/Graph_")) {
            r = w->Rect();
            return true;
        }
    }
    return false;
}

bool isPeakLine(const DrawnText& t) { return !t.dmm && t.text.rfind("MAX:", 0) == 0; }

// One frame's texts in a window of size `s`: inside their regions, the
// digits of every value line legible, no label above the digits beside it,
// no text over another, `labels` of them in a roomy window, the peak line
// wherever the supply readout's other labels are, the graph (while wanted)
// inside the window and there in a roomy one.
void expectFitted(const UIRenderer& ui, const View& v, const Size& s, bool graph, bool peaks) {
    ASSERT_EQ(ui.drawn.view, v.view);
    float digits[2] = {1e9f, 1e9f};  // the supply's, the multimeter's
    int labels = 0, values[2] = {0, 0};
    bool peak = false, supplyLabel = false;
    for (const auto& t : ui.drawn.texts) {
        const ImVec4& b = t.box;
        const ImVec4& a = t.region;
        // A supply's line keeps its margin from the frame.
        if (!t.dmm) {
            EXPECT_GE(b.x - a.x, kPsuSideMarginPx - 1.0f) << t.text << " at " << t.px << " px";
            EXPECT_GE(a.z - b.z, kPsuSideMarginPx - 1.0f) << t.text << " at " << t.px << " px";
        }
        EXPECT_GE(b.x, a.x - 0.5f) << t.text << " at " << t.px << " px";
        EXPECT_LE(b.z, a.z + 0.5f) << t.text << " at " << t.px << " px";
        EXPECT_GE(b.y, a.y - 0.5f) << t.text << " at " << t.px << " px";
        EXPECT_LE(b.w, a.w + 0.5f) << t.text << " at " << t.px << " px";
        if (t.digits) {
            digits[t.dmm] = std::min(digits[t.dmm], t.px);
            ++values[t.dmm];

            // Too wide for a tall narrow window: shrunk and centred.
            if (t.dmm && s.h >= 2 * s.w) {
                EXPECT_NEAR(b.x - a.x, a.z - b.z, 2.0f) << t.text << " off centre";
            }
        } else {
            ++labels;
            if (isPeakLine(t)) peak = true;
            else if (!t.dmm) supplyLabel = true;
        }
    }
    EXPECT_EQ(values[0], hasSupplyReadout(v) ? 3 : 0) << "the supply's value lines";
    EXPECT_EQ(values[1], v.view == ReadoutView::Psu ? 0 : 1) << "the multimeter's reading";
    for (const auto& t : ui.drawn.texts) {
        if (t.digits) {
            EXPECT_GE(t.px, kLabelFloorPx) << t.text << ": the reading is not legible";
        } else {
            // Digits below their floor have taken the labels' room.
            EXPECT_GE(digits[t.dmm], kDigitFloorPx) << t.text << " beside digits of " << digits[t.dmm] << " px";
            ASSERT_LT(digits[t.dmm], 1e9f) << "a label without digits: " << t.text;
            EXPECT_LE(t.px, digits[t.dmm]) << t.text << " over digits of " << digits[t.dmm] << " px";
        }
        if (isPeakLine(t)) {
            EXPECT_GE(t.px, kLabelFloorPx);
        }
    }
    for (size_t i = 0; i < ui.drawn.texts.size(); ++i)
        for (size_t j = i + 1; j < ui.drawn.texts.size(); ++j) {
            const ImVec4 &a = ui.drawn.texts[i].box, &b = ui.drawn.texts[j].box;
            const bool apart = a.z <= b.x + 0.5f || b.z <= a.x + 0.5f || a.w <= b.y + 0.5f || b.w <= a.y + 0.5f;
            EXPECT_TRUE(apart) << ui.drawn.texts[i].text << " over " << ui.drawn.texts[j].text;
        }
    if (hasSupplyReadout(v) && peaks) {
        EXPECT_EQ(peak, supplyLabel) << "the peak line drawn not as the other labels";
    } else {
        EXPECT_FALSE(peak);
    }
    if (s.h >= 560) {
        EXPECT_EQ(labels, v.labels + int(hasSupplyReadout(v) && peaks)) << "a label dropped in a roomy window";
    }
    ImRect g;
    const bool graphDrawn = graphRect(g);
    if (!graph) {
        EXPECT_FALSE(graphDrawn);
    } else if (s.h >= 560) {
        // Roomy: the reading keeps its claim beside the graph's least height.
        EXPECT_TRUE(graphDrawn) << "no graph in a roomy window";
    }
    if (graphDrawn) {
        EXPECT_LE(g.Max.y, float(s.h)) << "the graph passes the window's bottom";
    }
}

// Every size in both typefaces: `show` draws the view's frames.
void overSizesAndTypefaces(UIRenderer& ui, gp::test::GuiWindow& win, const View& v, bool graph,
                           const std::string& wide, const std::function<void()>& show) {
    ui.settings.show_graph = graph;
    for (const std::string& face : {std::string(), wide}) {
        ui.requestFontReload(face);
        ui.applyPendingFontReloadIfNeeded();
        const std::string faceName = face.empty() ? "default" : "wide";
        for (const Size& s : kSizes) {
            SCOPED_TRACE(faceName + " " + v.name + " " + sizeName(s) + (graph ? " graph" : " no graph") +
                         (face.empty() ? "" : " " + face));
            ui.settings.obsMode = s.obs;
            win.resize(s.w, s.h);
            show();
            expectFitted(ui, v, s, graph, ui.meterState.peaksValid.load());
            if (s.shot) {
                win.savePng(gp::test::artifactFolder() + "/sizes-" + faceName + "-" + v.name + "-" + sizeName(s) +
                            (graph ? "-graph" : "") + ".png");
            }
        }
    }
}

class ReadoutSizesGui : public gp::test::RendererGui,
                        public ::testing::WithParamInterface<std::tuple<View, bool>> {
protected:
    ReadoutSizesGui() : RendererGui(900, 500) {}

    void show(const View& v) {
        state.connected = true;
        state.deviceType = v.type;
        state.mode = v.mode;
        state.voltage = 12.0;
        state.current = 1.25;
        state.power = 15.0;
        state.supplyReadingSeen = true;
        state.psuState = 1;
        state.outputOn = true;
        state.peaksValid = true;
        state.peakVoltage = 12.5;
        state.peakCurrent = 1.5;
        state.peakPower = 18.75;
        state.busVoltageSeen = true;
        state.dataPlusVolts = 0.6;
        state.dataMinusVolts = 0.6;
        state.temperatureC = 31.5;
        state.lineDataPlus = state.lineDataMinus = 0.6;
        state.lineCc1 = 1.65;
        state.lineCc2 = 0.0;
        state.lineDataPlusValid = state.lineDataMinusValid = state.lineCc1Valid = state.lineCc2Valid = true;
        ui->settings.psu_show_max = true;
        // A frame that asks for a bake not in the atlas is followed by the
        // rebuild, as in the frame loop.
        for (int i = 0; i < 6; ++i) {
            if (v.reading != 0) {
                ASSERT_TRUE(queue.try_enqueue(MeasurementData{v.reading, wall, v.mode, true}));
            }
            frame();
            if (!ui->fonts.readoutBakeMissing && !ui->fonts.fontReloadPending) return;
            ui->applyPendingFontReloadIfNeeded();
        }
        FAIL() << "the frames keep asking for bakes";
    }
};

// One case per view and graph setting, so that ctest runs them side by side.
TEST_P(ReadoutSizesGui, DigitsOutrankTheirLabelsAndNothingIsCut) {
    const std::string wide = gp::test::wideTypeface();
    ASSERT_FALSE(wide.empty()) << gp::test::missingTypeface(gp::test::kWideTypefaceFile);
    const View v = std::get<0>(GetParam());
    const bool graph = std::get<1>(GetParam());
    overSizesAndTypefaces(*ui, *win, v, graph, wide, [&] { show(v); });
}

INSTANTIATE_TEST_SUITE_P(Views, ReadoutSizesGui, ::testing::Combine(::testing::ValuesIn(kViews), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<View, bool>>& info) {
                             std::string name = std::get<0>(info.param).name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name + (std::get<1>(info.param) ? "_graph" : "_no_graph");
                         });

// Every power meter and an SPM3103 (supply with a built-in meter) as the
// program reads them from their simulators: values and peaks are the
// instrument's own, the peak line shows wherever the other labels do.
class ReadoutSizesSim : public ::testing::TestWithParam<std::tuple<SimView, bool>> {};

TEST_P(ReadoutSizesSim, FitsEverySizeWithTheInstrumentsPeaks) {
    const auto& [sv, graph] = GetParam();
    const View& v = sv.view;
    const std::string wide = gp::test::wideTypeface();
    ASSERT_FALSE(wide.empty()) << gp::test::missingTypeface(gp::test::kWideTypefaceFile);
    gp::log::Capture capture;
    gp::test::TempDir home;
    gp::test::ScopedEnv profile{"USERPROFILE", home.path()};
    gp::test::GuiWindow win(1200, 500);
    ASSERT_TRUE(win.ok()) << "no OpenGL 3.3 window (run under xvfb-run)";
    const bool hid = std::string(sv.kind) == "fnb58";
    gp::sim::FakeHidTransport fake;
    gp::hid::ScopedTransport transport{fake};
    std::unique_ptr<gp::sim::PtyDevice> sim;
    const std::string link = home.file("ttySIM");
    if (hid) {
        auto fnb58 = std::make_shared<gp::sim::Fnb58Sim>();
        fnb58->setSamples({{{512345, 123456, 610, 600, 315}, {512345, 123456, 610, 600, 315},
                            {512345, 123456, 610, 600, 315}, {512345, 123456, 610, 600, 315}}});
        fake.add(fnb58);
    } else {
        sim = gp::sim::makeSimulator(sv.kind);
        ASSERT_TRUE(sim && sim->ok());
        std::filesystem::create_symlink(sim->slavePath(), link);
    }
    MeterState state;
    MeasurementQueue queue;
    std::atomic<bool> deviceConnected{false};
    SerialThread serial(state, queue);
    FnirsiHIDThread fnirsi(state, queue);
    DeviceWorkers workers;
    workers.serial = bindSerialWorker(serial);
    workers.fnirsi = bindDeviceWorker(fnirsi);
    auto ui = std::make_unique<UIRenderer>(state, queue, workers, deviceConnected, ImGui::GetIO(),
                                           gp::test::isolatedHooks());
    ui->window = win.window();
    if (hid) ui->setForcedFnirsi();
    else ui->setForcedPort(link);
    auto step = [&] {
        // Set in every frame: the instrument's device profile, taken at its
        // identification, brings its own display defaults.
        ui->settings.psu_show_max = true;
        ui->applyPendingFontReloadIfNeeded();
        win.frame([&] { ui->render(); });
    };
    // Shown: the supply's lines (and the meter's value), the peaks the
    // worker keeps from the readings, in a frame that had every bake it asked
    // for.
    auto shown = [&] {
        return !ui->drawn.psuLines.empty() && ui->drawn.psuLines[0].find("V") != std::string::npos &&
               state.peaksValid.load() &&
               (v.view != ReadoutView::PsuDmmSplit || ui->drawn.readoutState == ReadoutState::Value) &&
               !ui->fonts.readoutBakeMissing && !ui->fonts.fontReloadPending;
    };
    ASSERT_TRUE(gp::test::framesUntil(
        win, step, [&] { return state.connected.load() && state.deviceType.load() == v.type && shown(); },
        std::chrono::seconds(gp::test::kConnectSeconds)))
        << "the " << sv.kind << " simulator was not read";
    overSizesAndTypefaces(*ui, win, v, graph, wide, [&] {
        ASSERT_TRUE(gp::test::waitUntil(
            [&] {
                step();
                return shown();
            }));
    });
    ui.reset();
    serial.stop();
    fnirsi.stop();
}

INSTANTIATE_TEST_SUITE_P(Instruments, ReadoutSizesSim,
                         ::testing::Combine(::testing::ValuesIn(kSimViews), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<SimView, bool>>& info) {
                             return std::string(std::get<0>(info.param).view.name) +
                                    (std::get<1>(info.param) ? "_graph" : "_no_graph");
                         });

}  // namespace
