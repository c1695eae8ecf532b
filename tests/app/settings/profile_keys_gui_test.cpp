// A device profile's settings in a real window under Xvfb: each key that
// needs more than a read where it is drawn (the typeface's atlas, a font
// size's bake, the window's size and decoration, the colours the frame is
// cleared to, the graph, the supply's lines) is set in the instrument's
// profile only; the renderer starts with no main configuration file, the
// simulated instrument is identified over its pseudo-terminal, and the
// frames after that show the key's effect. Frames run as the program's loop
// runs them (window chrome, pending font rebuild, clear colour). A typeface
// picked for an instrument is its typeface again after a restart.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "acquisition/serial_thread.h"
#include "app/settings/device_profiles.h"
#include "app/readout/readout_layout.h"
#include "app/ui_renderer.h"
#include "app/window/window_chrome.h"
#include "common/log.h"
#include "sim/sim_kinds.h"
#include "tests/app/connect_deadline.h"
#include "tests/app/gui_window.h"
#include "tests/app/isolated_hooks.h"
#include "tests/app/typefaces.h"
#include "tests/testkit/testkit.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kXdmId = "OWON,XDM1041,24010001";
constexpr const char* kSupplyId = "OWON,SPE3102,2212346";
constexpr int kColumnRight = 370;  // the readout area starts right of the control column

// The renderer of one window with its serial worker on a simulator.
struct Window {
    Window(gp::test::GuiWindow& win, const std::string& port) : win(win) {
        workers.serial = bindSerialWorker(serial);
        ui = std::make_unique<UIRenderer>(state, queue, workers, deviceConnected, ImGui::GetIO(),
                                          gp::test::isolatedHooks());
        ui->window = win.window();
        chrome = std::make_unique<WindowChrome>(win.window(), *ui);
        ui->setForcedPort(port);
    }
    ~Window() {
        chrome.reset();
        ui.reset();
        serial.stop();
    }
    // One pass of the program's frame loop.
    void step() {
        chrome->beforeFrame();
        ui->applyPendingFontReloadIfNeeded();
        const Rgba c = frameClearColour(ui->settings);
        win.setClearColour(c.r, c.g, c.b, c.a);
        win.frame([&] { ui->render(); });
        chrome->afterFrame();
    }
    bool stepUntil(const std::function<bool()>& cond, int seconds = 30) {
        return gp::test::stepUntil([this] { step(); }, cond, std::chrono::seconds(seconds));
    }
    // The instrument is the window's and its profile has been loaded, and
    // the last frame had every bake it asked for.
    bool identified(const std::string& profile) const {
        return state.connected.load() && !ui->supervision.lastDeviceId.empty() && ui->configPath == profile &&
               !ui->fonts.fontReloadPending && !ui->fonts.readoutBakeMissing;
    }
    // The font the multimeter readout's digits were drawn in, by its file.
    std::string readoutFontName() const {
        const ImFont* f = ui->sharpReadoutFontForPx(ui->drawn.readoutPx);
        return f ? f->GetDebugName() : "";
    }

    gp::test::GuiWindow& win;
    MeterState state;
    MeasurementQueue queue;
    std::atomic<bool> deviceConnected{false};
    SerialThread serial{state, queue};
    DeviceWorkers workers;
    std::unique_ptr<UIRenderer> ui;
    std::unique_ptr<WindowChrome> chrome;
};

// Pixels of the colour (0..1 components) in the window.
int pixelsOf(const gp::test::GuiWindow& win, float r, float g, float b, int x0 = 0) {
    auto u8 = [](float v) { return static_cast<uint8_t>(v * 255 + 0.5f); };
    return win.countNear(u8(r), u8(g), u8(b), 30, x0, 0, -1, -1);
}

bool graphDrawn() {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && std::strstr(w->Name, "/Graph_")) return true;
    return false;
}

// The label drawn beside the multimeter's digits (the mode's name).
float modeLabelPx(const UIRenderer& ui) {
    for (const auto& t : ui.drawn.texts)
        if (t.dmm && !t.digits) return t.px;
    return 0;
}

bool peakLineDrawn(const UIRenderer& ui) {
    for (const auto& t : ui.drawn.texts)
        if (!t.dmm && t.text.rfind("MAX:", 0) == 0) return true;
    return false;
}

// The wide typeface's index in the font list and its path; index -1 when the
// list does not hold it.
struct Typeface {
    int index = -1;
    std::string path;
};
Typeface wideTypeface(const UIRenderer& ui) {
    const std::string wide = gp::test::wideTypeface();
    for (size_t i = 1; i < ui.fonts.fontList.size(); ++i)
        if (!wide.empty() && ui.fonts.fontList[i].second == wide) return {static_cast<int>(i), wide};
    return {};
}

