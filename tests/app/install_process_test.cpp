// The program as a user installs it: cmake --install into a temporary
// prefix, then the installed files checked with the desktop's own tools and
// the installed program run under Xvfb from another folder, where it must
// find its pictures, the panel host and the panel libraries from its own
// place. Screenshots go to the artifact folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include <stb_image.h>

#include "platform/process.h"
#include "sim/scpi_meter_sim.h"
#include "tests/app/pixel_count.h"
#include "tests/app/private_display.h"
#include "tests/app/x11_probe.h"
#include "tests/testkit/program_wait.h"
#include "tests/testkit/testkit.h"

// Its windows are read and found on a screen of their own.
const auto* const g_ownDisplay = ::testing::AddGlobalTestEnvironment(new gp::test::OwnDisplay);

namespace fs = std::filesystem;

namespace {

struct Finished {
    bool exited = false;
    int code = -1;
    std::string output;  // standard output
};

// Runs a program to its end (at most `timeoutMs`), its standard output read.
Finished run(const std::vector<std::string>& argv, int timeoutMs = 120000) {
    Finished r;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return r;
    gp::proc::SpawnOptions opts;
    opts.outputFd = fds[1];
    const gp::proc::Spawned child = gp::proc::spawn(argv, opts);
    ::close(fds[1]);
    if (!child) {
        ::close(fds[0]);
        return r;
    }
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) r.output.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    if (gp::proc::waitExit(child.pid, timeoutMs, &status) && WIFEXITED(status)) {
        r.exited = true;
        r.code = WEXITSTATUS(status);
    }
    return r;
}

std::string findTool(const char* name) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
        const std::string path = std::string(dir) + "/" + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

// Every regular file under the prefix, relative to it, sorted.
std::vector<std::string> filesUnder(const std::string& prefix) {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(prefix))
        if (e.is_regular_file()) files.push_back(fs::relative(e.path(), prefix).string());
    std::sort(files.begin(), files.end());
    return files;
}

class Installed : public ::testing::Test {
protected:
    void SetUp() override {
        const Finished r = run({GP_CMAKE_COMMAND, "--install", GP_BUILD_DIR, "--prefix", prefix_.path()});
        ASSERT_TRUE(r.exited && r.code == 0) << r.output;
        fs::create_directories(home_.file("sys"));  // no real serial ports
        fs::create_directories(home_.file("run"));
    }
    void TearDown() override {
        if (pid_ > 0) gp::proc::terminate(pid_, 2000);
    }
    std::string installed(const std::string& relative) const { return prefix_.file(relative); }
    std::string program() const { return installed("bin/gaugepost"); }
    std::string log() const { return gp::test::readText(home_.file("gaugepost-error.log")); }

