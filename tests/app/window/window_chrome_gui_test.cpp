// The window chrome on a real window under Xvfb (no window manager, so the
// work area is the whole 1280x1024 screen and a window gets the geometry it
// asks for).
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <X11/keysym.h>

#include <chrono>
#include <memory>

#include "app/settings/config_file.h"
#include "app/window/obs_geometry.h"
#include "app/ui_renderer.h"
#include "app/window/window_chrome.h"
#include "common/log.h"
#include "tests/app/gui_window.h"
#include "tests/app/isolated_hooks.h"
#include "tests/app/private_display.h"
#include "tests/app/x11_input.h"
#include "tests/testkit/testkit.h"

namespace {

class ChromeGui : public ::testing::Test {
protected:
    void SetUp() override {
        win = std::make_unique<gp::test::GuiWindow>(600, 400);
        ASSERT_TRUE(win->ok()) << "no OpenGL 3.3 window (run under xvfb-run)";
        RendererHooks h;
        ui = std::make_unique<UIRenderer>(state, queue, DeviceWorkers{}, connected, ImGui::GetIO(), h);
        ui->window = win->window();
        ui->settings.windowX = 40;
        ui->settings.windowY = 30;
        ui->settings.windowWidth = 700;
        ui->settings.windowHeight = 450;
    }
    void TearDown() override { ui.reset(); }
    int attrib(int a) const { return glfwGetWindowAttrib(win->window(), a); }
    void size(int& w, int& h) const { glfwGetWindowSize(win->window(), &w, &h); }

