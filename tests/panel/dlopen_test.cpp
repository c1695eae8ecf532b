// End to end through dlopen, as the panel host runs the library: a program
// that links the shared window layer opens libQ7GUI.so, registers its
// callbacks, shows the panel from a thread that pumps messages, feeds
// records from another thread, captures frames, and clicks by the pixels it
// sees (buttons, the settings dialog), then hides and closes the panel.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "panel/lcd/lcd_canvas.h"
#include "panel/ui/host_view.h"
#include "panel/ui/ini_file.h"
#include "tests/panel/capture_kit.h"
#include "tests/panel/panel_library.h"
#include "tests/panel/panel_records.h"
#include "tests/panel/ui_thread.h"
#include "tests/testkit/testkit.h"

using gp::panel::LcdDeviceColour;
using gp::panel::test::PanelLibrary;
using gp::test::capturePixel;

namespace {

std::mutex g_mu;
std::vector<int> g_events;
std::vector<std::pair<int, int>> g_switches;

int onEvent(int code) {
    std::lock_guard<std::mutex> lk(g_mu);
    g_events.push_back(code);
    return 0;
}
int onSwitch(int a, int b) {
    std::lock_guard<std::mutex> lk(g_mu);
    g_switches.emplace_back(a, b);
    return 0;
}
std::vector<int> events() {
    std::lock_guard<std::mutex> lk(g_mu);
    return g_events;
}
std::vector<std::pair<int, int>> switches() {
    std::lock_guard<std::mutex> lk(g_mu);
    return g_switches;
}

// What the host knows of the panel: its window, the capture, the mouse.
struct HostView {
    pui::Hwnd panel = 0;

    pui::Capture capture() const {
        pui::Capture c;
        pui::hostCapture(panel, c);
        return c;
    }
    void click(pui::Point at) const {
        pui::hostMouse(panel, at, pui::MouseAction::Down);
        pui::hostMouse(panel, at, pui::MouseAction::Up);
    }
    // Capture pixels of a control of the panel.
    pui::Rect item(int id) const {
        const pui::Rect r = pui::windowRect(pui::dialogItem(panel, id)), p = pui::windowRect(panel);
        return r.offset(-p.left, -p.top);
    }
    // The LCD's top left in the capture: inside the screen frame 1006.
    pui::Point lcd() const {
        const pui::Rect f = item(1006);
        return {f.left + 20, f.top + 10};
    }
    bool lcdShows(int x, int y, uint16_t rgb565) const {
        const pui::Point o = lcd();
        const pui::Capture c = capture();
        return c.width > 0 && capturePixel(c, o.x + x, o.y + y) == LcdDeviceColour(rgb565);
    }
};

// The settings dialog as the capture shows it: the bounding box of its
// caption bar's blue, widened by its 3-pixel modal frame.
std::optional<pui::Rect> findSettingsDialog(const pui::Capture& c) {
    const pui::ColorRef blue = pui::rgb(0, 84, 166);
    pui::Rect box{c.width, c.height, -1, -1};
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if (capturePixel(c, x, y) == blue) {
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                       std::max(box.bottom, y + 1)};
            }
    if (box.right < 0) return std::nullopt;
    return pui::Rect{box.left - 3, box.top - 3, box.right + 3, box.bottom};
}

// The centre of a control of the settings dialog, from its dialog-unit
// rectangle and the dialog font's base units (8 points).
pui::Point settingsControl(const pui::Rect& dialog, const pui::Rect& units) {
    const pui::FontRef f = pui::createFont(pui::fontHeightForPoints(8), 400, "MS Shell Dlg");
    const int bx = f->averageWidth(), by = f->cellHeight();
    const int left = dialog.left + 3, top = dialog.top + 3 + 20;  // the client area
    return {left + (units.left + units.right) * bx / 8, top + (units.top + units.bottom) * by / 16};
}

}  // namespace

