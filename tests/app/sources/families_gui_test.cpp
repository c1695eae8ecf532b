// Every instrument gaugepost-sim offers, in a real window on an X server of
// the test's own (so the cases run side by side): the serial worker
// identifies the simulated instrument, the readout shows the simulator's
// value (the text drawn, and its digits' pixels in the value colour at the
// drawn size), a supply or power meter its peak line with "Show MAX" set,
// then the value again after the font-size slider of the settings panel
// was moved with the real pointer. Frames run as the program's loop runs
// them: a pending font rebuild is applied before the frame starts, and the
// first frame after every rebuild must show the value. Then the same with
// the line damaging what the simulator sends (every line fault in turn)
// while the window records: every frame's readout and "MAX:" line, every
// graph point and every recorded row is a value the simulator sent.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/readout/measurement_format.h"
#include "app/readout/reading_rules.h"
#include "app/window/window_title.h"
#include "common/clock.h"
#include "sim/avhzy_meter_sim.h"
#include "sim/line_faults.h"
#include "sim/scpi_meter_sim.h"
#include "sim/scpi_psu_sim.h"
#include "sim/sim_kinds.h"
#include "tests/app/private_display.h"
#include "tests/app/serial_window_gui.h"
#include "tests/testkit/fault_digits.h"
#include "tests/testkit/random_run.h"
#include "tests/testkit/testkit.h"

namespace fs = std::filesystem;

namespace {

// The worker's identification chain ends with the AVHzY and Riden families;
// a simulator starved under load may miss a pass (see the column test).
constexpr int kIdentifySeconds = 90;

struct FamilyCase {
    const char* kind;
    DeviceType type;
    // The instrument's whole name in the window title, after " | " ("{port}"
    // stands for the port's file name).
    const char* title;
    const char* dmmValue;  // in the multimeter readout's text; null: no multimeter readout
    const char* psuValue;  // in the supply readout's voltage line; null: none
    // The name of the connected entry in the device list; null: not checked.
    const char* model = nullptr;
    const char* psuCurrent = nullptr;  // in one of the supply readout's lines; null: not checked
    bool limitText = false;  // the multimeter readout shows an overload or open text
};

// The simulators' own values, as gaugepost-sim serves them.
const FamilyCase kCases[] = {
    {"xdm", DeviceType::Multimeter, "XDM1041 24010001", "1.23V", nullptr},
    // In capacitance.
    {"xdm-overload", DeviceType::Multimeter, "XDM1041 24010001", "open", nullptr, nullptr, nullptr, true},
    {"xdm-slow", DeviceType::Multimeter, "XDM1041 24010001", "4.70\u00B5F", nullptr},
    {"ut880", DeviceType::UnitUt880, "UT8804N C210512345", "1.23V", nullptr},
    {"psu", DeviceType::Psu, "SPE3102 2212346", nullptr, "12.00 V"},
    {"psu-meter", DeviceType::PsuWithMeter, "SPM3103 2212345", "1.23V", "12.00 V"},
    {"json", DeviceType::JsonPowerMeter, "2UUL - POWER-MAC {port}", nullptr, "5.02 V"},
    {"pld", DeviceType::PldUsbcMeter, "PLD USB-C Meter {port}", nullptr, "0.94 V"},  // 300 counts of 3.125 mV
    {"mbm", DeviceType::MbmMeter, "MBM Meter {port}", nullptr, "12.50 V"},
    {"ibridge", DeviceType::IbridgeA3, "Qianli iBridge A3 A3X0001", nullptr, "5.10 V"},
    {"avhzy-c3", DeviceType::AvhzyUsbMeter, "C3 Tester A", nullptr, "5.08 V", "C3"},
    {"avhzy-ct2", DeviceType::AvhzyUsbMeter, "AVHzY CT-2", nullptr, "12.10 V", "AVHzY CT-2"},
    {"riden", DeviceType::Psu, "RD6006 00012345", nullptr, "11.99 V", "RD6006", "0.98 A"},
    // The P models count in mV and 0.1 mA (the RD6012P in mA in its 12 A
    // range): read in an RD6006's steps they would show 119.90 V.
    {"riden-6006p", DeviceType::Psu, "RD6006P 00012345", nullptr, "11.99 V", "RD6006P", "0.98 A"},
    {"riden-6012p", DeviceType::Psu, "RD6012P 00012345", nullptr, "11.99 V", "RD6012P", "0.98 A"},
    {"riden-6012p-12a", DeviceType::Psu, "RD6012P 00012345", nullptr, "11.99 V", "RD6012P", "0.98 A"},
};

void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.kind; }

