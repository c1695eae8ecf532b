#include "instances/window_set_save.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "common/log.h"
#include "instances/runtime_heartbeat.h"
#include "instances/window_set_file.h"
#include "tests/instances/fake_proc.h"
#include "tests/testkit/testkit.h"

namespace gp {
namespace {

const std::string kProgram = "/opt/voltmirror/gaugepost";
const std::string kComment =
    "# Voltmirror / Gaugepost \xE2\x80\x94 saved window set (one window a line; do not edit unless you know "
    "the format)";

class WindowSetSave : public ::testing::Test {
protected:
    test::TempDir home;
    test::ScopedEnv profile{"USERPROFILE", home.path()};
    test::FakeProcTable procs{kProgram};
    log::Capture capture;
    std::string message = "earlier text";

    bool save(int selfId, const std::string& port = {}, const std::string* bind = nullptr, bool q7 = false) {
        return saveRunningInstancesSnapshot(selfId, port, false, false, q7, false, bind, message);
    }
    // The data rows of the saved file, after its three header lines.
    std::vector<std::string> savedRows() {
        std::vector<std::string> lines;
        std::string text = test::readText(startupInstancesPath());
        for (size_t start = 0; start < text.size();) {
            size_t lf = text.find('\n', start);
            lines.push_back(text.substr(start, lf - start));
            start = lf + 1;
        }
        EXPECT_GE(lines.size(), 3u);
        if (lines.size() < 3) return {};
        EXPECT_EQ(lines[0], kComment);
        EXPECT_EQ(lines[2], "v3");
        return {lines.begin() + 3, lines.end()};
    }
    void heartbeatFile(int id, unsigned pid, const std::string& port, bool ble) {
        refreshInstanceRuntimeHeartbeat(id, pid, port, ble, false, false, false);
    }
};

TEST_F(WindowSetSave, OneWindowGivesOneRow) {
    const long long before = static_cast<long long>(std::time(nullptr));
    ASSERT_TRUE(save(0, "/dev/ttyUSB0"));
    const std::string text = test::readText(startupInstancesPath());
    EXPECT_EQ(text.substr(text.find('\n') + 1, 11), "# saved_at=");
    const long long savedAt = std::stoll(text.substr(text.find("saved_at=") + 9));
    EXPECT_GE(savedAt, before);
    EXPECT_LE(savedAt, before + 60);
    EXPECT_EQ(savedRows(), (std::vector<std::string>{"0\t-\t--port \"/dev/ttyUSB0\""}));
    EXPECT_EQ(capture.lines(log::Stream::Console),
              std::vector<std::string>{"Saved window set to " + startupInstancesPath() + " (1 windows)"});
    EXPECT_EQ(message, "earlier text");
    struct stat st{};
    ASSERT_EQ(::stat(startupInstancesPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(WindowSetSave, RunningWindowsFromArgvAndHeartbeats) {
    procs.add(500, kProgram, {kProgram});                                     // id only in its heartbeat
    procs.add(501, kProgram, {kProgram, "--instance", "5", "--q7"});          // wrote files for 4 and 5
    procs.add(502, kProgram + " (deleted)", {kProgram, "--instance", "6", "--port", "COM6"});
    procs.add(503, std::string("/usr/bin/other"), {kProgram, "--instance", "9"});
    heartbeatFile(4, 500, "COM4", true);
    heartbeatFile(3, 501, "COM3", false);
    heartbeatFile(5, 501, "COM5", true);
    heartbeatFile(9, 503, "COM9", true);
    ASSERT_TRUE(save(0));
    EXPECT_EQ(savedRows(), (std::vector<std::string>{
                               "0\t-\t",
                               "4\t-\t--port \"COM4\" --ble",
                               "5\t-\t--port \"COM5\" --ble --q7",
                               "6\t-\t--port \"COM6\"",
                           }));
    EXPECT_TRUE(capture.contains("(4 windows)"));
}

// Windows started with ids the files cannot hold, or with a negative id:
// neither may land in the primary's row, and what is saved restores the same.
TEST_F(WindowSetSave, OutOfRangeAndNegativeIdsKeepRowsOfTheirOwn) {
    const int big = instanceIdFromText("2000000");
    const int negative = instanceIdFromText("-1");
    procs.add(600, kProgram, {kProgram, "--instance", "2000000", "--port", "/dev/ttyBIG"});
    procs.add(601, kProgram, {kProgram, "--instance", "-1", "--port", "/dev/ttyNEG"});
    // Each window refreshes its heartbeat under its own id.
    heartbeatFile(big, 600, "/dev/ttyBIG", false);
    heartbeatFile(negative, 601, "/dev/ttyNEG", false);
    EXPECT_FALSE(std::filesystem::exists(runtimeHeartbeatPath(0)));

    ASSERT_TRUE(save(0, "/dev/ttyPRIMARY"));
    EXPECT_EQ(savedRows(), (std::vector<std::string>{"-1\t-\t--port \"/dev/ttyNEG\"",
                                                      "0\t-\t--port \"/dev/ttyPRIMARY\"",
                                                      "999999\t-\t--port \"/dev/ttyBIG\""}));
    std::vector<SnapshotDataRow> rows;
    ASSERT_TRUE(parseSnapshotFileDataRows(startupInstancesPath(), rows));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].instanceId, big);
    EXPECT_EQ(loadPrimaryLaunchFromSnapshot().port, "/dev/ttyPRIMARY");
}

TEST_F(WindowSetSave, OldPortsFillEmptyOnes) {
    test::writeText(startupInstancesPath(),
                    "v3\n2\t-\t--port \"COM2\"\n3\t-\t--port \"OLD3\"\n8\t-\t--port \"COM8\"\n");
    procs.add(600, kProgram, {kProgram, "--instance", "2", "--ble"});
    procs.add(601, kProgram, {kProgram, "--instance", "3", "--port", "NEW3"});
    ASSERT_TRUE(save(0));
    EXPECT_EQ(savedRows(), (std::vector<std::string>{
                               "0\t-\t",
                               "2\t-\t--port \"COM2\" --ble",
                               "3\t-\t--port \"NEW3\"",
                           }));
}

TEST_F(WindowSetSave, BindFieldsAndOptionlessRows) {
    procs.add(700, kProgram, {kProgram, "--instance", "7"});
    procs.add(701, kProgram, {kProgram, "--instance", "8", "--bind-device", "Orvik,Q7 B"});
    test::writeText(gaugepostConfigPathForInstance(7), "port=x\nbind_device_id= cfg\tmeter \n");
    test::writeText(gaugepostConfigPathForInstance(0), "bind_device_id=from config\n");
    const std::string tabbed = "Siglent,SDM3045X\tSN1";
    ASSERT_TRUE(save(0, "bad\"port", &tabbed, true));
    // Another window's config file may hold an id from an earlier start:
    // only what a window reports (its heartbeat, its arguments) counts.
    EXPECT_EQ(savedRows(), (std::vector<std::string>{
                               "0\tSiglent,SDM3045X SN1\t--q7",
                               "7\t-\t",
                               "8\tOrvik,Q7 B\t",
                           }));

    // The caller's empty id means it has none; only a caller that passes no
    // id at all is taken from its config file.
    const std::string empty;
    ASSERT_TRUE(save(0, "", &empty));
    EXPECT_EQ(savedRows().at(0), "0\t-\t");
    ASSERT_TRUE(save(0, "", nullptr));
    EXPECT_EQ(savedRows().at(0), "0\tfrom config\t");

    // What the save wrote is what the readers take back.
    std::vector<SnapshotDataRow> rows;
    ASSERT_TRUE(parseSnapshotFileDataRows(startupInstancesPath(), rows));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].bindDeviceId, "");
    EXPECT_EQ(rows[1].args, "");
    EXPECT_EQ(loadPrimaryLaunchFromSnapshot().bindDeviceId, "from config");
}

// A config file keeps the id a window was bound to at an earlier start; the
// row of every window takes the instrument it has now, whichever window
// saves.
TEST_F(WindowSetSave, EveryRowTakesTheInstrumentItsWindowHasNow) {
    const std::string meterA = "OWON,XDM1041,A1,V1", meterB = "OWON,XDM1041,B2,V1";
    test::writeText(gaugepostConfigPathForInstance(0), "bind_device_id=" + meterB + "\n");
    test::writeText(gaugepostConfigPathForInstance(100), "bind_device_id=OWON,XDM1041,OLD,V1\n");
    procs.add(800, kProgram, {kProgram});
    procs.add(801, kProgram, {kProgram, "--instance", "100", "--bind-device", meterB});
    procs.add(802, kProgram, {kProgram, "--instance", "101"});
    refreshInstanceRuntimeHeartbeat(0, 800, "/dev/ttyUSB0", false, false, false, false, false, meterA);
    refreshInstanceRuntimeHeartbeat(100, 801, "/dev/ttyUSB1", false, false, false, false, false, meterB);
    refreshInstanceRuntimeHeartbeat(101, 802, "", false, false, false, false);
    const std::vector<std::string> expected{
        "0\t" + meterA + "\t--port \"/dev/ttyUSB0\"",
        "100\t" + meterB + "\t--port \"/dev/ttyUSB1\"",
        "101\t-\t",
    };
    ASSERT_TRUE(save(0, "/dev/ttyUSB0", &meterA));
    EXPECT_EQ(savedRows(), expected);
    ASSERT_TRUE(save(100, "/dev/ttyUSB1", &meterB));
    EXPECT_EQ(savedRows(), expected);
    const std::string none;
    ASSERT_TRUE(save(101, "", &none));
    EXPECT_EQ(savedRows(), expected);
}

TEST_F(WindowSetSave, ConcurrentSavesLeaveOneWholeFile) {
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done) {
            std::vector<SnapshotDataRow> rows;
            if (parseSnapshotFileDataRows(startupInstancesPath(), rows) && rows.size() != 1) ++torn;
        }
    });
    auto saver = [](int id) {
        std::string msg;
        for (int i = 0; i < 40; ++i)
            saveRunningInstancesSnapshot(id, "COM" + std::to_string(id), false, false, false, false, nullptr, msg);
    };
    std::thread a(saver, 1), b(saver, 2);
    a.join();
    b.join();
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    const std::vector<std::string> rows = savedRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0] == "1\t-\t--port \"COM1\"" || rows[0] == "2\t-\t--port \"COM2\"") << rows[0];
}

