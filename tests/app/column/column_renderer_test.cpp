// The control column and settings panel in headless ImGui frames (no window,
// no GL): clicks and typing through ImGui's input, fake command sinks and
// presence probes, a fake monitor, fake picker programs.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>

#include <sys/resource.h>

#include "app/ui_renderer.h"
#include "common/log.h"
#include "tests/app/fake_programs.h"
#include "tests/app/headless_renderer.h"
#include "tests/testkit/testkit.h"

namespace {

// Runs a UIRenderer frame by frame without a window and checks what it drew, sent, launched or
// saved. The fixture puts its own members behind the clocks, presence probes, workers and window
// launcher, so a test changes a member, draws a frame and reads ui->drawn or the recorded vectors.
// build() has to come before anything that uses ui, and it may follow members a test fills first,
// such as monitors. click() and type() feed ImGui's input state over several frames, and each
// frame also moves the steady clock on. A longer wait is made by adding nanoseconds to steady and
// drawing again.
class Column : public gp::test::HeadlessRenderer {
protected:
    void SetUp() override {
        ImGuiIO& io = ImGui::GetIO();
        // Tall enough that the whole panel shows without scrolling.
        io.DisplaySize = ImVec2(1200, 4200);
        // ImGui looks up select-all and Enter through this map; the values are the KeysDown
        // indexes that type() sets. Without them ImGui would not recognise those key presses.
        io.KeyMap[ImGuiKey_A] = 'A';
        io.KeyMap[ImGuiKey_Enter] = 13;
    }
    // Creates the renderer with hooks that capture this, so they read the members at the moment of
    // the call: a test can change a probe's answer or the time after build() and a later call sees
    // it.
    void build() {
        RendererHooks h;
        h.wallClockNs = [this] { return wall; };
        h.steadyNs = [this] { return steady; };
        // No ports come from the machine the test runs on; the serial entries in these tests come
        // from the findings handed to setResults.
        h.enumeratePorts = [] { return std::vector<std::string>{}; };
        // The ports a test's probe findings name are there.
        h.portPresent = [](const std::string&) { return true; };
        h.fnirsiPresent = [this] { return fnirsiPresent.load(); };
        h.q7Presence = [this] { return q7Presence.load(); };
        h.usbtmcPresent = [this] { return siglentPresent.load(); };
        h.monitorLayout = [this](GLFWwindow*) { return monitors; };
        DeviceWorkers w;
        w.serial.running = [this] { return serialRunning; };
        // Counts its calls besides clearing the flag, so a test can tell one stop from several.
        w.serial.stop = [this] {
            serialRunning = false;
            ++serialStops;
        };
        w.serial.sendCommand = [this](const char* c) { serialSent.emplace_back(c); };
        w.usbtmc.running = [this] { return usbtmcRunning; };
        w.usbtmc.status = [] { return WorkerStatus::Scanning; };
        w.usbtmc.start = [this](std::atomic<bool>&) { usbtmcRunning = true; };
        w.usbtmc.stop = [this] { usbtmcRunning = false; };
        // Does nothing, so usbtmcRunning falls only through stop.
        w.usbtmc.requestStop = [] {};
        w.usbtmc.sendCommand = [this](const std::string& c) { usbtmcSent.push_back(c); };
        // A new window's options: what follows "--instance N".
        h.launchWindow = [this](const std::vector<std::string>& argv, const std::string&) {
            std::string args;
            // Joins the arguments from index 3 on, with a space before each but the first of them:
            // for {program, --instance, 2, --port, /dev/ttyUSB1} it records "--port /dev/ttyUSB1".
            for (size_t i = 3; i < argv.size(); ++i) args += (i > 3 ? " " : "") + argv[i];
            launched.push_back(args);
            // Reports a successful start although no window ever appears, which is what lets a
            // test watch an entry stay in its opening state.
            return true;
        };
        ui = std::make_unique<UIRenderer>(state, queue, w, connected, ImGui::GetIO(), h);
    }
    void frame() {
        ImGui::GetIO().DeltaTime = 1.0f / 60;
        // The renderer's clock moves 16 ms per frame, apart from ImGui's DeltaTime. Loops that
        // draw while waiting move it too, so time limits have to leave room for the frames drawn.
        steady += 16'000'000;
        ImGui::NewFrame();
        ui->render();
        ImGui::Render();
    }
    // Returns the first item with exactly this label, including any "##" suffix, or null when the
    // column did not draw it. The pointer leads into the renderer's own list, so look the item up
    // again after another frame.
    const DrawnItem* item(const std::string& label) {
        for (const auto& it : ui->drawn.columnItems)
            if (it.label == label) return &it;
        return nullptr;
    }
    bool shown(const std::string& label) { return item(label) != nullptr; }
    // Moves the mouse onto the item, presses and releases it.
    void click(const std::string& label) {
        // Two frames: wrapped text settles its width in the second.
        frame();
        frame();
        const auto* it = item(label);
        // A missing item ends click() alone; the calling test or type() carries on after the
        // failure is recorded.
        ASSERT_NE(it, nullptr) << label;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2((it->min.x + it->max.x) / 2, (it->min.y + it->max.y) / 2);
        // The pointer rests on the item for a frame before the press, and press and release get a
        // frame each, because ImGui compares the button's state from one frame to the next.
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        // A button acts in this release frame. What was drawn before it in the same frame still
        // shows the old state, which is why many tests draw once more before they look.
        frame();
    }
    // Clicks into a field, selects its text, types `text` and, when asked,
    // presses Enter.
    void type(const std::string& label, const std::string& text, bool enter = true) {
        click(label);
        ImGuiIO& io = ImGui::GetIO();
        io.KeyCtrl = true;
        io.KeysDown['A'] = true;
        frame();
        // Ctrl has to be up again before the characters are queued: ImGui's text field ignores
        // typed characters while Ctrl is held. The selected text is then replaced by the new text.
        io.KeysDown['A'] = false;
        io.KeyCtrl = false;
        // Queues the whole text for one frame, one byte per character, so it suits plain ASCII
        // text.
        for (char c : text) io.AddInputCharacter(static_cast<unsigned>(c));
        frame();
        // Leaves the field active with the text typed but not confirmed; the caller decides when
        // Enter follows.
        if (!enter) return;
        io.KeysDown[13] = true;
        frame();
        io.KeysDown[13] = false;
        frame();
    }
    // Counts saves by their log line. The count runs over the whole capture, so tests compare it
    // with a value taken beforehand.
    size_t saves() const { return capture.count("Configuration saved to"); }