// What a recording of each kind holds: every row the simulator's reading in
// its mode ("OL" for an overload).
struct Recorded {
    const char* mode;
    double value;  // NaN: "OL"
    // How far a value may lie from the one sent. The AVHzY CT-2's reply is
    // five bare floats without a check: a float's low byte changed is a
    // reading nothing can tell from the one sent within the meter's
    // resolution (its power still agrees); any other damage is dropped.
    double within = 1e-6;
    // A digit run made 9999 can reach the peaks: the family has no limit
    // that such a voltage fails (the SCPI supplies, the iBridge and the
    // CT-2 have).
    bool peaksOf9999 = true;
};
Recorded recordedFor(const std::string& kind) {
    const double ol = std::nan("");
    if (kind == "xdm" || kind == "ut880") return {"Volts DC", 1.23456};
    if (kind == "xdm-overload") return {"Cap", ol};
    if (kind == "xdm-slow") return {"Cap", 4.7e-6};
    if (kind == "psu") return {"Volts DC", 12.0, 1e-6, false};
    if (kind == "psu-meter") return {"Volts DC", 1.2345, 1e-6, false};  // its meter's, never the supply's 12 V
    if (kind == "json") return {"Volts DC", 5.02};
    if (kind == "pld") return {"Volts DC", 0.9375};
    if (kind == "mbm") return {"Volts DC", 12.5};
    if (kind == "ibridge") return {"Volts DC", 5.1, 1e-6, false};
    if (kind == "avhzy-c3") return {"Volts DC", 5.08};
    if (kind == "avhzy-ct2") return {"Volts DC", 12.1, 2e-3, false};
    return {"Volts DC", 11.99};  // the Riden supplies
}
// The voltage in a supply's or power meter's fields (its readout and graph).
double supplyVoltsFor(const std::string& kind) {
    return kind == "psu" || kind == "psu-meter" ? 12.0 : recordedFor(kind).value;
}

MeterMode modeNamed(const std::string& name) {
    for (int m = 0; m < 16; ++m)
        if (name == meterModeToString(static_cast<MeterMode>(m))) return static_cast<MeterMode>(m);
    return MeterMode::Unknown;
}

// The rows of a recording file after its header, split at ','.
std::vector<std::vector<std::string>> csvRows(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream ss(line);
        for (std::string f; std::getline(ss, f, ',');) fields.push_back(f);
        rows.push_back(fields);
    }
    return rows;
}

// Value colours found nowhere else in the window, set once the instrument is
// identified (its device profile sets the colours then).
constexpr Rgba kDmmColour{0, 1, 1, 1};
constexpr Rgba kPsuColour{1, 0, 1, 1};
constexpr int kColumnRight = 380;  // the readout area starts right of the control column

class FamilyWindow : public gp::test::SerialWindowGui<::testing::TestWithParam<FamilyCase>> {
protected:
    FamilyWindow() : SerialWindowGui(1280, 1000) {}
    void SetUp() override {
        ASSERT_TRUE(display.ok()) << "Xvfb did not start";
        SerialWindowGui::SetUp();
    }
    void start(const std::string& slavePath) {
        SerialWindowGui::start(slavePath);
        ui->settings.show_graph = false;
    }
    // One pass of the program's loop; a frame after a rebuild that draws
    // the values' texts must show their pixels (before the first reading
    // arrives there is no value to show).
    void frame() override {
        const bool rebuild = ui->fonts.fontReloadPending || ui->fonts.readoutBakeMissing;
        ui->applyPendingFontReloadIfNeeded();
        SerialWindowGui::frame();
        if (rebuild && identified() && textsShown() && !valuePixelsDrawn()) ++blankAfterRebuild;
        if (afterFrame) afterFrame();
    }
    // Connected as the expected type, and the window has taken the device
    // (its profile and display defaults applied, which replace colours set
    // before).
    bool identified() const {
        const std::string id = state.deviceIdCopy();
        return state.connected.load() && state.deviceType.load() == GetParam().type && !id.empty() &&
               ui->supervision.lastDeviceId == id;
    }

