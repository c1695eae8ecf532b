// Whole frames without a window: an ImGui context with a CPU-built atlas and
// no renderer backend, keys injected through ImGui's IO. Each frame must
// leave ImGui's stacks as it found them.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>

#include "app/ui_renderer.h"
#include "app/update/update_prompt.h"
#include "common/log.h"
#include "tests/app/headless_renderer.h"
#include "tests/testkit/testkit.h"

namespace {

// Records each address instead of opening it. Both members are references: the caller's vector and
// flag must outlive the opener, and a test can change the answer after the opener is made.
class FakeOpener : public BrowserLauncher {
public:
    FakeOpener(std::vector<std::string>& opened, const bool& accept) : opened_(opened), accept_(accept) {}
    bool openURL(const std::string& url) override {
        opened_.push_back(url);
        return accept_;
    }

private:
    std::vector<std::string>& opened_;
    const bool& accept_;
};

// Drives a UIRenderer through hooks that read and write the fixture's own fields, so a test sets
// release or browserOpens, steps frames and then looks at launched, opened or ui->drawn.
class Frames : public gp::test::HeadlessRenderer {
protected:
    void SetUp() override {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1536, 864);
        io.DeltaTime = 1.0f / 60;
        // ImGui finds Escape through this map. The keys are indexed by their GLFW codes, the same
        // ones that frame() sets in KeysDown.
        io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
        RendererHooks h;
        h.wallClockNs = [this] { return wall; };
        h.updateAvailable = [this](std::string& v, std::string& u) {
            // An empty release stands for no update on offer.
            if (release.empty()) return false;
            v = release;
            u = releaseUrl;
            return true;
        };
        h.setCheckUpdatesDisabled = [this](bool d) { disabledCalls.push_back(d); };
        h.downloadsPage = "https://example.org/downloads/";
        // Only the command line is kept and success reported; no second program starts.
        h.launchWindow = [this](const std::vector<std::string>& argv, const std::string&) {
            launched.push_back(argv);
            return true;
        };
        ui = std::make_unique<UIRenderer>(state, queue, DeviceWorkers{}, connected, io, h);
        ui->urlOpener = std::make_unique<FakeOpener>(opened, browserOpens);
    }

    // One frame, with `keys` held down (Ctrl too when `ctrl`).
    void frame(std::initializer_list<int> keys = {}, bool ctrl = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyCtrl = ctrl;
        // Keys are set before NewFrame, where ImGui works out what was just pressed, and cleared
        // after the frame so that the next one sees the release.
        for (int k : keys) io.KeysDown[k] = true;
        ImGui::NewFrame();
        ui->render();
        ImGui::Render();
        for (int k : keys) io.KeysDown[k] = false;
        io.KeyCtrl = false;
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        // A push without its pop anywhere in render() leaves a stack above zero here.
        EXPECT_EQ(g.ColorStack.Size, 0);
        EXPECT_EQ(g.StyleVarStack.Size, 0);
        EXPECT_EQ(g.FontStack.Size, 0);
        EXPECT_EQ(g.CurrentWindowStack.Size, 0);
        EXPECT_EQ(g.GroupStack.Size, 0);
        // The wall clock moves by 16 ms a frame, apart from ImGui's own DeltaTime of 1/60 s.
        wall += 16'000'000;
    }
    // Ctrl+key pressed, then released.
    void chord(int key) {
        // The second frame lets ImGui see the key go up; without it a following chord on the same
        // key would look like one long hold and not a new press.
        frame({key}, true);
        frame();
    }

    int64_t wall = 1'700'000'000'000'000'000;
    std::string release, releaseUrl;
    std::vector<bool> disabledCalls;
    std::vector<std::string> opened;
    bool browserOpens = true;
    std::vector<std::vector<std::string>> launched;
};

TEST_F(Frames, EveryViewAndModeDrawsABalancedFrame) {
    state.connected = true;
    for (DeviceType type : {DeviceType::Unknown, DeviceType::PsuWithMeter, DeviceType::Psu, DeviceType::Q7Meter}) {
        state.deviceType = type;
        // The four low bits switch one setting each, so 16 rounds cover every combination: bits 5
        // is OBS mode with the graph shown, on an opaque background and with psu_on_top off.
        for (int bits = 0; bits < 16; ++bits) {
            ui->settings.obsMode = bits & 1;
            ui->settings.bg_transparent = bits & 2;
            ui->settings.show_graph = bits & 4;
            ui->settings.psu_on_top = bits & 8;
            SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(type) << " bits " << bits);
            // Stamped with the current test time, so each frame has a fresh reading to take from
            // the queue.
            queue.try_enqueue(MeasurementData{1.5, wall, MeterMode::VoltsDC, true});
            frame();
        }
    }
    // A window too small for the minimum heights still draws.
    ImGui::GetIO().DisplaySize = ImVec2(120, 60);
    state.deviceType = DeviceType::PsuWithMeter;
    frame();
}