    // Starts the installed program with `args` from the home folder (not its
    // own) and waits for its window. With `outputFile` its standard output
    // and error go there (through a shell that execs it, so the pid stays).
    void launch(std::vector<std::string> args, const std::string& outputFile = "") {
        ASSERT_TRUE(x_.ok()) << "no X display (run under xvfb-run)";
        args.insert(args.begin(), program());
        if (!outputFile.empty())
            args.insert(args.begin(), {"/bin/sh", "-c", "f=$1; shift; exec \"$@\" >\"$f\" 2>&1", "sh", outputFile});
        gp::proc::SpawnOptions opts;
        opts.workingFolder = home_.path();
        const gp::proc::Spawned child = gp::proc::spawn(args, opts);
        ASSERT_TRUE(child) << "spawn error " << child.error;
        pid_ = child.pid;
        life_.files = {outputFile.empty() ? home_.file("gaugepost-error.log") : outputFile};
        ASSERT_TRUE(waitOn([&] { return (window_ = x_.findWindow("Voltmirror - By Lumenrook", pid_)) != 0; }));
    }
    // Waits while the program works (its log counts) until `cond` holds.
    ::testing::AssertionResult waitOn(const std::function<bool()>& cond) const {
        return gp::test::waitOnProgram(pid_, cond, life_);
    }
    // Closes the window: the program ends with exit code 0.
    void closeWindow() {
        ASSERT_TRUE(x_.requestClose(window_));
        int status = -1;
        ASSERT_TRUE(gp::test::collectChild(pid_, &status, life_)) << "gaugepost did not exit";
        pid_ = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    gp::test::TempDir prefix_, home_;
    gp::test::ScopedEnv profile_{"USERPROFILE", home_.path()};
    gp::test::ScopedEnv runtime_{"XDG_RUNTIME_DIR", home_.file("run")};
    gp::test::ScopedEnv noTelemetry_{"VOLTMIRROR_NO_TELEMETRY", "1"};
    gp::test::ScopedEnv sysfs_{"GAUGEPOST_SYSFS_ROOT", home_.file("sys")};
    gp::test::ScopedEnv panelDir_{"GAUGEPOST_Q7GUI_DIR", std::nullopt};
    gp::test::X11Probe x_;
    int pid_ = -1;
    unsigned long window_ = 0;
    gp::test::ProgramWait life_;
};

}  // namespace

TEST_F(Installed, OnlyTheProgramIsOnThePathAndEachFileIsInItsFolder) {
    const std::vector<std::string> files = filesUnder(prefix_.path());
    const std::vector<std::string> want{
        "bin/gaugepost",
        GP_INSTALL_PANELDIR "/libQ7GUI.so",
        GP_INSTALL_PANELDIR "/libgp_panel_ui.so",
        GP_INSTALL_HELPERDIR "/q7-gui-host32",
        "share/applications/gaugepost.desktop",
        "share/gaugepost/Q7Device.png",
        "share/gaugepost/cont-off.png",
        "share/gaugepost/cont-on.png",
        "share/gaugepost/gaugepost.png",
        "share/gaugepost/udev/70-gaugepost.rules",
        "share/icons/hicolor/scalable/apps/gaugepost.svg",
        "share/man/man1/gaugepost.1",
    };
    std::vector<std::string> sorted = want;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(files, sorted);
}

TEST_F(Installed, VersionAnswersAndExits) {
    const Finished r = run({program(), "--version"});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, "gaugepost 2.2.5\n");
}

TEST_F(Installed, TheDesktopEntryValidates) {
    const std::string validate = findTool("desktop-file-validate");
    ASSERT_FALSE(validate.empty()) << "desktop-file-validate (desktop-file-utils) is not installed";
    const Finished r = run({validate, installed("share/applications/gaugepost.desktop")});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(r.output, "");  // no warnings either
    const std::string entry = gp::test::readText(installed("share/applications/gaugepost.desktop"));
    EXPECT_NE(entry.find("\nExec=gaugepost\n"), std::string::npos);
    EXPECT_NE(entry.find("\nIcon=gaugepost\n"), std::string::npos);
    EXPECT_NE(entry.find("\nStartupWMClass=gaugepost\n"), std::string::npos);
}