    // Rows of the readout area holding the colour.
    int rows(const Rgba& c) const {
        int n = 0;
        for (int y = 0; y < win->height(); ++y) n += near(c, kColumnRight, y, -1, y + 1) > 0;
        return n;
    }
    int near(const Rgba& c, int x0, int y0, int x1, int y1) const {
        auto u8 = [](float v) { return static_cast<uint8_t>(v * 255 + 0.5f); };
        return win->countNear(u8(c.r), u8(c.g), u8(c.b), 40, x0, y0, x1, y1);
    }
    int pixels(const Rgba& c) const { return near(c, kColumnRight, 0, -1, -1); }
    std::string psuLine() const { return ui->drawn.psuLines.empty() ? std::string() : ui->drawn.psuLines.front(); }
    // The supply readout's "MAX:" line drawn; empty when none.
    std::string peakLine() const {
        for (const auto& t : ui->drawn.texts)
            if (!t.dmm && t.text.rfind("MAX:", 0) == 0) return t.text;
        return {};
    }
    // The texts drawn hold the values.
    bool textsShown() const {
        const FamilyCase& c = GetParam();
        const auto inPsuLines = [&](const char* text) {
            return std::any_of(ui->drawn.psuLines.begin(), ui->drawn.psuLines.end(),
                               [&](const std::string& line) { return line.find(text) != std::string::npos; });
        };
        return (!c.dmmValue || ui->drawn.readoutText.find(c.dmmValue) != std::string::npos) &&
               (!c.psuValue || psuLine().find(c.psuValue) != std::string::npos) &&
               (!c.psuCurrent || inPsuLines(c.psuCurrent));
    }
    // The colour the multimeter readout's text is drawn in.
    Rgba& dmmColour() const {
        return GetParam().limitText ? ui->settings.open_color : ui->settings.measurement_color;
    }
    // Some pixels of each value's colour, whatever it is set to.
    bool valuePixelsDrawn() const {
        const FamilyCase& c = GetParam();
        return (!c.dmmValue || pixels(dmmColour()) > 300) &&
               (!c.psuValue || pixels(ui->settings.psu_voltage_color) > 300);
    }
    // With the test's colours: the texts, and the colour's pixels in a band
    // as high as digits at the drawn size (more than a third of it, not
    // more).
    bool valuesShown() const {
        const FamilyCase& c = GetParam();
        auto band = [&](const Rgba& col, float px) {
            const int r = rows(col);
            return pixels(col) > 300 && r > px / 3 && r <= px + 2;
        };
        return textsShown() && (!c.dmmValue || band(kDmmColour, ui->drawn.readoutPx)) &&
               (!c.psuValue || band(kPsuColour, ui->drawn.psuValuePx));
    }
    std::string what() const {
        return "readout \"" + ui->drawn.readoutText + "\" at " + std::to_string(ui->drawn.readoutPx) + " px (" +
               std::to_string(pixels(dmmColour())) + " px in " + std::to_string(rows(dmmColour())) +
               " rows), supply \"" + psuLine() + "\" at " +
               std::to_string(ui->drawn.psuValuePx) + " px (" + std::to_string(pixels(ui->settings.psu_voltage_color)) +
               " px in " + std::to_string(rows(ui->settings.psu_voltage_color)) + " rows)";
    }

    // Scrolls the control column until the item is wholly in the window.
    bool scrollTo(const std::string& label) {
        int wx = 0, wy = 0;
        glfwGetWindowPos(win->window(), &wx, &wy);
        input->move(wx + 150, wy + 500);
        for (int page = 0; page < 30; ++page) {
            frames(2);
            const auto* it = item(label);
            if (it && it->min.y > 0 && it->max.y < win->height() - 10) return true;
            input->wheel(3);
        }
        return false;
    }
    // The device list's entries and the settings headings drawn lie within
    // the room the column gives them, their texts within their buttons.
    void expectColumnTextsFit() const {
        const float pad = ImGui::GetStyle().FramePadding.x;
        int checked = 0;
        for (const auto& it : ui->drawn.columnItems) {
            const bool entry = std::any_of(ui->drawn.deviceList.begin(), ui->drawn.deviceList.end(),
                                           [&](const DeviceListEntry& e) { return e.label == it.label; });
            if (!entry && it.label.rfind("heading: ", 0) != 0) continue;
            ++checked;
            EXPECT_LE(it.max.x, it.roomRight + 0.5f) << it.label;
            if (entry) {
                EXPECT_LE(it.textWidth, it.max.x - it.min.x - 2 * pad + 0.5f) << it.label << " cut at the column's edge";
            }
        }
        EXPECT_GT(checked, 0);
    }
    // What this frame shows that the simulator never sent (the readout's
    // text, or a supply line marked so); empty when all of it is one of its
    // values (or the fault's 9999), a limit text of a kind that sends one,
    // or no value at all.
    std::string neverShown() const {
        const FamilyCase& c = GetParam();
        if (c.dmmValue) {
            const std::string& text = ui->drawn.readoutText;
            const ReadoutState state = ui->drawn.readoutState;
            const bool limit = state == ReadoutState::Overload || state == ReadoutState::Open;
            const bool value = state == ReadoutState::Value &&
                               ((!c.limitText && text.find(c.dmmValue) != std::string::npos) ||
                                (alsoSent && text.find(alsoSent) != std::string::npos) ||
                                gp::test::digitsCarry9999(text));
            if (!(limit ? c.limitText : state != ReadoutState::Value || value)) return text;
        }
        const auto& lines = ui->drawn.psuLines;
        const char* values[] = {c.psuValue, c.psuCurrent};
        for (size_t at = 0; at < std::size(values) && at < lines.size(); ++at) {
            if (values[at] && lines[at].find(values[at]) == std::string::npos &&
                lines[at].find("------") == std::string::npos && !gp::test::digitsCarry9999(lines[at]))
                return kSupplyLine + lines[at];
        }
        return {};
    }
    static constexpr const char* kSupplyLine = "supply line: ";
    // A readout text of a value the simulator sent besides its own; null:
    // none.
    const char* alsoSent = nullptr;
    void shot(const std::string& name) const {
        win->savePng(gp::test::artifactFolder() + "/family-" + GetParam().kind + "-" + name + ".png");
    }

