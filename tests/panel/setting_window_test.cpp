// The settings dialog and Q7GUI.ini: read at the panel's creation, edited by
// mouse in the modal dialog over the panel (composited into the capture),
// written on OK, untouched on cancel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/paths.h"
#include "common/user_file.h"
#include "panel/main_window.h"
#include "panel/setting_window.h"
#include "panel/ui/host_view.h"
#include "panel/ui/ini_file.h"
#include "tests/panel/capture_kit.h"
#include "tests/panel/ui_thread.h"
#include "tests/testkit/testkit.h"

using namespace gp::panel;

namespace {

constexpr int kLogo = 1007, kSettings = 1008, kTitle = 1115;
constexpr int kEdit = 1013, kTopMost = 1014, kShowLogo = 1015;

std::string ini(const std::string& path, const char* key) {
    return pui::iniReadString(path, "Config", key, "<missing>", 256);
}

// A panel dialog owned by a thread of its own, so the settings dialog's
// modal loop runs there while the test clicks and captures from outside.
class PanelOnThread {
public:
    explicit PanelOnThread(const std::string& iniPath) : env_("GAUGEPOST_Q7GUI_INI", iniPath) {
        pui::setScreenDpi(96);
        ui_.emplace();
        ui_->run([this] {
            panel_.emplace(none_);
            panel_->create(MainWindow::dialogTemplate(), 0);
            pui::showWindow(panel_->hwnd(), true);
        });
    }
    ~PanelOnThread() {
        if (settingsOpen()) clickClose();
        ui_.reset();  // the thread ends first, then the dialogs go
    }

    MainWindow& panel() { return *panel_; }
    pui::Hwnd hwnd() const { return panel_->hwnd(); }
    bool settingsOpen() const { return !pui::isWindowEnabled(panel_->hwnd()); }
    pui::Hwnd settings() const { return panel_->settingsDialog()->hwnd(); }

    // A press and release at the middle of a window, in capture pixels.
    void click(pui::Hwnd w) {
        const pui::Rect r = pui::windowRect(w), p = pui::windowRect(hwnd());
        const pui::Point at{(r.left + r.right) / 2 - p.left, (r.top + r.bottom) / 2 - p.top};
        pui::hostMouse(hwnd(), at, pui::MouseAction::Down);
        pui::hostMouse(hwnd(), at, pui::MouseAction::Up);
    }
    void openSettings() {
        click(panel_->dlgItem(kSettings));
        ASSERT_TRUE(gp::test::waitUntil([this] { return settingsOpen(); }));
        ASSERT_TRUE(gp::test::waitUntil([this] { return pui::isWindowVisible(settings()); }));
    }
    void clickOk() { clickAndWaitClosed(pui::dialogItem(settings(), pui::kIdOk)); }
    // The caption's close box: the cross at its right end.
    void clickClose() {
        const pui::Rect r = pui::windowRect(settings()), p = pui::windowRect(hwnd());
        const pui::Point at{r.right - 3 - 10 - p.left, r.top + 3 + 10 - p.top};
        pui::hostMouse(hwnd(), at, pui::MouseAction::Down);
        pui::hostMouse(hwnd(), at, pui::MouseAction::Up);
        ASSERT_TRUE(gp::test::waitUntil([this] { return !settingsOpen(); }));
    }
    pui::Capture capture() {
        pui::Capture c;
        // A paint the owner's loop has run since the last change.
        ui_->run([] { pui::pumpMessages(); });
        pui::hostCapture(hwnd(), c);
        return c;
    }

private:
    void clickAndWaitClosed(pui::Hwnd w) {
        click(w);
        ASSERT_TRUE(gp::test::waitUntil([this] { return !settingsOpen(); }));
    }

    gp::test::ScopedEnv env_;
    ScreenPrograms none_;
    std::optional<MainWindow> panel_;
    std::optional<gp::test::UiThread> ui_;
};


}  // namespace