    // Wall time in nanoseconds; drawing frames does not move it.
    int64_t wall = 1'700'000'000'000'000'000;
    int64_t steady = 50'000'000'000;
    bool serialRunning = false, usbtmcRunning = false;
    int serialStops = 0;
    std::vector<std::string> serialSent, usbtmcSent, launched;
    // Atomic because the presence hooks are called from a background thread while the test changes
    // the values.
    std::atomic<bool> fnirsiPresent{false}, siglentPresent{false};
    std::atomic<int> q7Presence{0};
    MonitorLayout monitors;
};

TEST_F(Column, FunctionButtonsSendTheirCommandsOrSetTheModeOffline) {
    build();
    state.deviceType = DeviceType::Multimeter;
    click("Ohms");
    EXPECT_EQ(state.mode.load(), MeterMode::Ohms) << "not connected: the mode is stored";
    EXPECT_TRUE(serialSent.empty());
    EXPECT_EQ(ui->drawn.columnHeader, "Meter Control");

    state.connected = true;
    state.setDeviceId("OWON,XDM1041,1,2");
    // Nothing here answers the command, so the mode stays at Ohms. That makes the following click
    // on "Ohms" a click on the current mode, and the sent list keeps its single entry.
    click("Temp");
    click("Ohms");  // the current mode: nothing
    EXPECT_EQ(serialSent, (std::vector<std::string>{"CONF:TEMP:RTD PT100\n"}));
    EXPECT_EQ(state.mode.load(), MeterMode::Ohms) << "the mode comes back from the device";

    state.deviceType = DeviceType::SiglentDmm;
    click("Temp");
    click("Freq");
    EXPECT_EQ(usbtmcSent, (std::vector<std::string>{"CONF:TEMP\n", "CONF:FREQ\n"}));
    // Still the one command from before: with this device type the buttons go to the USBTMC worker
    // and not to the serial one.
    EXPECT_EQ(serialSent.size(), 1u);

    // Meters that choose their function show it.
    state.deviceType = DeviceType::UnitDmm;
    frame();
    EXPECT_FALSE(shown("Ohms"));
    state.deviceType = DeviceType::FnirsiUsbMeter;
    frame();
    EXPECT_EQ(ui->drawn.columnHeader, "USB Power Meter");
    EXPECT_FALSE(shown("Volts DC"));
    EXPECT_FALSE(shown("TURN ON"));
}

TEST_F(Column, SupplyOutputAndSetPointsClampedAndSentOnEnter) {
    build();
    state.deviceType = DeviceType::PsuWithMeter;
    state.setDeviceId("OWON,SPM3005,01,1.0");  // 30 V, 10 A
    state.connected = true;
    // The button's label follows this flag, so it has to be off for "TURN ON" to be found.
    state.outputOn = false;
    click("TURN ON");
    EXPECT_EQ(serialSent, (std::vector<std::string>{"OUTP ON\r\n"}));
    EXPECT_TRUE(state.outputOn.load()) << "flips at once";
    // Findable without any reply from the supply, because the first click already flipped outputOn
    // and with it the label.
    click("TURN OFF");
    EXPECT_EQ(serialSent.back(), "OUTP OFF\r\n");
    serialSent.clear();

    type("##PSU_V", "12.5", false);
    EXPECT_TRUE(serialSent.empty()) << "typing without Enter sends nothing";
    ImGuiIO& io = ImGui::GetIO();
    // Confirms the 12.5 left in the field, which gives the first entry, "VOLT 12.50", in the list
    // checked below.
    io.KeysDown[13] = true;
    frame();
    io.KeysDown[13] = false;
    frame();
    type("##PSU_V", "45");
    // The field takes the clamped value too, so it shows what was sent and not the 45 that was
    // typed.
    EXPECT_FLOAT_EQ(ui->column.psuVoltageInput, 30.0f);
    type("##PSU_V", "-2");
    type("##PSU_A", "12");
    type("##PSU_A", "1.25");
    // One command per Enter, with two decimals: 12.5 passes, 45 becomes 30.00, -2 becomes 0.00, 12
    // A becomes 10.00 and 1.25 passes.
    EXPECT_EQ(serialSent, (std::vector<std::string>{"VOLT 12.50\r\n", "VOLT 30.00\r\n", "VOLT 0.00\r\n",
                                                    "CURR 10.00\r\n", "CURR 1.25\r\n"}));

    // The built-in meter's row: sent while connected, inert otherwise.
    serialSent.clear();
    click("Diode");
    EXPECT_EQ(serialSent, (std::vector<std::string>{"FUNCtion:DIOD\r\n"}));
    state.connected = false;
    click("Cap");
    // The count stays at the one "Diode" command. Unlike the standalone meter, whose offline click
    // stores the mode, the supply's meter row leaves the mode at VoltsDC.
    EXPECT_EQ(serialSent.size(), 1u);
    EXPECT_EQ(state.mode.load(), MeterMode::VoltsDC);

    state.deviceType = DeviceType::Psu;
    frame();
    EXPECT_EQ(ui->drawn.columnHeader, "DC Power Supply");
    // Either label will do, since this checks that the button is there and not which state the
    // output has.
    EXPECT_TRUE(shown("TURN ON") || shown("TURN OFF"));
    EXPECT_FALSE(shown("Diode")) << "no meter row without a meter";
}

TEST_F(Column, DeviceListOpensWindowsAndTakesTheSiglentHere) {
    build();
    serialRunning = true;
    state.connected = true;
    state.deviceType = DeviceType::Multimeter;
    state.setTexts("OWON,XDM1041,1,2", "/dev/ttyUSB0");
    // The first map goes from port to device name. ttyUSB0 is the port this window already holds,
    // so of the two only ttyUSB1 may be offered for opening.
    ui->probe.setResults({{{"/dev/ttyUSB0", "XDM1041"}, {"/dev/ttyUSB1", "SPM3103"}}, {}, {}});
    q7Presence = 2;
    siglentPresent = true;
    // The presence probes answer from a background thread.
    ASSERT_TRUE(gp::test::waitUntil([&] {
        // Draws on each try, because the item list changes only when a frame is rendered.
        frame();
        return shown("Orvik Q7  (busy)") && shown("Siglent DMM");
    }));
    EXPECT_TRUE(shown("XDM1041  (connected)"));
    EXPECT_FALSE(shown("XDM1041 on ttyUSB0##openmeter_/dev/ttyUSB0")) << "never this window's own port";
    click("XDM1041  (connected)");
    click("SPM3103 on ttyUSB1##openmeter_/dev/ttyUSB1");
    click("BLE Meter");
    click("Orvik Q7  (busy)");
    // Four clicks, three launches: the entry of the device connected here opens nothing, while a
    // busy one still gets its window.
    EXPECT_EQ(launched, (std::vector<std::string>{"--port /dev/ttyUSB1", "--ble", "--q7"}));
    EXPECT_FALSE(shown("FNIRSI USB Meter"));

    click("Siglent DMM");
    // The click itself stops the serial worker and marks the USBTMC source as requested; starting
    // that worker is left to the next frame.
    EXPECT_EQ(serialStops, 1);
    EXPECT_TRUE(ui->source(SourceKind::Usbtmc).requested);
    frame();
    EXPECT_TRUE(usbtmcRunning) << "supervision started the USBTMC worker";
    EXPECT_EQ(launched.size(), 3u) << "no new window for the Siglent";

    // Unplugged: the entry goes with the next probe, about a second later.
    siglentPresent = false;
    // Brings the next probe due at once on the simulated clock; the loop then waits in real time
    // for the background answer.
    steady += 1'000'000'000;
    ASSERT_TRUE(gp::test::waitUntil([&] {
        frame();
        return !shown("Siglent DMM");
    }));
}

// One click, one window: an entry whose window was just started shows as
// opening and opens nothing more until that window has the instrument, here
// at most 90 s.
TEST_F(Column, AnEntryJustLaunchedOpensNoSecondWindow) {
    build();
    // The probe hears from the supply again and again (an older finding is
    // not offered).
    auto heard = [&] { ui->probe.setResults({{{"/dev/ttyUSB1", "SPM3103"}}, {}, {}}); };
    heard();
    const std::string entry = "SPM3103 on ttyUSB1##openmeter_/dev/ttyUSB1";
    const std::string opening = "SPM3103 on ttyUSB1  (opening...)##openmeter_/dev/ttyUSB1";
    click(entry);
    ASSERT_EQ(launched, std::vector<std::string>{"--port /dev/ttyUSB1"});
    frame();
    EXPECT_TRUE(shown(opening));
    click(opening);  // the second click, 150 ms later
    EXPECT_EQ(launched.size(), 1u);
    // Well inside the 90 s, and the finding is renewed after the jump so that the entry does not
    // vanish for being old.
    steady += 31'000'000'000;
    heard();
    frame();
    EXPECT_TRUE(shown(opening)) << "a window may take a while to come up";
    // 31 s and 60 s make 91 s since the launch, plus a few frames, which is just past the limit.
    steady += 60'000'000'000;
    heard();
    frame();
    EXPECT_TRUE(shown(entry)) << "the window never came up: the entry opens again";
    click(entry);
    EXPECT_EQ(launched.size(), 2u);
}

TEST_F(Column, GraphToggleResizesTheWindowAndCustomOpensThePanel) {
    build();
    ui->settings.graph_resizes = true;
    ui->settings.split_ratio = 0.5f;
    ui->settings.show_graph = true;
    // Tells the renderer the window's present size, from which the toggle works out the new
    // height: 864 times the split ratio 0.5 gives 432, and 432 divided by 0.5 gives 864 again.
    ui->saveWindowState(0, 0, 1536, 864);
    const size_t before = saves();
    click("Graph");
    EXPECT_FALSE(ui->settings.show_graph);
    int w = 0, h = 0;
    ASSERT_TRUE(ui->getPendingResize(w, h));
    EXPECT_EQ(w, 1536);
    EXPECT_EQ(h, 432);
    EXPECT_EQ(saves(), before + 1);
    // Drops the first request, so the next getPendingResize can succeed only through the second
    // click.
    ui->clearPendingResize();
    ui->saveWindowState(0, 0, w, h);  // as the frame loop does
    click("Graph");
    ASSERT_TRUE(ui->getPendingResize(w, h));
    EXPECT_EQ(h, 864);

    EXPECT_TRUE(ui->drawn.settingsHeadings.empty());
    click("CUSTOM");
    EXPECT_TRUE(ui->column.settingsPanelOpen);
    frame();
    EXPECT_FALSE(ui->drawn.settingsHeadings.empty());
    // The two saves are those of the two "Graph" clicks.
    EXPECT_EQ(saves(), before + 2) << "CUSTOM saves nothing";
}

TEST_F(Column, EveryDeviceTypeDrawsItsSections) {
    build();
    ui->column.settingsPanelOpen = true;
    // These options are on so that drawing which depends on them runs as well while the loop goes
    // through the device types.
    ui->settings.psu_show_max = true;
    ui->settings.bg_transparent = true;
    ui->settings.ohms_threshold_enabled = true;
    for (int t = 0; t <= 16; ++t) {
        SCOPED_TRACE(t);
        state.deviceType = static_cast<DeviceType>(t);
        // Headings depend on the device type alone, so both connection states have to give the
        // same list.
        for (bool on : {false, true}) {
            state.connected = on;
            frame();
            EXPECT_EQ(ui->drawn.settingsHeadings, settingsHeadingsFor(state.deviceType.load()));
        }
    }
    state.deviceType = DeviceType::Psu;
    frame();
    EXPECT_TRUE(shown("Show PSU Label"));
    EXPECT_FALSE(shown("PSU Section")) << "type 3 has no section toggles";
    EXPECT_FALSE(shown("Enable##OhmsThresh"));
    state.deviceType = DeviceType::PsuWithMeter;
    frame();
    EXPECT_TRUE(shown("PSU Section") && shown("DMM Section") && shown("PSU on Top"));
}

// The Typeface combo shows its name whole beside its arrow in the program's
// UI font; in a font too large for that it takes the column's width and no
// more.
TEST_F(Column, TypefaceComboShowsItsNameWhole) {
    build();
    ui->column.settingsPanelOpen = true;
    ASSERT_EQ(ui->fonts.fontList.at(0).first, "Default (Built-in)");
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        ImGui::GetIO().FontGlobalScale = scale;
        // Two frames, as the widths settle in the second one after the scale changes.
        frame();
        frame();
        const auto* combo = item("##FontSelect");
        ASSERT_NE(combo, nullptr);
        EXPECT_LE(combo->max.x, combo->roomRight + 0.5f) << "inside the column";
        // At double scale the name may be cut; there the combo only has to stay inside the column.
        if (scale > 1.0f) continue;
        const float arrow = ImGui::GetFrameHeight();
        // The space left for the name is the combo's width without its square arrow button and the
        // padding on both sides: 200 wide with a 20 arrow and padding of 4 leaves 172.
        const float room = combo->max.x - combo->min.x - arrow - 2 * ImGui::GetStyle().FramePadding.x;
        EXPECT_GE(room + 0.5f, combo->textWidth) << "the name is cut by the arrow";
    }
    ImGui::GetIO().FontGlobalScale = 1.0f;
}