    gp::test::PrivateDisplay display;
    int blankAfterRebuild = 0;
    std::function<void()> afterFrame;  // a check of each frame drawn
};

TEST_P(FamilyWindow, ShowsTheSimulatorsValue) {
    const FamilyCase& c = GetParam();
    std::unique_ptr<gp::sim::PtyDevice> sim = gp::sim::makeSimulator(c.kind);
    ASSERT_TRUE(sim && sim->ok());
    start(sim->slavePath());

    const bool shown =
        frameUntil([&] { return identified() && textsShown() && valuePixelsDrawn(); }, kIdentifySeconds);
    shot("identified");
    ASSERT_TRUE(shown) << "type " << static_cast<int>(state.deviceType.load()) << ", " << what();
    expectColumnTextsFit();
    dmmColour() = kDmmColour;
    ui->settings.psu_voltage_color = kPsuColour;
    EXPECT_TRUE(frameUntil([&] { return valuesShown(); })) << what();
    // Named in the title, whole: the model (with the serial) the
    // identification gives.
    std::string title = c.title;
    if (const size_t at = title.find("{port}"); at != std::string::npos) title.replace(at, 6, fs::path(link).filename().string());
    EXPECT_EQ(ui->windowTitle, baseWindowTitle() + " | " + title);
    if (c.model) {
        EXPECT_TRUE(scrollTo(std::string(c.model) + "  (connected)")) << c.model << " not in the device list";
    }
    if (c.psuValue) {
        // "Show MAX" draws the peaks the worker keeps from the simulator's
        // readings: its voltage is the peak voltage.
        ui->settings.psu_show_max = true;
        std::string peakVolts = c.psuValue;
        peakVolts.erase(std::remove(peakVolts.begin(), peakVolts.end(), ' '), peakVolts.end());
        const bool peakShown = frameUntil([&] { return peakLine().find("MAX: " + peakVolts) == 0; });
        shot("peak-line");
        EXPECT_TRUE(peakShown) << "peak line \"" << peakLine() << "\", peaks valid " << state.peaksValid.load();
    }

    // The font-size slider of the readout the value is checked in: a click
    // at a fifth of its width picks a smaller size.
    const char* slider = c.psuValue ? "##PSUFontScale" : "##MeasSize";
    const float pxBefore = c.psuValue ? ui->drawn.psuValuePx : ui->drawn.readoutPx;
    click("CUSTOM");
    ASSERT_TRUE(ui->column.settingsPanelOpen);
    ASSERT_TRUE(scrollTo(slider)) << slider << " not reached";
    expectColumnTextsFit();
    click(slider, 0.2f);
    const bool resized = frameUntil(
        [&] {
            const float px = c.psuValue ? ui->drawn.psuValuePx : ui->drawn.readoutPx;
            return px != pxBefore && valuesShown();
        });
    shot("font-size-changed");
    EXPECT_TRUE(resized) << "after the size change from " << pxBefore << " px: " << what();
    EXPECT_EQ(blankAfterRebuild, 0) << "frames after a font rebuild without the value";

    // Every kind records what it shows: "Record", rows of the simulator's
    // reading, "Stop Rec".
    gp::test::TempDir recordings;
    ui->settings.csvSavePath = recordings.path();
    ASSERT_TRUE(scrollTo("Record"));
    click("Record");
    ASSERT_TRUE(ui->csv.recording);
    const bool rows = frameUntil([&] { return ui->csv.recorder.rowCount() >= 5; }, 20);
    ASSERT_TRUE(scrollTo("Stop Rec"));
    click("Stop Rec");
    ASSERT_TRUE(rows) << ui->csv.recorder.rowCount() << " rows";
    const Recorded want = recordedFor(c.kind);
    const auto recorded = csvRows(ui->csv.recorder.path());
    ASSERT_GE(recorded.size(), 5u);
    for (const auto& row : recorded) {
        ASSERT_GE(row.size(), 4u);
        EXPECT_EQ(row[2], want.mode);
        if (std::isnan(want.value)) {
            EXPECT_EQ(row[3], "OL");
        } else {
            EXPECT_NEAR(std::stod(row[3]), want.value, 1e-6) << row[3];
        }
    }

    // The line goes dead until the worker gives the instrument up: the
    // window keeps its view and graph, marked as waiting, until it is found
    // again, and the graph goes on.
    ui->settings.show_graph = true;
    frames(30);
    const ReadoutView view = ui->drawn.view;
    const GraphSeries series = ui->drawn.graphSeries;
    const size_t history = ui->history.historyValues.size() + ui->history.psuVoltageHistory.size();
    sim->setLineFault(gp::sim::LineFault::Dead, 0);
    ASSERT_TRUE(frameUntil([&] { return !identified() && state.deviceType.load() == DeviceType::Unknown; }, 30));
    frames(10);
    shot("waiting");
    EXPECT_EQ(ui->drawn.view, view);
    EXPECT_EQ(ui->drawn.graphSeries, series);
    EXPECT_GE(ui->history.historyValues.size() + ui->history.psuVoltageHistory.size(), history);
    if (view == ReadoutView::Dmm) {
        EXPECT_EQ(ui->drawn.readoutState, ReadoutState::Waiting) << ui->drawn.readoutText;
    } else if (psuHasBottomLine(c.type)) {
        EXPECT_TRUE(std::any_of(ui->drawn.texts.begin(), ui->drawn.texts.end(), [](const DrawnText& t) {
            return t.text.find("Waiting for the device") != std::string::npos;
        }));
    }
    sim->setLineFault(gp::sim::LineFault::None, 0);
    ASSERT_TRUE(frameUntil([&] { return identified() && textsShown(); }, kIdentifySeconds)) << what();
    shot("found-again");
    EXPECT_EQ(ui->drawn.view, view);
    // An overload never enters the graph.
    if (!c.limitText) {
        EXPECT_GT(ui->history.historyValues.size() + ui->history.psuVoltageHistory.size(), history);
    }
}