TEST(PanelSettings, ReadOnceAtCreation) {
    const struct {
        const char* file;  // null: no file
        std::string title;
        int topMost;
        int showLogo;
    } rows[] = {
        {nullptr, "", 1, 1},
        {"[Config]\r\nTitle=Bench Q7\r\nTop=1\r\nLogo=1\r\n", "Bench Q7", 1, 1},
        {"[Config]\nTop=01\nLogo=true\n", "", 0, 0},  // only "1" is on
        {"[config]\nTOP = 0\nlogo=\"1\"\n", "", 0, 1},
        {"[Config]\nTitle=" , "", 1, 1},
    };
    for (const auto& row : rows) {
        gp::test::TempDir dir;
        const std::string path = dir.file("Q7GUI.ini");
        if (row.file) gp::test::writeText(path, row.file);
        gp::test::ScopedEnv env("GAUGEPOST_Q7GUI_INI", path);
        pui::setScreenDpi(96);
        ScreenPrograms none;
        MainWindow w(none);
        ASSERT_TRUE(w.create(MainWindow::dialogTemplate(), 0));
        const std::string what = row.file ? row.file : "(no file)";
        EXPECT_EQ(w.title(), row.title) << what;
        EXPECT_EQ(pui::windowText(w.dlgItem(kTitle)), row.title) << what;
        EXPECT_EQ(w.topMost(), row.topMost) << what;
        EXPECT_EQ(pui::isTopMost(w.hwnd()), row.topMost == 1) << what;
        EXPECT_EQ(w.showLogo(), row.showLogo) << what;
        EXPECT_EQ(pui::isWindowVisible(w.dlgItem(kLogo)), row.showLogo == 1) << what;
    }
    // A title longer than 255 characters comes back cut.
    gp::test::TempDir dir;
    gp::test::writeText(dir.file("Q7GUI.ini"), "[Config]\nTitle=" + std::string(300, 'T') + "\n");
    gp::test::ScopedEnv env("GAUGEPOST_Q7GUI_INI", dir.file("Q7GUI.ini"));
    ScreenPrograms none;
    MainWindow w(none);
    ASSERT_TRUE(w.create(MainWindow::dialogTemplate(), 0));
    EXPECT_EQ(w.title(), std::string(255, 'T'));
}

TEST(PanelSettings, PathInTheProfileFolderUnlessOverridden) {
    gp::test::TempDir profile;
    gp::test::ScopedEnv home("USERPROFILE", profile.path());
    {
        gp::test::ScopedEnv env("GAUGEPOST_Q7GUI_INI", std::nullopt);
        EXPECT_EQ(settingsFilePath(), profile.path() + "/.gaugepost-Q7GUI.ini");
    }
    gp::test::ScopedEnv env("GAUGEPOST_Q7GUI_INI", "");
    EXPECT_EQ(settingsFilePath(), profile.path() + "/.gaugepost-Q7GUI.ini");
    EXPECT_EQ(legacySettingsFilePath(), gp::executableFolder() + "/Q7GUI.ini");
}