struct KeyCase {
    const char* name;
    const char* kind;      // the gaugepost-sim kind
    const char* deviceId;  // names the profile
    // The profile's lines; "{font}" stands for "selected_font_idx=...\nselected_font_path=..."
    // of a typeface other than the default.
    const char* profile;
    // The key's effect in the frame just drawn.
    std::function<bool(const Window&, const Typeface&)> shown;
};

const KeyCase kCases[] = {
    {"typeface", "xdm", kXdmId, "{font}",
     [](const Window& w, const Typeface& t) {
         return w.readoutFontName().find(fs::path(t.path).filename().string()) != std::string::npos &&
                w.ui->drawn.readoutState == ReadoutState::Value &&
                pixelsOf(w.win, 1, 0.6f, 0, kColumnRight) > 300;
     }},
    {"measurement_font_scale", "xdm", kXdmId, "measurement_font_scale=3\n",
     [](const Window& w, const Typeface&) {
         return w.ui->drawn.readoutPx == 54 && w.ui->drawn.readoutState == ReadoutState::Value;
     }},
    {"mode_font_scale", "xdm", kXdmId, "mode_font_scale=2\n",
     [](const Window& w, const Typeface&) { return modeLabelPx(*w.ui) == 36; }},
    {"measurement_color", "xdm", kXdmId, "measurement_color=0,1,1\n",
     [](const Window& w, const Typeface&) {
         return w.ui->drawn.readoutState == ReadoutState::Value && pixelsOf(w.win, 0, 1, 1, kColumnRight) > 300;
     }},
    {"background_color", "xdm", kXdmId, "background_color=0.5,0.2,0.6\n",
     [](const Window& w, const Typeface&) {
         return pixelsOf(w.win, 0.5f, 0.2f, 0.6f) > w.win.width() * w.win.height() / 4;
     }},
    {"show_graph", "xdm", kXdmId, "show_graph=0\n",
     [](const Window& w, const Typeface&) {
         return !graphDrawn() && w.ui->drawn.readoutState == ReadoutState::Value;
     }},
    {"window_size", "xdm", kXdmId, "window_width=800\nwindow_height=520\n",
     [](const Window& w, const Typeface&) {
         int fw = 0, fh = 0;
         glfwGetFramebufferSize(w.win.window(), &fw, &fh);
         return fw == 800 && fh == 520 && w.win.width() == 800;
     }},
    {"window_position", "xdm", kXdmId, "window_pos_x=40\nwindow_pos_y=30\nwindow_width=900\nwindow_height=600\n",
     [](const Window& w, const Typeface&) {
         int x = 0, y = 0;
         glfwGetWindowPos(w.win.window(), &x, &y);
         return x == 40 && y == 30 && w.win.width() == 900;
     }},
    {"obs_mode", "xdm", kXdmId, "menu_column_hidden=1\ncontrols_column_visible=0\n",
     [](const Window& w, const Typeface&) {
         const bool readoutLeft = !w.ui->drawn.texts.empty() && w.ui->drawn.texts.front().region.x < 100;
         return !glfwGetWindowAttrib(w.win.window(), GLFW_DECORATED) && readoutLeft;
     }},
    {"psu_font_scale", "psu", kSupplyId, "psu_font_scale=3\n",
     [](const Window& w, const Typeface&) {
         return w.ui->drawn.psuValuePx == 54 && !w.ui->drawn.psuLines.empty() &&
                w.ui->drawn.psuLines.front().find("12.00 V") != std::string::npos;
     }},
    {"psu_voltage_color", "psu", kSupplyId, "psu_voltage_color=1,0,1\n",
     [](const Window& w, const Typeface&) { return pixelsOf(w.win, 1, 0, 1, kColumnRight) > 300; }},
    {"psu_show_max", "psu", kSupplyId, "psu_show_max=1\n",
     [](const Window& w, const Typeface&) { return peakLineDrawn(*w.ui); }},
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class ProfileKeysGui : public ::testing::TestWithParam<KeyCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(win.ok()) << "no OpenGL 3.3 window (run under xvfb-run)";
        sim = gp::sim::makeSimulator(GetParam().kind);
        ASSERT_TRUE(sim && sim->ok());
        fs::create_symlink(sim->slavePath(), link);
    }
    void TearDown() override {
        if (HasFailure())
            for (const auto& t : capture.texts()) std::fprintf(stderr, "log: %s\n", t.c_str());
    }
    // The built-in readout face and another typeface, from a window that
    // has no instrument.
    Typeface pickTypeface() {
        Typeface face;
        {
            Window probe(win, home.file("ttyNONE"));
            probe.stepUntil([&] { return probe.ui->drawn.readoutPx > 0 && !probe.ui->fonts.readoutBakeMissing; });
            face = wideTypeface(*probe.ui);
        }
        fs::remove(home.file(".gaugepost.conf"));  // the probe's save
        return face;
    }
    std::string profilePath(const char* deviceId) const { return home.file(deviceProfileFileName(deviceId)); }
    void shot(const std::string& name) const {
        win.savePng(gp::test::artifactFolder() + "/profile-" + std::string(GetParam().name) + "-" + name + ".png");
    }

    gp::log::Capture capture;
    gp::test::TempDir home;
    gp::test::ScopedEnv profile{"USERPROFILE", home.path()};
    gp::test::GuiWindow win{1200, 700};
    std::unique_ptr<gp::sim::PtyDevice> sim;
    std::string link = home.file("ttySIM");
};

