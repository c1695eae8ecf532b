// The window set end to end with the real program under Xvfb and simulated
// meters on pseudo-terminals: a window saves the set with a running sibling
// merged in, and a restarted instance 0 brings the sibling back on its port.
// Every process started is ended with the test.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "app/ui_renderer.h"
#include "common/log.h"
#include "instances/instance_claim.h"
#include "instances/runtime_heartbeat.h"
#include "instances/window_set_file.h"
#include "instances/window_set_save.h"
#include "platform/process.h"
#include "platform/process_table.h"
#include "sim/scpi_meter_sim.h"
#include "sim/scpi_psu_sim.h"
#include "tests/app/imgui_context.h"
#include "tests/app/x11_probe.h"
#include "tests/testkit/child/child_process.h"
#include "tests/testkit/random_run.h"
#include "tests/testkit/program_wait.h"
#include "tests/testkit/testkit.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool hasWords(const std::vector<std::string>& argv, const std::string& a, const std::string& b) {
    for (size_t i = 0; i + 1 < argv.size(); ++i)
        if (argv[i] == a && argv[i + 1] == b) return true;
    return false;
}

// The running gaugepost process whose argv holds `--instance id`, or 0.
unsigned windowPid(const std::string& id) {
    for (const gp::proc::ProcessImage& p : gp::proc::processesOf(GP_GAUGEPOST_EXE))
        if (hasWords(p.argv, "--instance", id)) return p.pid;
    return 0;
}

// The progress of windows in the profile folder `home`: their processes and
// their error logs.
gp::test::ProgramWait lifeIn(const gp::test::TempDir& home) { return {.files = gp::test::errorLogsIn(home.path())}; }

// Waits while the windows `pids` work until `cond` holds.
::testing::AssertionResult waitOnWindows(const gp::test::TempDir& home, const std::vector<int>& pids,
                                         const std::function<bool()>& cond) {
    return gp::test::waitOnPrograms(pids, cond, lifeIn(home));
}

std::string logOf(const gp::test::TempDir& home, const std::string& name);

TEST(WindowSetProcess, SavedSiblingComesBackOnItsPortAfterARestart) {
    gp::log::Capture capture;
    gp::test::TempDir home;
    fs::create_directories(home.file("sys"));  // no real serial ports
    gp::test::ScopedEnv profile("USERPROFILE", home.path());
    gp::test::ScopedEnv noTelemetry("VOLTMIRROR_NO_TELEMETRY", "1");
    gp::test::ScopedEnv sysfs("GAUGEPOST_SYSFS_ROOT", home.file("sys"));
    // This test's window stands in for a window of the program.
    gp::proc::ScopedProcessTable own(std::nullopt, std::string(GP_GAUGEPOST_EXE));

    // Two meters of their own: one with the other's id would be kept for
    // whichever window names it first.
    gp::sim::ScpiMeterSim meterA, meterB(gp::sim::ScpiMeterSim::Config{.idn = "OWON,XDM1041,24010002,V4.3.0,3"});
    gp::proc::SpawnOptions opts;
    opts.workingFolder = home.path();
    opts.silenceOutput = true;

    // Sibling 100 runs on meter B.
    auto sibling = std::make_unique<gp::test::Child>(
        std::vector<std::string>{GP_GAUGEPOST_EXE, "--instance", "100", "--port", meterB.slavePath()}, opts);
    ASSERT_TRUE(*sibling) << sibling->error();
    ASSERT_TRUE(waitOnWindows(home, {sibling->pid()}, [&] { return meterB.polls() > 0; }));
    ASSERT_TRUE(waitOnWindows(home, {sibling->pid()}, [] { return fs::exists(gp::runtimeHeartbeatPath(100)); }));

    // Instance 0 (this window) on meter A saves the set.
    {
        ScopedImGuiContext imgui;
        MeterState state;
        MeasurementQueue queue;
        std::atomic<bool> connected{false};
        RendererHooks h;
        h.refreshHeartbeat = RendererHooks::system().refreshHeartbeat;
        UIRenderer ui(state, queue, DeviceWorkers{}, connected, ImGui::GetIO(), h);
        ui.setForcedPort(meterA.slavePath());
        std::string message;
        ASSERT_TRUE(ui.saveStartupWindowSet(message)) << message;
    }
    std::vector<gp::SnapshotDataRow> rows;
    ASSERT_TRUE(gp::parseSnapshotFileDataRows(gp::startupInstancesPath(), rows));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(gp::test::endChildren({sibling.get()}, lifeIn(home)));
    sibling.reset();
    gp::removeInstanceRuntimeHeartbeatFile(0);

    // The restarted primary window takes meter A and brings back 100 on B.
    const int pollsA = meterA.polls();
    const int pollsB = meterB.polls();
    gp::test::Child primary({GP_GAUGEPOST_EXE}, opts);
    ASSERT_TRUE(primary) << primary.error();
    // The restored sibling leads a session (and a group) of its own; it is
    // ended with the test's children.
    unsigned restored = 0;
    EXPECT_TRUE(waitOnWindows(home, {primary.pid()}, [&] { return (restored = windowPid("100")) != 0; }));
    if (restored) {
        gp::test::watchGroup(static_cast<int>(restored));
        EXPECT_TRUE(hasWords(gp::proc::argvOf(restored), "--port", meterB.slavePath()));
    }
    const std::vector<int> windows{primary.pid(), static_cast<int>(restored)};
    EXPECT_TRUE(waitOnWindows(home, windows, [&] { return meterA.polls() > pollsA + 3; }))
        << logOf(home, "gaugepost-error.log");
    EXPECT_TRUE(waitOnWindows(home, windows, [&] { return meterB.polls() > pollsB + 3; }))
        << logOf(home, "gaugepost-error-100.log");
    EXPECT_TRUE(gp::test::endTogether(windows, lifeIn(home)));
    primary.end(0);
    EXPECT_EQ(windowPid("100"), 0u);
    if (restored) gp::test::endGroup(static_cast<int>(restored));
}

