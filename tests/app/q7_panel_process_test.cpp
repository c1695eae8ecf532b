// gaugepost --q7 as a real child process under Xvfb, with the real panel
// host and panel library from its own folder and no meter attached: the
// panel view starts the host and shows the mirrored panel, and a real click
// on the panel's settings button brings its settings dialog onto the screen
// (the window draws the changed picture although nothing else changed).
// Screenshots go to the artifact folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>

#include "app/frame_layout.h"
#include "app/panel_view.h"
#include "panel/panel_layout.h"
#include "platform/process.h"
#include "tests/app/x11_input.h"
#include "tests/app/x11_probe.h"
#include "tests/testkit/child/child_process.h"
#include "tests/testkit/testkit.h"

namespace fs = std::filesystem;

namespace {

struct Shot {
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    // Pixels inside [x0, x1) x [y0, y1) that differ from `o`.
    int differing(const Shot& o, int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const size_t i = (static_cast<size_t>(y) * width + x) * 4;
                if (std::abs(rgba[i] - o.rgba[i]) + std::abs(rgba[i + 1] - o.rgba[i + 1]) +
                        std::abs(rgba[i + 2] - o.rgba[i + 2]) > 30)
                    ++n;
            }
        return n;
    }
};

// The --owner value of the panel host that `parent` started; nullopt
// without one.
std::optional<uint64_t> hostOwnerArgument(int parent) {
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string stat = gp::test::readText(e.path().string() + "/stat");
        const size_t paren = stat.rfind(')');
        if (stat.find("(q7-gui-host32)") == std::string::npos || paren == std::string::npos) continue;
        std::istringstream rest(stat.substr(paren + 2));
        char state = 0;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid != parent) continue;
        const std::string cmdline = gp::test::readText(e.path().string() + "/cmdline");
        std::vector<std::string> argv;
        for (size_t at = 0; at < cmdline.size();) {
            const size_t end = cmdline.find('\0', at);
            argv.push_back(cmdline.substr(at, end - at));
            at = end == std::string::npos ? cmdline.size() : end + 1;
        }
        for (size_t i = 0; i + 1 < argv.size(); ++i)
            if (argv[i] == "--owner") return std::stoull(argv[i + 1]);
    }
    return std::nullopt;
}

// Whether `value` lies in one of the address ranges mapped in process `pid`.
bool inMappedMemory(int pid, uint64_t value) {
    std::istringstream maps(gp::test::readText("/proc/" + std::to_string(pid) + "/maps"));
    std::string line;
    while (std::getline(maps, line)) {
        const size_t dash = line.find('-'), space = line.find(' ');
        if (dash == std::string::npos || space == std::string::npos) continue;
        const uint64_t from = std::stoull(line.substr(0, dash), nullptr, 16);
        const uint64_t to = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
        if (value >= from && value < to) return true;
    }
    return false;
}