// One host run: the library makes its panel once per process.
TEST(PanelLibraryLoad, HostRunFeedCaptureClickSettingsClose) {
    gp::test::TempDir dir;
    const std::string ini = dir.file("Q7GUI.ini");
    gp::test::writeText(ini, "[Config]\nTitle=Harness\n");
    gp::test::ScopedEnv env("GAUGEPOST_Q7GUI_INI", ini);
    pui::setScreenDpi(96);

    PanelLibrary lib;
    ASSERT_TRUE(lib.ok()) << lib.error();
    // Nothing but the C exports is visible.
    EXPECT_EQ(dlsym(lib.handle(), "_ZN2gp5panel7g_panelE"), nullptr);
    EXPECT_EQ(dlsym(lib.handle(), "_ZN3pui6detail3sysEv"), nullptr);
    EXPECT_EQ(lib.window(), 0);
    EXPECT_EQ(lib.initEvent(onEvent), &onEvent);
    EXPECT_EQ(lib.initSwitch(onSwitch), &onSwitch);
    gp::test::UiThread ui;
    ui.run([&] { lib.show(nullptr, 1); });
    HostView host{static_cast<pui::Hwnd>(lib.window())};
    ASSERT_NE(host.panel, 0u);
    // The library's window is a window of this program's layer.
    EXPECT_TRUE(pui::isWindow(host.panel));
    EXPECT_TRUE(pui::isWindowVisible(host.panel));
    EXPECT_EQ(events(), (std::vector<int>{1}));

    // The main menu (screen 12, entry 2 highlighted), fed as the meter
    // sends it: both records every 10 ms from a thread of their own.
    gp::panel::test::Record menu = gp::panel::test::electricalRecord(12);
    menu[7] = 4;
    menu[43] = 2;
    const gp::panel::test::Record aux = gp::panel::test::auxRecord();
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        while (feeding) {
            lib.electrical(menu.data());
            lib.temperature(aux.data());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    struct Join {
        std::atomic<bool>& on;
        std::thread& t;
        ~Join() {
            on = false;
            t.join();
        }
    } join{feeding, feeder};
    // Entry 0's tile in its colour, entry 2's frame in the highlight.
    const bool menuShown = gp::test::waitUntil([&] { return host.lcdShows(36, 103, 0x8191); });
    gp::test::dumpCapture(host.capture(), "dlopen_panel_menu");
    ASSERT_TRUE(menuShown);
    ASSERT_TRUE(gp::test::waitUntil([&] { return host.lcdShows(31 + 89 * 2 - 4, 69, 64528); }));
    const pui::Capture frame = host.capture();
    ASSERT_EQ(frame.width, 536);
    ASSERT_EQ(frame.height, 382);
    const pui::Point lcd = host.lcd();
    EXPECT_EQ(capturePixel(frame, lcd.x - 5, lcd.y + 100), pui::rgb(0, 0, 0));  // the frame around the LCD
    EXPECT_EQ(frame.bgra[3], 0);    // the rounded corner is outside the window
    EXPECT_EQ(frame.bgra[(200 * 536 + 268) * 4 + 3], 255);

    // The switch button: output state 4 -> (4, 0).
    const pui::Rect sw = host.item(1009);
    host.click({(sw.left + sw.right) / 2, (sw.top + sw.bottom) / 2});
    ASSERT_TRUE(gp::test::waitUntil([] { return !switches().empty(); }));
    EXPECT_EQ(switches(), (std::vector<std::pair<int, int>>{{4, 0}}));

    // The settings button: the dialog appears in the frame while the menu
    // keeps running behind it.
    const pui::Rect st = host.item(1008);
    host.click({(st.left + st.right) / 2, (st.top + st.bottom) / 2});
    std::optional<pui::Rect> dialog;
    ASSERT_TRUE(gp::test::waitUntil([&] { return (dialog = findSettingsDialog(host.capture())).has_value(); }));
    // The menu's title rule above the dialog.
    ASSERT_TRUE(gp::test::waitUntil([&] { return host.lcdShows(240, 50, 0x0987); }));
    gp::test::dumpCapture(host.capture(), "dlopen_panel_settings");
    EXPECT_GT(dialog->width(), 300);
    // "显示LOGO" off, then OK.
    host.click(settingsControl(*dialog, {96, 41, 147, 51}));
    host.click(settingsControl(*dialog, {177, 38, 227, 52}));
    ASSERT_TRUE(gp::test::waitUntil([&] { return !findSettingsDialog(host.capture()).has_value(); }));
    EXPECT_TRUE(gp::test::waitUntil(
        [&] { return pui::iniReadString(ini, "Config", "Logo", "", 256) == "0"; }));
    EXPECT_EQ(pui::iniReadString(ini, "Config", "Title", "", 256), "Harness");
    EXPECT_EQ(pui::iniReadString(ini, "Config", "Top", "", 256), "1");
    EXPECT_FALSE(pui::isWindowVisible(pui::dialogItem(host.panel, 1007)));
    ASSERT_TRUE(gp::test::waitUntil([&] { return host.lcdShows(36, 103, 0x8191); }));
    gp::test::dumpCapture(host.capture(), "dlopen_panel_after_settings");

    // Hide (the device loop ends), then the close path: event 1, then 0 twice.
    ui.run([&] { lib.show(nullptr, 2); });
    ui.run([&] { lib.close(); });
    EXPECT_EQ(events(), (std::vector<int>{1, 1, 0, 0}));
    EXPECT_FALSE(pui::isWindowVisible(host.panel));
}
