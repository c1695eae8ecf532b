// The panel dialog and the window exports on the panel window layer.
#include <gtest/gtest.h>

#include <vector>

#include "panel/device_loop.h"
#include "panel/lcd/lcd_canvas.h"
#include "panel/main_window.h"
#include "panel/runtime/panel_state.h"
#include "panel/runtime/process_wide.h"
#include "panel/q7gui.h"
#include "panel/ui/host_view.h"
#include "tests/panel/canvas_kit.h"
#include "tests/panel/panel_records.h"
#include "tests/testkit/testkit.h"

using namespace gp::panel;
using namespace gp::panel::test;

namespace {

std::vector<int> g_events;
std::vector<std::pair<int, int>> g_switches;
int onEvent(int code) {
    g_events.push_back(code);
    return 0;
}
int onSwitch(int a, int b) {
    g_switches.emplace_back(a, b);
    return 0;
}


}  // namespace

TEST(PanelWindow, LayoutByDpiOnTheRealDialog) {
    const struct {
        int dpi;
        pui::Rect dialog;
    } rows[] = {{96, {0, 0, 536, 382}}, {144, {0, 0, 546, 400}}};
    for (const auto& row : rows) {
        pui::setScreenDpi(row.dpi);
        MainWindow w;
        ASSERT_TRUE(w.create(MainWindow::dialogTemplate(), 0));
        const pui::Rect r = pui::windowRect(w.hwnd());
        EXPECT_EQ(r.width(), row.dialog.width()) << row.dpi;
        EXPECT_EQ(r.height(), row.dialog.height()) << row.dpi;
        if (row.dpi == 96) {
            const pui::Rect close = pui::windowRect(w.dlgItem(1010));
            EXPECT_EQ(close.left - r.left, 498);
            EXPECT_EQ(close.top - r.top, 4);
        }
        if (row.dpi == 144) {
            const pui::Rect frame = pui::windowRect(w.dlgItem(1006));
            EXPECT_EQ(frame.left - r.left, 10);
            EXPECT_EQ(frame.top - r.top, 50);
        }
    }
    pui::setScreenDpi(96);
}

// The exports as a host calls them, in one process (the panel is made once).
TEST(PanelWindow, ExportsShowFeedCaptureSwitchAndClose) {
    pui::setScreenDpi(96);
    EXPECT_EQ(GetQ7CWnd(), 0);
    ShowQ7GUI(nullptr, 2);
    EXPECT_EQ(GetQ7CWnd(), 0);
    InitQ7GUIEvent(onEvent);
    InitQ7Switch(onSwitch);
    const Q7ParentWindow first{0};
    ShowQ7GUI(&first, 1);
    const pui::Hwnd panel = static_cast<pui::Hwnd>(GetQ7CWnd());
    ASSERT_NE(panel, 0u);
    EXPECT_EQ(g_events, (std::vector<int>{1}));

    Record r = electricalRecord(0);
    r[7] = 4;
    Q7TransferElectrical(r.data());
    EXPECT_EQ(g_panel.outputState, 4);

    // Ticks and device loop passes until the measurement screen (screen 0)
    // has drawn: its readout box covers the black frame at (268, 200).
    pui::Capture c;
    const bool drawn = gp::test::waitUntil([&] {
        pui::pumpMessages();
        return pui::hostCapture(panel, c) && gp::test::capturePixel(c, 268, 200) != pui::rgb(0, 0, 0);
    });
    gp::test::writeBgraPng(c.bgra.data(), c.width, c.height, gp::test::artifactFolder() + "/panel_window.png");
    EXPECT_TRUE(drawn);
    EXPECT_EQ(c.width, 536);
    EXPECT_EQ(c.height, 382);

    // A second show with another parent keeps the first.
    const Q7ParentWindow other{12345};
    ShowQ7GUI(&other, 1);
    EXPECT_EQ(pui::parentOf(panel), 0u);

    // The switch button: standard mode, output state 4 -> (4, 0).
    const pui::Rect w = pui::windowRect(panel);
    const pui::Rect sw = pui::windowRect(static_cast<const MainWindow*>(g_panel.panelWindow)->dlgItem(1009));
    const pui::Point at{sw.left - w.left + 5, sw.top - w.top + 5};
    pui::hostMouse(panel, at, pui::MouseAction::Down);
    pui::hostMouse(panel, at, pui::MouseAction::Up);
    for (int k = 0; k < 5; ++k) pui::pumpMessages();
    EXPECT_EQ(g_switches, (std::vector<std::pair<int, int>>{{4, 0}}));

    // Close: the close path and the close message each report once.
    g_events.clear();
    CloseQ7GUI();
    EXPECT_EQ(g_events, (std::vector<int>{0, 0}));
    EXPECT_EQ(g_panel.transfersBlocked, 1);
    EXPECT_TRUE(gp::test::waitUntil([] { return g_panel.loopEnded == 1; }));
    // Shown again after a close.
    ShowQ7GUI(nullptr, 1);
    EXPECT_EQ(g_events.back(), 1);
    ShowQ7GUI(nullptr, 2);
}