TEST_F(Column, OneSavePerChangedFrameAndResetSavesOnce) {
    build();
    state.deviceType = DeviceType::JsonPowerMeter;
    ui->column.settingsPanelOpen = true;
    frame();
    size_t before = saves();
    click("Transparent");
    EXPECT_TRUE(ui->settings.bg_transparent);
    EXPECT_EQ(saves(), before + 1);

    before = saves();
    // The button appears only once "Show MAX" is on, so the next click has to come before the one
    // on "Reset MAX".
    EXPECT_FALSE(shown("Reset MAX"));
    click("Show MAX");
    EXPECT_EQ(saves(), before + 1);
    state.peakVoltage = 5;
    state.peaksValid = true;
    before = saves();
    click("Reset MAX");
    EXPECT_EQ(state.peakVoltage.load(), 0.0);
    EXPECT_FALSE(state.peaksValid.load());
    EXPECT_EQ(saves(), before) << "Reset MAX saves nothing";

    const bool obs = ui->settings.obsMode;
    click("Start in OBS mode");
    EXPECT_TRUE(ui->settings.startInObsMode);
    EXPECT_EQ(ui->settings.obsMode, obs) << "a preference for the next start only";
    // Counted from before "Reset MAX", so the single save belongs to the OBS preference.
    EXPECT_EQ(saves(), before + 1);

    before = saves();
    click("Reset Defaults");
    // Several settings go back in this one frame, yet the file is written once.
    EXPECT_EQ(saves(), before + 1);
    EXPECT_FALSE(ui->settings.bg_transparent);
    EXPECT_FALSE(ui->settings.startInObsMode);
}

