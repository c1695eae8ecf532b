// The renderer's configuration files without a window: which file is
// active (main, instance, device profile), load and save through it, the
// main file's check-updates line, a failed save, reset.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include <functional>

#include "app/ui_renderer.h"
#include "common/log.h"
#include "instances/lumenrook_telemetry.h"
#include "tests/app/headless_renderer.h"
#include "tests/app/typefaces.h"
#include "tests/testkit/testkit.h"

namespace fs = std::filesystem;

namespace {

// Drives a renderer without a window against configuration files in a private profile folder, then
// checks the settings in memory, the files on disk and the captured log lines. A test usually
// writes its files first, calls build(), which loads the main file, and then moves the active path
// through setInstanceId, a bind id or update(). Saves go to whatever configPath names at that
// moment, and destroying the renderer saves once more, so the order of writing files and resetting
// ui matters. The update module's opt-out flag lives outside the fixture, so tests that turn it on
// put it back at their end.
class RendererConfig : public gp::test::HeadlessRenderer {
protected:
    // Files the test wants loaded at the start must exist before this call, as the constructor
    // reads the main file. With a renderer still alive, the assignment would construct the new one
    // first and then destroy the old one, whose destructor saves into the folder; tests that build
    // twice therefore call ui.reset() in between.
    void build() {
        RendererHooks h;
        h.enumeratePorts = [] { return std::vector<std::string>{}; };
        ui = std::make_unique<UIRenderer>(state, queue, DeviceWorkers{}, connected, ImGui::GetIO(), h);
    }
    std::string file(const std::string& name) const { return home.file(name); }
    std::string text(const std::string& name) const { return gp::test::readText(file(name)); }
    // Matches a whole line, not a part of one: "decimal_places=4" is not found in
    // "decimal_places=40". The line feed put in front lets the first line of the file match too.
    // The line must end in a bare line feed, so one ending in CR LF does not count.
    bool has(const std::string& name, const std::string& line) const {
        const std::string lines = '\n' + text(name);
        return lines.find('\n' + line + '\n') != std::string::npos;
    }

};

TEST_F(RendererConfig, NoFileKeepsDefaultsAndTheDestructorSavesTheMainFile) {
    build();
    EXPECT_EQ(ui->configPath, file(".gaugepost.conf"));
    EXPECT_TRUE(ui->settings == Settings{});
    EXPECT_TRUE(capture.contains("No config file found at " + file(".gaugepost.conf") + ", using defaults"));
    // A value that differs from the default, so that finding it in the file shows the destructor
    // wrote the current settings.
    ui->settings.decimal_places = 4;
    ui.reset();
    EXPECT_TRUE(has(".gaugepost.conf", "decimal_places=4"));
    EXPECT_TRUE(has(".gaugepost.conf", "check_updates_disabled=0"));
    // The mask keeps the nine permission bits and the set-id and sticky bits; exactly owner read
    // and write, 0600, must remain.
    EXPECT_EQ(fs::status(file(".gaugepost.conf")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(RendererConfig, LoadFilesTheGeometryRequestsAndKeepsTheTelemetryLine) {
    // The file has CR LF line ends. The numbers must still parse, and the later whole-line checks
    // also show that the saved lines carry no CR.
    gp::test::writeText(file(".gaugepost.conf"), "window_pos_x=30\r\nwindow_pos_y=40\r\nwindow_width=900\r\n"
                                                 "window_height=500\r\ntelemetry_disabled=1\r\n");
    build();
    int w = 0, h = 0, x = 0, y = 0;
    // The renderer does not move a window itself: the loaded geometry waits as a request that the
    // caller fetches, size and position separately.
    ASSERT_TRUE(ui->getPendingResize(w, h));
    EXPECT_EQ(w, 900);
    EXPECT_EQ(h, 500);
    ASSERT_TRUE(ui->getPendingPos(x, y));
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
    EXPECT_TRUE(capture.contains("Configuration loaded from " + file(".gaugepost.conf")));
    ui->saveConfig();
    // The second save works on the file the first one wrote, so a line that survives one rewrite
    // but is lost in the next would show here.
    ui->saveConfig();
    EXPECT_TRUE(has(".gaugepost.conf", "telemetry_disabled=1"));
    EXPECT_TRUE(has(".gaugepost.conf", "window_width=900"));
    EXPECT_TRUE(capture.contains("Configuration saved to " + file(".gaugepost.conf")));
}

TEST_F(RendererConfig, FirstStartOfInstanceTwoKeepsTheMainFilesValues) {
    gp::test::writeText(file(".gaugepost.conf"),
                        "decimal_places=3\nlast_serial_port=/dev/ttyUSB7\nstart_in_obs_mode=1\ncheck_updates_disabled=0\n");
    build();
    // A source requested in the first window must not be requested in the second one as well; the
    // switch to instance 2 has to clear this.
    ui->source(SourceKind::Ble).requested = true;
    ui->setInstanceId(2);
    EXPECT_EQ(ui->instanceId, 2);
    EXPECT_EQ(ui->configPath, file(".gaugepost-2.conf"));
    EXPECT_TRUE(capture.contains("No config file found at " + file(".gaugepost-2.conf") + ", using defaults"));
    EXPECT_EQ(ui->settings.decimal_places, 3);
    // The main file's last port is the primary window's, not this one's.
    EXPECT_EQ(ui->settings.lastSerialPort, "");
    EXPECT_FALSE(ui->settings.startInObsMode);
    EXPECT_FALSE(ui->source(SourceKind::Ble).requested);
    ui->saveConfig();
    // The instance file gets the inherited value as its own, while the serial port and the update
    // choice stay out of it. The searches below look for the bare key, so a line with any value
    // would fail them.
    EXPECT_TRUE(has(".gaugepost-2.conf", "decimal_places=3"));
    EXPECT_EQ(text(".gaugepost-2.conf").find("last_serial_port"), std::string::npos);
    EXPECT_EQ(text(".gaugepost-2.conf").find("check_updates_disabled"), std::string::npos);

    // An instance file of its own wins over the main file.
    gp::test::writeText(file(".gaugepost-12.conf"), "decimal_places=4\n");
    ui->setInstanceId(12);
    EXPECT_EQ(ui->settings.decimal_places, 4);
    EXPECT_EQ(ui->configPath, file(".gaugepost-12.conf"));
}

TEST_F(RendererConfig, InstanceZeroOrBelowChangesOnlyTheId) {
    build();
    // The 4 is in memory and not yet saved, so finding it after each call shows that the settings
    // were neither reset nor replaced from a file.
    ui->settings.decimal_places = 4;
    for (int id : {0, -1}) {
        ui->setInstanceId(id);
        EXPECT_EQ(ui->instanceId, id);
        EXPECT_EQ(ui->configPath, file(".gaugepost.conf"));
        EXPECT_EQ(ui->settings.decimal_places, 4);
    }
}

TEST_F(RendererConfig, BindToAProfile) {
    build();
    ui->setInstanceId(3);
    // Missing profile: the instance file stays active, nothing is logged.
    capture.clear();
    // The file name comes from the second and third fields of the id: "OWON,XDM1041,24010001"
    // gives .gaugepost-XDM1041-24010001.conf, and the maker's name is left out.
    ui->loadDeviceProfileForBindIfPresent("OWON,XDM1041,24010001");
    EXPECT_EQ(ui->configPath, file(".gaugepost-3.conf"));
    EXPECT_TRUE(capture.entries().empty());
    // Present (a trailing line feed in the bind id names the same profile).
    gp::test::writeText(file(".gaugepost-XDM1041-24010001.conf"), "decimal_places=4\nmode_font_scale=7\n");
    // The leading space and the trailing line feed are both dropped before the name is made;
    // otherwise the lookup would miss the file written above.
    ui->loadDeviceProfileForBindIfPresent(" OWON,XDM1041,24010001\n");
    EXPECT_EQ(ui->configPath, file(".gaugepost-XDM1041-24010001.conf"));
    EXPECT_EQ(ui->settings.decimal_places, 4);
    EXPECT_EQ(ui->deviceConfigPath("OWON,XDM1041,24010001\n"), ui->deviceConfigPath("OWON,XDM1041,24010001"));
    // Already active: not loaded again.
    ui->settings.mode_font_scale = 1;
    // A second load would replace the 1 set in memory with what the file gives, and a user's
    // unsaved changes would be lost on each bind to the same device.
    ui->loadDeviceProfileForBindIfPresent("OWON,XDM1041,24010001");
    EXPECT_EQ(ui->settings.mode_font_scale, 1);
    // This device's third field does not enter the name, so its units share one profile, and the
    // maker's name is part of it in capitals.
    EXPECT_EQ(ui->deviceConfigPath("Orvik,Q7,whatever"), file(".gaugepost-ORVIK-Q7.conf"));
}

TEST_F(RendererConfig, ANewDeviceSwitchesToItsProfile) {
    // Both values are chosen to tell the two rules apart: the graph is off here, so seeing it on
    // later comes from the device type, and 3 decimal places can only have been carried over from
    // this file.
    gp::test::writeText(file(".gaugepost.conf"), "show_graph=0\ndecimal_places=3\n");
    build();
    state.deviceType = DeviceType::JsonPowerMeter;
    state.setDeviceId("2UUL,POWER-MAC,PM01");
    // update() compares the id in the shared state with the one it knows; the type has to be set
    // before it runs, as it decides the graph default of a new profile.
    ui->update();
    const std::string profilePath = file(".gaugepost-POWER-MAC-PM01.conf");
    EXPECT_EQ(ui->configPath, profilePath);
    EXPECT_TRUE(capture.contains("New device, will save config to: " + profilePath));
    EXPECT_TRUE(ui->settings.show_graph);        // type 7 shows the graph
    EXPECT_EQ(ui->settings.decimal_places, 3);  // the rest carried over
    EXPECT_FALSE(fs::exists(profilePath));       // written by the next save
    ui->saveConfig();
    EXPECT_TRUE(has(".gaugepost-POWER-MAC-PM01.conf", "show_graph=1"));

    state.deviceType = DeviceType::PldUsbcMeter;
    state.setDeviceId("PLD,USB-C Meter,1");
    ui->update();
    EXPECT_FALSE(ui->settings.show_graph);  // type 8 hides it
    // The spaces in the model become hyphens, and the third field, 1, is left out of the name.
    EXPECT_EQ(ui->configPath, file(".gaugepost-PLD-USB-C-Meter.conf"));

    // Back to the first device: its profile exists now and is loaded.
    state.deviceType = DeviceType::JsonPowerMeter;
    state.setDeviceId("2UUL,POWER-MAC,PM01");
    // The graph was switched off for the device in between. The log line tells that the file was
    // loaded, as the type's default alone would also turn the graph on.
    ui->update();
    EXPECT_TRUE(capture.contains("Loaded device config: " + profilePath));
    EXPECT_TRUE(ui->settings.show_graph);
}

TEST_F(RendererConfig, CheckUpdatesReachesTheMainFileWhileAProfileIsActive) {
    gp::test::writeText(file(".gaugepost.conf"), "telemetry_disabled=1\ncheck_updates_disabled=0\n");
    gp::test::writeText(file(".gaugepost-ORVIK-Q7.conf"), "decimal_places=3\n");
    build();
    // From here saves go to the profile, so the change below reaches the main file only if the
    // save also updates that one line there.
    ui->loadDeviceProfileForBindIfPresent("Orvik,Q7,1");
    ASSERT_EQ(ui->configPath, file(".gaugepost-ORVIK-Q7.conf"));
    ui->settings.checkUpdatesDisabled = true;
    ui->saveConfig();
    EXPECT_TRUE(has(".gaugepost-ORVIK-Q7.conf", "check_updates_disabled=1"));
    EXPECT_TRUE(has(".gaugepost.conf", "check_updates_disabled=1"));
    EXPECT_TRUE(has(".gaugepost.conf", "telemetry_disabled=1"));
    // Reads the flag afresh from the main file, which shows that the update module sees the choice
    // on disk and not just a value left in memory.
    lumenrook_reload_check_updates_flag_from_disk();
    EXPECT_TRUE(lumenrook_check_updates_disabled_get());
    // A load mirrors the update module's flag.
    ui->settings.checkUpdatesDisabled = false;
    ui->loadConfig();
    EXPECT_TRUE(ui->settings.checkUpdatesDisabled);
    // The flag belongs to the update module and would outlast this test's renderer, so it is set
    // back for the tests that follow.
    lumenrook_set_check_updates_disabled(false);
}

TEST_F(RendererConfig, AFailedSaveLeavesTheOldFileWhole) {
    build();
    // 17 + 2000 + 1 = 2018 bytes, well over the limit set below, so an old file cut short or
    // partly overwritten would differ from this text.
    const std::string old = "decimal_places=3\n" + std::string(2000, '#') + "\n";
    gp::test::writeText(file(".gaugepost.conf"), old);
    ui->settings.decimal_places = 4;
    // A file size limit below the new file's size: the write fails as on a
    // full disk.
    struct rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write return error 27 instead, so this must come before the limit is lowered.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = saved;
    // Lowers the soft limit alone; with the hard limit untouched, the process may raise it again
    // without privileges.
    tiny.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    // The limit holds for the whole process, so it spans just this call and is lifted before the
    // first expectation, whose failure message might itself go to a file.
    ui->saveConfig();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(text(".gaugepost.conf"), old);
    EXPECT_EQ(capture.count("Failed to save config to " + file(".gaugepost.conf") + " (error 27: File too large)"),
              1u);
    EXPECT_FALSE(capture.contains("Configuration saved to"));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(home.path())) ++entries;
    EXPECT_EQ(entries, 1u);  // no temporary file left behind

    ui->configPath = file("no-such-folder/.gaugepost.conf");
    EXPECT_FALSE(ui->saveConfig());
    EXPECT_TRUE(capture.contains("Failed to save config to " + file("no-such-folder/.gaugepost.conf") +
                                 " (error 2: No such file or directory)"));
    // The destructor saves too; this gives it a folder that exists.
    ui->configPath = file(".gaugepost.conf");
}

// The autosave of a window whose profile folder is missing fails every 2 s:
// one line with the reason, its repeats held back; and no saved-window line.
TEST_F(RendererConfig, ASaveThatKeepsFailingIsOneLineWithItsReason) {
    build();
    ui->configPath = file("gone/.gaugepost.conf");
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(ui->saveConfigNow());
    EXPECT_EQ(capture.count("Failed to save config to " + file("gone/.gaugepost.conf") +
                            " (error 2: No such file or directory)"),
              1u);
    // Counts by the shared beginning of the message, so a repeat with a different path or reason
    // would be noticed as well.
    EXPECT_EQ(capture.count("Failed to save config"), 1u);
    EXPECT_FALSE(capture.contains("Configuration saved to"));

    // Neither USERPROFILE nor HOME: nowhere to save, said once.
    ui->configPath.clear();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(ui->saveConfigNow());
    EXPECT_EQ(capture.count("Settings are not saved: neither USERPROFILE nor HOME is set"), 1u);

    ui->configPath = file(".gaugepost.conf");
    EXPECT_TRUE(ui->saveConfigNow());
    // True means that the file holds the current settings, not that something was written: the
    // second call finds nothing to change.
    EXPECT_TRUE(ui->saveConfigNow()) << "an unchanged file holds the settings";
}

TEST_F(RendererConfig, ResetDefaultsByDeviceTypeAndSaves) {
    build();
    ui->settings.decimal_places = 4;
    ui->settings.show_graph = true;
    ui->settings.selected_font_idx = 2;
    ui->settings.startInObsMode = true;
    ui->source(SourceKind::Ble).requested = ui->source(SourceKind::Fnirsi).requested = true;
    state.deviceType = DeviceType::PldUsbcMeter;
    // Resets and saves in one step. The graph default follows the device type, here off, and the
    // empty pending font path together with the pending flag asks for the default typeface at the
    // next rebuild.
    ui->resetDefaults();
    EXPECT_EQ(ui->settings.decimal_places, 2);
    EXPECT_EQ(ui->settings.selected_font_idx, 0);
    EXPECT_FALSE(ui->settings.show_graph);
    EXPECT_FALSE(ui->settings.startInObsMode);
    EXPECT_FALSE(ui->source(SourceKind::Ble).requested || ui->source(SourceKind::Fnirsi).requested);
    EXPECT_TRUE(ui->fonts.fontReloadPending);
    EXPECT_TRUE(ui->fonts.pendingFontPath.empty());
    // No save is called in this test, so the line can only come from the reset itself.
    EXPECT_TRUE(has(".gaugepost.conf", "show_graph=0"));
}

TEST_F(RendererConfig, EveryLoadOfAFileRebuildsTheAtlasInItsTypeface) {
    std::string face;
    int index = -1;
    {
        // A named face's place in the font list as the renderer builds it.
        build();
        face = gp::test::plainTypeface();
        ASSERT_FALSE(face.empty()) << gp::test::missingTypeface(gp::test::kPlainTypefaceFile);
        // Starts at 1 because entry 0 is the default typeface, whose path is empty. An index still
        // at -1 after the loop means the face is not listed.
        for (size_t i = 1; i < ui->fonts.fontList.size(); ++i)
            if (ui->fonts.fontList[i].second == face) index = static_cast<int>(i);
        ASSERT_GT(index, 0) << face << " is not in the font list";
        // Destroyed before the main file is written below, as its closing save would otherwise
        // replace those lines.
        ui.reset();
    }
    const std::string lines =
        "selected_font_idx=" + std::to_string(index) + "\nselected_font_path=" + face + "\n";
    // At the start: the first atlas is in the main file's typeface, built
    // once.
    gp::test::writeText(file(".gaugepost.conf"), lines);
    build();
    EXPECT_EQ(ui->fonts.loadedFontPath, face);
    EXPECT_FALSE(ui->fonts.fontReloadPending);
    EXPECT_TRUE(capture.contains("Loading saved custom font: " + face));
    gp::test::writeText(file(".gaugepost.conf"), "selected_font_idx=0\n");
    // Index 0 without a path leads back to the default typeface. The load only requests the
    // rebuild; applyPendingFontReloadIfNeeded carries it out.
    ui->loadConfig();
    ASSERT_TRUE(ui->fonts.fontReloadPending);
    EXPECT_EQ(ui->fonts.pendingFontPath, "");
    ui->applyPendingFontReloadIfNeeded();

    // Each way a file becomes the window's: its typeface is built before
    // the next frame.
    const struct {
        const char* name;
        std::function<void()> load;
    } loads[] = {
        {"instance file",
         [&] {
             gp::test::writeText(file(".gaugepost-4.conf"), lines);
             ui->setInstanceId(4);
         }},
        {"bound device's profile",
         [&] {
             gp::test::writeText(file(".gaugepost-XDM1041-1.conf"), lines);
             ui->loadDeviceProfileForBindIfPresent("OWON,XDM1041,1");
         }},
        {"identified device's profile",
         [&] {
             gp::test::writeText(file(".gaugepost-SPE3102-2.conf"), lines);
             state.setDeviceId("OWON,SPE3102,2");
             ui->update();
         }},
    };
    for (const auto& l : loads) {
        SCOPED_TRACE(l.name);
        // Each round starts from an atlas in the default typeface. Otherwise the face left by the
        // round before would already match the file, and no rebuild would be pending.
        ui->selectFont(0);
        ui->applyPendingFontReloadIfNeeded();
        ASSERT_EQ(ui->fonts.loadedFontPath, "");
        l.load();
        ASSERT_TRUE(ui->fonts.fontReloadPending);
        EXPECT_EQ(ui->fonts.pendingFontPath, face);
        ui->applyPendingFontReloadIfNeeded();
        EXPECT_EQ(ui->fonts.loadedFontPath, face);
        // A file that names the typeface the atlas holds rebuilds nothing.
        ui->loadConfig();
        EXPECT_FALSE(ui->fonts.fontReloadPending);
    }
}

}  // namespace

namespace {

// lstat looks at the link itself, where stat would follow it and report the target. A missing path
// gives false.
bool isLink(const std::string& p) {
    struct stat st{};
    return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST_F(RendererConfig, ConfigurationSavedOnlyWhenAFileWasWritten) {
    build();
    // The first call creates the file and the other four find it unchanged, so one line is logged.
    // The count runs on over the test: after the change to 3 it reaches 2, not 3.
    for (int i = 0; i < 5; ++i) ui->saveConfigNow();
    EXPECT_EQ(capture.count("Configuration saved to " + file(".gaugepost.conf")), 1u);
    ui->settings.decimal_places = 3;
    ui->saveConfigNow();
    ui->saveConfigNow();
    EXPECT_EQ(capture.count("Configuration saved to " + file(".gaugepost.conf")), 2u);
}

// A negative id shares the main file but not the primary's update choice.
TEST_F(RendererConfig, NegativeInstanceKeepsTheMainFilesKeys) {
    gp::test::writeText(file(".gaugepost.conf"), "decimal_places=3\ncheck_updates_disabled=1\ntelemetry_disabled=1\n");
    build();
    // The path stays that of the main file, so the save below rewrites it and has to carry over
    // the two opt-out lines.
    ui->setInstanceId(-1);
    ui->settings.decimal_places = 4;
    ui->saveConfig();
    EXPECT_TRUE(has(".gaugepost.conf", "decimal_places=4"));
    EXPECT_TRUE(has(".gaugepost.conf", "check_updates_disabled=1"));
    EXPECT_TRUE(has(".gaugepost.conf", "telemetry_disabled=1"));
    lumenrook_set_check_updates_disabled(false);
}

// The main file as a dotfile manager leaves it: read through the link and
// saved into its target; the link and the user's opt-outs stay.
TEST_F(RendererConfig, LinkedMainFileIsReadAndSavedThroughTheLink) {
    fs::create_directories(file("dotfiles"));
    const std::string target = file("dotfiles/gaugepost.conf");
    gp::test::writeText(target, "decimal_places=3\ntelemetry_disabled=1\ncheck_updates_disabled=1\n");
    // The target is relative and resolves against the folder the link is in. A save that renamed a
    // new file onto the link's path would turn the link into a plain file and leave the target at
    // its old values.
    fs::create_symlink("dotfiles/gaugepost.conf", file(".gaugepost.conf"));
    build();
    EXPECT_EQ(ui->settings.decimal_places, 3);
    EXPECT_TRUE(ui->settings.checkUpdatesDisabled);
    ui->settings.decimal_places = 4;
    ui.reset();
    EXPECT_TRUE(isLink(file(".gaugepost.conf")));
    const std::string saved = gp::test::readText(target);
    EXPECT_NE(saved.find("decimal_places=4\n"), std::string::npos);
    EXPECT_NE(saved.find("check_updates_disabled=1\n"), std::string::npos);
    EXPECT_NE(saved.find("telemetry_disabled=1\n"), std::string::npos);
    lumenrook_set_check_updates_disabled(false);
}

// A main file that cannot be read (or is no UTF-8 text): defaults, one line
// saying why, and the file is never written over.
TEST_F(RendererConfig, RefusedMainFileIsNeverWrittenOver) {
    std::string path;
    // The texts with NUL bytes are built with an explicit length, as a plain literal would end at
    // the first NUL. In the binary case the 17 bytes of "decimal_places=3\n" put the NUL at byte
    // 17. The literals are split where a digit follows \0, since "\01" would be read as one octal
    // escape.
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* why;
    } const cases[] = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "not a regular file"},
        {"oversized", [&] { gp::test::writeText(path, "decimal_places=3\n" + std::string(2u << 20, '#')); },
         "larger than 1048576 bytes"},
        {"dangling link", [&] { fs::create_symlink(path + ".nowhere", path); }, "a symbolic link to a missing file"},
        {"binary", [&] { gp::test::writeText(path, std::string("decimal_places=3\n\0\x01\x02\0", 21)); },
         "not a text file (a NUL byte at byte 17); the file is kept and settings are not saved to it"},
        {"UTF-16 with a mark", [&] { gp::test::writeText(path, std::string("\xFF\xFEt\0=\0" "1\0\n\0", 10)); },
         "UTF-16 text, not UTF-8; the file is kept and settings are not saved to it"},
        {"UTF-16 without a mark", [&] { gp::test::writeText(path, std::string("\0d\0=\0" "3\0\n", 8)); },
         "UTF-16 text, not UTF-8; the file is kept and settings are not saved to it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A profile folder of its own: each path says why once per process.
        gp::test::TempDir own;
        // Overrides the fixture's profile folder for this round. Being declared after the folder,
        // it is destroyed first, so the variable is restored before the folder goes.
        gp::test::ScopedEnv ownProfile("USERPROFILE", own.path());
        path = own.file(".gaugepost.conf");
        c.make();
        struct stat before{};
        // lstat works for the kinds that cannot be read normally: it does not open the fifo, which
        // could block, and does not follow the dangling link.
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        capture.clear();
        build();
        // The oversized and binary files begin with a readable decimal_places=3; not even that
        // line may be taken over.
        EXPECT_EQ(ui->settings.decimal_places, Settings{}.decimal_places);
        ui->settings.decimal_places = 4;
        ui->saveConfigNow();
        // Brings the destructor's save forward, so the comparison below covers both ways of
        // saving.
        ui.reset();
        struct stat after{};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        // A file put in place by a rename would have another inode even if its size were the same.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_FALSE(capture.contains("Configuration saved to"));
        EXPECT_FALSE(capture.contains("Failed to save config"));
        EXPECT_FALSE(capture.contains("No config file found"));
        EXPECT_EQ(capture.count("Ignoring " + path + ": " + c.why), 1u);
        // The path occurs in that one line and no other, so neither loading nor the two saves say
        // anything more about it.
        EXPECT_EQ(capture.count(path), 1u);
        // An opt-out in a file that cannot be read holds.
        EXPECT_TRUE(lumenrook_check_updates_disabled_get());
        // Saving through the dangling link would have created its target.
        EXPECT_FALSE(fs::exists(path + ".nowhere"));
    }
    lumenrook_set_check_updates_disabled(false);
}

// A UTF-8 byte-order mark is read past: the first key counts, and the file
// is saved as plain UTF-8 with its opt-out line kept.
TEST_F(RendererConfig, ByteOrderMarkFileKeepsItsFirstKey) {
    // The literal is split because the "d" of the key is a hex digit and would otherwise be read
    // as part of the \xBF escape.
    gp::test::writeText(file(".gaugepost.conf"), "\xEF\xBB\xBF" "decimal_places=3\ntelemetry_disabled=1\n");
    build();
    EXPECT_EQ(ui->settings.decimal_places, 3);
    EXPECT_TRUE(capture.contains("Configuration loaded from " + file(".gaugepost.conf")));
    // Flips a setting so that the save has a change to write.
    ui->settings.show_graph = !ui->settings.show_graph;
    EXPECT_TRUE(ui->saveConfigNow());
    EXPECT_TRUE(has(".gaugepost.conf", "decimal_places=3"));
    EXPECT_TRUE(has(".gaugepost.conf", "telemetry_disabled=1"));
    // rfind from position 0 tests for a beginning: the first byte is that of a key, so the mark is
    // gone.
    EXPECT_EQ(text(".gaugepost.conf").rfind("measurement_color=", 0), 0u);
    EXPECT_FALSE(capture.contains("Ignoring"));
    ui.reset();
    lumenrook_set_check_updates_disabled(false);
}

}  // namespace