TEST(PanelWindow, ClosePathsEventsAndCaptionDrag) {
    pui::setScreenDpi(96);
    ScreenPrograms none;
    MainWindow w(none);
    ASSERT_TRUE(w.create(MainWindow::dialogTemplate(), 0));
    std::vector<int> events;
    w.SetEventHandler([&](int type) { events.push_back(type); });
    pui::showWindow(w.hwnd(), true);
    EXPECT_EQ(events, (std::vector<int>{1}));

    // Dragging on the LCD picture moves the window.
    const pui::Rect before = pui::windowRect(w.hwnd());
    pui::hostMouse(w.hwnd(), {200, 200}, pui::MouseAction::Down);
    pui::hostMouse(w.hwnd(), {230, 215}, pui::MouseAction::Move);
    pui::hostMouse(w.hwnd(), {230, 215}, pui::MouseAction::Up);
    for (int k = 0; k < 5; ++k) pui::pumpMessages();
    const pui::Rect after = pui::windowRect(w.hwnd());
    EXPECT_EQ(after.left - before.left, 30);
    EXPECT_EQ(after.top - before.top, 15);

    // The close button: its own path and the close message.
    const pui::Rect close = pui::windowRect(w.dlgItem(1010));
    const pui::Point at{close.left - after.left + 5, close.top - after.top + 5};
    pui::hostMouse(w.hwnd(), at, pui::MouseAction::Down);
    pui::hostMouse(w.hwnd(), at, pui::MouseAction::Up);
    for (int k = 0; k < 5; ++k) pui::pumpMessages();
    EXPECT_EQ(events, (std::vector<int>{1, 2, 2}));
    EXPECT_FALSE(g_panel.running.load());
    EXPECT_TRUE(gp::test::waitUntil([] { return g_panel.loopEnded == 1; }));

    // The system close command: three.
    events.clear();
    pui::showWindow(w.hwnd(), true);
    pui::sendMessage(w.hwnd(), {pui::Msg::SysCommand, pui::kSysClose});
    EXPECT_EQ(events, (std::vector<int>{1, 2, 2, 2}));
    // A hide after the close has ended the worker returns at once.
    EXPECT_TRUE(gp::test::waitUntil([] { return g_panel.loopEnded == 1; }));
    pui::showWindow(w.hwnd(), true);
    pui::showWindow(w.hwnd(), false);
    EXPECT_EQ(g_panel.loopEnded, 1);
}