TEST_F(WindowSetSave, FailuresLeaveTheOldFile) {
    const std::string path = startupInstancesPath();
    test::writeText(path, "v3\n0\t-\t--ble\n");
    {
        proc::ScopedProcessTable noExe(std::nullopt, std::string());
        EXPECT_FALSE(save(0, "COM1"));
        EXPECT_EQ(message, "Could not resolve executable path");
    }
    {
        // A write that fails half-way (the file size limit stands in for a
        // full disk) must not replace the old file.
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = 64;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        message = "earlier text";
        const bool ok = save(0, "COM1");
        ::setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_FALSE(ok);
        EXPECT_EQ(message, "Could not write " + path);
        EXPECT_EQ(test::readText(path), "v3\n0\t-\t--ble\n");
    }
    {
        ::chmod(home.path().c_str(), 0500);
        const bool writable = ::access(home.path().c_str(), W_OK) == 0;  // root may write anyway
        message = "earlier text";
        const bool ok = save(0, "COM1");
        ::chmod(home.path().c_str(), 0700);
        if (!writable) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(message, "Could not write " + path);
            EXPECT_EQ(test::readText(path), "v3\n0\t-\t--ble\n");
        } else {
            test::writeText(path, "v3\n0\t-\t--ble\n");
            capture.clear();
        }
    }
    {
        test::ScopedEnv noProfile("USERPROFILE", std::nullopt);
        test::ScopedEnv noHome("HOME", std::nullopt);
        EXPECT_FALSE(save(0));
        EXPECT_EQ(message, "Could not write ");
    }
    EXPECT_TRUE(capture.lines(log::Stream::Console).empty());
    for (const auto& entry : std::filesystem::directory_iterator(home.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace gp

namespace gp {
namespace {

// The saving window reports its own port: empty means it never found a
// device, and an old row does not give it one.
TEST_F(WindowSetSave, SelfWithoutAPortSavesNone) {
    test::writeText(startupInstancesPath(), "v3\n0\t-\t--port \"/dev/ttyS0\"\n");
    ASSERT_TRUE(save(0));
    EXPECT_EQ(savedRows(), std::vector<std::string>{"0\t-\t"});
}

}  // namespace
}  // namespace gp