    gp::test::TempDir home;
    gp::test::ScopedEnv profile{"USERPROFILE", home.path()};
    gp::log::Capture capture;
    std::unique_ptr<gp::test::GuiWindow> win;
    MeterState state;
    MeasurementQueue queue;
    std::atomic<bool> connected{false};
    std::unique_ptr<UIRenderer> ui;
};

TEST_F(ChromeGui, StoredGeometryIsRestoredAndObsModeDropsTheDecoration) {
    WindowChrome chrome(win->window(), *ui);
    int w = 0, h = 0;
    size(w, h);
    EXPECT_EQ(w, 700);
    EXPECT_EQ(h, 450);
    EXPECT_EQ(attrib(GLFW_DECORATED), GLFW_TRUE);

    ui->settings.obsMode = true;
    chrome.afterFrame();
    EXPECT_EQ(attrib(GLFW_DECORATED), GLFW_FALSE);
    size(w, h);
    EXPECT_EQ(w, 700) << "a mode switch keeps the size";
    EXPECT_EQ(h, 450);

    ui->settings.obsMode = false;
    chrome.afterFrame();
    EXPECT_EQ(attrib(GLFW_DECORATED), GLFW_TRUE);
}

TEST_F(ChromeGui, PendingSizeStaysInsideTheWorkAreaAndIsStored) {
    WindowChrome chrome(win->window(), *ui);
    ui->geometry.pendingWidth = 5000;
    ui->geometry.pendingHeight = 300;
    chrome.beforeFrame();
    int w = 0, h = 0;
    size(w, h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 300);
    EXPECT_EQ(ui->settings.windowWidth, 1280);
    EXPECT_EQ(ui->settings.windowHeight, 300);
    int pw = 0, ph = 0;
    EXPECT_FALSE(ui->getPendingResize(pw, ph));
}

TEST_F(ChromeGui, TinyWindowAtExitKeepsTheLastRealSize) {
    WindowChrome chrome(win->window(), *ui);
    glfwSetWindowSize(win->window(), 60, 60);
    chrome.saveAtExit();
    EXPECT_TRUE(capture.contains("Window minimized/invalid, using last size 700x450"));
    EXPECT_EQ(ui->settings.windowWidth, 700);
    EXPECT_EQ(ui->settings.windowHeight, 450);

    glfwSetWindowSize(win->window(), 640, 480);
    EXPECT_TRUE(chrome.saveAtExit());
    EXPECT_TRUE(capture.contains("Config saved with window 640x480"));
    EXPECT_EQ(ui->settings.windowWidth, 640);
}

// A save that fails at exit never claims the window was saved.
TEST_F(ChromeGui, AFailedSaveAtExitSaysTheWindowWasNotSaved) {
    WindowChrome chrome(win->window(), *ui);
    glfwSetWindowSize(win->window(), 640, 480);
    ui->configPath = home.file("gone/.gaugepost.conf");
    EXPECT_FALSE(chrome.saveAtExit());
    EXPECT_TRUE(capture.contains("Failed to save config to " + home.file("gone/.gaugepost.conf") +
                                 " (error 2: No such file or directory)"));
    EXPECT_TRUE(capture.contains("Config not saved with window 640x480"));
    EXPECT_FALSE(capture.contains("Config saved with window"));
    ui->configPath = home.file(".gaugepost.conf");
}

// Ctrl+O typed twice on the real window, on an X server of the test's own
// (its keys reach no other test's window), gives back the window there was,
// at every size and place: narrower than 770 px (OBS mode leaves it as it
// is) or wide enough for the column beside a readout (OBS mode shrinks it to
// the readout area), also at the screen's corner, where the OBS window is
// drawn in to stay on the screen.
class ObsRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(display.ok()) << "Xvfb did not start";
        win = std::make_unique<gp::test::GuiWindow>(640, 400);
        ASSERT_TRUE(win->ok()) << "no OpenGL 3.3 window";
        input = std::make_unique<gp::test::X11Input>();
        ASSERT_TRUE(input->ok()) << "no XTEST on the display";
        input->setPump([this] { steps(2); });
        start();
    }
    // A program start: the renderer loads the profile folder's file, then
    // the window is attached and the chrome restores its geometry. The work
    // area is the whole screen.
    void start() {
        chrome.reset();
        ui.reset();
        RendererHooks hooks = gp::test::isolatedHooks();
        hooks.monitorLayout = [](GLFWwindow*) {
            MonitorLayout l;
            l.monitors.push_back({0, 0, 1280, 1024, 1280, 1024, 0, 0});
            return l;
        };
        ui = std::make_unique<UIRenderer>(state, queue, DeviceWorkers{}, connected, ImGui::GetIO(), hooks);
        ui->window = win->window();
        chrome = std::make_unique<WindowChrome>(win->window(), *ui);
    }
    void TearDown() override {
        chrome.reset();
        ui.reset();
    }
    // One pass of the program's loop.
    void step() {
        chrome->beforeFrame();
        win->frame([this] { ui->render(); }, false);
        chrome->afterFrame();
    }
    void steps(int n) {
        for (int i = 0; i < n; ++i) step();
    }
    WindowRect geometry() const {
        WindowRect r;
        glfwGetWindowPos(win->window(), &r.x, &r.y);
        glfwGetWindowSize(win->window(), &r.w, &r.h);
        return r;
    }
    bool stepUntil(const std::function<bool()>& cond) {
        return gp::test::waitUntil(
            [&] {
                step();
                return cond();
            });
    }
    void ctrlO() {
        const WindowRect r = geometry();
        input->move(r.x + r.w - 20, r.y + r.h / 2);
        input->ctrl(XK_o);
    }

    gp::test::PrivateDisplay display;
    gp::log::Capture capture;
    gp::test::TempDir home;
    gp::test::ScopedEnv profile{"USERPROFILE", home.path()};
    std::unique_ptr<gp::test::GuiWindow> win;
    std::unique_ptr<gp::test::X11Input> input;
    MeterState state;
    MeasurementQueue queue;
    std::atomic<bool> connected{false};
    std::unique_ptr<UIRenderer> ui;
    std::unique_ptr<WindowChrome> chrome;
};

