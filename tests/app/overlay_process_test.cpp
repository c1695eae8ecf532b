// gaugepost as a real child process under Xvfb, pointed at a simulated
// multimeter on a pseudo-terminal: its window shows the live reading, the
// error log holds the start and exit lines, and closing the window ends the
// program with exit code 0. Screenshots go to the artifact folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>

#include "platform/process.h"
#include "sim/scpi_meter_sim.h"
#include "tests/app/gui_window.h"
#include "tests/app/pixel_count.h"
#include "tests/app/private_display.h"
#include "tests/app/x11_probe.h"
#include "tests/testkit/child/child_process.h"
#include "tests/testkit/testkit.h"

// Its windows are read and found on a screen of their own.
const auto* const g_ownDisplay = ::testing::AddGlobalTestEnvironment(new gp::test::OwnDisplay);

namespace fs = std::filesystem;

namespace {

struct Shot {
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    int orange() const { return gp::test::countNearColour(rgba, 255, 153, 0, 40); }
    int white() const { return gp::test::countNearColour(rgba, 255, 255, 255, 30); }
    int orangeRows() const { return gp::test::readoutOrangeRows(rgba, width, height); }
};

// A profile folder of its own, telemetry off, and
// a simulated multimeter behind the link `link`.
struct MeterHome {
    gp::test::TempDir home;
    bool sysMade = fs::create_directories(home.file("sys"));  // an empty sysfs: no real serial ports
    gp::test::ScopedEnv profile{"USERPROFILE", home.path()};
    gp::test::ScopedEnv noTelemetry{"VOLTMIRROR_NO_TELEMETRY", "1"};
    gp::test::ScopedEnv sysfs{"GAUGEPOST_SYSFS_ROOT", home.file("sys")};
    std::unique_ptr<gp::sim::ScpiMeterSim> meter = std::make_unique<gp::sim::ScpiMeterSim>();
    const std::string link = home.file("ttySIM");