// A port list of pseudo-terminals, as the program sees it: <home>/sys holds
// a tty entry per port (no USB parent, so listed when it opens), and
// <home>/dev/<name> leads to the simulator's terminal.
std::string addPort(const gp::test::TempDir& home, const std::string& name, const std::string& slave) {
    fs::create_directories(home.file("sys/class/tty/" + name + "/device"));
    fs::create_directories(home.file("dev"));
    fs::create_symlink(slave, home.file("dev/" + name));
    return home.file("dev/" + name);
}

// Runs `argv` to its end with standard output and error in two files.
bool runToFiles(const std::vector<std::string>& argv, const std::string& out, const std::string& err, int& status) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(127);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    return gp::test::collectChild(pid, &status);
}

std::string logOf(const gp::test::TempDir& home, const std::string& name) {
    return fs::exists(home.file(name)) ? gp::test::readText(home.file(name)) : std::string();
}

// A set of three: the primary window on a meter, a second window on a
// supply, a third with no device. Saved and restored, the primary gets its
// meter back, the supply window its supply, and the third window ends on the
// port no window needs: the restored windows are bound to their instruments,
// so their saved ports keep nothing from it, but it leaves their instruments
// to them at once. Each window writes a log of its own.
TEST(WindowSetProcess, RestoredSetGivesEveryWindowItsOwnPort) {
    gp::test::X11Probe x;
    ASSERT_TRUE(x.ok()) << "no X display (run under xvfb-run)";
    gp::log::Capture capture;
    gp::test::TempDir home;
    gp::test::ScopedEnv profile("USERPROFILE", home.path());
    gp::test::ScopedEnv noTelemetry("VOLTMIRROR_NO_TELEMETRY", "1");
    gp::test::ScopedEnv sysfs("GAUGEPOST_SYSFS_ROOT", home.file("sys"));
    gp::test::ScopedEnv dev("GAUGEPOST_DEV_ROOT", home.file("dev"));
    gp::proc::ScopedProcessTable own(std::nullopt, std::string(GP_GAUGEPOST_EXE));

    gp::sim::ScpiMeterSim meter;
    gp::sim::ScpiPsuSim supply(gp::sim::ScpiPsuSim::Config{.withMeter = false});
    gp::sim::PtyDevice empty;  // a port where nothing answers
    ASSERT_TRUE(meter.ok() && supply.ok() && empty.ok());
    const std::string meterPort = addPort(home, "ttyUSB0", meter.slavePath());
    const std::string supplyPort = addPort(home, "ttyUSB1", supply.slavePath());
    const std::string emptyPort = addPort(home, "ttyUSB2", empty.slavePath());

    gp::proc::SpawnOptions opts;
    opts.workingFolder = home.path();
    opts.silenceOutput = true;
    std::vector<std::unique_ptr<gp::test::Child>> ours;
    auto start = [&](const std::vector<std::string>& argv) {
        ours.push_back(std::make_unique<gp::test::Child>(argv, opts));
        return ours.back()->pid();
    };
    // Ends our windows and `others` together, each given its shutdown.
    auto endOurs = [&](std::vector<int> others) {
        for (const auto& c : ours) others.push_back(c->pid());
        const ::testing::AssertionResult ended = gp::test::endTogether(others, lifeIn(home));
        for (const auto& c : ours) c->end(0);
        ours.clear();
        return ended;
    };
    auto titleOf = [&](int pid) {
        const unsigned long w = x.findWindow("Voltmirror - By Lumenrook", pid);
        return w ? x.title(w) : std::string();
    };
    auto titleHas = [&](int pid, const std::string& what) {
        return waitOnWindows(home, {pid}, [&] { return titleOf(pid).find(what) != std::string::npos; });
    };

    // The windows as the user opened them: the meter, the supply (OPEN
    // METER gives it --port), and Ctrl+N.
    const int primary = start({GP_GAUGEPOST_EXE, "--port", meterPort});
    ASSERT_GT(primary, 0) << ours.back()->error();
    ASSERT_TRUE(titleHas(primary, "XDM1041")) << titleOf(primary);
    const int second = start({GP_GAUGEPOST_EXE, "--instance", "100", "--port", supplyPort});
    ASSERT_GT(second, 0) << ours.back()->error();
    ASSERT_TRUE(titleHas(second, "SPE3102")) << titleOf(second);
    const int third = start({GP_GAUGEPOST_EXE, "--instance", "101"});
    ASSERT_GT(third, 0) << ours.back()->error();
    ASSERT_TRUE(waitOnWindows(home, {third}, [&] {
        return logOf(home, "gaugepost-error-101.log").find("[serial] Opened " + emptyPort) != std::string::npos;
    })) << logOf(home, "gaugepost-error-101.log");
    ASSERT_TRUE(waitOnWindows(home, {third}, [] { return fs::exists(gp::runtimeHeartbeatPath(101)); }));

    // SAVE WINDOW SET in the primary window: its own options and every
    // running window's.
    std::string message;
    ASSERT_TRUE(gp::saveRunningInstancesSnapshot(0, meterPort, false, false, false, false, nullptr, message))
        << message;
    std::vector<gp::SnapshotDataRow> rows;
    ASSERT_TRUE(gp::parseSnapshotFileDataRows(gp::startupInstancesPath(), rows));
    ASSERT_EQ(rows.size(), 3u) << gp::test::readText(gp::startupInstancesPath());
    EXPECT_EQ(gp::specFromSavedOptionText(rows[0].args).port, meterPort);
    EXPECT_EQ(rows[1].instanceId, 100);
    EXPECT_EQ(gp::specFromSavedOptionText(rows[1].args).port, supplyPort);
    EXPECT_EQ(rows[2].instanceId, 101);
    EXPECT_EQ(rows[2].args, "") << "a window that never found a device saves no port";
    EXPECT_EQ(rows[2].bindDeviceId, "");
    EXPECT_TRUE(endOurs({}));
    for (int id : {0, 100, 101}) EXPECT_FALSE(fs::exists(gp::runtimeHeartbeatPath(id))) << id;

    // Next launch: the primary alone, which brings back the other two.
    const int meterPolls = meter.polls();
    const int restarted = start({GP_GAUGEPOST_EXE});
    ASSERT_GT(restarted, 0) << ours.back()->error();
    unsigned supplyWindow = 0, thirdWindow = 0;
    EXPECT_TRUE(waitOnWindows(home, {restarted}, [&] {
        return (supplyWindow = windowPid("100")) != 0 && (thirdWindow = windowPid("101")) != 0;
    }));
    // The restored windows lead sessions of their own: ended with the test's
    // children.
    for (unsigned pid : {supplyWindow, thirdWindow})
        if (pid) gp::test::watchGroup(static_cast<int>(pid));
    EXPECT_TRUE(titleHas(restarted, "XDM1041")) << titleOf(restarted);
    EXPECT_TRUE(waitOnWindows(home, {restarted}, [&] { return meter.polls() > meterPolls + 3; }));
    if (supplyWindow) {
        EXPECT_TRUE(titleHas(static_cast<int>(supplyWindow), "SPE3102"))
            << titleOf(static_cast<int>(supplyWindow));
    }
    EXPECT_TRUE(waitOnWindows(home, {static_cast<int>(thirdWindow)}, [&] {
        return logOf(home, "gaugepost-error-101.log").find("[serial] Opened " + emptyPort) != std::string::npos;
    })) << logOf(home, "gaugepost-error-101.log");

    // The third window took neither instrument of the set: one it met on a
    // port before its window had it open it left at once, for that window.
    const std::string thirdLog = logOf(home, "gaugepost-error-101.log");
    for (const auto& [kept, window] : {std::pair<std::string, const char*>{meterPort, "0"}, {supplyPort, "100"}}) {
        if (thirdLog.find("[serial] Opened " + kept + " ") == std::string::npos) continue;
        const size_t left = thirdLog.find("Port " + kept + " has another instrument (");
        EXPECT_NE(left, std::string::npos) << kept << "\n" << thirdLog;
        if (left != std::string::npos) {
            EXPECT_NE(thirdLog.find(std::string("), kept for window ") + window + "\n", left), std::string::npos)
                << thirdLog;
        }
    }
    // One log per window: the primary's keeps its own start and restore.
    const std::string primaryLog = logOf(home, "gaugepost-error.log");
    EXPECT_EQ(primaryLog.rfind("=== Voltmirror - By Lumenrook Starting ===\n", 0), 0u) << primaryLog;
    EXPECT_NE(primaryLog.find("restoreSibling launched instance 100\n"), std::string::npos) << primaryLog;
    EXPECT_NE(primaryLog.find("restoreSibling launched instance 101\n"), std::string::npos) << primaryLog;
    for (const char* name : {"gaugepost-error-100.log", "gaugepost-error-101.log"}) {
        const std::string log = logOf(home, name);
        EXPECT_EQ(log.rfind("=== Voltmirror - By Lumenrook Starting ===\n", 0), 0u) << name;
        EXPECT_EQ(log.find("restoreSibling"), std::string::npos) << name;
    }

    for (const auto& [pid, name] : {std::pair<int, const char*>{restarted, "primary"},
                                    {static_cast<int>(supplyWindow), "supply"},
                                    {static_cast<int>(thirdWindow), "third"}}) {
        std::vector<uint8_t> rgba;
        int w = 0, h = 0;
        const unsigned long window = pid ? x.findWindow("Voltmirror - By Lumenrook", pid) : 0;
        if (window && x.capture(window, rgba, w, h))
            gp::test::writePng(gp::test::artifactFolder() + "/window-set-restored-" + name + ".png", rgba, w, h);
    }
    EXPECT_TRUE(endOurs({static_cast<int>(supplyWindow), static_cast<int>(thirdWindow)}));
    EXPECT_EQ(windowPid("100"), 0u);
    EXPECT_EQ(windowPid("101"), 0u);
    for (unsigned pid : {supplyWindow, thirdWindow})
        if (pid) gp::test::endGroup(static_cast<int>(pid));
}

