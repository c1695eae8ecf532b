#include "instances/instance_discovery.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "instances/runtime_heartbeat.h"
#include "instances/window_set_file.h"
#include "tests/instances/fake_proc.h"
#include "tests/testkit/testkit.h"

namespace gp {
namespace {

const std::string kProgram = "/opt/voltmirror/gaugepost";

class Discovery : public ::testing::Test {
protected:
    test::TempDir home;
    test::ScopedEnv profile{"USERPROFILE", home.path()};
    test::FakeProcTable procs{kProgram};

    void saveIds(const std::vector<int>& ids) {
        std::string text = "v3\n";
        for (int id : ids) text += std::to_string(id) + "\t-\t--ble\n";
        test::writeText(startupInstancesPath(), text);
    }
};

TEST_F(Discovery, ScansOnlyProcessesOfOurExecutable) {
    procs.add(100, kProgram, {kProgram, "--instance", "5"});
    procs.add(101, kProgram + " (deleted)", {kProgram, "--port", "/dev/ttyUSB0", "--instance", "7"});
    procs.add(102, std::nullopt, {kProgram, "--instance", "8"});
    procs.add(103, std::string("/usr/bin/python3"), {kProgram, "--instance", "9"});
    procs.add(104, kProgram);  // empty cmdline: no arguments to read
    procs.add(105, kProgram, {"gaugepost", "--bind-device", "x --instance 6 --q7"});
    procs.add("self", kProgram, {kProgram, "--instance", "10"});
    procs.add("12abc", kProgram, {kProgram, "--instance", "11"});
    procs.add("0", kProgram, {kProgram, "--instance", "12"});

    std::vector<proc::ProcessImage> images = proc::processesOf(kProgram);
    ASSERT_EQ(images.size(), 4u);
    EXPECT_EQ(images[0].pid, 100u);
    EXPECT_EQ(images[1].pid, 101u);
    EXPECT_EQ(images[2].pid, 104u);
    EXPECT_TRUE(images[2].argv.empty());
    EXPECT_EQ(images[3].argv.size(), 3u);

    EXPECT_EQ(runningInstanceIds(kProgram), (std::set<int>{0, 5, 7}));
    EXPECT_TRUE(runningInstanceIds("").empty());
    EXPECT_TRUE(runningInstanceIds("/opt/voltmirror").empty());
}

// A window of another profile folder, of another user (its environment
// unreadable) or with no profile folder at all is not a window of this set:
// neither listed, nor its heartbeat live, nor its id taken.
TEST_F(Discovery, OnlyProcessesWithOurProfileFolderCount) {
    const std::string other = home.file("elsewhere");
    const std::string ours = profileFolder();
    procs.add(100, kProgram, {kProgram, "--instance", "5"});
    procs.addWithEnvironment("101", kProgram, {kProgram, "--instance", "6"}, {{"USERPROFILE=" + other}});
    procs.addWithEnvironment("102", kProgram, {kProgram, "--instance", "7"}, std::nullopt);
    procs.addWithEnvironment("103", kProgram, {kProgram, "--instance", "8"}, {{"HOME=" + ours}});
    procs.addWithEnvironment("104", kProgram, {kProgram, "--instance", "9"},
                             {{"HOME=" + ours, "USERPROFILE=" + other}});
    procs.addWithEnvironment("105", kProgram, {kProgram, "--instance", "10"}, {{"USERPROFILE=" + ours + "/"}});
    procs.addWithEnvironment("106", kProgram, {kProgram, "--instance", "11"}, {{"USERPROFILE=", "HOME=" + ours}});
    procs.addWithEnvironment("107", kProgram, {kProgram, "--instance", "12"}, {{"PATH=/bin"}});
    EXPECT_EQ(runningInstanceIds(kProgram), (std::set<int>{5, 8, 10, 11}));
    EXPECT_EQ(proc::profileFolderOf(101), other);
    EXPECT_EQ(proc::profileFolderOf(102), std::nullopt);
    EXPECT_EQ(proc::profileFolderOf(107), "");

    refreshInstanceRuntimeHeartbeat(300, 101, "", false, false, false, false);
    refreshInstanceRuntimeHeartbeat(301, 102, "", false, false, false, false);
    refreshInstanceRuntimeHeartbeat(302, 100, "", false, false, false, false);
    std::set<int> live;
    mergeRunningIdsFromRuntimeHeartbeat(live, kProgram);
    EXPECT_EQ(live, std::set<int>{302});
    EXPECT_EQ(nextUnusedInstanceId(), 303);
}

// The other windows by the ids they run as, from their live heartbeats
// only: this process left out, a window whose arguments name another id (it
// moved to a free one) known by the id of its heartbeat, a window with no
// heartbeat not seen, a file of another program not live.
TEST_F(Discovery, OtherRunningWindowsAreTheirHeartbeats) {
    const unsigned self = static_cast<unsigned>(::getpid());
    procs.add(self, kProgram, {kProgram, "--instance", "7"});
    procs.add(300, kProgram, {kProgram, "--instance", "7"});
    procs.add(301, kProgram, {kProgram, "--port", "/dev/ttyUSB0"});  // no heartbeat yet
    procs.add(302, kProgram);  // arguments unreadable
    procs.add(303, std::string("/usr/bin/other"), {kProgram, "--instance", "9"});
    procs.add(304, kProgram, {kProgram});  // asked for 0, runs as 100
    refreshInstanceRuntimeHeartbeat(7, self, "", false, false, false, false);
    refreshInstanceRuntimeHeartbeat(7, 300, "", false, false, false, false);
    refreshInstanceRuntimeHeartbeat(8, 302, "", false, false, false, false);
    refreshInstanceRuntimeHeartbeat(9, 303, "", false, false, false, false);
    refreshInstanceRuntimeHeartbeat(100, 304, "", false, false, false, false);
    std::vector<std::pair<int, unsigned>> got;
    for (const OtherWindow& w : otherRunningWindows(kProgram)) got.emplace_back(w.id, w.pid);
    EXPECT_EQ(got, (std::vector<std::pair<int, unsigned>>{{7, 300}, {8, 302}, {100, 304}}));
    EXPECT_TRUE(otherRunningWindows("").empty());
}

// What the heartbeats say of each other window: the port it has open (the
// sixth line), the port it was started on with no device id (the seventh),
// the instrument it has or waits for (the fifth) and the one it has taken
// in (the eighth). Argument vectors and saved rows say nothing, nor does a
// window that no longer runs.
TEST_F(Discovery, WhatTheOtherWindowsKeep) {
    const unsigned self = static_cast<unsigned>(::getpid());
    procs.add(self, kProgram, {kProgram, "--instance", "7"});
    procs.add(300, kProgram, {kProgram, "--instance", "102", "--bind-device", "OWON,XDM1041,9,V1"});
    procs.add(301, kProgram, {kProgram, "--instance", "103", "--port", "/dev/ttyUSB5"});
    test::writeText(startupInstancesPath(), "v3\n100\tOWON,XDM1041,1,V1\t--port \"/dev/ttyUSB0\"\n");
    refreshInstanceRuntimeHeartbeat(7, self, "/dev/ttyUSB8", false, false, false, false, false, "OWON,XDM1041,8,V1",
                                    "/dev/ttyUSB8");
    refreshInstanceRuntimeHeartbeat(102, 300, "/dev/ttyUSB9", false, false, false, false, false,
                                    "OWON,XDM1041,3,V1", "/dev/ttyUSB3", "", "OWON,XDM1041,3,V1");
    refreshInstanceRuntimeHeartbeat(103, 301, "/dev/ttyUSB5", false, false, false, false, false, "", "",
                                    "/dev/ttyUSB5");
    refreshInstanceRuntimeHeartbeat(105, 399, "", false, false, false, false, false, "OWON,XDM1041,5,V1",
                                    "/dev/ttyUSB2");  // ended
    const std::vector<OtherWindow> others = otherRunningWindows(kProgram);
    ASSERT_EQ(others.size(), 2u);
    EXPECT_EQ(others[0].id, 102);
    EXPECT_EQ(others[0].openPort, "/dev/ttyUSB3");
    EXPECT_EQ(others[0].wantsId, "OWON,XDM1041,3,V1");
    EXPECT_EQ(others[0].heldId, "OWON,XDM1041,3,V1");
    EXPECT_EQ(others[0].namedPort, "");
    EXPECT_EQ(others[1].id, 103);
    EXPECT_EQ(others[1].openPort, "");
    EXPECT_EQ(others[1].namedPort, "/dev/ttyUSB5");
    EXPECT_EQ(others[1].wantsId, "");
}

TEST_F(Discovery, NextUnusedIdWithNothingAround) { EXPECT_EQ(nextUnusedInstanceId(), 100); }

TEST_F(Discovery, NextUnusedIdRaisedBySavedRunningAndHeartbeatIds) {
    saveIds({0, 100, 104});
    EXPECT_EQ(nextUnusedInstanceId(), 105);

    procs.add(300, kProgram, {kProgram, "--instance", "250"});
    EXPECT_EQ(nextUnusedInstanceId(), 251);

    procs.add(301, kProgram, {kProgram});
    procs.add(302, std::string("/usr/bin/other"));
    refreshInstanceRuntimeHeartbeat(400, 301, "", false, false, false, false);
    refreshInstanceRuntimeHeartbeat(500, 302, "", false, false, false, false);
    EXPECT_EQ(nextUnusedInstanceId(), 401);
}

// Ids beyond the bound are held at it, so the top id counts as taken and the
// new window gets the lowest free id instead of one no file can name.
TEST_F(Discovery, NextUnusedIdWhenTheTopIdIsTaken) {
    test::writeText(startupInstancesPath(), "v3\n1000000\t-\t\n100\t-\t--ble\n-5\t-\t--ble\n");
    procs.add(300, kProgram, {kProgram, "--instance", "-2147483648"});
    procs.add(301, kProgram, {kProgram, "--instance", "101"});
    EXPECT_EQ(runningInstanceIds(kProgram), (std::set<int>{-999999, 101}));
    EXPECT_EQ(nextUnusedInstanceId(), 102);
    procs.add(302, kProgram, {kProgram, "--instance", "99999999999"});
    EXPECT_EQ(nextUnusedInstanceId(), 102);
}

TEST_F(Discovery, NextUnusedIdWithoutOwnExecutable) {
    proc::ScopedProcessTable noExe(std::nullopt, std::string());
    procs.add(300, kProgram, {kProgram, "--instance", "250"});
    saveIds({104});
    EXPECT_EQ(nextUnusedInstanceId(), 105);
}

}  // namespace
}  // namespace gp