    MeterHome() {
        if (meter->ok()) fs::create_symlink(meter->slavePath(), link);
    }
    // gaugepost on the link, working in the profile folder.
    std::unique_ptr<gp::test::Child> start() const {
        gp::proc::SpawnOptions opts;
        opts.workingFolder = home.path();
        return std::make_unique<gp::test::Child>(std::vector<std::string>{GP_GAUGEPOST_EXE, "--port", link}, opts);
    }
};

TEST(OverlayProcess, ShowsLiveReadingAndExitsCleanly) {
    gp::test::X11Probe x;
    ASSERT_TRUE(x.ok()) << "no X display (run under xvfb-run)";
    MeterHome mh;
    const gp::test::TempDir& home = mh.home;
    auto& meter = mh.meter;
    ASSERT_TRUE(meter->ok());
    const std::string& link = mh.link;
    const std::unique_ptr<gp::test::Child> started = mh.start();
    gp::test::Child& child = *started;
    ASSERT_TRUE(child) << "spawn error " << child.error();
    // The program's progress: its processes and its log.
    const gp::test::ProgramWait life{.files = {home.file("gaugepost-error.log")}};

    unsigned long window = 0;
    ASSERT_TRUE(
        child.waitOn([&] { return (window = x.findWindow("Voltmirror - By Lumenrook", child.pid())) != 0; }, life));
    // The title names the identified meter and its serial number.
    EXPECT_TRUE(child.waitOn([&] { return x.title(window).find("XDM1041 24010001") != std::string::npos; }, life))
        << x.title(window);

    Shot live;
    EXPECT_TRUE(child.waitOn(
        [&] { return x.capture(window, live.rgba, live.width, live.height) && live.orangeRows() > 120; }, life));
    EXPECT_GT(live.white(), 1000);  // the mode name
    gp::test::writePng(gp::test::artifactFolder() + "/gaugepost-live.png", live.rgba, live.width, live.height);

    // Unplugged: the title drops the meter, the digits go.
    meter.reset();
    EXPECT_TRUE(child.waitOn([&] { return x.title(window) == "Voltmirror - By Lumenrook v2.2.5"; }, life))
        << x.title(window);
    Shot gone;
    EXPECT_TRUE(child.waitOn(
        [&] { return x.capture(window, gone.rgba, gone.width, gone.height) && gone.orangeRows() < 60; }, life));
    gp::test::writePng(gp::test::artifactFolder() + "/gaugepost-unplugged.png", gone.rgba, gone.width,
                       gone.height);

    // A new meter behind the same path is reconnected.
    auto again = std::make_unique<gp::sim::ScpiMeterSim>();
    fs::remove(link);
    fs::create_symlink(again->slavePath(), link);
    EXPECT_TRUE(child.waitOn([&] { return x.title(window).find("XDM1041") != std::string::npos; }, life))
        << x.title(window);

    ASSERT_TRUE(x.requestClose(window));
    int status = -1;
    ASSERT_TRUE(child.waitEnd(&status, life)) << "gaugepost did not exit";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::string log = gp::test::readText(home.file("gaugepost-error.log"));
    for (const std::string& line :
         {std::string("=== Voltmirror - By Lumenrook Starting ==="), std::string("Version: 2.2.5"),
          std::string("Checking for auto-connect..."), "Forced connect to: " + link,
          "Reconnected to forced port: " + link, std::string("Shutting down normally..."),
          std::string("Clean exit")}) {
        EXPECT_NE(log.find(line + "\n"), std::string::npos) << line;
    }
}

// FIFOs where the configuration file and the error log belong: a blocking
// open of either would hang the program before its first frame, where a
// SIGTERM no longer ends it.
TEST(OverlayProcess, FifoConfigurationAndErrorLogNeitherHangNorBlockSigterm) {
    gp::test::X11Probe x;
    ASSERT_TRUE(x.ok()) << "no X display (run under xvfb-run)";
    gp::test::TempDir home;
    fs::create_directories(home.file("sys"));
    ASSERT_EQ(::mkfifo(home.file(".gaugepost.conf").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(home.file("gaugepost-error.log").c_str(), 0600), 0);
    gp::test::ScopedEnv profile("USERPROFILE", home.path());
    // The update module reads the configuration unless this is set.
    gp::test::ScopedEnv telemetry("VOLTMIRROR_NO_TELEMETRY", std::nullopt);
    gp::test::ScopedEnv server("VOLTMIRROR_UPDATE_BASE_URL", std::nullopt);
    gp::test::ScopedEnv sysfs("GAUGEPOST_SYSFS_ROOT", home.file("sys"));

    gp::proc::SpawnOptions opts;
    opts.workingFolder = home.path();
    gp::test::Child child({GP_GAUGEPOST_EXE, "--port", home.file("no-such-port")}, opts);
    ASSERT_TRUE(child) << "spawn error " << child.error();
    // Its log is a FIFO, no sign of life: its processes alone count.
    EXPECT_TRUE(child.waitOn([&] { return x.findWindow("Voltmirror - By Lumenrook", child.pid()) != 0; }))
        << "no window";
    // Its heartbeat file, written once it has claimed its id.
    EXPECT_TRUE(child.waitOn([&] { return fs::exists(home.file(".gaugepost-runtime/instance-0.txt")); }))
        << "no heartbeat";

    ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
    int status = -1;
    // A program that SIGTERM does not end never ends: one still shutting
    // down is waited for.
    ASSERT_TRUE(child.waitEnd(&status)) << "gaugepost did not end after SIGTERM";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st{};
    ASSERT_EQ(::lstat(home.file("gaugepost-error.log").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A FIFO named as the font, in the main configuration file and in the
// profile of the meter the window identifies: the window draws the reading
// in the built-in face, the FIFO is named once in the log, and SIGTERM ends
// the program.
TEST(OverlayProcess, FifoFontPathAtStartAndInAProfileLeftOut) {
    gp::test::X11Probe x;
    ASSERT_TRUE(x.ok()) << "no X display (run under xvfb-run)";
    MeterHome mh;
    ASSERT_TRUE(mh.meter->ok());
    const gp::test::TempDir& home = mh.home;
    const std::string fifo = home.file("font.ttf");
    const std::string profileFifo = home.file("profile-font.ttf");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(profileFifo.c_str(), 0600), 0);
    gp::test::writeText(home.file(".gaugepost.conf"), "selected_font_idx=1\nselected_font_path=" + fifo + "\n");
    gp::test::writeText(home.file(".gaugepost-XDM1041-24010001.conf"),
                        "selected_font_idx=1\nselected_font_path=" + profileFifo + "\n");
    const std::unique_ptr<gp::test::Child> started = mh.start();
    gp::test::Child& child = *started;
    ASSERT_TRUE(child) << "spawn error " << child.error();
    const std::string logPath = home.file("gaugepost-error.log");
    const gp::test::ProgramWait life{.files = {logPath}};
    auto log = [&] { return gp::test::readText(logPath); };

    ASSERT_TRUE(child.waitOn([&] { return log().find("entering main loop\n") != std::string::npos; }, life))
        << log();
    unsigned long window = 0;
    ASSERT_TRUE(
        child.waitOn([&] { return (window = x.findWindow("Voltmirror - By Lumenrook", child.pid())) != 0; }, life));
    // Identified: its profile, with the other FIFO, is the active file.
    Shot live;
    EXPECT_TRUE(child.waitOn(
        [&] {
            return log().find("Skipping font file " + profileFifo) != std::string::npos &&
                   x.capture(window, live.rgba, live.width, live.height) && live.orangeRows() > 120;
        },
        life))
        << log();
    gp::test::writePng(gp::test::artifactFolder() + "/gaugepost-fifo-font.png", live.rgba, live.width, live.height);

    ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
    int status = -1;
    ASSERT_TRUE(child.waitEnd(&status, life)) << "gaugepost did not end after SIGTERM";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string text = log();
    for (const std::string& f : {fifo, profileFifo}) {
        const std::string line = "Skipping font file " + f + ": not a regular file\n";
        const size_t at = text.find(line);
        EXPECT_NE(at, std::string::npos) << line << text;
        EXPECT_EQ(text.find(line, at + 1), std::string::npos) << "named more than once: " << f;
    }
}

}  // namespace
