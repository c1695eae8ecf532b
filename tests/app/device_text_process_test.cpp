// gaugepost under Xvfb on a simulated multimeter whose identification
// carries terminal escapes, control bytes and bytes that are not UTF-8: the
// window title and the error log get the clean text.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/device_text.h"
#include "platform/process.h"
#include "sim/scpi_meter_sim.h"
#include "tests/app/x11_probe.h"
#include "tests/testkit/child/child_process.h"
#include "tests/testkit/testkit.h"

namespace fs = std::filesystem;

namespace {

// Refuses the ASCII control bytes and DEL, then requires that sanitizing changes nothing. Tab and
// newline count as unclean too, so a log has to be passed in line by line.
bool cleanText(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return false;
    return gp::sanitizeDeviceText(s, s.size()) == s;  // valid UTF-8 throughout
}

TEST(OverlayProcess, HostileIdentificationLeavesTitleAndLogClean) {
    gp::test::X11Probe x;
    ASSERT_TRUE(x.ok()) << "no X display (run under xvfb-run)";
    gp::test::TempDir home;
    fs::create_directories(home.file("sys"));
    // The environment is set before the child is spawned, since a process gets its environment at
    // its start.
    gp::test::ScopedEnv profile("USERPROFILE", home.path());
    gp::test::ScopedEnv noTelemetry("VOLTMIRROR_NO_TELEMETRY", "1");
    gp::test::ScopedEnv sysfs("GAUGEPOST_SYSFS_ROOT", home.file("sys"));

    gp::sim::ScpiMeterSim::Config config;
    // An escape sequence that sets a terminal title, ended by BEL, and one that clears the screen;
    // then a bare 0x9B, the same control character encoded as UTF-8, and two bytes that UTF-8
    // never contains. A hex escape takes in every hex digit after it, so mind the first character
    // that follows one.
    config.idn = "OWON,XDM1041,\x1b]0;pwned\x07\x1b[2J\x9b\xC2\x9B\xFF\xFE,V4.3.0,3";
    gp::sim::ScpiMeterSim meter(config);
    ASSERT_TRUE(meter.ok());
    gp::proc::SpawnOptions opts;
    opts.workingFolder = home.path();
    gp::test::Child child({GP_GAUGEPOST_EXE, "--port", meter.slavePath()}, opts);
    ASSERT_TRUE(child) << "spawn error " << child.error();
    // The program's progress: its processes and its log.
    const gp::test::ProgramWait life{.files = {home.file("gaugepost-error.log")}};

    unsigned long window = 0;
    ASSERT_TRUE(
        child.waitOn([&] { return (window = x.findWindow("Voltmirror - By Lumenrook", child.pid())) != 0; }, life));
    std::string title;
    // Each poll stores the title it read, so the checks below work on the one that ended the wait.
    EXPECT_TRUE(child.waitOn([&] { return (title = x.title(window)).find("XDM1041") != std::string::npos; }, life))
        << title;
    EXPECT_NE(title.find("?]0;pwned??[2J"), std::string::npos) << title;
    EXPECT_TRUE(cleanText(title)) << title;

    // The log is read only after the program has exited, when nothing more can be added to it.
    ASSERT_TRUE(x.requestClose(window));
    ASSERT_TRUE(child.waitEnd(nullptr, life)) << "gaugepost did not exit";
    const std::string log = gp::test::readText(home.file("gaugepost-error.log"));
    EXPECT_NE(log.find("[serial] Device: OWON,XDM1041,?]0;pwned??[2J"), std::string::npos) << log;
    size_t start = 0;
    for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = log.substr(start, end - start);
        EXPECT_TRUE(cleanText(line)) << line;
    }
}

}  // namespace
