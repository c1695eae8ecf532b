// Heartbeat liveness and instance discovery against real child processes.
#include <filesystem>
#include <gtest/gtest.h>

#include "instances/instance_discovery.h"
#include "instances/runtime_heartbeat.h"
#include "tests/instances/helper_windows.h"

namespace gp {
namespace {

class LiveProcesses : public test::HelperWindows {
protected:
    // Writes the heartbeat of id 8 with this pid, then judges that same file. Each call overwrites
    // the one before.
    bool live(unsigned pid) {
        refreshInstanceRuntimeHeartbeat(8, pid, "COM8", false, false, false, false);
        LaunchSpec spec;
        return parseHeartbeatFile(runtimeHeartbeatPath(8), 8, program, spec);
    }
};

TEST_F(LiveProcesses, HeartbeatIsLiveOnlyForARunningWindowOfOurProgram) {
    const int window = start({program, "--instance", "8"});
    // Waits until the child has written its record, so the helper program is surely running before
    // its pid is judged.
    ASSERT_TRUE(test::waitForChildRecord(records.path(), window));
    EXPECT_TRUE(live(window));

    // A running pid is not enough: this one belongs to another executable.
    const int other = start({"/bin/sleep", "30"});
    EXPECT_FALSE(live(other));

    const int gone = start({program});
    ASSERT_TRUE(test::waitForChildRecord(records.path(), gone));
    stop(gone);
    EXPECT_FALSE(live(gone));

    EXPECT_FALSE(live(0));
    std::set<int> ids;
    // Writes the window's pid again, since the call before left pid 0 in the file and the merge
    // reads that file.
    EXPECT_TRUE(live(window));
    mergeRunningIdsFromRuntimeHeartbeat(ids, program);
    EXPECT_EQ(ids, std::set<int>{8});
}

TEST_F(LiveProcesses, DiscoveryFindsBothHelperWindows) {
    const int a = start({program, "--instance", "11"});
    const int b = start({program, "--port", "/dev/ttyUSB1", "--instance", "12"});
    ASSERT_TRUE(test::waitForChildRecord(records.path(), a));
    ASSERT_TRUE(test::waitForChildRecord(records.path(), b));
    // The id is found wherever --instance stands among the arguments.
    EXPECT_EQ(runningInstanceIds(program), (std::set<int>{11, 12}));
    // With 11 and 12 running the next id is 100, not 13.
    EXPECT_EQ(nextUnusedInstanceId(), 100);
}

TEST_F(LiveProcesses, WindowOfABinaryReplacedOnDiskStillCounts) {
    const int window = start({program, "--instance", "13"});
    ASSERT_TRUE(test::waitForChildRecord(records.path(), window));
    // A rebuild writes a new file in place of the one the window runs.
    std::filesystem::remove(program);
    std::filesystem::copy_file(GP_CHILD_RECORDER, program);
    // On Linux the link to a removed executable gains " (deleted)", yet the plain path must come
    // back or the window would no longer match.
    EXPECT_EQ(proc::executableOf(static_cast<unsigned>(window)), program);
    EXPECT_EQ(runningInstanceIds(program), std::set<int>{13});
}

}  // namespace
}  // namespace gp
