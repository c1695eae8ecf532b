// The window chrome on a real window under Xvfb (no window manager, so the
// work area is the whole 1280x1024 screen).
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <memory>

#include "app/ui_renderer.h"
#include "app/window_chrome.h"
#include "common/log.h"
#include "tests/app/gui_window.h"
#include "tests/testkit/testkit.h"

namespace {

// Checks how WindowChrome carries geometry and decoration between UIRenderer's settings and a real
// GLFW window. SetUp opens a 600x400 window and puts a different geometry in the settings, then
// each test constructs its own WindowChrome, which applies it. The tests call beforeFrame,
// afterFrame or saveAtExit directly, without drawing a frame, and compare the window, the settings
// and the captured log.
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
    // The chrome is a local of the test body and is gone by now; the renderer goes next, while the
    // window it points to still exists.
    void TearDown() override { ui.reset(); }
    int attrib(int a) const { return glfwGetWindowAttrib(win->window(), a); }
    void size(int& w, int& h) const { glfwGetWindowSize(win->window(), &w, &h); }

    gp::test::TempDir home;
    // Must stay below home: members are initialized in declaration order, and this one reads
    // home's path.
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
    // The window opened at 600x400, so 700x450 can only come from the settings.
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
    // Only the width exceeds the 1280x1024 work area: 5000 is cut to 1280, while 300 fits and
    // stays.
    ui->pendingWidth = 5000;
    ui->pendingHeight = 300;
    chrome.beforeFrame();
    int w = 0, h = 0;
    size(w, h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 300);
    EXPECT_EQ(ui->settings.windowWidth, 1280);
    EXPECT_EQ(ui->settings.windowHeight, 300);
    int pw = 0, ph = 0;
    // beforeFrame has used up the request, so a later frame does not resize again.
    EXPECT_FALSE(ui->getPendingResize(pw, ph));
}

TEST_F(ChromeGui, TinyWindowAtExitKeepsTheLastRealSize) {
    WindowChrome chrome(win->window(), *ui);
    // 60x60 counts as no real size, so the stored 700x450 survives the save.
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
    // The folder "gone" does not exist, so opening the file fails with error 2.
    ui->configPath = home.file("gone/.gaugepost.conf");
    EXPECT_FALSE(chrome.saveAtExit());
    EXPECT_TRUE(capture.contains("Failed to save config to " + home.file("gone/.gaugepost.conf") +
                                 " (error 2: No such file or directory)"));
    EXPECT_TRUE(capture.contains("Config not saved with window 640x480"));
    // "Config not saved with window" does not contain this text, so the failure message cannot
    // trip the check.
    EXPECT_FALSE(capture.contains("Config saved with window"));
    ui->configPath = home.file(".gaugepost.conf");
}

}  // namespace
