// Restoring sibling windows, with a helper program standing in for ours.
#include "instances/sibling_restore.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>

#include "common/log.h"
#include "common/paths.h"
#include "instances/runtime_heartbeat.h"
#include "instances/window_set_file.h"
#include "tests/instances/claim_holder.h"
#include "tests/instances/helper_windows.h"

namespace gp {
namespace {

using Argv = std::vector<std::string>;

// Runs real restores: a test saves a window set, restore() launches the helper program for its
// rows, and the test compares status lines, requested pauses and the argv the helpers recorded on
// disk. Status lines and pauses are complete once restore() returns, but the launched helpers
// write their records on their own time, so argv checks go through waitForSiblings(). Each
// launched helper is a live process that the destructor has to end.
class SiblingRestore : public test::HelperWindows {
protected:
    log::Capture capture;
    // Filled only by the callback in restore(). A failed start adds an entry too, so the size
    // counts attempts rather than windows started.
    std::vector<std::chrono::milliseconds> pauses;

    // Restored siblings are detached: ended by the pid they recorded.
    ~SiblingRestore() override {
        // Pids listed in `started` are skipped, which leaves the processes the restore launched.
        // The records folder is still readable here because a derived destructor body runs before
        // the base class is torn down.
        for (int pid : recordedPids())
            if (std::find(started.begin(), started.end(), pid) == started.end()) ::kill(pid, SIGKILL);
    }

    void saveSet(const std::string& rows) {
        // Rows go after the v3 line because the reader ignores rows placed before a version line.
        // An empty `rows` therefore makes a valid set without windows.
        test::writeText(startupInstancesPath(), "# comment\n# saved_at=1\nv3\n" + rows);
    }
    void restore(const std::string& prog) {
        // The callback notes the wait and returns at once, so a test can check the 450 ms spacing
        // without spending that time.
        restoreSiblingInstances(prog, [this](std::chrono::milliseconds ms) { pauses.push_back(ms); });
    }
    std::vector<int> recordedPids() {
        std::vector<int> pids;
        // Record files are named by pid, so 1234.rec yields 1234. Directory order is unspecified,
        // so callers must not read a launch order from the result.
        for (const auto& e : std::filesystem::directory_iterator(records.path()))
            if (e.path().extension() == ".rec") pids.push_back(std::stoi(e.path().stem().string()));
        return pids;
    }
    // Waits for `n` restored helpers and returns their argv by instance id.
    std::map<int, test::ChildRecord> waitForSiblings(size_t n) {
        // A record file that exists may not be complete yet, so the count comes first and each
        // record is then waited for by itself.
        EXPECT_TRUE(test::waitUntil([&] { return recordedPids().size() >= n; }));
        std::map<int, test::ChildRecord> out;
        for (int pid : recordedPids()) {
            std::optional<test::ChildRecord> rec = test::waitForChildRecord(records.path(), pid);
            // The id is the third word of "program --instance ID", so the size is checked before
            // argv[2] is read. EXPECT is used because ASSERT cannot return from a function that
            // has a result.
            EXPECT_TRUE(rec && rec->argv.size() >= 3);
            if (rec && rec->argv.size() >= 3) out[std::stoi(rec->argv[2])] = *rec;
        }
        return out;
    }
    std::vector<std::string> statusLines() { return capture.lines(log::Stream::Status); }
};

TEST_F(SiblingRestore, StartsSiblingsInIdOrderWithTheirOptions) {
    // The file order is 7, 0, 2, -1, 5, 6, while the starts are 2, 5, 6, 7: ids are sorted, and 0
    // and negative ids are not siblings. "-" and "_" both mean no bind id. In row 6 the saved
    // "--instance 0" and the dangling "--instance" are dropped, since the id comes from the first
    // field. In row 7 the text after the tab behind --q7 is dropped.
    saveSet("7\tdev\t--q7\twin\tjunk\n"
            "0\t-\t--port \"COM1\"\n"
            "2\tOrvik,Q7 A\t--port \"/dev/ttyUSB0\" --ble\n"
            "-1\t-\t--ble\n"
            "5\t-\n"
            "6\t_\t--instance 0 --port \"/dev/ttyACM0\" --instance\n");
    restore(program);
    EXPECT_EQ(statusLines(), (std::vector<std::string>{
                                 "restoreSibling launched instance 2",
                                 "restoreSibling launched instance 5",
                                 "restoreSibling launched instance 6",
                                 "restoreSibling launched instance 7",
                             }));
    // Four starts ask for four pauses, so there is one for each start and not just one between
    // neighbours.
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(4, std::chrono::milliseconds(450)));