TEST_F(Column, WindowSizeFieldsFollowTheMonitor) {
    // The work area is 1920 by 1040 on a 1920 by 1080 screen, and the size fields are held to the
    // work area. The accepted and refused entries below sit right at the limits: 100 passes and 99
    // does not, 1920 passes and 1921 does not.
    monitors.monitors = {{0, 0, 1920, 1080, 1920, 1040}};
    build();
    ui->column.settingsPanelOpen = true;
    ui->saveWindowState(0, 0, 1000, 700);
    frame();
    EXPECT_STREQ(ui->column.windowWidthText, "1000");
    const size_t before = saves();
    type("##WinWidth", "1921");
    EXPECT_STREQ(ui->column.windowWidthText, "1000") << "wider than the work area";
    type("##WinWidth", "99");
    EXPECT_STREQ(ui->column.windowWidthText, "1000");
    int w = 0, h = 0;
    // A refused entry puts the old text back and leaves neither a resize request nor a save.
    EXPECT_FALSE(ui->getPendingResize(w, h));
    EXPECT_EQ(saves(), before);

    type("##WinWidth", "1920");
    ASSERT_TRUE(ui->getPendingResize(w, h));
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 700);
    EXPECT_EQ(ui->settings.windowWidth, 1920);
    EXPECT_EQ(saves(), before + 1);
    type("##WinHeight", "1041");
    // 1041 fits the screen but is one more than the work area's height.
    EXPECT_EQ(ui->settings.windowHeight, 700);
    type("##WinHeight", "100");
    ASSERT_TRUE(ui->getPendingResize(w, h));
    // The request carries both sides, so the width entered earlier stays while the height changes.
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 100);
}