// A second window with the id of a running one (a second primary, as a
// second click on the launcher starts it) takes the next free id, as a new
// window does: it writes a log of its own that says so, and restores
// nothing; the first one's log keeps its start alone.
TEST(WindowSetProcess, SecondWindowWithTheSameIdTakesTheNextFreeId) {
    gp::test::X11Probe x;
    ASSERT_TRUE(x.ok()) << "no X display (run under xvfb-run)";
    struct Case {
        std::vector<std::string> first, second;
        const char* log;
        int id, nextId;
    } const cases[] = {
        {{"--instance", "107"}, {"--instance", "107"}, "gaugepost-error-107.log", 107, 108},
        {{"--port", "@A"}, {"--port", "@B"}, "gaugepost-error.log", 0, 106},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        gp::test::TempDir home;
        fs::create_directories(home.file("sys"));  // no real serial ports
        gp::test::ScopedEnv profile("USERPROFILE", home.path());
        gp::test::ScopedEnv noTelemetry("VOLTMIRROR_NO_TELEMETRY", "1");
        gp::test::ScopedEnv sysfs("GAUGEPOST_SYSFS_ROOT", home.file("sys"));
        // A saved sibling the second primary would restore.
        gp::test::writeText(gp::startupInstancesPath(), "v3\n105\t-\t--ble\n");
        gp::proc::SpawnOptions opts;
        opts.workingFolder = home.path();
        opts.silenceOutput = true;
        auto argvOf = [&](std::vector<std::string> args) {
            for (std::string& a : args)
                if (a[0] == '@') a = home.file("tty" + a.substr(1));  // a port nothing answers on
            args.insert(args.begin(), GP_GAUGEPOST_EXE);
            return args;
        };
        const std::string ready = "UI initialized, entering main loop\n";
        const std::string banner = "=== Voltmirror - By Lumenrook Starting ===\n";
        const std::string nextLog = "gaugepost-error-" + std::to_string(c.nextId) + ".log";
        auto count = [&](const std::string& log, const std::string& what) {
            size_t n = 0;
            for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
            return n;
        };
        gp::test::Child first(argvOf(c.first), opts);
        ASSERT_TRUE(first) << first.error();
        ASSERT_TRUE(waitOnWindows(home, {first.pid()}, [&] { return count(logOf(home, c.log), ready) == 1; }))
            << logOf(home, c.log);
        if (c.id == 0) {
            // The first primary restored 105; it is not the second one's.
            const unsigned restored = windowPid("105");
            if (restored) {
                gp::test::watchGroup(static_cast<int>(restored));
                EXPECT_TRUE(gp::test::endTogether({static_cast<int>(restored)}, lifeIn(home)));
                gp::test::endGroup(static_cast<int>(restored));
            }
        }
        gp::test::Child second(argvOf(c.second), opts);
        ASSERT_TRUE(second) << second.error();
        ASSERT_TRUE(waitOnWindows(home, {second.pid()}, [&] { return count(logOf(home, nextLog), ready) == 1; }))
            << logOf(home, nextLog) << logOf(home, c.log);
        const std::string log = logOf(home, c.log), next = logOf(home, nextLog);
        EXPECT_EQ(count(log, banner), 1u) << log;
        EXPECT_EQ(log.find("is already running"), std::string::npos) << log;
        EXPECT_EQ(next.rfind(banner, 0), 0u) << next;
        const std::string note = "Instance " + std::to_string(c.id) + " is already running (pid " +
                                 std::to_string(first.pid()) + "); this window is instance " +
                                 std::to_string(c.nextId) + "\n";
        EXPECT_EQ(count(next, note), 1u) << next;
        EXPECT_EQ(next.find("restoreSibling"), std::string::npos) << next;
        EXPECT_TRUE(
            waitOnWindows(home, {second.pid()}, [&] { return fs::exists(gp::runtimeHeartbeatPath(c.nextId)); }));
        EXPECT_EQ(windowPid("105"), 0u) << "the second window restored a sibling";
        // Both windows run on.
        EXPECT_EQ(::kill(first.pid(), 0), 0);
        EXPECT_EQ(::kill(second.pid(), 0), 0);
        gp::test::endChildren({&first, &second}, lifeIn(home));
    }
}