TEST(Q7PanelProcess, ShowsTheMirroredPanelAndRedrawsWhenItChanges) {
    gp::test::X11Probe x;
    ASSERT_TRUE(x.ok()) << "no X display (run under xvfb-run)";
    gp::test::X11Input input;
    ASSERT_TRUE(input.ok()) << "no XTEST on the display";
    gp::test::TempDir home;
    fs::create_directories(home.file("sys"));  // no serial ports
    fs::create_directories(home.file("run"));
    gp::test::ScopedEnv profile("USERPROFILE", home.path());
    gp::test::ScopedEnv runtime("XDG_RUNTIME_DIR", home.file("run"));
    gp::test::ScopedEnv noTelemetry("VOLTMIRROR_NO_TELEMETRY", "1");
    gp::test::ScopedEnv sysfs("GAUGEPOST_SYSFS_ROOT", home.file("sys"));
    gp::test::ScopedEnv panelDir("GAUGEPOST_Q7GUI_DIR", std::nullopt);
    gp::test::ScopedEnv ini("GAUGEPOST_Q7GUI_INI", home.file("Q7GUI.ini"));

    gp::proc::SpawnOptions opts;
    opts.workingFolder = home.path();
    gp::test::Child child({GP_GAUGEPOST_EXE, "--q7"}, opts);
    ASSERT_TRUE(child) << "spawn error " << child.error();
    unsigned long window = 0;
    ASSERT_TRUE(gp::test::waitUntil(
        [&] { return (window = x.findWindow("Voltmirror - By Lumenrook", child.pid())) != 0; },
        std::chrono::seconds(60)));
    const std::string log = home.file("gaugepost-error.log");
    ASSERT_TRUE(gp::test::waitUntil(
        [&] { return gp::test::readText(log).find("framebuffer mapped") != std::string::npos; },
        std::chrono::seconds(60)))
        << gp::test::readText(log);
    // The host's command line, which every local user can read, names the
    // window by a token that is no address of the program's memory.
    const std::optional<uint64_t> owner = hostOwnerArgument(child.pid());
    ASSERT_TRUE(owner);
    EXPECT_NE(*owner, 0u);
    EXPECT_FALSE(inMappedMemory(child.pid(), *owner));

    // The readout area right of the control column, inside the margins;
    // the panel fitted into it.
    int wx = 0, wy = 0, ww = 0, wh = 0;
    ASSERT_TRUE(x.geometry(window, wx, wy, ww, wh));
    const float left = kControlColumnWidth + 8, top = 8;
    const PanelFit fit = fitPanel(ImVec2(left, top), ImVec2(ww - left - 8, wh - top - 8), 536, 382);
    ASSERT_TRUE(fit.drawn);
    const int px0 = static_cast<int>(fit.x0), py0 = static_cast<int>(fit.y0);
    const int px1 = static_cast<int>(fit.x0 + fit.width), py1 = static_cast<int>(fit.y0 + fit.height);

    // The mirrored panel: its dial is a large white field.
    Shot panel;
    auto whiteInPanel = [&](const Shot& s) {
        int n = 0;
        for (int y = py0; y < py1; ++y)
            for (int xx = px0; xx < px1; ++xx) {
                const uint8_t* p = &s.rgba[(static_cast<size_t>(y) * s.width + xx) * 4];
                if (p[0] > 240 && p[1] > 240 && p[2] > 240) ++n;
            }
        return n;
    };
    EXPECT_TRUE(gp::test::waitUntil(
        [&] {
            return x.capture(window, panel.rgba, panel.width, panel.height) && panel.width == ww &&
                   whiteInPanel(panel) > 50000;
        },
        std::chrono::seconds(30)));
    gp::test::writePng(gp::test::artifactFolder() + "/gaugepost-q7-panel.png", panel.rgba, panel.width,
                       panel.height);

    // A click on the settings button: its dialog opens over the panel, and
    // the window shows it.
    const pui::Rect b = gp::panel::layoutForDpi(96)->settings;
    const float cx = (b.left + b.right) / 2.0f + 0.5f, cy = (b.top + b.bottom) / 2.0f + 0.5f;
    input.move(wx + static_cast<int>(fit.x0 + cx * fit.scale), wy + static_cast<int>(fit.y0 + cy * fit.scale));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Shot hovered;
    ASSERT_TRUE(x.capture(window, hovered.rgba, hovered.width, hovered.height));
    input.button(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    input.button(false);
    Shot dialog;
    EXPECT_TRUE(gp::test::waitUntil(
        [&] {
            return x.capture(window, dialog.rgba, dialog.width, dialog.height) && dialog.width == ww &&
                   dialog.differing(hovered, px0, py0, px1, py1) > 20000;
        },
        std::chrono::seconds(10)))
        << "the settings dialog did not show: " << dialog.differing(hovered, px0, py0, px1, py1)
        << " pixels changed";
    gp::test::writePng(gp::test::artifactFolder() + "/gaugepost-q7-settings.png", dialog.rgba, dialog.width,
                       dialog.height);

    ASSERT_TRUE(x.requestClose(window));
    int status = -1;
    ASSERT_TRUE(child.waitExit(30000, &status)) << "gaugepost did not exit";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