    std::map<int, test::ChildRecord> siblings = waitForSiblings(4);
    ASSERT_EQ(siblings.size(), 4u);
    EXPECT_EQ(siblings[2].argv,
              (Argv{program, "--instance", "2", "--bind-device", "Orvik,Q7 A", "--port", "/dev/ttyUSB0", "--ble"}));
    EXPECT_EQ(siblings[5].argv, (Argv{program, "--instance", "5"}));
    EXPECT_EQ(siblings[6].argv, (Argv{program, "--instance", "6", "--port", "/dev/ttyACM0"}));
    EXPECT_EQ(siblings[7].argv, (Argv{program, "--instance", "7", "--bind-device", "dev", "--q7"}));
    for (const auto& [id, rec] : siblings) {
        EXPECT_EQ(rec.cwd, bin.path()) << id;
        // Only the standard streams may be open in a sibling; any further number would be a
        // descriptor leaked from this process.
        EXPECT_EQ(rec.fds, (std::vector<int>{0, 1, 2})) << id;
    }
}

// Saved device text reaches a sibling as one word after --bind-device, never
// as options of its own; every saved transport comes back, --unit included.
TEST_F(SiblingRestore, HostileBindIdsStayOneWordAndEveryTransportComesBack) {
    std::map<int, LaunchSpec> windows;
    windows[3].instanceId = 3;
    windows[3].bindDeviceId = "--q7 --siglent,XDM1041,1,V1";
    windows[4].instanceId = 4;
    // The same text marks "no bind id" in a saved row, so the writer has to keep a real "-"
    // distinct for it to come back as a value.
    windows[4].bindDeviceId = "-";
    windows[4].unit = true;
    windows[5].instanceId = 5;
    windows[5].bindDeviceId = "\"--port\" \"/dev/x\"";
    windows[5].port = "/dev/ttyUSB5";
    windows[5].fnirsi = windows[5].siglent = true;
    // Option words inside a port stay in it.
    windows[6].instanceId = 6;
    windows[6].port = "/dev/serial/by-id/usb-x--siglent--unit--bind-device-if00";
    test::writeText(startupInstancesPath(), formatWindowSetFile(windows, 1));
    restore(program);
    std::map<int, test::ChildRecord> siblings = waitForSiblings(4);
    ASSERT_EQ(siblings.size(), 4u);
    EXPECT_EQ(siblings[3].argv, (Argv{program, "--instance", "3", "--bind-device", "--q7 --siglent,XDM1041,1,V1"}));
    EXPECT_EQ(siblings[4].argv, (Argv{program, "--instance", "4", "--bind-device", "-", "--unit"}));
    EXPECT_EQ(siblings[5].argv, (Argv{program, "--instance", "5", "--bind-device", "\"--port\" \"/dev/x\"", "--port",
                                      "/dev/ttyUSB5", "--fnirsi", "--siglent"}));
    EXPECT_EQ(siblings[6].argv,
              (Argv{program, "--instance", "6", "--port", "/dev/serial/by-id/usb-x--siglent--unit--bind-device-if00"}));
}

TEST_F(SiblingRestore, IdsBeyondTheBoundStartHeldAtIt) {
    // 2000000 is lowered to 999999 and still started, while -1 is not raised to a startable id.
    saveSet("0\t-\t--port \"COM1\"\n"
            "2000000\t-\t--port \"/dev/ttyBIG\"\n"
            "-1\t-\t--port \"/dev/ttyNEG\"\n");
    restore(program);
    EXPECT_EQ(statusLines(), std::vector<std::string>{"restoreSibling launched instance 999999"});
    std::map<int, test::ChildRecord> siblings = waitForSiblings(1);
    EXPECT_EQ(siblings[999999].argv, (Argv{program, "--instance", "999999", "--port", "/dev/ttyBIG"}));
}

TEST_F(SiblingRestore, SkipsRunningWindowsSilently) {
    // Window 3 runs (found by its arguments); window 4 is the same process's
    // heartbeat file.
    const int running = start({program, "--instance", "3"});
    ASSERT_TRUE(test::waitForChildRecord(records.path(), running));
    refreshInstanceRuntimeHeartbeat(4, static_cast<unsigned>(running), "", false, false, false, false);
    // Without this, the record of window 3 would satisfy waitForSiblings(1) before the restored
    // window 6 had written its own.
    std::filesystem::remove(test::childRecordPath(records.path(), running));

    saveSet("3\t-\t--ble\n4\t-\t--ble\n6\t-\t--ble\n");
    restore(program);
    EXPECT_EQ(statusLines(), std::vector<std::string>{"restoreSibling launched instance 6"});
    // Skipped windows cost no pause; only window 6 does.
    EXPECT_EQ(pauses.size(), 1u);
    std::map<int, test::ChildRecord> siblings = waitForSiblings(1);
    EXPECT_EQ(siblings.size(), 1u);
    EXPECT_TRUE(siblings.count(6));
}

// A saved window closed just before the restore holds its id while its last
// threads end: it is started again all the same (it takes its id once let
// go), where one whose claim a running process holds is skipped.
TEST_F(SiblingRestore, AWindowStillEndingIsStartedAgain) {
    test::ClaimHolder ending(4, test::ClaimHolder::Kind::Ending);
    ASSERT_TRUE(ending.taken());
    test::ClaimHolder running(5);
    ASSERT_TRUE(running.taken());
    saveSet("4\t-\t--ble\n5\t-\t--ble\n");
    restore(program);
    EXPECT_EQ(statusLines(), std::vector<std::string>{"restoreSibling launched instance 4"});
    std::map<int, test::ChildRecord> siblings = waitForSiblings(1);
    EXPECT_TRUE(siblings.count(4));
}

TEST_F(SiblingRestore, DuplicateIdsAfterSuccessAndAfterFailure) {
    // Once the first row has started, the second row with the same id is skipped, so port A wins
    // and B is never used.
    saveSet("3\t-\t--port \"A\"\n3\t-\t--port \"B\"\n");
    restore(program);
    EXPECT_EQ(statusLines(), std::vector<std::string>{"restoreSibling launched instance 3"});
    EXPECT_EQ(pauses.size(), 1u);
    EXPECT_EQ(waitForSiblings(1)[3].argv, (Argv{program, "--instance", "3", "--port", "A"}));

    capture.clear();
    pauses.clear();
    restore(bin.file("missing-program"));
    // A failed start does not use up the id, so both rows are tried and each logs its own error
    // and pauses.
    EXPECT_EQ(statusLines(), (std::vector<std::string>(2, "restoreSibling posix_spawn failed err=2 (No such file or directory)")));
    EXPECT_EQ(pauses.size(), 2u);
}

TEST_F(SiblingRestore, StartsOurOwnExecutable) {
    saveSet("9\t-\t--ble\n");
    // This call takes neither a program nor a pause callback, so `pauses` stays empty and is not
    // checked.
    restoreSiblingInstancesFromSnapshot();
    EXPECT_EQ(statusLines(), std::vector<std::string>{"restoreSibling launched instance 9"});
    EXPECT_EQ(waitForSiblings(1)[9].argv, (Argv{program, "--instance", "9", "--ble"}));
}

// A damaged or hand-edited set of 3,000 rows: the first 32 ids that do not
// run are started, 450 ms apart, and one line names the rows left out; the
// primary window waits for no more than those.
TEST_F(SiblingRestore, AThousandsOfRowsSetStartsAtMostTheLimit) {
    std::string rows;
    // Rows are written from 3000 down to 1, so starting 1 to 32 shows that sorting comes before
    // the limit. That leaves 3000 - 32 = 2968 rows, beginning at 33.
    for (int id = 3000; id >= 1; --id) rows += std::to_string(id) + "\t-\t--ble\n";
    saveSet(rows);
    restore(program);
    std::vector<std::string> expected;
    for (int id = 1; id <= kDefaultRestoreWindowLimit; ++id)
        expected.push_back("restoreSibling launched instance " + std::to_string(id));
    expected.push_back(
        "restoreSibling left out 2968 saved windows past the limit of 32 (restore_window_limit): instance 33 to "
        "3000");
    EXPECT_EQ(statusLines(), expected);
    EXPECT_EQ(pauses.size(), static_cast<size_t>(kDefaultRestoreWindowLimit));
    EXPECT_EQ(waitForSiblings(kDefaultRestoreWindowLimit).size(), static_cast<size_t>(kDefaultRestoreWindowLimit));
    // The map above merges siblings that share an id; counting pids shows that exactly 32
    // processes were started.
    EXPECT_EQ(recordedPids().size(), static_cast<size_t>(kDefaultRestoreWindowLimit));
}

// The limit is the main configuration file's restore_window_limit; windows
// that run already do not count against it.
TEST_F(SiblingRestore, TheLimitComesFromTheMainConfigurationFile) {
    test::ClaimHolder running(2);
    ASSERT_TRUE(running.taken());
    test::writeText(profilePath(".gaugepost.conf"), "show_graph=1\nrestore_window_limit=2\n");
    // Window 2 is held as running, so the limit of 2 goes to windows 1 and 3. If 2 counted, window
    // 3 would be left out as well.
    saveSet("1\t-\t--ble\n2\t-\t--ble\n3\t-\t--ble\n4\t-\t--ble\n");
    restoreSiblingInstancesFromSnapshot();
    EXPECT_EQ(statusLines(), (std::vector<std::string>{
                                 "restoreSibling launched instance 1",
                                 "restoreSibling launched instance 3",
                                 "restoreSibling left out 1 saved window past the limit of 2 "
                                 "(restore_window_limit): instance 4",
                             }));
    EXPECT_EQ(waitForSiblings(2).size(), 2u);
}

TEST(RestoreWindowLimit, ReadFromTheLastLineOfItsKey) {
    // Leading blanks, a plus sign and trailing text are accepted, and 0 is a real limit. The last
    // line of the key decides even when unreadable: 5 followed by x gives the default 32, not 5.
    // Negative values give 32 and values that are too large give the maximum, also when the digits
    // overflow. The key must start its line and match exactly, so the indented and the plural
    // forms are ignored.
    const struct {
        const char* text;
        int limit;
    } rows[] = {
        {"", 32},
        {"restore_window_limit=5\n", 5},
        {"restore_window_limit=  +7 windows\r\n", 7},
        {"restore_window_limit=0", 0},
        {"restore_window_limit=5\nrestore_window_limit=9\n", 9},
        {"restore_window_limit=5\nrestore_window_limit=x\n", 32},
        {"restore_window_limit=-1\n", 32},
        {"restore_window_limit=100000\n", kMaxRestoreWindowLimit},
        {"restore_window_limit=99999999999999999999999\n", kMaxRestoreWindowLimit},
        {"restore_window_limit=-99999999999999999999999\n", 32},
        {" restore_window_limit=3\nrestore_window_limits=4\n", 32},
    };
    for (const auto& row : rows) EXPECT_EQ(restoreWindowLimit(row.text), row.limit) << row.text;
}

TEST_F(SiblingRestore, NothingToStart) {
    restore(program);  // no saved window set
    saveSet("0\t-\t--ble\n-4\t-\t--ble\n");
    restore(program);
    restore("");
    saveSet("");
    restore(program);
    // Nothing clears the capture or the pauses between the four restores, so these checks cover
    // them all: a missing file, only ids of 0 or below, an empty program name and a set without
    // rows.
    EXPECT_TRUE(capture.texts().empty());
    EXPECT_TRUE(pauses.empty());
    EXPECT_TRUE(recordedPids().empty());
}

}  // namespace
}  // namespace gp