// ---- under line faults ----

// Chunks the simulator sends through each fault.
constexpr uint64_t kChunksPerFault = 12;

// Every line fault in turn, each met by a connected instrument, while the
// window records and draws its graph: every frame's readout, every recorded
// row (none lost or cut) and every graph point is a value the simulator sent.
TEST_P(FamilyWindow, UnderLineFaultsShowsAndRecordsOnlyWhatWasSent) {
    using gp::sim::LineFault;
    const FamilyCase& c = GetParam();
    const Recorded want = recordedFor(c.kind);
    gp::test::RandomRun run(0);
    SCOPED_TRACE(run.label());
    std::unique_ptr<gp::sim::PtyDevice> sim = gp::sim::makeSimulator(c.kind);
    ASSERT_TRUE(sim && sim->ok());
    start(sim->slavePath());
    ui->settings.show_graph = true;
    ASSERT_TRUE(frameUntil([&] { return identified() && textsShown(); }, kIdentifySeconds)) << what();

    // What frames showed beyond the simulator's own values, with the
    // reading the window held then; and "MAX:" lines whose peak voltage is
    // none it sent (the fault's 9999 only where the family has no limit
    // that a 9999 V passes).
    std::vector<std::pair<std::string, double>> drawnOther;
    std::vector<std::string> peaksOther;
    ui->settings.psu_show_max = true;
    std::string peakVolts = c.psuValue ? c.psuValue : "";
    peakVolts.erase(std::remove(peakVolts.begin(), peakVolts.end(), ' '), peakVolts.end());
    const bool peaksOf9999 = want.peaksOf9999;
    afterFrame = [&] {
        std::string shown = neverShown();
        if (!shown.empty() && drawnOther.size() < 200) drawnOther.emplace_back(std::move(shown), ui->lastReading.value);
        const std::string peak = peakLine();
        if (!peak.empty() && peak.rfind("MAX: " + peakVolts, 0) != 0 &&
            !(peaksOf9999 && gp::test::digitsCarry9999(peak)) && peaksOther.size() < 50)
            peaksOther.push_back(peak);
    };
    // While a digit run was made 9999, and in the clean pause after it.
    LineFault phase = LineFault::None;
    int64_t digitsFromUs = 0, digitsToUs = 0;
    gp::test::TempDir recordings;
    ui->settings.csvSavePath = recordings.path();
    click("CUSTOM");
    ASSERT_TRUE(ui->column.settingsPanelOpen);
    ASSERT_TRUE(scrollTo("Record"));
    click("Record");
    ASSERT_TRUE(ui->csv.recording);

    for (LineFault f : gp::sim::kDamagingLineFaults) {
        SCOPED_TRACE(gp::sim::lineFaultName(f));
        // An instrument the last fault cost its connection is found again
        // on a clean line first, and what the fault left on the line is
        // read: rows of the clean line follow.
        sim->setLineFault(LineFault::None, 0);
        ASSERT_TRUE(frameUntil([&] { return identified(); }, kIdentifySeconds)) << what();
        const uint64_t rows = ui->csv.recorder.rowCount();
        ASSERT_TRUE(frameUntil([&] { return ui->csv.recorder.rowCount() >= rows + 2; }, kIdentifySeconds))
            << ui->csv.recorder.rowCount() << " rows, " << what();
        if (phase == LineFault::Digits9999) digitsToUs = gp::wallClockNs() / 1000;
        if (f == LineFault::Digits9999) digitsFromUs = gp::wallClockNs() / 1000;
        phase = f;
        sim->setLineFault(f, static_cast<uint32_t>(run.rng()));
        if (f == LineFault::HeldThenBurst) {
            const int64_t heldUntil = gp::steadyMs() + gp::sim::LineFaults::kHoldMs;
            frameUntil([&] { return gp::steadyMs() >= heldUntil; });
        }
        // Until the simulator has sent its chunks through the fault, or the
        // worker has given the instrument up.
        const uint64_t from = sim->sends();
        frameUntil([&] { return sim->sends() >= from + kChunksPerFault || !identified(); }, kIdentifySeconds);
    }
    sim->setLineFault(LineFault::None, 0);
    const uint64_t rowsBefore = ui->csv.recorder.rowCount();
    const bool recordsOn = frameUntil(
        [&] { return identified() && textsShown() && ui->csv.recorder.rowCount() >= rowsBefore + 3; },
        kIdentifySeconds);
    shot("after-line-faults");
    ASSERT_TRUE(recordsOn) << ui->csv.recorder.rowCount() << " rows, " << what();
    ASSERT_TRUE(scrollTo("Stop Rec"));
    click("Stop Rec");
    afterFrame = nullptr;
    EXPECT_FALSE(ui->csv.recording);

    // A value the simulator sent: its own or the fault's 9999.
    auto expectSent = [&](const std::vector<double>& values, double sent, const char* where) {
        for (double v : values) {
            if (std::fabs(v - sent) < want.within) continue;
            EXPECT_TRUE(gp::test::valueCarries9999(v)) << where << ": " << v << ", never sent";
        }
    };
    const auto recorded = csvRows(ui->csv.recorder.path());
    // No row lost or cut: the file holds every row counted, whole, in order.
    ASSERT_EQ(recorded.size(), ui->csv.recorder.rowCount());
    std::vector<double> values;
    for (size_t i = 0; i < recorded.size(); ++i) {
        const auto& row = recorded[i];
        ASSERT_GE(row.size(), 4u) << "row " << i;
        EXPECT_EQ(row[0], std::to_string(i));
        EXPECT_EQ(row[2], want.mode) << "row " << i;
        // A 9999 past the mode's limits is recorded as an overload.
        const int64_t atUs = std::stoll(row[1]);
        const bool digitsMade9999 = atUs >= digitsFromUs && atUs < digitsToUs;
        if ((row[3] == "OL" || row[3] == "-OL") && (std::isnan(want.value) || digitsMade9999)) continue;
        char* end = nullptr;
        const double v = std::strtod(row[3].c_str(), &end);
        if (end != row[3].c_str() && *end == '\0') {
            values.push_back(v);
        } else {
            ADD_FAILURE() << "row " << i << ": " << row[3] << ", never sent";
        }
    }
    expectSent(values, want.value, "recorded");
    // The readout draws a reading of the fault's 9999 as its value (rounded
    // to the readout's digits), or as an overload past the mode's limits.
    const MeterMode mode = modeNamed(want.mode);
    for (const auto& [shown, held] : drawnOther) {
        const bool faultsOwn =
            shown.rfind(kSupplyLine, 0) != 0 && gp::test::valueCarries9999(held) &&
            (shown == formatMeasurement(held, meterModeUnit(mode), ui->settings.decimal_places) ||
             (shown.find("O.L") != std::string::npos && readingImplausible(mode, held)));
        EXPECT_TRUE(faultsOwn) << "drawn, never sent: \"" << shown << "\" (holding " << held << ")";
    }
    for (const std::string& peak : peaksOther) ADD_FAILURE() << "MAX line of a peak never sent: \"" << peak << "\"";
    expectSent({ui->history.historyValues.begin(), ui->history.historyValues.end()}, want.value, "graph");
    if (c.psuValue) {
        const std::deque<double>& volts = ui->history.psuVoltageHistory;
        expectSent({volts.begin(), volts.end()}, supplyVoltsFor(c.kind), "supply graph");
    }
}