TEST_P(ProfileKeysGui, TheProfilesKeyShowsOnceTheInstrumentIsIdentified) {
    const KeyCase& c = GetParam();
    Typeface face;
    std::string lines = c.profile;
    if (lines == "{font}") {
        face = pickTypeface();
        ASSERT_GE(face.index, 0) << gp::test::missingTypeface(gp::test::kWideTypefaceFile);
        lines = "selected_font_idx=" + std::to_string(face.index) + "\nselected_font_path=" + face.path + "\n";
    }
    const std::string path = profilePath(c.deviceId);
    gp::test::writeText(path, lines);

    Window w(win, link);
    const bool seen = w.stepUntil([&] { return w.identified(path) && c.shown(w, face); }, gp::test::kConnectSeconds);
    shot("loaded");
    ASSERT_TRUE(seen) << "profile " << (w.ui->configPath == path ? "active" : "not active") << ", readout \""
                      << w.ui->drawn.readoutText << "\" at " << w.ui->drawn.readoutPx << " px in "
                      << w.readoutFontName() << ", supply at " << w.ui->drawn.psuValuePx << " px, window "
                      << w.win.width() << "x" << w.win.height();
    EXPECT_TRUE(capture.contains("Loaded device config: " + path));
}

INSTANTIATE_TEST_SUITE_P(Keys, ProfileKeysGui, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// The typeface picked while the instrument is connected is saved into its
// profile and drawn again at the next start, though the main file never
// named it.
TEST(ProfileTypefaceGui, APickedTypefaceIsTheInstrumentsAfterARestart) {
    gp::log::Capture capture;
    gp::test::TempDir home;
    gp::test::ScopedEnv profile{"USERPROFILE", home.path()};
    gp::test::GuiWindow win(1200, 700);
    ASSERT_TRUE(win.ok()) << "no OpenGL 3.3 window (run under xvfb-run)";
    std::unique_ptr<gp::sim::PtyDevice> sim = gp::sim::makeSimulator("xdm");
    ASSERT_TRUE(sim && sim->ok());
    const std::string link = home.file("ttySIM");
    fs::create_symlink(sim->slavePath(), link);
    const std::string path = home.file(deviceProfileFileName(kXdmId));

    Typeface face;
    std::string defaultFont;
    {
        Window w(win, link);
        ASSERT_TRUE(w.stepUntil(
            [&] { return w.identified(path) && w.ui->drawn.readoutState == ReadoutState::Value; },
            gp::test::kConnectSeconds));
        defaultFont = w.readoutFontName();
        face = wideTypeface(*w.ui);
        ASSERT_GE(face.index, 0) << gp::test::missingTypeface(gp::test::kWideTypefaceFile);
        w.ui->selectFont(face.index);  // what the settings panel's pick does
        ASSERT_TRUE(w.stepUntil([&] { return w.readoutFontName() != defaultFont && !w.ui->fonts.readoutBakeMissing; }));
    }  // the window closes and saves its profile
    ASSERT_TRUE(fs::exists(path));

    Window w(win, link);
    const std::string file = fs::path(face.path).filename().string();
    EXPECT_EQ(w.readoutFontName().find(file), std::string::npos) << "before the instrument: the main file's face";
    const bool seen = w.stepUntil(
        [&] {
            return w.identified(path) && w.ui->drawn.readoutState == ReadoutState::Value &&
                   w.readoutFontName().find(file) != std::string::npos;
        },
        gp::test::kConnectSeconds);
    win.savePng(gp::test::artifactFolder() + "/profile-typeface-after-restart.png");
    EXPECT_TRUE(seen) << "drawn in " << w.readoutFontName() << ", not " << face.path;
    EXPECT_EQ(w.ui->settings.selected_font_idx, face.index);
}

}  // namespace