TEST_F(Column, SaveWindowSetStatusShowsForEightSeconds) {
    build();
    ui->column.settingsPanelOpen = true;
    click("SAVE WINDOW SET");
    EXPECT_EQ(ui->column.windowSetStatus, kWindowSetSavedStatus);
    EXPECT_TRUE(capture.contains("Saved global window set. Next launch opens the same meter windows."));
    EXPECT_TRUE(shown("##window_set_status"));
    steady += 7'900'000'000;
    frame();
    EXPECT_TRUE(shown("##window_set_status"));
    // Now 8.1 s after the click plus the frames drawn, where the check before stood just over 7.9
    // s.
    steady += 200'000'000;
    frame();
    EXPECT_FALSE(shown("##window_set_status"));

    EXPECT_TRUE(std::filesystem::is_regular_file(home.file(".gaugepost-startup-instances")));

    // A folder where the file belongs: the service's message is the status.
    std::filesystem::remove(home.file(".gaugepost-startup-instances"));
    // A directory under the file's name makes the write fail whatever rights the test runs with.
    // The file has to be removed first, as the name is taken.
    std::filesystem::create_directory(home.file(".gaugepost-startup-instances"));
    click("SAVE WINDOW SET");
    const std::string failed = "Could not write " + home.file(".gaugepost-startup-instances");
    EXPECT_EQ(ui->column.windowSetStatus, failed);
    EXPECT_TRUE(capture.contains(failed));
    EXPECT_TRUE(shown("##window_set_status"));
}