// ---- values the instrument never sent ----

// What an instrument of the kind sends besides its readings that it may
// not: lines it was not asked for, unit words of another quantity, status
// values past its limits, replies whose values disagree. Null fields: none.
struct Damage {
    // Sent every 50 ms (a meter that streams a line of its own): by a SCPI
    // meter behind its replies, in two writes 15 ms apart; by a stream
    // meter in two pieces 3 ms apart. With the value it holds.
    const char* unaskedLine = nullptr;
    double unaskedValue = 0;
    const char* unaskedShown = nullptr;  // the readout's text of it
    std::vector<std::string> meterAnswers;  // a SCPI meter's poll answers in turn
    std::vector<std::string> supplyStatus;  // a SCPI supply's status replies in turn ("" its own)
    const char* command = nullptr;          // sent once: a set point past the supply's limits
    // A CT-2's replies in turn: out of range, or power not voltage times
    // current, then its own.
    std::vector<std::pair<gp::sim::AvhzyReading, float>> ct2Replies;
};

Damage damageFor(const std::string& kind) {
    const std::vector<std::string> unitWords = {"+1.23456E+00", "7.7 mA", "7.7 Ohm", "7.7 A", "7.7 Hz", "7.7 F",
                                                "+1.23456E+00", "1234.56 mV"};
    const std::vector<std::string> status = {"",  "99999.000,1.500,18.000,0,0,0,1,1", "",
                                             "-5.000,1.500,18.000,0,0,0,1,1", "", "12.000,99999.000,18.000,0,0,0,1,1"};
    if (kind == "xdm") return {.unaskedLine = "+2.50000E+00\r\n", .unaskedValue = 2.5, .unaskedShown = "2.50V"};
    if (kind == "ut880") return {.meterAnswers = unitWords};
    if (kind == "xdm-slow") return {.meterAnswers = {"+4.70000E-06", "4.7 uV", "4.7 uA", "4700 nF"}};
    if (kind == "psu" || kind == "psu-meter") return {.supplyStatus = status, .command = "VOLT 1E+30\r\n"};
    if (kind == "ibridge") return {.unaskedLine = "vbus=9999.10\r\n"};
    if (kind == "avhzy-ct2")
        return {.ct2Replies = {{{13.1f, 1.25f, 2.7f, 2.6f}, 15.125f},
                               {{30.5f, 0.5f, 0.6f, 0.0f}, 15.25f},
                               {{12.1f, 1.25f, 2.7f, 2.6f}, 15.125f}}};
    return {};
}

