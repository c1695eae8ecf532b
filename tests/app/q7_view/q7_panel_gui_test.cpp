// The Q7 panel view in a real window under Xvfb: a simulated Q7 meter behind
// the fake HID transport, the Q7 worker feeding its records to the real
// panel host running the real panel library, the mirrored panel drawn fitted
// and centred, opaque, in the readout area; a real click (XTEST) on the
// panel's switch button reaching the meter as its HID command, and one on its
// settings button opening the modal settings dialog while the mirror goes on.
// Screenshots go to the artifact folder.
#include <gtest/gtest.h>

#include <functional>

#include <GLFW/glfw3.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <memory>

#include "app/ui_renderer.h"
#include "common/log.h"
#include "panel/panel_layout.h"
#include "q7/q7_gui_host.h"
#include "q7/q7_gui_host_state.h"
#include "q7/q7_pipe_frames.h"
#include "q7/q7_usb_thread.h"
#include "sim/q7_meter_sim.h"
#include "tests/app/gui_window.h"
#include "tests/app/isolated_hooks.h"
#include "tests/app/private_display.h"
#include "tests/app/x11_input.h"
#include "tests/q7/real_host_fixture.h"
#include "tests/testkit/testkit.h"

// Its windows are read and found on a screen of their own.
const auto* const g_ownDisplay = ::testing::AddGlobalTestEnvironment(new gp::test::OwnDisplay);

namespace {

// A standard-layout page (meter mode 0) with output state 4, reading `volts`:
// the switch button then sends (4, 0).
gp::sim::Q7MeterSim::Record outputPage(float volts) {
    gp::sim::Q7MeterSim::Record r{};
    r[3] = 0;
    r[6] = 0;
    r[7] = 4;
    std::memcpy(&r[9], &volts, sizeof volts);
    const auto mv = static_cast<uint16_t>(volts * 1000);
    r[15] = static_cast<uint8_t>(mv & 0xFF);
    r[16] = static_cast<uint8_t>(mv >> 8);
    return r;
}

class Q7PanelGui : public ::testing::Test {
protected:
    void SetUp() override {
        gp::test::resetHostBridge();
        win = std::make_unique<gp::test::GuiWindow>(1100, 800);
        ASSERT_TRUE(win->ok()) << "no OpenGL 3.3 window (run under xvfb-run)";
        ASSERT_TRUE(input.ok()) << "no XTEST on the display";
        input.setPump([this] { frames(2); });

        meter = std::make_shared<gp::sim::Q7MeterSim>();
        meter->setName("Q7 Pro");
        meter->setElectrical(outputPage(1.234f));
        transport.add(meter);
        worker = std::make_unique<Q7UsbThread>(state, queue);
        DeviceWorkers workers;
        workers.q7 = bindDeviceWorker(*worker);

        RendererHooks h = gp::test::isolatedHooks();
        h.q7Presence = [] { return 1; };  // the simulated meter
        // The real OpenGL calls, counted.
        const TextureCalls gl = h.textures;
        h.textures.texImage2D = [this, gl](unsigned t, int l, int f, int w, int hh, int b, unsigned fm, unsigned ty,
                                           const void* px) {
            ++defines;
            gl.texImage2D(t, l, f, w, hh, b, fm, ty, px);
        };
        h.textures.texSubImage2D = [this, gl](unsigned t, int l, int x, int y, int w, int hh, unsigned fm,
                                              unsigned ty, const void* px) {
            ++replaces;
            gl.texSubImage2D(t, l, x, y, w, hh, fm, ty, px);
        };
        ui = std::make_unique<UIRenderer>(state, queue, workers, connected, ImGui::GetIO(), h);
        ui->window = win->window();
        ui->setForcedQ7();
    }
    void TearDown() override {
        ui.reset();
        if (worker) worker->stop();
        q7GuiHostStop();
    }
    void frame() {
        win->frame([this] { ui->render(); });
        markSeen = markSeen || !ui->drawn.q7Text.empty();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Frames until `cond` holds, for `seconds` of frames that came in time.
    // A frame later than input may wait after the one before (a loaded
    // machine held this thread) rightly marks the panel busy, and the mark
    // lifts only once frames come in time again: such a frame's time does
    // not count, up to kFrameWaitCap in all.
    bool frameUntil(const std::function<bool()>& cond, int seconds = 30) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point cap = Clock::now() + kFrameWaitCap;
        Clock::duration left = std::chrono::seconds(seconds);
        for (;;) {
            const Clock::time_point began = Clock::now();
            frame();
            if (cond()) return true;
            const Clock::time_point now = Clock::now();
            if (ImGui::GetIO().DeltaTime * 1000.0f <= static_cast<float>(gp::q7::kStaleInputMs)) left -= now - began;
            if (left <= Clock::duration::zero() || now >= cap) return false;
        }
    }
    static constexpr std::chrono::seconds kFrameWaitCap{120};
    // Points the real pointer at panel pixel (x, y) of the drawn picture and
    // clicks the left button.
    void clickPanelAt(const PanelFit& fit, float x, float y) {
        int wx = 0, wy = 0;
        glfwGetWindowPos(win->window(), &wx, &wy);
        input.move(wx + static_cast<int>(fit.x0 + x * fit.scale), wy + static_cast<int>(fit.y0 + y * fit.scale));
        frames(3);
        input.button(true);
        frames(3);
        input.button(false);
    }
    bool mirrored() const { return ui->drawn.q7Fit.drawn && ui->deviceImage.width == 536; }
    void shot(const std::string& name) const { win->savePng(gp::test::artifactFolder() + "/" + name); }
    // The screen pixel (RGB) at window pixel (x, y).
    const uint8_t* at(int x, int y) const {
        return &win->pixels()[(static_cast<size_t>(y) * win->width() + x) * 4];
    }