// A dock ties the running window to the launcher by its class (the desktop
// entry's StartupWMClass) and shows the window's own icon.
TEST_F(Installed, TheWindowCarriesTheLaunchersClassAndTheProgramsIcon) {
    ASSERT_NO_FATAL_FAILURE(launch({}));
    std::string instance, className;
    ASSERT_TRUE(x_.wmClass(window_, instance, className));
    EXPECT_EQ(instance, "gaugepost");
    EXPECT_EQ(className, "gaugepost");

    std::vector<uint8_t> shown;
    int w = 0, h = 0;
    // The icon is set just after the window appears.
    ASSERT_TRUE(waitOn([&] { return x_.icon(window_, shown, w, h); })) << "no _NET_WM_ICON";
    gp::test::writePng(gp::test::artifactFolder() + "/installed-window-icon.png", shown, w, h);
    int fw = 0, fh = 0;
    unsigned char* file = stbi_load(installed("share/gaugepost/gaugepost.png").c_str(), &fw, &fh, nullptr, 4);
    ASSERT_NE(file, nullptr);
    const std::vector<uint8_t> installedIcon(file, file + static_cast<size_t>(fw) * fh * 4);
    stbi_image_free(file);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 128);
    EXPECT_EQ(fw, w);
    EXPECT_EQ(fh, h);
    EXPECT_TRUE(shown == installedIcon) << "the window's icon is not the installed gaugepost.png";
    const std::string loaded = "  Loaded image: " + installed("share/gaugepost") + "/gaugepost.png";
    EXPECT_TRUE(waitOn([&] { return log().find(loaded) != std::string::npos; })) << log();

    closeWindow();
}

TEST_F(Installed, TheUdevRulesVerify) {
    const std::string udevadm = findTool("udevadm");
    if (udevadm.empty()) GTEST_SKIP() << "no udevadm on this machine";
    // udevadm verify came with systemd 253; older ones answer "Unknown command verb".
    const Finished help = run({udevadm, "verify", "--help"});
    if (!help.exited || help.code != 0) GTEST_SKIP() << "this udevadm has no verify";
    const Finished r = run({udevadm, "verify", installed("share/gaugepost/udev/70-gaugepost.rules")});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.code, 0) << r.output;
}

// Started from another folder, the installed program shows a simulated
// meter's reading, with its pictures from share/gaugepost/.
TEST_F(Installed, ShowsASimulatedMeterFromAnotherFolder) {
    auto meter = std::make_unique<gp::sim::ScpiMeterSim>();
    ASSERT_TRUE(meter->ok());

    ASSERT_NO_FATAL_FAILURE(launch({"--port", meter->slavePath()}));
    EXPECT_TRUE(waitOn([&] { return x_.title(window_).find("XDM1041 24010001") != std::string::npos; }))
        << x_.title(window_);
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    // The reading's tall orange digits.
    EXPECT_TRUE(
        waitOn([&] { return x_.capture(window_, rgba, w, h) && gp::test::readoutOrangeRows(rgba, w, h) > 120; }));
    gp::test::writePng(gp::test::artifactFolder() + "/installed-meter.png", rgba, w, h);

    const std::string text = log();
    for (const char* picture : {"cont-on.png", "cont-off.png", "Q7Device.png"}) {
        const std::string from = "  Loaded image: " + fs::path(installed("share/gaugepost")).string() + "/" + picture;
        EXPECT_NE(text.find(from), std::string::npos) << picture << "\n" << text;
    }
    EXPECT_EQ(text.find("Failed to load image"), std::string::npos) << text;

    closeWindow();
}

// A picture found nowhere costs one line naming every place looked in; the
// others are loaded quietly from share/gaugepost/.
TEST_F(Installed, AMissingPictureIsOneLineNamingEveryPlaceTried) {
    ASSERT_TRUE(fs::remove(installed("share/gaugepost/Q7Device.png")));
    ASSERT_NO_FATAL_FAILURE(launch({}));
    // The device picture is the last one looked for.
    std::string text;
    EXPECT_TRUE(waitOn([&] { return (text = log()).find("Q7Device.png") != std::string::npos; }));
    const std::string tried = "  Failed to load image: Q7Device.png (tried " + installed("share/gaugepost") +
                              "/Q7Device.png or " + installed("bin") + "/Q7Device.png)\n";
    EXPECT_NE(text.find(tried), std::string::npos) << text;
    size_t failures = 0;
    for (size_t at = text.find("Failed to load image"); at != std::string::npos;
         at = text.find("Failed to load image", at + 1))
        ++failures;
    EXPECT_EQ(failures, 1u) << text;
    EXPECT_NE(text.find("  Loaded image: " + installed("share/gaugepost") + "/cont-off.png"), std::string::npos) << text;

    closeWindow();
}