TEST_F(Column, CsvFolderFromThePickerOrTheInWindowField) {
    // Holds no programs yet, so the first "Save Path..." finds no picker and falls back to the
    // field.
    gp::test::FakePrograms programs;
    gp::test::TempDir chosen;
    build();
    ui->column.settingsPanelOpen = true;
    const std::string before = ui->settings.csvSavePath;

    // No picker program: a path field in the panel.
    click("Save Path...");
    frame();
    ASSERT_TRUE(shown("##csv_path_entry"));
    type("##csv_path_entry", chosen.path() + "/missing");
    EXPECT_EQ(ui->settings.csvSavePath, before) << "only an existing folder";
    EXPECT_TRUE(shown("##csv_path_entry"));
    // Blanks around the path are trimmed before the folder is looked up; accepting it also closes
    // the field.
    type("##csv_path_entry", " " + chosen.path() + "\t");
    EXPECT_EQ(ui->settings.csvSavePath, chosen.path());
    EXPECT_FALSE(shown("##csv_path_entry"));

    // zenity cancelled, then chosen.
    programs.add("zenity", "exit 1\n");
    click("Save Path...");
    ASSERT_TRUE(gp::test::waitUntil([&] {
        // The picker runs beside the frames, and its result is taken up while drawing.
        // folderPicker turns empty once that is done, for a cancelled choice as well.
        frame();
        return !ui->column.folderPicker;
    }));
    EXPECT_EQ(ui->settings.csvSavePath, chosen.path());
    // A second folder, so that a changed path can be told from the one the cancelled choice left
    // in place.
    gp::test::TempDir other;
    programs.add("zenity", "echo '" + other.path() + "'\n");
    click("Save Path...");
    ASSERT_TRUE(gp::test::waitUntil([&] {
        frame();
        return !ui->column.folderPicker;
    }));
    EXPECT_EQ(ui->settings.csvSavePath, other.path());
}