    gp::log::Capture capture{false};
    gp::test::TempDir home, runtime;
    gp::test::ScopedEnv profile{"USERPROFILE", home.path()};
    gp::test::ScopedEnv xdg{"XDG_RUNTIME_DIR", runtime.path()};
    gp::test::ScopedEnv panelDir{"GAUGEPOST_Q7GUI_DIR", std::nullopt};
    gp::sim::FakeHidTransport transport;
    gp::hid::ScopedTransport scoped{transport};
    std::shared_ptr<gp::sim::Q7MeterSim> meter;
    std::unique_ptr<gp::test::GuiWindow> win;
    gp::test::X11Input input;
    MeterState state;
    MeasurementQueue queue;
    std::atomic<bool> connected{false};
    std::unique_ptr<Q7UsbThread> worker;
    std::unique_ptr<UIRenderer> ui;
    int defines = 0, replaces = 0;
    bool markSeen = false;  // a frame drew a mark since this was last cleared
};

TEST_F(Q7PanelGui, MirrorsThePanelFittedAndOpaqueAndTakesAClick) {
    ASSERT_TRUE(frameUntil([&] { return mirrored(); }))
        << ::testing::PrintToString(capture.lines(gp::log::Stream::File));
    // The first frame already shows the panel's screen: the host publishes
    // none of the dialog's bare black face (some 2,500 bright pixels, its
    // title-bar pictures) that comes before it.
    int bright = 0;
    for (size_t i = 0; i + 3 < ui->q7View.frame.size(); i += 4)
        bright += ui->q7View.frame[i] + ui->q7View.frame[i + 1] + ui->q7View.frame[i + 2] > 60 ? 1 : 0;
    EXPECT_GT(bright, 20000) << "the first mirrored frame is the panel's black face";
    EXPECT_EQ(ui->drawn.view, ReadoutView::Q7Panel);
    // Frames far apart on a loaded machine, or a host behind, dim the
    // picture under the busy mark for a moment; it lifts once they catch up.
    ASSERT_TRUE(frameUntil([&] { return state.sampleCount.load() >= 5 && ui->drawn.q7Text.empty(); }))
        << "the view still shows \"" << ui->drawn.q7Text << "\"";
    frames(3);
    ASSERT_TRUE(frameUntil([&] { return ui->drawn.q7Text.empty(); }));
    shot("q7-panel.png");

    // Fitted into the area, centred: the black bars on both sides (or above
    // and below) differ by a pixel at most.
    const ImVec4 area = ui->drawn.q7Area;
    const PanelFit fit = ui->drawn.q7Fit;
    const PanelFit expect = fitPanel(ImVec2(area.x, area.y), ImVec2(area.z, area.w), 536, 382);
    EXPECT_FLOAT_EQ(fit.scale, expect.scale);
    EXPECT_FLOAT_EQ(fit.x0, expect.x0);
    EXPECT_FLOAT_EQ(fit.y0, expect.y0);
    EXPECT_TRUE(fit.width == std::floor(area.z) || fit.height == std::floor(area.w)) << "fills one direction";
    EXPECT_LE(std::fabs((fit.x0 - area.x) - (area.x + area.z - fit.x0 - fit.width)), 1.0f);
    EXPECT_LE(std::fabs((fit.y0 - area.y) - (area.y + area.w - fit.y0 - fit.height)), 1.0f);
    const int midY = static_cast<int>(fit.y0 + fit.height / 2), midX = static_cast<int>(fit.x0 + fit.width / 2);
    auto black = [&](int x, int y) {
        const uint8_t* p = at(x, y);
        return p[0] == 0 && p[1] == 0 && p[2] == 0;
    };
    int bars = 0;
    for (int x = static_cast<int>(area.x); x < static_cast<int>(fit.x0); ++x) bars += black(x, midY) ? 0 : 1;
    for (int x = static_cast<int>(fit.x0 + fit.width); x < static_cast<int>(area.x + area.z); ++x)
        bars += black(x, midY) ? 0 : 1;
    for (int y = static_cast<int>(area.y); y < static_cast<int>(fit.y0); ++y) bars += black(midX, y) ? 0 : 1;
    for (int y = static_cast<int>(fit.y0 + fit.height); y < static_cast<int>(area.y + area.w); ++y)
        bars += black(midX, y) ? 0 : 1;
    EXPECT_EQ(bars, 0) << "the area around the picture is black";

    // Opaque, the panel's own colours: wherever the mirrored frame is
    // uniform around a pixel, the screen shows exactly that colour.
    const std::vector<uint8_t>& px = ui->q7View.frame;
    ASSERT_EQ(px.size(), 536u * 382 * 4);
    auto uniform = [&](int tx, int ty) {
        const uint8_t* c = &px[(static_cast<size_t>(ty) * 536 + tx) * 4];
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (std::memcmp(&px[(static_cast<size_t>(ty + dy) * 536 + tx + dx) * 4], c, 3) != 0) return false;
        return true;
    };
    int compared = 0, coloured = 0, wrong = 0;
    for (int ty = 4; ty < 378; ty += 6) {
        for (int tx = 4; tx < 532; tx += 6) {
            if (!uniform(tx, ty)) continue;
            const uint8_t* c = &px[(static_cast<size_t>(ty) * 536 + tx) * 4];  // B, G, R
            const uint8_t* s = at(static_cast<int>(fit.x0 + (tx + 0.5f) * fit.scale),
                                  static_cast<int>(fit.y0 + (ty + 0.5f) * fit.scale));
            ++compared;
            if (c[0] + c[1] + c[2] > 60) ++coloured;
            if (std::abs(s[0] - c[2]) > 3 || std::abs(s[1] - c[1]) > 3 || std::abs(s[2] - c[0]) > 3) ++wrong;
        }
    }
    EXPECT_GT(compared, 1500);
    EXPECT_GT(coloured, 300) << "the panel is not all black";
    EXPECT_EQ(wrong, 0) << "of " << compared;
    EXPECT_EQ(defines, 1) << "one definition at the panel's size";

    // A new reading changes the panel: the new frame only replaces pixels.
    const std::vector<uint8_t> first = ui->q7View.frame;
    const int replacedBefore = replaces;
    meter->setElectrical(outputPage(5.678f));
    EXPECT_TRUE(frameUntil([&] { return replaces > replacedBefore && ui->q7View.frame != first; })) << "no new frame";
    EXPECT_EQ(defines, 1);
    frames(2);
    shot("q7-panel-new-reading.png");

    // A click on the switch button, by the real pointer.
    const pui::Rect b = gp::panel::layoutForDpi(96)->switchButton;
    const size_t before = meter->requests().size();
    // A click the view showed as not taken (frames far apart on a loaded
    // machine: the busy mark; or "Click not taken") is made again once the
    // panel takes clicks. One made while no mark showed must do its work.
    auto clickUntil = [&](float px, float py, const std::function<bool()>& done) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (!frameUntil([&] { return ui->drawn.q7Text.empty(); })) return false;
            markSeen = false;
            clickPanelAt(fit, px, py);
            if (frameUntil(done, 10)) return true;
            if (!markSeen) {
                ADD_FAILURE() << "a click made while no mark showed did nothing";
                return false;
            }
        }
        ADD_FAILURE() << "every click was shown not taken";
        return false;
    };
    bool sent = clickUntil((b.left + b.right) / 2.0f + 0.5f, (b.top + b.bottom) / 2.0f + 0.5f, [&] {
        const auto req = meter->requests();
        for (size_t i = before; i < req.size(); ++i)
            if (req[i].command == 0xB1 && req[i].p1 == 4 && req[i].p2 == 0) return true;
        return false;
    });
    EXPECT_TRUE(sent) << "the switch request did not reach the meter";

    // A click dropped on its way (here: reported as the worker reports one
    // it does not send) is shown for a moment, then the panel is live again.
    q7GuiHostReportClickNotTaken();
    EXPECT_TRUE(frameUntil([&] { return ui->drawn.q7Text == "Click not taken"; }));
    frames(2);
    shot("q7-panel-click-not-taken.png");
    EXPECT_TRUE(frameUntil([&] { return ui->drawn.q7Text.empty(); }));

    // The settings button opens the panel's modal settings dialog over the
    // panel; the mirror keeps following the meter behind it.
    const pui::Rect st = gp::panel::layoutForDpi(96)->settings;
    const std::vector<uint8_t> beforeDialog = ui->q7View.frame;
    auto changedPixels = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        int n = 0;
        for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) n += std::memcmp(&a[i], &b[i], 3) != 0;
        return n;
    };
    EXPECT_TRUE(clickUntil((st.left + st.right) / 2.0f + 0.5f, (st.top + st.bottom) / 2.0f + 0.5f,
                           [&] { return changedPixels(ui->q7View.frame, beforeDialog) > 30000; }))
        << "the settings dialog did not show";
    frames(3);
    shot("q7-panel-settings.png");
    const std::vector<uint8_t> withDialog = ui->q7View.frame;
    meter->setElectrical(outputPage(1.5f));
    EXPECT_TRUE(frameUntil([&] {
        const int n = changedPixels(ui->q7View.frame, withDialog);
        return n > 0 && n < 30000;
    })) << "the mirror stopped while the dialog is open";
}