// The Q7 view of the installed program starts the installed panel host,
// which loads the installed panel libraries: the mirrored panel shows.
TEST_F(Installed, ShowsTheQ7PanelFromTheInstalledHostAndLibraries) {
    gp::test::ScopedEnv ini("GAUGEPOST_Q7GUI_INI", home_.file("Q7GUI.ini"));

    ASSERT_NO_FATAL_FAILURE(launch({"--q7"}));
    ASSERT_TRUE(waitOn([&] { return log().find("framebuffer mapped") != std::string::npos; })) << log();
    // The panel's dial is a large white field.
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    EXPECT_TRUE(waitOn(
        [&] { return x_.capture(window_, rgba, w, h) && gp::test::countNearColour(rgba, 255, 255, 255, 15) > 50000; }));
    gp::test::writePng(gp::test::artifactFolder() + "/installed-q7-panel.png", rgba, w, h);
    const std::string text = log();
    EXPECT_EQ(text.find("not found (expected"), std::string::npos) << text;
    EXPECT_EQ(text.find("[Q7GUI] missing"), std::string::npos) << text;

    closeWindow();
}

// Without the panel host the Q7 view says so over the device picture, not
// only in the log.
TEST_F(Installed, AMissingPanelHostIsSaidInTheQ7View) {
    ASSERT_TRUE(fs::remove(installed(GP_INSTALL_HELPERDIR "/q7-gui-host32")));
    ASSERT_NO_FATAL_FAILURE(launch({"--q7"}));
    EXPECT_TRUE(waitOn([&] { return log().find("[Q7GUI] missing ") != std::string::npos; })) << log();
    // The line's light grey text on its dark box, in the view's top rows
    // (the device picture has no such grey there).
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    auto textPixels = [&] {
        const std::vector<uint8_t> top(rgba.begin(), rgba.begin() + std::min<size_t>(rgba.size(), size_t(w) * 60 * 4));
        return gp::test::countNearColour(top, 200, 200, 200, 8);
    };
    EXPECT_TRUE(waitOn([&] { return x_.capture(window_, rgba, w, h) && textPixels() > 150; })) << textPixels();
    gp::test::writePng(gp::test::artifactFolder() + "/installed-q7-no-host.png", rgba, w, h);

    closeWindow();
}

// With a profile folder that is not there, every autosave fails: one line
// with the reason, its repeats counted onto a later line instead of one line
// every 2 s, and no line at exit claims the window was saved.
TEST_F(Installed, ASaveThatCannotHappenIsSaidOnceWithItsReasonAndNeverClaimed) {
    const std::string gone = home_.file("gone");
    gp::test::ScopedEnv profile("USERPROFILE", gone);
    const std::string errors = home_.file("output.txt");
    ASSERT_NO_FATAL_FAILURE(launch({}, errors));
    const std::string failed =
        "Failed to save config to " + gone + "/.gaugepost.conf (error 2: No such file or directory)";
    auto count = [](const std::string& text, const std::string& needle) {
        size_t n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    };
    // Autosaves come every 2 s; the repeats held back are counted onto the
    // next line written, a few seconds after the first.
    std::string text;
    EXPECT_TRUE(
        waitOn([&] { return (text = gp::test::readText(errors)).find(failed + " (repeated ") != std::string::npos; }))
        << text;
    EXPECT_EQ(count(text, failed + "\n"), 1u) << text;
    EXPECT_EQ(count(text, "Failed to save config"), 2u) << text;

    closeWindow();
    text = gp::test::readText(errors);
    EXPECT_NE(text.find("Config not saved with window "), std::string::npos) << text;
    EXPECT_EQ(text.find("Config saved with window"), std::string::npos) << text;
    EXPECT_EQ(text.find("Configuration saved to"), std::string::npos) << text;
}