// The kinds whose decoders item by item must refuse what their instrument
// cannot have sent, through the real worker and the real window: every
// frame's readout and MAX line, every graph point and every recorded row
// is a value the simulator sent, while the damage goes on.
TEST_P(FamilyWindow, ValuesTheInstrumentNeverSentReachNothing) {
    const FamilyCase& c = GetParam();
    const Damage damage = damageFor(c.kind);
    if (!damage.unaskedLine && damage.meterAnswers.empty() && damage.supplyStatus.empty() &&
        damage.ct2Replies.empty())
        GTEST_SKIP() << "no such damage for " << c.kind;
    const Recorded want = recordedFor(c.kind);
    std::unique_ptr<gp::sim::PtyDevice> sim = gp::sim::makeSimulator(c.kind);
    ASSERT_TRUE(sim && sim->ok());
    start(sim->slavePath());
    ui->settings.show_graph = true;
    ui->settings.psu_show_max = true;
    ASSERT_TRUE(frameUntil([&] { return identified() && textsShown(); }, kIdentifySeconds)) << what();
    std::string peakVolts = c.psuValue ? c.psuValue : "";
    peakVolts.erase(std::remove(peakVolts.begin(), peakVolts.end(), ' '), peakVolts.end());
    if (c.psuValue) {
        ASSERT_TRUE(frameUntil([&] { return peakLine().rfind("MAX: " + peakVolts, 0) == 0; })) << peakLine();
    }

    gp::test::TempDir recordings;
    ui->settings.csvSavePath = recordings.path();
    click("CUSTOM");
    ASSERT_TRUE(scrollTo("Record"));
    click("Record");
    ASSERT_TRUE(ui->csv.recording);

    alsoSent = damage.unaskedShown;
    std::vector<std::string> shownOther, peaksOther;
    afterFrame = [&] {
        std::string shown = neverShown();
        if (!shown.empty() && shownOther.size() < 50) shownOther.push_back(shown);
        const std::string peak = peakLine();
        if (!peak.empty() && peak.rfind("MAX: " + peakVolts, 0) != 0 && peaksOther.size() < 50)
            peaksOther.push_back(peak);
    };
    if (!damage.meterAnswers.empty()) dynamic_cast<gp::sim::ScpiMeterSim&>(*sim).setValueCycle(damage.meterAnswers);
    if (!damage.supplyStatus.empty()) dynamic_cast<gp::sim::ScpiPsuSim&>(*sim).setStatusCycle(damage.supplyStatus);
    if (damage.command) serial->sendCommand(damage.command);
    std::atomic<bool> damaging{true};
    std::thread unasked([&] {
        size_t turn = 0;
        while (damaging.load()) {
            if (auto* meter = dynamic_cast<gp::sim::ScpiMeterSim*>(sim.get()); meter && damage.unaskedLine) {
                meter->sendUnasked(std::string(damage.unaskedLine, std::strlen(damage.unaskedLine) - 2));
            } else if (damage.unaskedLine) {
                const std::string line = damage.unaskedLine;
                sim->send(line.substr(0, 5));
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
                sim->send(line.substr(5));
            }
            if (!damage.ct2Replies.empty()) {
                const auto& [reading, watts] = damage.ct2Replies[turn++ % damage.ct2Replies.size()];
                dynamic_cast<gp::sim::AvhzyCt2Sim&>(*sim).setReading(reading, watts);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const uint64_t rowsFrom = ui->csv.recorder.rowCount();
    const int64_t until = gp::steadyMs() + 6000;
    const bool recordsOn = frameUntil(
        [&] { return gp::steadyMs() >= until && ui->csv.recorder.rowCount() >= rowsFrom + 10; }, kIdentifySeconds);
    damaging.store(false);
    unasked.join();
    shot("never-sent");
    ASSERT_TRUE(recordsOn) << ui->csv.recorder.rowCount() << " rows, " << what();
    EXPECT_TRUE(identified()) << what();
    ASSERT_TRUE(scrollTo("Stop Rec"));
    click("Stop Rec");
    afterFrame = nullptr;

    auto sent = [&](double v) {
        return std::fabs(v - want.value) < want.within ||
               (damage.unaskedShown && std::fabs(v - damage.unaskedValue) < 1e-9);
    };
    for (const auto& row : csvRows(ui->csv.recorder.path())) {
        ASSERT_GE(row.size(), 4u);
        EXPECT_EQ(row[2], want.mode);
        char* end = nullptr;
        const double v = std::strtod(row[3].c_str(), &end);
        EXPECT_TRUE(end != row[3].c_str() && *end == '\0' && sent(v)) << "recorded, never sent: " << row[3];
    }
    for (double v : ui->history.historyValues) EXPECT_TRUE(sent(v)) << "graphed, never sent: " << v;
    for (double v : ui->history.psuVoltageHistory)
        EXPECT_NEAR(v, supplyVoltsFor(c.kind), want.within) << "supply graph, never sent";
    for (const std::string& t : shownOther) ADD_FAILURE() << "drawn, never sent: \"" << t << "\"";
    for (const std::string& t : peaksOther) ADD_FAILURE() << "MAX line of a peak never sent: \"" << t << "\"";
    if (damage.command) {
        EXPECT_LT(state.setVoltage.load(), 100.0) << "a set point the supply cannot have";
    }
    // Rate-limited: the line names the first reply dropped in its period.
    EXPECT_TRUE(capture.contains("Reply dropped, no reading: [")) << "the dropped replies are logged";
}

INSTANTIATE_TEST_SUITE_P(EveryKind, FamilyWindow, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FamilyCase>& info) {
                             std::string name = info.param.kind;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The table names every kind gaugepost-sim offers.
TEST(FamilyWindowTable, CoversEverySimulatorKind) {
    for (const auto& k : gp::sim::simKinds()) {
        EXPECT_TRUE(std::any_of(std::begin(kCases), std::end(kCases),
                                [&](const FamilyCase& c) { return std::string(c.kind) == k.name; }))
            << k.name;
    }
    EXPECT_EQ(std::size(kCases), gp::sim::simKinds().size());
}

}  // namespace