// A press the view does not take, judged by a mark it first draws in the
// frame that reads the press (the panel looked live when it was made), is
// shown not taken like a drop further on: once the mark lifts, "Click not
// taken" shows for the rest of its moment, and the meter switches nothing.
TEST_F(Q7PanelGui, APressTheViewDoesNotTakeIsShownNotTakenOnceItsMarkLifts) {
    ASSERT_TRUE(frameUntil([&] { return mirrored() && ui->drawn.q7Text.empty(); }))
        << ::testing::PrintToString(capture.lines(gp::log::Stream::File));
    const PanelFit fit = ui->drawn.q7Fit;
    // The bridge's word that the host takes input, as a stopped host's.
    bool takes = true;
    const std::function<bool()> bridgeTakes = ui->hooks.q7HostTakesInput;
    ui->hooks.q7HostTakesInput = [&] { return takes && bridgeTakes(); };
    const pui::Rect b = gp::panel::layoutForDpi(96)->switchButton;
    int wx = 0, wy = 0;
    glfwGetWindowPos(win->window(), &wx, &wy);
    input.move(wx + static_cast<int>(fit.x0 + (b.left + b.right) / 2.0f * fit.scale),
               wy + static_cast<int>(fit.y0 + (b.top + b.bottom) / 2.0f * fit.scale));
    ASSERT_TRUE(frameUntil([&] { return ui->drawn.q7Text.empty(); }));
    const size_t requestsBefore = meter->requests().size();
    const uint64_t notTakenBefore = ui->q7View.mouse.pressesNotTaken;

    // The time of the frame that did not take it.
    double notTakenAt = -1;
    auto noted = [&] {
        if (notTakenAt < 0 && ui->q7View.mouse.pressesNotTaken > notTakenBefore) notTakenAt = ImGui::GetTime();
        return notTakenAt >= 0;
    };
    input.setPump([&] {
        frame();
        noted();
    });
    takes = false;
    input.button(true);
    ASSERT_TRUE(frameUntil(noted));
    EXPECT_EQ(ui->drawn.q7Text, "Q7 panel busy, clicks not taken");
    takes = true;
    input.button(false);
    input.setPump([this] { frames(2); });
    ASSERT_TRUE(frameUntil([&] { return ui->drawn.q7Text != "Q7 panel busy, clicks not taken"; }));
    // A loaded machine may have drawn no frame within the moment.
    if (ImGui::GetTime() < notTakenAt + 0.8) {
        EXPECT_EQ(ui->drawn.q7Text, "Click not taken");
    }
    shot("q7-panel-view-click-not-taken.png");
    EXPECT_TRUE(frameUntil([&] { return ui->drawn.q7Text.empty(); }));
    frames(10);
    for (size_t i = requestsBefore; i < meter->requests().size(); ++i)
        EXPECT_NE(meter->requests()[i].command, 0xB1) << "a press not taken switched the meter";
}