// A FIFO, a link that is not the user's own or an oversized file where the
// settings file belongs is read as no file: the defaults, at once (a FIFO
// never blocks the panel), and one status line saying why however often it
// is read. Nothing is written over it.
TEST(PanelSettings, AFifoLinkOrOversizedFileCountsAsMissingWithOneLine) {
    gp::test::TempDir dir;
    const std::string target = dir.file("elsewhere.ini");
    gp::test::writeText(target, "[Config]\nTitle=Linked\nTop=0\n");
    const struct {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* why;
        bool needsRoot = false;  // to give a file to another user
    } rows[] = {
        {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
        {"dangling link", [&](const std::string& p) { std::filesystem::create_symlink(dir.file("gone.ini"), p); },
         "a symbolic link to a missing file"},
        {"link to another user's file",
         [&](const std::string& p) {
             ASSERT_EQ(::chown(target.c_str(), 12345, 12345), 0);
             std::filesystem::create_symlink(target, p);
         },
         "a symbolic link to a file of another user", true},
        {"oversized",
         [](const std::string& p) {
             gp::test::writeText(p, "[Config]\nTitle=Big\n" + std::string(gp::kMaxUserFileBytes, ';'));
         },
         "larger than"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsRoot && ::geteuid() != 0) continue;
        const std::string path = dir.file(std::string(row.name) + ".ini");
        row.make(path);
        gp::test::ScopedEnv env("GAUGEPOST_Q7GUI_INI", path);
        pui::setScreenDpi(96);
        ScreenPrograms none;
        MainWindow w(none);
        // The window layer keeps a log module of its own: its status lines
        // are seen on standard error.
        ::testing::internal::CaptureStderr();
        const bool created = w.create(MainWindow::dialogTemplate(), 0);
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(created);
        EXPECT_EQ(w.title(), "");
        EXPECT_EQ(w.topMost(), 1);
        EXPECT_EQ(w.showLogo(), 1);
        const auto count = [&err](const std::string& needle) {
            size_t n = 0;
            for (size_t at = err.find(needle); at != std::string::npos; at = err.find(needle, at + 1)) ++n;
            return n;
        };
        EXPECT_EQ(count("Ignoring " + path + ": " + row.why), 1u) << err;
        EXPECT_EQ(count(path), 1u) << err;
        // A save leaves what is there as it was.
        std::error_code ec;
        const auto before = std::filesystem::symlink_status(path, ec).type();
        EXPECT_FALSE(pui::iniWriteString(path, "Config", "Title", "Mine"));
        EXPECT_EQ(std::filesystem::symlink_status(path, ec).type(), before);
    }
    EXPECT_EQ(gp::test::readText(target), "[Config]\nTitle=Linked\nTop=0\n");
}

// The user's own link to the user's own file (as dotfile managers make) is
// read, and a save goes through it to the file; the link stays.
TEST(PanelSettings, TheUsersOwnLinkIsReadAndSavedThrough) {
    gp::test::TempDir dir;
    const std::string target = dir.file("dotfiles/q7.ini");
    std::filesystem::create_directories(dir.file("dotfiles"));
    gp::test::writeText(target, "[Config]\nTitle=Linked\nTop=0\n");
    const std::string path = dir.file(".gaugepost-Q7GUI.ini");
    std::filesystem::create_symlink(target, path);
    EXPECT_EQ(pui::iniReadString(path, "Config", "Title", "", 64), "Linked");
    EXPECT_TRUE(pui::iniWriteString(path, "Config", "Title", "Bench"));
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(gp::test::readText(target), "[Config]\nTitle=Bench\nTop=0\n");
}

// Settings saved beside the program by an earlier build are carried into
// the profile folder once; later the old file is not read again.
TEST(PanelSettings, AnOldFileBesideTheProgramIsCarriedOverOnce) {
    gp::test::TempDir program, profile;
    const std::string legacy = program.file("Q7GUI.ini");
    const std::string path = profile.file(".gaugepost-Q7GUI.ini");
    gp::test::writeText(legacy, "[Config]\nTitle=Old bench\nTop=0\nLogo=0\n");
    EXPECT_TRUE(adoptLegacySettings(legacy, path));
    EXPECT_EQ(gp::test::readText(path), gp::test::readText(legacy));
    {
        gp::test::ScopedEnv env("GAUGEPOST_Q7GUI_INI", path);
        ScreenPrograms none;
        MainWindow w(none);
        ASSERT_TRUE(w.create(MainWindow::dialogTemplate(), 0));
        EXPECT_EQ(w.title(), "Old bench");
        EXPECT_EQ(w.topMost(), 0);
        EXPECT_EQ(w.showLogo(), 0);
    }
    // Once there is a settings file (or anything at its place), the old one
    // is left alone.
    gp::test::writeText(legacy, "[Config]\nTitle=Changed\n");
    EXPECT_FALSE(adoptLegacySettings(legacy, path));
    EXPECT_EQ(ini(path, "Title"), "Old bench");
    // The settings file deleted: the old one does not come back.
    EXPECT_EQ(gp::test::readText(carriedMarkerPath(path)), legacy + "\n");
    std::filesystem::remove(path);
    EXPECT_FALSE(adoptLegacySettings(legacy, path));
    EXPECT_FALSE(std::filesystem::exists(path));
    {
        gp::test::ScopedEnv env("GAUGEPOST_Q7GUI_INI", path);
        ScreenPrograms none;
        MainWindow w(none);
        ASSERT_TRUE(w.create(MainWindow::dialogTemplate(), 0));
        EXPECT_EQ(w.title(), "");
        EXPECT_EQ(w.topMost(), 1) << "the defaults";
    }
    const std::string fifo = profile.file("fifo.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(adoptLegacySettings(legacy, fifo));
    // Without an old file nothing is made.
    const std::string fresh = profile.file("fresh.ini");
    EXPECT_FALSE(adoptLegacySettings(program.file("absent.ini"), fresh));
    EXPECT_FALSE(std::filesystem::exists(fresh));
}

// The dialog in the panel's capture, the logo unchecked by mouse, OK: the
// file says so, the logo goes at once and stays gone at the next start.
TEST(PanelSettings, ModalDialogInTheCaptureAndOkWrites) {
    gp::test::TempDir dir;
    const std::string path = dir.file("Q7GUI.ini");
    gp::test::writeText(path, "; the user's own line\n[Config]\nTitle=Bench Q7\n");
    {
        PanelOnThread p(path);
        ASSERT_TRUE(p.panel().showLogo());
        p.openSettings();
        const pui::Hwnd s = p.settings();
        EXPECT_EQ(pui::parentOf(s), p.hwnd());
        EXPECT_EQ(pui::windowText(pui::dialogItem(s, kEdit)), "Bench Q7");
        EXPECT_TRUE(pui::isChecked(pui::dialogItem(s, kTopMost)));
        EXPECT_TRUE(pui::isChecked(pui::dialogItem(s, kShowLogo)));

        // The dialog is part of the panel's frame: face colour at its middle,
        // the caption bar's blue at its top.
        const pui::Rect r = pui::windowRect(s), pr = pui::windowRect(p.hwnd());
        const pui::Capture open = p.capture();
        ASSERT_EQ(open.width, 536);
        gp::test::dumpCapture(open, "panel_settings_dialog");
        EXPECT_EQ(gp::test::capturePixel(open, r.left - pr.left + 8, r.bottom - pr.top - 8), pui::kFaceColour);
        EXPECT_EQ(gp::test::capturePixel(open, r.left - pr.left + 40, r.top - pr.top + 8), pui::rgb(0, 84, 166));
        p.click(pui::dialogItem(s, kShowLogo));
        ASSERT_TRUE(gp::test::waitUntil([&] { return !pui::isChecked(pui::dialogItem(s, kShowLogo)); }));
        p.clickOk();
        EXPECT_EQ(p.panel().showLogo(), 0);
        EXPECT_FALSE(pui::isWindowVisible(p.panel().dlgItem(kLogo)));
        EXPECT_EQ(p.panel().title(), "Bench Q7");
        const pui::Capture after = p.capture();
        gp::test::dumpCapture(after, "panel_settings_applied");
        EXPECT_EQ(gp::test::capturePixel(after, r.left - pr.left + 8, r.bottom - pr.top - 8), pui::rgb(0, 0, 0));
    }
    EXPECT_EQ(ini(path, "Title"), "Bench Q7");
    EXPECT_EQ(ini(path, "Top"), "1");
    EXPECT_EQ(ini(path, "Logo"), "0");
    EXPECT_EQ(gp::test::readText(path).rfind("; the user's own line\n", 0), 0u);

    gp::test::ScopedEnv env("GAUGEPOST_Q7GUI_INI", path);
    ScreenPrograms none;
    MainWindow next(none);
    ASSERT_TRUE(next.create(MainWindow::dialogTemplate(), 0));
    EXPECT_EQ(next.showLogo(), 0);
    EXPECT_FALSE(pui::isWindowVisible(next.dlgItem(kLogo)));
}

TEST(PanelSettings, CaptionCloseWritesNothing) {
    gp::test::TempDir dir;
    const std::string path = dir.file("Q7GUI.ini");
    PanelOnThread p(path);
    p.openSettings();
    p.click(pui::dialogItem(p.settings(), kTopMost));
    ASSERT_TRUE(gp::test::waitUntil([&] { return !pui::isChecked(pui::dialogItem(p.settings(), kTopMost)); }));
    p.clickClose();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(p.panel().topMost(), 1);
    EXPECT_TRUE(pui::isTopMost(p.hwnd()));
}

// An empty title is written and empties the panel's title; a "Top" the panel
// read as off is written back as "0"; a file that cannot be written still
// leaves the new values on the panel.
TEST(PanelSettings, OkWritesWhatTheDialogShows) {
    gp::test::TempDir dir;
    const std::string path = dir.file("Q7GUI.ini");
    gp::test::writeText(path, "[Config]\nTitle=Old\nTop=true\n");
    {
        PanelOnThread p(path);
        EXPECT_EQ(p.panel().topMost(), 0);
        p.openSettings();
        pui::setWindowText(pui::dialogItem(p.settings(), kEdit), "");
        p.clickOk();
        EXPECT_EQ(p.panel().title(), "");
        EXPECT_EQ(pui::windowText(p.panel().dlgItem(kTitle)), "");
        EXPECT_FALSE(pui::isTopMost(p.hwnd()));
    }
    EXPECT_EQ(ini(path, "Title"), "");
    EXPECT_EQ(ini(path, "Top"), "0");
    EXPECT_EQ(ini(path, "Logo"), "1");

    PanelOnThread p(dir.file("no-such-folder/Q7GUI.ini"));
    p.openSettings();
    pui::setWindowText(pui::dialogItem(p.settings(), kEdit), "New");
    p.click(pui::dialogItem(p.settings(), kTopMost));
    ASSERT_TRUE(gp::test::waitUntil([&] { return !pui::isChecked(pui::dialogItem(p.settings(), kTopMost)); }));
    p.clickOk();
    EXPECT_EQ(p.panel().title(), "New");
    EXPECT_EQ(p.panel().topMost(), 0);
    EXPECT_FALSE(pui::isTopMost(p.hwnd()));
}
