// The window set end to end with the real program under Xvfb and simulated
// meters on pseudo-terminals: a window saves the set with a running sibling
// merged in, and a restarted instance 0 brings the sibling back on its port.
// Every process started is ended with the test.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>

#include "app/ui_renderer.h"
#include "common/log.h"
#include "instances/runtime_heartbeat.h"
#include "instances/window_set_file.h"
#include "platform/process.h"
#include "platform/process_table.h"
#include "sim/scpi_meter_sim.h"
#include "tests/app/imgui_context.h"
#include "tests/testkit/child/child_process.h"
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

TEST(WindowSetProcess, SavedSiblingComesBackOnItsPortAfterARestart) {
    gp::log::Capture capture;
    gp::test::TempDir home;
    fs::create_directories(home.file("sys"));  // no real serial ports
    gp::test::ScopedEnv profile("USERPROFILE", home.path());
    gp::test::ScopedEnv noTelemetry("VOLTMIRROR_NO_TELEMETRY", "1");
    gp::test::ScopedEnv sysfs("GAUGEPOST_SYSFS_ROOT", home.file("sys"));
    // This test's window stands in for a window of the program.
    gp::proc::ScopedProcessTable own(std::nullopt, std::string(GP_GAUGEPOST_EXE));

    gp::sim::ScpiMeterSim meterA, meterB;
    gp::proc::SpawnOptions opts;
    opts.workingFolder = home.path();
    opts.silenceOutput = true;

    // Sibling 100 runs on meter B.
    auto sibling = std::make_unique<gp::test::Child>(
        std::vector<std::string>{GP_GAUGEPOST_EXE, "--instance", "100", "--port", meterB.slavePath()}, opts);
    ASSERT_TRUE(*sibling) << sibling->error();
    ASSERT_TRUE(gp::test::waitUntil([&] { return meterB.polls() > 0; }, 60s));
    ASSERT_TRUE(gp::test::waitUntil([] { return fs::exists(gp::runtimeHeartbeatPath(100)); }, 30s));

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
    EXPECT_TRUE(gp::test::waitUntil([&] { return (restored = windowPid("100")) != 0; }, 30s));
    if (restored) {
        gp::test::watchGroup(static_cast<int>(restored));
        EXPECT_TRUE(hasWords(gp::proc::argvOf(restored), "--port", meterB.slavePath()));
    }
    EXPECT_TRUE(gp::test::waitUntil([&] { return meterA.polls() > pollsA + 3; }, 60s));
    EXPECT_TRUE(gp::test::waitUntil([&] { return meterB.polls() > pollsB + 3; }, 60s));
    if (restored) ::kill(static_cast<pid_t>(restored), SIGTERM);
    primary.end();
    EXPECT_TRUE(gp::test::waitUntil([] { return windowPid("100") == 0; }, 20s));
    if (restored) gp::test::endGroup(static_cast<int>(restored));
}

}  // namespace