TEST_F(ObsRoundTrip, CtrlOTwiceGivesBackTheWindow) {
    const WindowRect windows[] = {
        {500, 300, 640, 400}, {20, 40, 480, 360}, {300, 200, 769, 500},  // under 770 px
        {100, 100, 770, 500}, {140, 60, 1000, 700}, {0, 0, 900, 600},     // 770 px and over
    };
    for (const WindowRect& want : windows) {
        SCOPED_TRACE(testing::Message() << want.x << "," << want.y << " " << want.w << "x" << want.h);
        glfwSetWindowPos(win->window(), want.x, want.y);
        glfwSetWindowSize(win->window(), want.w, want.h);
        ASSERT_TRUE(stepUntil([&] { return geometry() == want; })) << "placed";
        steps(3);  // the normal layout measures the readout area's margins

        ctrlO();
        ASSERT_TRUE(stepUntil([&] { return ui->settings.obsMode; })) << "Ctrl+O reached the window";
        steps(3);
        const WindowRect obs = geometry();
        if (want.w < 770) {
            EXPECT_EQ(obs, want) << "too narrow for the column: left alone";
        } else {
            EXPECT_LT(obs.w, want.w - 300) << "the column is gone";
        }

        ctrlO();
        ASSERT_TRUE(stepUntil([&] { return !ui->settings.obsMode; })) << "Ctrl+O again";
        EXPECT_TRUE(stepUntil([&] { return geometry() == want; }));
        steps(3);
        const WindowRect back = geometry();
        EXPECT_EQ(back, want) << "came back as " << back.x << "," << back.y << " " << back.w << "x" << back.h;
    }
}

// "Start in OBS mode" ticked in a normal window: the next start opens the
// OBS window where Ctrl+O from that window puts it, and Ctrl+O gives the
// saved window back; at every size and place, the screen's corner too. At
// the screen's edge, where only the whole window fits as saved, a file that
// does not say the menu was visible starts the same.
TEST_F(ObsRoundTrip, StartInObsModeMatchesCtrlO) {
    const struct {
        WindowRect want;
        bool atEdge;
    } rows[] = {
        {{300, 200, 1000, 700}, false}, {{0, 0, 900, 600}, true},     {{100, 100, 770, 500}, false},
        {{300, 200, 769, 500}, false},  {{20, 40, 480, 360}, false},  {{280, 324, 1000, 700}, true},
        {{0, 0, 1280, 1024}, true},
    };
    for (const auto& row : rows) {
        const WindowRect& want = row.want;
        SCOPED_TRACE(testing::Message() << want.x << "," << want.y << " " << want.w << "x" << want.h);
        start();
        steps(3);  // the geometry the start asked for is applied
        glfwSetWindowPos(win->window(), want.x, want.y);
        glfwSetWindowSize(win->window(), want.w, want.h);
        ASSERT_TRUE(stepUntil([&] { return geometry() == want; })) << "placed";
        steps(3);
        ctrlO();
        ASSERT_TRUE(stepUntil([&] { return ui->settings.obsMode; })) << "Ctrl+O reached the window";
        steps(3);
        const WindowRect byCtrlO = geometry();
        ctrlO();
        ASSERT_TRUE(stepUntil([&] { return !ui->settings.obsMode; })) << "Ctrl+O again";
        ASSERT_TRUE(stepUntil([&] { return geometry() == want; }));

        for (const bool withoutMenuFlag : {false, true}) {
            if (withoutMenuFlag && !row.atEdge) break;
            SCOPED_TRACE(withoutMenuFlag ? "file without the menu flag" : "file as saved");
            // Saved in the normal window with the box ticked, then started again.
            ui->settings.startInObsMode = true;
            ui->saveWindowState(want.x, want.y, want.w, want.h);
            ASSERT_TRUE(ui->saveConfig());
            if (withoutMenuFlag) {
                const std::string flag = "window_saved_with_menu_visible=1\n";
                std::string text = gp::test::readText(ui->configPath);
                const size_t at = text.find(flag);
                ASSERT_NE(at, std::string::npos);
                gp::test::writeText(ui->configPath, text.erase(at, flag.size()));
            }
            start();
            ASSERT_TRUE(ui->settings.obsMode);
            EXPECT_TRUE(stepUntil([&] { return geometry() == byCtrlO; }));
            steps(3);
            const WindowRect obs = geometry();
            EXPECT_EQ(obs, byCtrlO) << "started as " << obs.x << "," << obs.y << " " << obs.w << "x" << obs.h;

            ctrlO();
            ASSERT_TRUE(stepUntil([&] { return !ui->settings.obsMode; })) << "Ctrl+O after the start";
            EXPECT_TRUE(stepUntil([&] { return geometry() == want; }));
            steps(3);
            const WindowRect back = geometry();
            EXPECT_EQ(back, want) << "came back as " << back.x << "," << back.y << " " << back.w << "x" << back.h;
            ui->settings.startInObsMode = false;
            ASSERT_TRUE(ui->saveConfig());
        }
    }
}

}  // namespace