// The panel's own close box clicked by the real pointer: the panel comes
// back and keeps following the meter. Then the host is killed: the window
// shows the last picture dimmed under "Q7 panel restarting..." and no
// longer as if live, until the next host (after the 2 s hold-back) mirrors
// the panel again.
TEST_F(Q7PanelGui, AfterItsCloseBoxOrItsHostsDeathThePanelIsNeverShownStaleAsLive) {
    ASSERT_TRUE(frameUntil([&] { return mirrored() && state.sampleCount.load() >= 5; }))
        << ::testing::PrintToString(capture.lines(gp::log::Stream::File));
    const PanelFit fit = ui->drawn.q7Fit;
    const pui::Rect close = gp::panel::layoutForDpi(96)->close;
    clickPanelAt(fit, (close.left + close.right) / 2.0f + 0.5f, (close.top + close.bottom) / 2.0f + 0.5f);
    frames(10);
    const std::vector<uint8_t> afterClose = ui->q7View.frame;
    meter->setElectrical(outputPage(7.5f));
    EXPECT_TRUE(frameUntil([&] { return ui->q7View.frame != afterClose && ui->drawn.q7Text.empty(); }))
        << "the panel stopped after its close box";

    // The mean brightness of the drawn picture on the screen.
    auto pictureBrightness = [&] {
        long sum = 0, n = 0;
        for (int y = static_cast<int>(fit.y0); y < static_cast<int>(fit.y0 + fit.height); y += 3)
            for (int x = static_cast<int>(fit.x0); x < static_cast<int>(fit.x0 + fit.width); x += 3, ++n) {
                const uint8_t* p = at(x, y);
                sum += p[0] + p[1] + p[2];
            }
        return n > 0 ? static_cast<double>(sum) / n : 0.0;
    };
    frames(3);
    const double live = pictureBrightness();

    int host = 0;
    {
        std::lock_guard<std::mutex> lk(gp::q7gui::g_mu);
        host = gp::q7gui::g_proc;
    }
    ASSERT_GT(host, 0);
    ::kill(host, SIGKILL);
    ASSERT_TRUE(frameUntil([&] { return ui->drawn.q7Text == "Q7 panel restarting..."; }));
    frames(3);
    shot("q7-panel-restarting.png");
    EXPECT_TRUE(ui->drawn.q7Fit.drawn);
    EXPECT_LT(pictureBrightness(), live * 0.6) << "the stale picture is dimmed";
    // Its end is told once the program has its exit status.
    EXPECT_TRUE(frameUntil(
        [&] { return capture.contains("[Q7GUI] helper killed by signal 9 (SIGKILL) while shown, next start in 2000 ms"); }))
        << ::testing::PrintToString(capture.lines(gp::log::Stream::File));

    ASSERT_TRUE(frameUntil([&] { return ui->drawn.q7Text.empty() && mirrored(); }))
        << ::testing::PrintToString(capture.lines(gp::log::Stream::File));
    frames(3);
    shot("q7-panel-restarted.png");
}