// Bitmaps 1043 to 1046 at their sizes, opaque on the panel's black: the
// close cross and the gear are white at their middles, the logo's text is
// yellow somewhere.
TEST(PanelWindow, ButtonAndLogoPictures) {
    pui::setScreenDpi(96);
    gp::test::TempDir dir;
    gp::test::ScopedEnv env("GAUGEPOST_Q7GUI_INI", dir.file("Q7GUI.ini"));
    ScreenPrograms none;
    MainWindow w(none);
    ASSERT_TRUE(w.create(MainWindow::dialogTemplate(), 0));
    pui::showWindow(w.hwnd(), true);
    pui::Capture c;
    ASSERT_TRUE(pui::hostCapture(w.hwnd(), c));
    gp::test::dumpCapture(c, "panel_window_pictures");
    const struct {
        int id;
        pui::Rect at;
    } rows[] = {{1007, {10, 6, 71, 29}}, {1008, {430, 4, 459, 33}}, {1009, {464, 4, 493, 33}}, {1010, {498, 4, 527, 33}}};
    for (const auto& row : rows) {
        EXPECT_EQ(pui::windowRect(w.dlgItem(row.id)), row.at) << row.id;
    }
    EXPECT_EQ(gp::test::capturePixel(c, 512, 18), gp::panel::LcdDeviceColour(0xFFFF));  // close
    EXPECT_EQ(gp::test::capturePixel(c, 444, 11), gp::panel::LcdDeviceColour(0xFFFF));   // gear tooth
    EXPECT_EQ(gp::test::capturePixel(c, 430, 4), gp::panel::LcdDeviceColour(0x0000));   // corner
    int yellow = 0;
    for (int y = 6; y < 29; ++y)
        for (int x = 10; x < 71; ++x) yellow += gp::test::capturePixel(c, x, y) == gp::panel::LcdDeviceColour(0xFFE0);
    EXPECT_GT(yellow, 50);
    pui::showWindow(w.hwnd(), false);
}

// At every resolution the whole 480 x 320 LCD reaches the panel's picture:
// a band in its top rows and one in its bottom rows both show in the
// capture, inside the screen frame at (20, 10).
TEST(PanelWindow, TheWholeLcdReachesTheCaptureAtEveryDpi) {
    for (int dpi : {96, 100, 110, 120, 144, 192}) {
        SCOPED_TRACE(dpi);
        pui::setScreenDpi(dpi);
        ScreenPrograms none;
        MainWindow w(none);
        ASSERT_TRUE(w.create(MainWindow::dialogTemplate(), 0));
        // The bands go onto the canvas before the show starts the device
        // loop, which then owns the canvas's drawing target.
        pui::Dc* const was = LcdCanvas::target;
        LcdCanvas::target = &LcdCanvas::dc;
        LcdFillRect(0, 0, 480, 4, 0x07E0);
        LcdFillRect(0, 316, 480, 4, 0xF800);
        LcdCanvas::target = was;
        pui::showWindow(w.hwnd(), true);
        const pui::Rect dialog = pui::windowRect(w.hwnd());
        const pui::Rect frame = pui::windowRect(w.dlgItem(1006)).offset(-dialog.left, -dialog.top);
        EXPECT_EQ(LcdCanvas::lcdRect, (pui::Rect{20, 10, 500, 330}));
        EXPECT_GE(frame.width(), 500);
        EXPECT_GE(frame.height(), 330);

        pui::updateWindow(w.hwnd());  // its pending paint first, as the device loop's blits come after it
        pui::Dc frameDc = pui::getDc(w.dlgItem(1006));
        ASSERT_TRUE(TransparentBlitCanvas(frameDc));

        pui::Capture c;
        ASSERT_TRUE(pui::hostCapture(w.hwnd(), c));
        gp::test::dumpCapture(c, "panel_window_lcd_" + std::to_string(dpi));
        ASSERT_GE(c.height, frame.top + 330);
        const int x0 = frame.left + 20, y0 = frame.top + 10;
        for (int x : {x0 + 8, x0 + 240, x0 + 471}) {
            EXPECT_EQ(gp::test::capturePixel(c, x, y0), LcdDeviceColour(0x07E0)) << x;
            EXPECT_EQ(gp::test::capturePixel(c, x, y0 + 319), LcdDeviceColour(0xF800)) << x;
        }
        pui::showWindow(w.hwnd(), false);
    }
    pui::setScreenDpi(96);
}