// --help prints the usage and restores nothing; an unknown option, a --port,
// --instance or --bind-device without a value or with an empty one, or an
// instance number that is not one, prints it to standard error and exits 2.
TEST(WindowSetProcess, HelpAndUnknownOptionsRestoreNothing) {
    gp::test::TempDir home;
    gp::test::ScopedEnv profile("USERPROFILE", home.path());
    gp::test::ScopedEnv noTelemetry("VOLTMIRROR_NO_TELEMETRY", "1");
    gp::test::writeText(gp::startupInstancesPath(), "v3\n0\t-\t--ble\n107\t-\t--ble\n");
    struct Case {
        std::vector<std::string> args;
        int code;
        bool usageOnStdout;
        const char* fault;
    } const cases[] = {
        {{"--help"}, 0, true, ""},
        {{"-h"}, 0, true, ""},
        {{"--bogus"}, 2, false, "unknown option '--bogus'"},
        {{"--port", "/dev/null", "stray"}, 2, false, "unknown option 'stray'"},
        {{"--port"}, 2, false, "option '--port' needs a value"},
        {{"--port", ""}, 2, false, "option '--port' needs a value"},
        {{"--instance"}, 2, false, "option '--instance' needs a value"},
        {{"--ble", "--instance", ""}, 2, false, "option '--instance' needs a value"},
        {{"--bind-device"}, 2, false, "option '--bind-device' needs a value"},
        {{"--bind-device", ""}, 2, false, "option '--bind-device' needs a value"},
        {{"--instance", "abc"}, 2, false, "option '--instance' takes a number from 0 to 999999, not 'abc'"},
        {{"--instance", "-3"}, 2, false, "option '--instance' takes a number from 0 to 999999, not '-3'"},
        {{"--instance", "1x"}, 2, false, "option '--instance' takes a number from 0 to 999999, not '1x'"},
        {{""}, 2, false, "unknown option ''"},
        {{"--port", "/dev/null", ""}, 2, false, "unknown option ''"},
        {{"", "--help"}, 2, false, "unknown option ''"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> argv{GP_GAUGEPOST_EXE};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const std::string outFile = home.file("out"), errFile = home.file("err");
        int status = -1;
        ASSERT_TRUE(runToFiles(argv, outFile, errFile, status));
        const std::string out = gp::test::readText(outFile), err = gp::test::readText(errFile);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.code);
        const std::string& usage = c.usageOnStdout ? out : err;
        EXPECT_NE(usage.find("Usage: gaugepost [options]"), std::string::npos) << out << err;
        EXPECT_NE(usage.find("--help"), std::string::npos);
        if (!c.usageOnStdout) {
            EXPECT_EQ(err.rfind(std::string("gaugepost: ") + c.fault + "\n", 0), 0u) << err;
        }
        // The restore would have started window 107 before this one ended.
        EXPECT_EQ(windowPid("107"), 0u);
        EXPECT_FALSE(fs::exists(home.file("gaugepost-error.log")));
    }
}