// Each page of the measurement screen reaches the window whole: the lowest
// drawn row of the mirrored frame is the soft-key row at the LCD's foot
// (frame row 340 and below of 382), never cut where the LCD's row 275 is.
TEST_F(Q7PanelGui, EveryMeasurementPageShowsTheWholeScreen) {
    for (const uint8_t page : {0, 1, 2}) {
        SCOPED_TRACE(page);
        gp::sim::Q7MeterSim::Record r = outputPage(1.234f);
        r[35] = page;
        meter->setElectrical(r);
        const std::vector<uint8_t> before = ui->q7View.frame;
        auto lowestDrawnRow = [&] {
            const std::vector<uint8_t>& px = ui->q7View.frame;
            for (int y = 381; y >= 0 && px.size() == 536u * 382 * 4; --y)
                for (int x = 0; x < 536; ++x) {
                    const uint8_t* c = &px[(static_cast<size_t>(y) * 536 + x) * 4];
                    if (c[0] + c[1] + c[2] > 60) return y;
                }
            return -1;
        };
        // The page's first frames may still hold the one before: wait for a
        // new frame drawn to the foot.
        ASSERT_TRUE(frameUntil([&] { return mirrored() && ui->q7View.frame != before && lowestDrawnRow() >= 340; }))
            << "lowest drawn row " << lowestDrawnRow();
        frames(5);
        shot("q7-panel-page-" + std::to_string(page) + ".png");
    }
}

}  // namespace