TEST_F(Column, RecordAndStopRec) {
    gp::test::TempDir folder;
    build();
    ui->column.settingsPanelOpen = true;
    ui->settings.csvSavePath = folder.path();
    const size_t before = saves();
    click("Record");
    EXPECT_TRUE(ui->csv.recording);
    EXPECT_TRUE(shown("##rec_count")) << "in the frame of the press";
    frame();
    EXPECT_TRUE(shown("Stop Rec"));
    EXPECT_FALSE(shown("Record"));
    click("Stop Rec");
    EXPECT_FALSE(ui->csv.recording);
    frame();
    EXPECT_FALSE(shown("##rec_count"));
    // Recording writes its own file and changes no setting, so the configuration is left alone.
    EXPECT_EQ(saves(), before) << "the recording buttons save nothing";
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder.path()))
        files += e.path().extension() == ".csv";
    // One start and one stop leave exactly one CSV file in the folder.
    EXPECT_EQ(files, 1);
}

// A recording a full disk ends (a file size limit stands for it): the
// column says that it stopped and why below "Record", until the next start.
TEST_F(Column, ARecordingAFullDiskEndsSaysSoUntilTheNextStart) {
    gp::test::TempDir folder;
    build();
    ui->column.settingsPanelOpen = true;
    ui->settings.csvSavePath = folder.path();
    click("Record");
    ASSERT_TRUE(ui->csv.recording);
    MeasurementData d;
    d.mode = MeterMode::VoltsDC;
    d.value = 1.5;
    d.timestamp = 1'700'000'000'000'000'000;
    // This row has to be in the file before the limit is set; it is the "1 rows kept" in the
    // message checked below.
    ui->writeRecordToCSV(d, false);
    struct rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. When it is ignored, a write past the limit fails with
    // EFBIG instead, and its text is "File too large".
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit full = saved;
    // The soft limit is the file's present size, so the next byte appended is already too many.
    // The hard limit stays as it was, which allows the soft one to be raised again.
    full.rlim_cur = static_cast<rlim_t>(std::filesystem::file_size(ui->csv.recorder.path()));
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    d.timestamp += 1'000'000;
    // The failed write ends the recording from inside this call; no stop button is involved.
    ui->writeRecordToCSV(d, false);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The limit and the signal handling apply to the whole process, so both are put back before
    // anything else is drawn or written.
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ui->csv.recording);

    frame();
    frame();
    EXPECT_TRUE(shown("Record"));
    const DrawnItem* said = item("##rec_ended");
    ASSERT_NE(said, nullptr) << "the column does not say the recording stopped";
    EXPECT_GT(said->max.y, item("Record")->max.y) << "below Record";
    EXPECT_EQ(ui->csv.recorder.endedBecause(),
              "Recording stopped: writing " + ui->csv.recorder.path() + " failed (File too large); 1 rows kept");
    frame();
    EXPECT_TRUE(shown("##rec_ended")) << "kept while no recording runs";
    // A new start clears the reason, and the later "Stop Rec" must not bring it back.
    click("Record");
    EXPECT_TRUE(ui->csv.recording);
    frame();
    EXPECT_FALSE(shown("##rec_ended"));
    click("Stop Rec");
    frame();
    EXPECT_FALSE(shown("##rec_ended")) << "a recording the user stops says nothing";
}

}  // namespace
