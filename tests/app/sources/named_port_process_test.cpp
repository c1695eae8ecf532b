// gaugepost as a real child process under Xvfb and strace, over a fake sysfs
// that lists a second serial port (a CH340 adapter whose simulated meter
// would answer the probe) beside two serial core lines (one with a UART, one
// without): a window given --port opens that port and nothing else, and a
// window given a transport opens no serial port at all, from start to exit
// and for 10 s after the window is up and connected. A bound window, which
// has to probe, is the control: it finds its meter on the second port, and
// still opens no line the sysfs says has no UART.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "platform/process.h"
#include "sim/scpi_meter_sim.h"
#include "tests/app/private_display.h"
#include "tests/app/x11_probe.h"
#include "tests/testkit/child/child_process.h"
#include "tests/testkit/testkit.h"

// Its windows are read and found on a screen of their own.
const auto* const g_ownDisplay = ::testing::AddGlobalTestEnvironment(new gp::test::OwnDisplay);

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kTitle = "Voltmirror - By Lumenrook";
constexpr auto kWatched = 10s;

// A fake sysfs under `root`: class/tty/<name> with a device link, a USB
// device (idVendor) above a USB port, a "type" attribute on a serial core line.
void usbPort(const std::string& root, const std::string& name) {
    const std::string usb = root + "/devices/pci0000:00/usb1/1-1";
    fs::create_directories(usb + "/1-1:1.0/" + name);
    gp::test::writeText(usb + "/idVendor", "1a86\n");
    gp::test::writeText(usb + "/product", "USB Serial\n");
    fs::create_directories(root + "/class/tty/" + name);
    fs::create_directory_symlink(fs::relative(usb + "/1-1:1.0/" + name, root + "/class/tty/" + name),
                                 root + "/class/tty/" + name + "/device");
}

void serialCoreLine(const std::string& root, const std::string& name, const std::string& uartType) {
    const std::string dev = root + "/devices/platform/serial8250/" + name;
    fs::create_directories(dev);
    fs::create_directories(root + "/class/tty/" + name);
    fs::create_directory_symlink(fs::relative(dev, root + "/class/tty/" + name),
                                 root + "/class/tty/" + name + "/device");
    gp::test::writeText(root + "/class/tty/" + name + "/type", uartType + "\n");
}

// Every path the traced processes asked to open (successful or not) that
// could name a serial port: the fake device folder, the named link, the
// machine's ttys and pseudo-terminals.
std::set<std::string> serialOpens(const std::string& trace, const std::string& devRoot, const std::string& link) {
    std::set<std::string> paths;
    std::ifstream in(trace);
    static const std::regex kOpen(R"(\b(?:open|openat|openat2)\((?:[A-Z_]+|-?\d+), \"([^\"]*)\")");
    static const std::regex kPlainOpen(R"(\bopen\(\"([^\"]*)\")");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, kOpen) && !std::regex_search(line, m, kPlainOpen)) continue;
        const std::string p = m[1];
        if (p.rfind(devRoot + "/", 0) == 0 || p == link || p.rfind("/dev/tty", 0) == 0 ||
            p.rfind("/dev/pts/", 0) == 0 || p.rfind("/dev/serial/", 0) == 0 || p == "/dev/ptmx")
            paths.insert(p);
    }
    return paths;
}

