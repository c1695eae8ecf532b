// The renderer's window-set hooks with real child processes: a copy of the
// child_recorder helper stands in for our executable, so launchInstance
// starts it and its recorded argv, folder and descriptors are checked.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "app/ui_renderer.h"
#include "common/log.h"
#include "instances/runtime_heartbeat.h"
#include "instances/window_set_file.h"
#include "tests/app/imgui_context.h"
#include "tests/instances/helper_windows.h"

namespace {

using Argv = std::vector<std::string>;

class WindowSetHooks : public gp::test::HelperWindows {
protected:
    void SetUp() override {
        RendererHooks h;
        const RendererHooks real = RendererHooks::system();
        h.launchWindow = real.launchWindow;
        h.refreshHeartbeat = real.refreshHeartbeat;
        h.removeHeartbeat = real.removeHeartbeat;
        ui = std::make_unique<UIRenderer>(state, queue, DeviceWorkers{}, connected, ImGui::GetIO(), h);
    }
    // Launched windows are detached: ended by the pid they recorded.
    ~WindowSetHooks() override {
        for (int pid : recordedPids())
            if (std::find(started.begin(), started.end(), pid) == started.end()) ::kill(pid, SIGKILL);
    }
    std::vector<int> recordedPids() {
        std::vector<int> pids;
        for (const auto& e : std::filesystem::directory_iterator(records.path()))
            if (e.path().extension() == ".rec") pids.push_back(std::stoi(e.path().stem().string()));
        return pids;
    }
    // The record of the one launched window whose instance id is `id`.
    std::optional<std::pair<int, gp::test::ChildRecord>> launched(const std::string& id) {
        std::optional<std::pair<int, gp::test::ChildRecord>> out;
        gp::test::waitUntil(
            [&] {
                for (int pid : recordedPids()) {
                    std::optional<gp::test::ChildRecord> rec = gp::test::readChildRecord(records.path(), pid);
                    if (rec && rec->argv.size() >= 3 && rec->argv[2] == id) out.emplace(pid, *rec);
                }
                return out.has_value();
            });
        return out;
    }

    gp::log::Capture capture;
    ScopedImGuiContext imgui;
    MeterState state;
    MeasurementQueue queue;
    std::atomic<bool> connected{false};
    std::unique_ptr<UIRenderer> ui;
};

TEST_F(WindowSetHooks, LaunchInstanceStartsTheNextFreeIdFromItsOwnFolder) {
    // Nothing saved, running or in a heartbeat file: instance 100, no further words.
    ui->launchInstance("");
    auto first = launched("100");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->second.argv, (Argv{program, "--instance", "100"}));
    EXPECT_EQ(gp::proc::argvOf(static_cast<unsigned>(first->first)), first->second.argv);  // /proc/<pid>/cmdline
    EXPECT_EQ(first->second.cwd, bin.path());
    EXPECT_EQ(first->second.fds, (std::vector<int>{0, 1, 2}));

    // Instance 100 runs and 140 sits in the saved set: the next is 141.
    gp::test::writeText(gp::startupInstancesPath(), "v3\n140\t-\t--ble\n");
    ui->launchInstance("--port \"/dev/tty USB1\" --ble");
    auto second = launched("141");
    ASSERT_TRUE(second);
    EXPECT_EQ(gp::proc::argvOf(static_cast<unsigned>(second->first)),
              (Argv{program, "--instance", "141", "--port", "/dev/tty USB1", "--ble"}));
}

TEST_F(WindowSetHooks, LaunchInstanceWithoutAStarterStartsNothing) {
    ui->hooks.launchWindow = {};
    ui->launchInstance("--ble");
    EXPECT_TRUE(recordedPids().empty());
}

TEST_F(WindowSetHooks, SaveStartupWindowSetStoresTheLiveDeviceElseTheBindId) {
    ui->setForcedBindDeviceId("OWON,XDM1041,1,V1");
    ui->setForcedPort("/dev/ttyUSB7");  // does not open here
    std::string message;

    // Not connected: the forced bind id.
    ASSERT_TRUE(ui->saveStartupWindowSet(message));
    EXPECT_EQ(message, "");
    std::vector<gp::SnapshotDataRow> rows;
    ASSERT_TRUE(gp::parseSnapshotFileDataRows(gp::startupInstancesPath(), rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].instanceId, 0);
    EXPECT_EQ(rows[0].bindDeviceId, "OWON,XDM1041,1,V1");
    EXPECT_NE(rows[0].args.find("/dev/ttyUSB7"), std::string::npos) << rows[0].args;
    // The heartbeat was refreshed first and the configuration written.
    EXPECT_TRUE(std::filesystem::exists(gp::runtimeHeartbeatPath(0)));
    EXPECT_TRUE(std::filesystem::exists(ui->configPath));

    // Connected to another instrument: its sanitised id wins.
    state.setDeviceId("OWON,SPE6103,9,V2\r\n");
    state.connected = true;
    ASSERT_TRUE(ui->saveStartupWindowSet(message));
    ASSERT_TRUE(gp::parseSnapshotFileDataRows(gp::startupInstancesPath(), rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].bindDeviceId, "OWON,SPE6103,9,V2");
}

TEST_F(WindowSetHooks, TransportSnapshotOutputs) {
    ui->setForcedPort("/dev/ttyUSB7");
    ui->setForcedBLE();
    std::string port = "x";
    bool ble = false, fnirsi = true, q7 = true, siglent = true;
    ui->getTransportSnapshotForSave(port, ble, fnirsi, q7, siglent);
    EXPECT_EQ(port, "/dev/ttyUSB7");
    EXPECT_TRUE(ble);
    EXPECT_FALSE(fnirsi || q7 || siglent);
    EXPECT_EQ(ui->settings.lastSerialPort, "/dev/ttyUSB7");
}

}  // namespace