// ---- starts at once ----

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The program started several times at once (a double click on the
// launcher, an autostart beside a click) with seeded random offsets, from 0
// to 400 ms, half of them within 30 ms: every round ends with one window per
// start plus the restored ones, no two of them with one id, one log, one
// heartbeat; exactly one instance 0, which restored the saved set once; the
// other starts on new ids above the saved ones, each saying which window had
// id 0. Rounds without a saved set give 0, 100, 101, ...
TEST(WindowSetProcess, StartsAtOnceGiveOnePrimaryAndRestoreTheSetOnce) {
    gp::test::X11Probe x;
    ASSERT_TRUE(x.ok()) << "no X display (run under xvfb-run)";
    gp::test::RandomRun run(2);
    const unsigned seed = run.seed;
    const int rounds = run.steps;
    std::cout << run.label() << " repeats this run of " << rounds << " rounds\n";
    RecordProperty("seed", std::to_string(seed));
    std::mt19937& rng = run.rng;
    for (int round = 0; round < rounds; ++round) {
        const bool saved = round % 2 == 0;
        const int starts = 2 + static_cast<int>(rng() % 3);
        std::vector<int> gapsMs;
        for (int i = 1; i < starts; ++i) gapsMs.push_back(static_cast<int>(rng() % 2 ? rng() % 31 : rng() % 401));
        std::string trace = "seed " + std::to_string(seed) + " round " + std::to_string(round) + ": " +
                            std::to_string(starts) + " starts, " + (saved ? "saved set 0 100 101" : "no saved set") +
                            ", gaps (ms)";
        for (int g : gapsMs) trace += " " + std::to_string(g);
        SCOPED_TRACE(trace);

        gp::test::TempDir home;
        fs::create_directories(home.file("sys"));  // no serial ports
        gp::test::ScopedEnv profile("USERPROFILE", home.path());
        gp::test::ScopedEnv noTelemetry("VOLTMIRROR_NO_TELEMETRY", "1");
        gp::test::ScopedEnv sysfs("GAUGEPOST_SYSFS_ROOT", home.file("sys"));
        if (saved) {
            // Ports that are not there: no window opens anything.
            std::string text = "v3\n";
            for (const char* row : {"0\t-\t--port \"@A\"\n", "100\t-\t--port \"@B\"\n", "101\t-\t--port \"@C\"\n"}) {
                std::string r = row;
                r.replace(r.find('@'), 1, home.file("tty"));
                text += r;
            }
            gp::test::writeText(gp::startupInstancesPath(), text);
        }
        gp::proc::SpawnOptions opts;
        opts.workingFolder = home.path();
        opts.silenceOutput = true;
        std::vector<std::unique_ptr<gp::test::Child>> ours;
        for (int i = 0; i < starts; ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gapsMs[i - 1]));
            ours.push_back(std::make_unique<gp::test::Child>(std::vector<std::string>{GP_GAUGEPOST_EXE}, opts));
            ASSERT_TRUE(*ours.back()) << ours.back()->error();
        }
        const size_t windows = static_cast<size_t>(starts) + (saved ? 2 : 0);
        std::set<unsigned> watched;
        // Every window up: its heartbeat written (each names its pid).
        std::map<int, unsigned> byId;
        auto settled = [&] {
            for (const gp::proc::ProcessImage& p : gp::proc::processesOf(GP_GAUGEPOST_EXE)) {
                if (hasWords(p.argv, "--instance", "100") || hasWords(p.argv, "--instance", "101")) {
                    if (watched.insert(p.pid).second) gp::test::watchGroup(static_cast<int>(p.pid));
                }
            }
            byId.clear();
            for (const gp::LiveHeartbeat& hb : gp::liveRuntimeHeartbeats(GP_GAUGEPOST_EXE)) byId[hb.id] = hb.pid;
            return gp::proc::processesOf(GP_GAUGEPOST_EXE).size() >= windows && byId.size() >= windows;
        };
        std::vector<int> started;
        for (const auto& c : ours) started.push_back(c->pid());
        const ::testing::AssertionResult up = waitOnWindows(home, started, settled);
        // A moment more: a window that shares an id would show now.
        std::this_thread::sleep_for(1500ms);
        settled();
        const std::vector<gp::proc::ProcessImage> running = gp::proc::processesOf(GP_GAUGEPOST_EXE);
        std::set<unsigned> pids, heartbeatPids;
        for (const gp::proc::ProcessImage& p : running) pids.insert(p.pid);
        for (const auto& [id, pid] : byId) heartbeatPids.insert(pid);
        std::string where = "\n";
        for (const auto& [id, pid] : byId)
            where += "  instance " + std::to_string(id) + ": pid " + std::to_string(pid) + "\n";
        EXPECT_TRUE(up) << where;
        EXPECT_EQ(running.size(), windows) << where;
        EXPECT_EQ(byId.size(), windows) << "two windows share an id" << where;
        EXPECT_EQ(heartbeatPids, pids) << where;
        EXPECT_TRUE(byId.count(0)) << "no instance 0" << where;
        std::set<int> ids;
        for (const auto& [id, pid] : byId) ids.insert(id);
        std::set<int> expected{0};
        for (int i = 0; i < static_cast<int>(windows) - 1; ++i) expected.insert(100 + i);
        EXPECT_EQ(ids, expected) << where;

        // One log per window, each with its own start alone; the set restored
        // once, by the primary.
        std::string all;
        for (int id : ids) {
            const std::string log = logOf(home, id == 0 ? "gaugepost-error.log"
                                                        : "gaugepost-error-" + std::to_string(id) + ".log");
            all += log;
            EXPECT_EQ(countOf(log, "=== Voltmirror - By Lumenrook Starting ===\n"), 1u) << "log of " << id << ":\n"
                                                                                            << log;
            if (id != 0) {
                EXPECT_EQ(log.find("restoreSibling"), std::string::npos) << log;
            }
            const bool restored = saved && (id == 100 || id == 101);
            if (id != 0 && !restored && byId.count(0)) {
                EXPECT_EQ(countOf(log, "Instance 0 is already running (pid " + std::to_string(byId[0]) +
                                           "); this window is instance " + std::to_string(id) + "\n"),
                          1u)
                    << log;
            }
        }
        for (const char* sibling : {"100", "101"})
            EXPECT_EQ(countOf(all, std::string("restoreSibling launched instance ") + sibling + "\n"), saved ? 1u : 0u)
                << all;

        std::vector<int> left;
        for (const gp::proc::ProcessImage& p : gp::proc::processesOf(GP_GAUGEPOST_EXE))
            left.push_back(static_cast<int>(p.pid));
        EXPECT_TRUE(gp::test::endTogether(left, lifeIn(home)));
        ours.clear();
        for (unsigned pid : watched) gp::test::endGroup(static_cast<int>(pid));
        if (HasFailure()) {
            std::cout << trace << "\n";
            break;
        }
    }
}

}  // namespace