TEST_F(Frames, TheNormalLayoutMeasuresTheGutterBesideTheControlColumn) {
    // A value the layout would not produce, so the 8 below proves that the frame measured it anew.
    ui->geometry.obsGutter[2] = 30;
    frame();
    EXPECT_FLOAT_EQ(ui->geometry.obsGutter[0], 8);
    EXPECT_FLOAT_EQ(ui->geometry.obsGutter[1], 8);
    EXPECT_FLOAT_EQ(ui->geometry.obsGutter[2], 8);
    EXPECT_FLOAT_EQ(ui->geometry.obsGutter[3], 8);
    // OBS mode measures nothing; a tiny display keeps the last margins.
    ui->geometry.obsGutter[2] = 30;
    ui->settings.obsMode = true;
    frame();
    ui->settings.obsMode = false;
    ImGui::GetIO().DisplaySize = ImVec2(400, 300);
    frame();
    EXPECT_FLOAT_EQ(ui->geometry.obsGutter[2], 30);
}

TEST_F(Frames, CtrlOTogglesObsModeWithoutAWindowToMove) {
    chord(GLFW_KEY_O);
    EXPECT_TRUE(ui->settings.obsMode);
    int w = 0, h = 0, x = 0, y = 0;
    // No saveWindowState call came first, so there is no known window size or position to work
    // from.
    EXPECT_FALSE(ui->getPendingResize(w, h));
    EXPECT_FALSE(ui->getPendingPos(x, y));
    frame({GLFW_KEY_O}, false);  // O alone
    frame();
    EXPECT_TRUE(ui->settings.obsMode);
    chord(GLFW_KEY_O);
    EXPECT_FALSE(ui->settings.obsMode);
}

TEST_F(Frames, CtrlNOpensOneNewWindowWithTheNextFreeId) {
    chord(GLFW_KEY_N);
    ASSERT_EQ(launched.size(), 1u);
    // The program, the option and the id; a transport option would make the list longer.
    ASSERT_EQ(launched[0].size(), 3u) << "no transport option";
    EXPECT_EQ(launched[0][1], "--instance");
    EXPECT_GE(std::stoi(launched[0][2]), 100);
    frame({GLFW_KEY_N}, false);  // N alone
    frame();
    EXPECT_EQ(launched.size(), 1u);
}

TEST_F(Frames, CtrlGTogglesTheGraphAndKeepsTheReadoutSize) {
    ui->settings.show_graph = true;
    ui->settings.graph_resizes = true;
    ui->settings.split_ratio = 0.5f;
    ui->saveWindowState(0, 0, 1536, 864);
    chord(GLFW_KEY_G);
    EXPECT_FALSE(ui->settings.show_graph);
    int w = 0, h = 0;
    ASSERT_TRUE(ui->getPendingResize(w, h));
    EXPECT_EQ(w, 1536);
    // Hiding the graph leaves the readout its share of the height: 864 * 0.5 = 432.
    EXPECT_EQ(h, 432);
    ui->clearPendingResize();
    // The test plays the window's part here: it takes the request and reports the new size. The
    // next toggle then works from 432 and asks for 432 / 0.5 = 864.
    ui->saveWindowState(0, 0, 1536, 432);
    chord(GLFW_KEY_G);
    EXPECT_TRUE(ui->settings.show_graph);
    ASSERT_TRUE(ui->getPendingResize(w, h));
    EXPECT_EQ(h, 864);

    // A ratio outside its range (a hand-edited file) is clamped first.
    ui->clearPendingResize();
    ui->settings.split_ratio = 0;
    ui->saveWindowState(0, 0, 1000, 500);
    chord(GLFW_KEY_G);
    ASSERT_TRUE(ui->getPendingResize(w, h));
    // The ratio 0 is raised to 0.2, and 500 * 0.2 = 100.
    EXPECT_EQ(h, 100);
    chord(GLFW_KEY_G);
    ASSERT_TRUE(ui->getPendingResize(w, h));
    // The 100 was never reported back as the window's size, so this toggle still starts from 500:
    // 500 / 0.2 = 2500.
    EXPECT_EQ(h, 2500);
    EXPECT_NE(gp::test::readText(home.path() + "/.gaugepost.conf").find("show_graph=1"), std::string::npos)
        << "each toggle is saved";
}

