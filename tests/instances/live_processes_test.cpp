// Heartbeat liveness and instance discovery against real child processes.
#include <filesystem>
#include <gtest/gtest.h>

#include "instances/instance_discovery.h"
#include "instances/runtime_heartbeat.h"
#include "platform/process.h"
#include "platform/process_table.h"
#include "tests/platform/child_record.h"
#include "tests/testkit/testkit.h"

namespace gp {
namespace {

// Each test runs its own copy of the helper, so helpers of tests running in
// parallel never count as ours.
std::string copyOfHelper(const test::TempDir& dir) {
    const std::string path = dir.file("gaugepost");
    std::filesystem::copy_file(GP_CHILD_RECORDER, path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

class LiveProcesses : public ::testing::Test {
protected:
    test::TempDir home;
    test::TempDir bin;
    test::TempDir records;
    test::ScopedEnv profile{"USERPROFILE", home.path()};
    test::ScopedEnv recordEnv{"GP_RECORD_DIR", records.path()};
    const std::string program = copyOfHelper(bin);
    proc::ScopedProcessTable own{std::nullopt, program};
    std::vector<int> started;

    ~LiveProcesses() override {
        for (int pid : started) proc::terminate(pid, 1000);
    }

    int start(std::vector<std::string> argv) {
        proc::Spawned s = proc::spawn(argv);
        EXPECT_TRUE(s) << s.error;
        if (s) started.push_back(s.pid);
        return s.pid;
    }
    bool live(unsigned pid) {
        refreshInstanceRuntimeHeartbeat(8, pid, "COM8", false, false, false, false);
        LaunchSpec spec;
        return parseHeartbeatFile(runtimeHeartbeatPath(8), 8, program, spec);
    }
};

TEST_F(LiveProcesses, HeartbeatIsLiveOnlyForARunningWindowOfOurProgram) {
    const int window = start({program, "--instance", "8"});
    ASSERT_TRUE(test::waitForChildRecord(records.path(), window));
    EXPECT_TRUE(live(window));

    const int other = start({"/bin/sleep", "30"});
    EXPECT_FALSE(live(other));

    const int gone = start({program});
    ASSERT_TRUE(test::waitForChildRecord(records.path(), gone));
    proc::terminate(gone, 1000);
    EXPECT_FALSE(live(gone));

    EXPECT_FALSE(live(0));
    std::set<int> ids;
    EXPECT_TRUE(live(window));
    mergeRunningIdsFromRuntimeHeartbeat(ids, program);
    EXPECT_EQ(ids, std::set<int>{8});
}

TEST_F(LiveProcesses, DiscoveryFindsBothHelperWindows) {
    const int a = start({program, "--instance", "11"});
    const int b = start({program, "--port", "/dev/ttyUSB1", "--instance", "12"});
    ASSERT_TRUE(test::waitForChildRecord(records.path(), a));
    ASSERT_TRUE(test::waitForChildRecord(records.path(), b));
    EXPECT_EQ(runningInstanceIds(program), (std::set<int>{11, 12}));
    EXPECT_EQ(nextUnusedInstanceId(), 100);
}

}  // namespace
}  // namespace gp