struct Row {
    const char* name;
    std::vector<std::string> args;  // the named port is appended to --port
    bool connects;                  // the title names the meter
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class NamedPortProcess : public ::testing::TestWithParam<Row> {};

TEST_P(NamedPortProcess, OpensNoPortButTheNamedOne) {
    const Row& row = GetParam();
    const std::string strace = gp::proc::findProgram("strace");
    ASSERT_FALSE(strace.empty()) << "strace is missing (scripts/setup installs it)";
    gp::test::X11Probe x;
    ASSERT_TRUE(x.ok()) << "no X display (run under xvfb-run)";
    ASSERT_EQ(x.findWindow(kTitle), 0u) << "another window of the program is open";

    gp::test::TempDir home;
    const std::string sys = home.file("sys"), dev = home.file("dev");
    fs::create_directories(sys + "/class/tty");
    fs::create_directories(dev);
    fs::create_directories(home.file("run"));
    gp::test::ScopedEnv profile("USERPROFILE", home.path());
    gp::test::ScopedEnv runtime("XDG_RUNTIME_DIR", home.file("run"));
    gp::test::ScopedEnv noTelemetry("VOLTMIRROR_NO_TELEMETRY", "1");
    gp::test::ScopedEnv sysfs("GAUGEPOST_SYSFS_ROOT", sys);
    gp::test::ScopedEnv devRoot("GAUGEPOST_DEV_ROOT", dev);
    gp::test::ScopedEnv ini("GAUGEPOST_Q7GUI_INI", home.file("Q7GUI.ini"));

    // The named port: a meter behind a link that no port list names.
    gp::sim::ScpiMeterSim named;
    ASSERT_TRUE(named.ok());
    const std::string link = home.file("ttySIM");
    fs::create_symlink(named.slavePath(), link);
    // The second port, listed first (a CH340 adapter): a meter that would answer.
    gp::sim::ScpiMeterSim other;
    ASSERT_TRUE(other.ok());
    usbPort(sys, "ttyUSB0");
    fs::create_symlink(other.slavePath(), dev + "/ttyUSB0");
    // Lines of the serial core: ttyS0 has no UART, ttyS1 has one (no node behind it).
    serialCoreLine(sys, "ttyS0", "0");
    serialCoreLine(sys, "ttyS1", "4");

    const std::string trace = home.file("trace");
    std::vector<std::string> argv = {strace, "-f", "-qq", "--seccomp-bpf", "-e", "trace=open,openat,openat2",
                                     "-o", trace, GP_GAUGEPOST_EXE};
    for (const std::string& a : row.args) {
        argv.push_back(a);
        if (a == "--port") argv.push_back(link);
    }
    gp::proc::SpawnOptions opts;
    opts.workingFolder = home.path();
    gp::test::Child child(argv, opts);
    ASSERT_TRUE(child) << "spawn error " << child.error();

    // The program's progress: strace's tree, its log and the trace.
    const gp::test::ProgramWait life{.files = {home.file("gaugepost-error.log"), trace}};
    unsigned long window = 0;
    ASSERT_TRUE(child.waitOn([&] { return (window = x.findWindow(kTitle)) != 0; }, life));
    // Its heartbeat file, written once it has claimed its id.
    ASSERT_TRUE(child.waitOn([&] { return fs::exists(home.file(".gaugepost-runtime/instance-0.txt")); }, life));
    if (row.connects) {
        EXPECT_TRUE(child.waitOn([&] { return x.title(window).find("XDM1041 24010001") != std::string::npos; }, life))
            << x.title(window);
    }
    // What the window does from here on is watched for a while: several
    // probe periods and reconnect ticks.
    std::this_thread::sleep_for(kWatched);
    const std::string name = row.name;
    if (name == "bind") {
        // The probe reaches both listed ports with a UART, however slowly.
        EXPECT_TRUE(child.waitOn([&] {
            const std::set<std::string> opened = serialOpens(trace, dev, link);
            return opened.count(dev + "/ttyUSB0") && opened.count(dev + "/ttyS1");
        }, life)) << ::testing::PrintToString(serialOpens(trace, dev, link));
    }

    ASSERT_TRUE(x.requestClose(window));
    int status = -1;
    ASSERT_TRUE(child.waitEnd(&status, life)) << "gaugepost did not exit";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::set<std::string> opened = serialOpens(trace, dev, link);
    if (name == "port") {
        EXPECT_EQ(opened, std::set<std::string>{link});
        EXPECT_EQ(other.received(), "");
        EXPECT_NE(named.received(), "");
    } else if (name == "bind") {
        EXPECT_TRUE(opened.count(dev + "/ttyUSB0")) << ::testing::PrintToString(opened);
        EXPECT_TRUE(opened.count(dev + "/ttyS1")) << ::testing::PrintToString(opened);
        EXPECT_FALSE(opened.count(dev + "/ttyS0"));
        EXPECT_FALSE(opened.count(link));
        EXPECT_NE(other.received(), "");
    } else {
        EXPECT_EQ(opened, std::set<std::string>{});
        EXPECT_EQ(other.received(), "");
        EXPECT_EQ(named.received(), "");
    }
    // Nothing was opened on the machine's own ports or outside the fake tree.
    for (const std::string& p : opened) EXPECT_TRUE(p == link || p.rfind(dev + "/", 0) == 0) << p;
}

INSTANTIATE_TEST_SUITE_P(
    Options, NamedPortProcess,
    ::testing::Values(Row{"port", {"--port"}, true}, Row{"ble", {"--ble"}, false},
                      Row{"fnirsi", {"--fnirsi"}, false}, Row{"q7", {"--q7"}, false},
                      Row{"unit", {"--unit"}, false}, Row{"siglent", {"--siglent"}, false},
                      Row{"bind", {"--bind-device", "OWON,XDM1041,24010001,V4.3.0"}, true}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