TEST_F(Frames, UpdatePromptShowsUntilDismissedAndAgainForANewerRelease) {
    frame();
    EXPECT_FALSE(ui->drawn.updatePrompt);
    release = "2.3.0";
    releaseUrl = "https://example.org/Voltmirror-2.3.0.pkg";
    frame();
    EXPECT_TRUE(ui->drawn.updatePrompt);
    frame({GLFW_KEY_ESCAPE});
    // A second frame, without the key, so that the flag checked next comes from a frame drawn
    // wholly after the dismissal.
    frame();
    EXPECT_FALSE(ui->drawn.updatePrompt);
    EXPECT_EQ(ui->dismissedUpdateVersion, "2.3.0");
    frame();
    EXPECT_FALSE(ui->drawn.updatePrompt) << "the same release stays dismissed";
    // The dismissal holds for one version string, so a different one brings the prompt back.
    release = "2.4.0";
    frame();
    EXPECT_TRUE(ui->drawn.updatePrompt);
    // Withdrawn by the update module meanwhile: the prompt closes.
    release.clear();
    frame();
    frame();
    EXPECT_FALSE(ui->drawn.updatePrompt);
}

// "Download installer" where no browser opens: the prompt says so, with
// the address to copy; one that opens says nothing.
TEST_F(Frames, DownloadInstallerThatOpensNoBrowserSaysSoInTheWindow) {
    release = "2.3.0";
    releaseUrl = "https://example.org/Voltmirror-2.3.0.pkg";
    auto clickDownload = [&] {
        // Two frames let ImGui measure and place the prompt before the button's position is read.
        frame();
        frame();
        const DrawnItem* button = nullptr;
        for (const DrawnItem& it : ui->drawn.columnItems)
            if (it.label == "Download installer") button = &it;
        // A failed ASSERT leaves only this lambda; the test itself goes on after the call.
        ASSERT_NE(button, nullptr);
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2((button->min.x + button->max.x) / 2, (button->min.y + button->max.y) / 2);
        // Hover, press and release take a frame each, because an ImGui button reacts to a release
        // over the item on which the press began.
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
    };
    browserOpens = false;
    clickDownload();
    // The note need not be there right after the click, so frames are stepped until it shows.
    EXPECT_TRUE(gp::test::waitUntil([&] {
        frame();
        return !ui->drawn.updatePromptNote.empty();
    }));
    EXPECT_EQ(ui->drawn.updatePromptNote, kNoBrowserNote);
    EXPECT_EQ(opened, std::vector<std::string>{releaseUrl});
    EXPECT_TRUE(ui->drawn.updatePrompt);

    // The opener reads this flag by reference, so the same prompt's next click succeeds and its
    // note goes away.
    browserOpens = true;
    clickDownload();
    EXPECT_TRUE(gp::test::waitUntil([&] {
        frame();
        return ui->drawn.updatePromptNote.empty();
    }));
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(Frames, OnlyThePrimaryWindowShowsTheUpdatePrompt) {
    release = "2.3.0";
    // The other tests leave the id at its default, which counts as the primary window.
    ui->instanceId = 4;
    frame();
    frame();
    EXPECT_FALSE(ui->drawn.updatePrompt);
}

TEST(UpdatePromptTarget, OnlyHttpsAddressesAreOpened) {
    const std::string page = "https://example.org/downloads/";
    EXPECT_EQ(updatePromptTarget("https://example.org/a.pkg", page), "https://example.org/a.pkg");
    EXPECT_EQ(updatePromptTarget("", page), page);
    EXPECT_EQ(updatePromptTarget("http://example.org/a.pkg", page), page);
    EXPECT_EQ(updatePromptTarget("file:///etc/passwd", page), page);
    // A blank in the address is enough to refuse it, even with https.
    EXPECT_EQ(updatePromptTarget("https://example.org/a b", page), page);
    EXPECT_EQ(updatePromptTarget("", ""), "");
    // The fallback page is held to the same rule, so with no https address on either side the
    // result is empty.
    EXPECT_EQ(updatePromptTarget("", "http://example.org/"), "");
}

}  // namespace
