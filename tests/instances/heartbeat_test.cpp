/*
 * Tests the small per-window text files through which running instances tell each other what they
 * are using. Calls to refreshInstanceRuntimeHeartbeat write a file under a temporary profile
 * folder, and the tests then check its exact bytes, its mode and its inode. Reading happens at two
 * levels: parseHeartbeatText takes the text alone, while parseHeartbeatFile, the merge and the
 * live list also require the process id in the file to belong to the given program. That check
 * runs against a fake process table, so a test must add a process before it can expect its file to
 * count.
 */
#include "instances/runtime_heartbeat.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "common/log.h"
#include "tests/instances/fake_proc.h"
#include "tests/testkit/testkit.h"

namespace gp {
namespace {

const std::string kProgram = "/opt/voltmirror/gaugepost";

// Gives the permission bits only, or -1 when stat fails, so a missing path cannot pass for one
// with the expected mode.
int modeOf(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// The order of the members matters: the folder must exist before the environment variable can name
// it, and on the way out the variable is restored before the folder object is destroyed.
class Heartbeat : public ::testing::Test {
protected:
    test::TempDir home;
    test::ScopedEnv profile{"USERPROFILE", home.path()};
    test::FakeProcTable procs{kProgram};

    // Goes round the writer, so a test can plant text and file names that a refresh would not
    // produce. The folder is created here because no refresh may have run yet.
    void writeFile(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(runtimeHeartbeatDir());
        test::writeText(runtimeHeartbeatDir() + "/" + name, text);
    }
};

// The first four lines are written each time here; later ones are optional and positional. The
// file stops after the last line that has a value, and empty lines before it are kept so that the
// reader can count to it.
TEST_F(Heartbeat, RefreshWritesExactBytesAndRemoveDeletes) {
    // The last two flags swap places between call and file: the third argument set here comes out
    // as the fourth flag, and the fourth argument set in the next call as the third.
    refreshInstanceRuntimeHeartbeat(3, 4242, "COM7", false, false, true, false);
    const std::string path = home.path() + "/.gaugepost-runtime/instance-3.txt";
    EXPECT_EQ(test::readText(path), "v1\n4242\nCOM7\n0 0 0 1\n");
    EXPECT_EQ(modeOf(runtimeHeartbeatDir()), 0700);
    EXPECT_EQ(modeOf(path), 0600);

    refreshInstanceRuntimeHeartbeat(3, 4242, "", false, false, false, true);
    EXPECT_EQ(test::readText(path), "v1\n4242\n\n0 0 1 0\n");
    refreshInstanceRuntimeHeartbeat(3, 7, "a\tb\r\nc", true, true, false, false);
    // Tab, CR and LF each become one space, hence two spaces before the c. A raw line break in a
    // port would shift the lines after it.
    EXPECT_EQ(test::readText(path), "v1\n7\na b  c\n1 1 0 0\n");
    // The device id the window has or waits for, on a fifth line.
    refreshInstanceRuntimeHeartbeat(3, 7, "COM7", false, false, false, false, true, " OWON,XDM1041,\t1\r\n");
    EXPECT_EQ(test::readText(path), "v1\n7\nCOM7\n0 0 0 0 1\nOWON,XDM1041, 1\n");
    // Parsing the text alone asks nothing of the process table: process 7 was not added to it, and
    // the result is still a heartbeat.
    std::optional<LiveHeartbeat> hb = parseHeartbeatText(test::readText(path), 3);
    ASSERT_TRUE(hb);
    EXPECT_EQ(hb->spec.bindDeviceId, "OWON,XDM1041, 1");
    EXPECT_TRUE(hb->spec.unit);
    EXPECT_EQ(hb->openPort, "");
    // The port it has open on a sixth line; without a device id the fifth
    // is written empty, which a reader of five lines takes for no id.
    refreshInstanceRuntimeHeartbeat(3, 7, "", false, false, false, false, false, "", "/dev/ttyUSB0");
    EXPECT_EQ(test::readText(path), "v1\n7\n\n0 0 0 0\n\n/dev/ttyUSB0\n");
    hb = parseHeartbeatText(test::readText(path), 3);
    ASSERT_TRUE(hb);
    EXPECT_EQ(hb->spec.bindDeviceId, "");
    EXPECT_EQ(hb->spec.port, "");
    EXPECT_EQ(hb->openPort, "/dev/ttyUSB0");
    refreshInstanceRuntimeHeartbeat(3, 7, "COM7", false, false, false, false, false, "OWON,XDM1041,1", "COM9");
    EXPECT_EQ(test::readText(path), "v1\n7\nCOM7\n0 0 0 0\nOWON,XDM1041,1\nCOM9\n");
    // The port it was started on, on a seventh line; the fifth and sixth
    // then written even when empty.
    refreshInstanceRuntimeHeartbeat(3, 7, "COM7", false, false, false, false, false, "", "", "COM7");
    EXPECT_EQ(test::readText(path), "v1\n7\nCOM7\n0 0 0 0\n\n\nCOM7\n");
    hb = parseHeartbeatText(test::readText(path), 3);
    ASSERT_TRUE(hb);
    EXPECT_EQ(hb->spec.bindDeviceId, "");
    EXPECT_EQ(hb->openPort, "");
    EXPECT_EQ(hb->namedPort, "COM7");
    EXPECT_EQ(hb->heldId, "");
    // The instrument it has taken in on its open port, on an eighth line.
    refreshInstanceRuntimeHeartbeat(3, 7, "COM9", false, false, false, false, false, "OWON,XDM1041,1", "COM9", "",
                                    "OWON,XDM1041,1");
    EXPECT_EQ(test::readText(path), "v1\n7\nCOM9\n0 0 0 0\nOWON,XDM1041,1\nCOM9\n\nOWON,XDM1041,1\n");
    hb = parseHeartbeatText(test::readText(path), 3);
    ASSERT_TRUE(hb);
    EXPECT_EQ(hb->openPort, "COM9");
    EXPECT_EQ(hb->namedPort, "");
    EXPECT_EQ(hb->heldId, "OWON,XDM1041,1");
    EXPECT_TRUE(hb->freeMeters.empty());
    // The free meters it found, on a ninth line: port, id and name of each,
    // TAB-separated, and when their ports last answered on a tenth; the
    // eight lines before them read as they did.
    const std::vector<FoundMeter> free = {{"COM4", "OWON,XDM1041,2", "XDM1041", 5'000'000'123},
                                          {"COM5\t", "", "PLD USB-C Meter", 7}};
    refreshInstanceRuntimeHeartbeat(3, 7, "", false, false, false, false, false, "", "", "", "", free);
    // The ninth line is one flat run of fields, three to a meter, so the empty id of COM5 must
    // still hold its place between two tabs. The tenth gives the times in the same order.
    EXPECT_EQ(test::readText(path), "v1\n7\n\n0 0 0 0\n\n\n\n\nCOM4\tOWON,XDM1041,2\tXDM1041\tCOM5\t\tPLD USB-C "
                                    "Meter\n5000000123\t7\n");
    hb = parseHeartbeatText(test::readText(path), 3);
    ASSERT_TRUE(hb);
    EXPECT_EQ(hb->openPort, "");
    EXPECT_EQ(hb->heldId, "");
    // The first meter comes back as it went in; the second has lost the tab after its port, which
    // would otherwise have counted as a field separator.
    EXPECT_EQ(hb->freeMeters, (std::vector<FoundMeter>{free[0], {"COM5", "", "PLD USB-C Meter", 7}}));
    // Without the tenth line, or with a time that is no number, the time is
    // unknown.
    hb = parseHeartbeatText("v1\n7\n\n0 0 0 0\n\n\n\n\nCOM4\tOWON,XDM1041,2\tXDM1041\tCOM5\t\tPLD\n\t12x\n", 3);
    ASSERT_TRUE(hb);
    // Leaving out the last member stands for the unknown time. The text 12x is not cut down to 12,
    // unlike the process id line, where 100abc reads as 100.
    EXPECT_EQ(hb->freeMeters,
              (std::vector<FoundMeter>{{"COM4", "OWON,XDM1041,2", "XDM1041"}, {"COM5", "", "PLD"}}));
    // A cut or foreign ninth line gives what it holds whole, and nothing
    // without a port or with neither id nor name.
    hb = parseHeartbeatText("v1\n7\n\n0 0 0 0\n\n\n\n\nCOM4\t\t\t\tOWON,XDM1041,2\tXDM\tCOM6\tOWON\n", 3);
    // Taken in threes, the fields are COM4 with neither id nor name, then an id and a name without
    // a port, then COM6 cut off before its name. None of them is a meter.
    ASSERT_TRUE(hb);
    EXPECT_TRUE(hb->freeMeters.empty());
    hb = parseHeartbeatText("v1\n7\n\n0 0 0 0\n\n\n\n\nCOM4\tOWON,XDM1041,2\tXDM1041\tCOM6\tOWON\n", 3);
    ASSERT_TRUE(hb);
    // COM6 has an id but the line ends before its name field, so that meter is dropped and the
    // whole one before it kept.
    EXPECT_EQ(hb->freeMeters, (std::vector<FoundMeter>{{"COM4", "OWON,XDM1041,2", "XDM1041"}}));

    removeInstanceRuntimeHeartbeatFile(3);
    EXPECT_FALSE(std::filesystem::exists(path));
    // Removing a file that is already gone must do nothing.
    removeInstanceRuntimeHeartbeatFile(3);
    // An iterator equal to the end iterator means an empty folder: no temporary file of the many
    // writes above is left, and the folder itself stays.
    EXPECT_EQ(std::filesystem::directory_iterator(runtimeHeartbeatDir()), std::filesystem::directory_iterator());
}

// A runtime folder that is a link (here into a folder another user could
// own) is neither written into nor trusted; a loose folder is tightened.
TEST_F(Heartbeat, LinkedRuntimeFolderIsRefusedAndLooseModesTightened) {
    // With this process running, the planted instance-7 file would count as live, so the empty
    // results below come from the link alone.
    procs.add(4242, kProgram);
    test::TempDir other;
    const std::string theirs = other.file("runtime");
    std::filesystem::create_directories(theirs);
    test::writeText(theirs + "/instance-7.txt", "v1\n4242\nCOM9\n0 0 0 0\n");
    ASSERT_EQ(::symlink(theirs.c_str(), runtimeHeartbeatDir().c_str()), 0);

    log::Capture cap;
    refreshInstanceRuntimeHeartbeat(3, 4242, "COM7", false, false, false, false);
    refreshInstanceRuntimeHeartbeat(3, 4242, "COM7", false, false, false, false);
    EXPECT_FALSE(std::filesystem::exists(theirs + "/instance-3.txt"));
    std::set<int> ids;
    mergeRunningIdsFromRuntimeHeartbeat(ids, kProgram);
    EXPECT_TRUE(ids.empty());
    EXPECT_TRUE(liveRuntimeHeartbeats(kProgram).empty());
    // Two refreshes and two reads meet the link, yet the log gets a single line.
    EXPECT_EQ(cap.count("Not using folder " + runtimeHeartbeatDir() + ": a symbolic link"), 1u);
    EXPECT_EQ(cap.texts().size(), 1u);

    // Removes the link only; the folder it pointed to stays, and a real one takes its place.
    ASSERT_EQ(::unlink(runtimeHeartbeatDir().c_str()), 0);
    std::filesystem::create_directories(runtimeHeartbeatDir());
    ::chmod(runtimeHeartbeatDir().c_str(), 0777);
    // This is the very text the refresh below would write, so the mode must be tightened even
    // though the content has not changed.
    writeFile("instance-4.txt", "v1\n4242\n\n0 0 0 0\n");
    ::chmod(runtimeHeartbeatPath(4).c_str(), 0644);
    refreshInstanceRuntimeHeartbeat(4, 4242, "", false, false, false, false);
    EXPECT_EQ(modeOf(runtimeHeartbeatDir()), 0700);
    EXPECT_EQ(modeOf(runtimeHeartbeatPath(4)), 0600);
}

TEST_F(Heartbeat, WriteFailureIsLoggedOncePerWindow) {
    // A folder where the file belongs makes every write fail, even for root.
    std::filesystem::create_directories(runtimeHeartbeatPath(3) + "/blocked");
    log::Capture cap;
    for (int i = 0; i < 5; ++i) refreshInstanceRuntimeHeartbeat(3, 4242, "COM7", false, false, false, false);
    // The whole list is compared, so five failed writes must leave one message and no other.
    EXPECT_EQ(cap.texts(), std::vector<std::string>{"Could not write runtime heartbeat file " + runtimeHeartbeatPath(3)});
}

TEST_F(Heartbeat, NoProfileFolderWritesNothing) {
    test::ScopedEnv noProfile("USERPROFILE", std::nullopt);
    // HOME has to go as well, since it supplies the profile folder when USERPROFILE is not set.
    test::ScopedEnv noHome("HOME", std::nullopt);
    EXPECT_EQ(runtimeHeartbeatDir(), "");
    refreshInstanceRuntimeHeartbeat(1, 10, "p", false, false, false, false);
    removeInstanceRuntimeHeartbeatFile(1);
    std::set<int> ids;
    mergeRunningIdsFromRuntimeHeartbeat(ids, kProgram);
    EXPECT_TRUE(ids.empty());
    EXPECT_FALSE(std::filesystem::exists(home.path() + "/.gaugepost-runtime"));
}

TEST_F(Heartbeat, RoundTripThroughTheReader) {
    procs.add(4242, kProgram);
    refreshInstanceRuntimeHeartbeat(3, 4242, " CO\tM7 ", true, false, false, true);
    // The reader must find process 4242 alive before it fills the spec. Comparing whole specs also
    // proves that the fields not set in the wanted one keep their defaults.
    LaunchSpec spec;
    ASSERT_TRUE(parseHeartbeatFile(runtimeHeartbeatPath(3), 3, kProgram, spec));
    LaunchSpec want;
    want.instanceId = 3;
    // The outer spaces are gone and the inner tab is a space. A tab left in the file would make
    // the reader drop the port, as the port cases further down show.
    want.port = "CO M7";
    want.ble = true;
    want.siglent = true;
    EXPECT_EQ(spec, want);
}

TEST_F(Heartbeat, LivenessAgainstTheProcessTable) {
    procs.add(100, kProgram);
    // Linux adds this suffix to the exe link once the program file is removed or replaced, as in
    // an update; the window still runs and must count.
    procs.add(101, kProgram + " (deleted)");
    procs.add(102, std::string("/usr/bin/other"));
    procs.add(103, std::nullopt);
    procs.add(104, kProgram + ".old");
    // The process id must be positive and fit: 4294967396 is 2^32 + 100 and would pass for the
    // live process 100 if cut to 32 bits. The header may have blanks around it and lines may end
    // in CR LF, but another version or a missing flags line refuses the file.
    const struct {
        const char* text;
        bool live;
    } cases[] = {
        {"v1\n100\nCOM1\n1 0 0 0\n", true},
        {"v1\r\n100\r\nCOM1\r\n1 0 0 0\r\n", true},
        {"  v1 \n100\nCOM1\n1 0 0 0", true},
        {"v1\n101\n\n0 0 0 0\n", true},
        {"v1\n100abc\n\n0 0 0 0\n", true},
        {"v1\n102\nCOM1\n1 0 0 0\n", false},
        {"v1\n103\nCOM1\n1 0 0 0\n", false},
        {"v1\n104\nCOM1\n1 0 0 0\n", false},
        {"v1\n105\nCOM1\n1 0 0 0\n", false},
        {"v1\n0\nCOM1\n1 0 0 0\n", false},
        {"v1\nabc\nCOM1\n1 0 0 0\n", false},
        {"v1\n-100\nCOM1\n1 0 0 0\n", false},
        {"v1\n4294967396\nCOM1\n1 0 0 0\n", false},
        {"v2\n100\nCOM1\n1 0 0 0\n", false},
        {"v1\n100\nCOM1\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        writeFile("instance-5.txt", c.text);
        LaunchSpec spec;
        // A marker value shows that a refused file leaves the caller's spec as it was.
        spec.port = "untouched";
        EXPECT_EQ(parseHeartbeatFile(runtimeHeartbeatPath(5), 5, kProgram, spec), c.live) << c.text;
        if (!c.live) {
            EXPECT_EQ(spec.port, "untouched") << c.text;
        }
    }
    LaunchSpec missing;
    EXPECT_FALSE(parseHeartbeatFile(runtimeHeartbeatPath(6), 6, kProgram, missing));
}

TEST_F(Heartbeat, FlagsLineAndPortValues) {
    procs.add(100, kProgram);
    // Flags are numbers split by any run of blanks, and nonzero means set: "2 x -1" gives on, off,
    // on, and the absent fourth is off. An empty flags line is accepted with all off. A port
    // holding a quote or a tab is read as empty, while the rest of the file still counts.
    const struct {
        const char* flags;
        const char* port;
        bool ble, fnirsi, siglent, q7;
        const char* wantPort;
    } cases[] = {
        {"0 0 0 1", "COM1", false, false, false, true, "COM1"},
        {"1\t0  1 0", "COM1", true, false, true, false, "COM1"},
        {"2 x -1", "COM1", true, false, true, false, "COM1"},
        {"1", "COM1", true, false, false, false, "COM1"},
        {"", "a\"b", false, false, false, false, ""},
        {"0 0 0 0", "a\tb", false, false, false, false, ""},
    };
    for (const auto& c : cases) {
        writeFile("instance-2.txt", std::string("v1\n100\n") + c.port + "\n" + c.flags + "\n");
        LaunchSpec spec;
        ASSERT_TRUE(parseHeartbeatFile(runtimeHeartbeatPath(2), 2, kProgram, spec)) << c.flags;
        EXPECT_EQ(spec.ble, c.ble) << c.flags;
        EXPECT_EQ(spec.fnirsi, c.fnirsi) << c.flags;
        EXPECT_EQ(spec.siglent, c.siglent) << c.flags;
        EXPECT_EQ(spec.q7, c.q7) << c.flags;
        EXPECT_EQ(spec.port, c.wantPort) << c.flags;
        EXPECT_EQ(spec.bindDeviceId, "");
    }
}

// Needs no folder or process table, and has a suite name of its own because GoogleTest does not
// allow TEST and TEST_F to share one.
TEST(HeartbeatNames, FileNameRules) {
    // The digits are read up to the first other character, so 12abc gives 12 and x gives 0, but
    // nothing at all between the dash and the suffix gives no id. 999999 is accepted and 1000000
    // is not. Case counts, and the name must end in .txt, which keeps temporary files out.
    const struct {
        const char* name;
        std::optional<int> id;
    } cases[] = {
        {"instance-3.txt", 3},          {"instance-999999.txt", 999999}, {"instance-.txt", {}},
        {"instance-1000000.txt", {}},   {"instance--4.txt", {}},         {"instance-12abc.txt", 12},
        {"instance-x.txt", 0},          {"instance-3.txt.tmpAbC123", {}}, {"Instance-3.txt", {}},
        {"instance-3.TXT", {}},         {"xinstance-3.txt", {}},         {"instance-0.txt", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(heartbeatIdFromFileName(c.name), c.id) << c.name;
}

TEST_F(Heartbeat, MergeCollectsLiveIdsOnly) {
    procs.add(100, kProgram);
    procs.add(200, std::string("/usr/bin/other"));
    writeFile("instance-3.txt", "v1\n100\n\n0 0 0 0\n");
    writeFile("instance-4.txt", "v1\n200\n\n0 0 0 0\n");
    writeFile("instance-x.txt", "v1\n100\n\n0 0 0 0\n");
    writeFile("instance-1000000.txt", "v1\n100\n\n0 0 0 0\n");
    writeFile("instance-7.txt.tmpXYZ", "v1\n100\n\n0 0 0 0\n");
    // A folder with a fitting name must be passed over without an error.
    std::filesystem::create_directories(runtimeHeartbeatDir() + "/instance-9.txt");
    std::set<int> ids{42};
    mergeRunningIdsFromRuntimeHeartbeat(ids, kProgram);
    // The merge adds to the set, so 42 stays. Id 0 comes from instance-x.txt, whose name reads as
    // 0; id 4 is missing because process 200 runs another program.
    EXPECT_EQ(ids, (std::set<int>{0, 3, 42}));
    EXPECT_EQ(liveRuntimeHeartbeats(kProgram).size(), 2u);
    ids.clear();
    // With no program path to compare against, nothing counts as live, even though the same files
    // counted just before.
    mergeRunningIdsFromRuntimeHeartbeat(ids, "");
    EXPECT_TRUE(ids.empty());
}

}  // namespace
}  // namespace gp

namespace gp {
namespace {

TEST_F(Heartbeat, ForcedUnitAddsAFifthFlag) {
    procs.add(4242, kProgram);
    refreshInstanceRuntimeHeartbeat(5, 4242, "", false, false, false, false, true);
    // The fifth flag is written only when set; otherwise the line keeps its four.
    EXPECT_EQ(test::readText(runtimeHeartbeatPath(5)), "v1\n4242\n\n0 0 0 0 1\n");
    LaunchSpec spec;
    ASSERT_TRUE(parseHeartbeatFile(runtimeHeartbeatPath(5), 5, kProgram, spec));
    EXPECT_TRUE(spec.unit);
    EXPECT_FALSE(spec.ble || spec.fnirsi || spec.q7 || spec.siglent);
}

// The file is written when its content changes, not every refresh.
TEST_F(Heartbeat, UnchangedFileIsNotRewritten) {
    // The inode tells a rewrite from no write at all, which the content cannot when it stays the
    // same. A missing file gives 0, ruled out by the assertion after the first refresh.
    auto inode = [](const std::string& p) {
        struct stat st{};
        return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    refreshInstanceRuntimeHeartbeat(3, 4242, "/dev/ttyUSB0", false, false, false, false);
    const auto first = inode(runtimeHeartbeatPath(3));
    ASSERT_NE(first, 0u);
    for (int i = 0; i < 3; ++i) refreshInstanceRuntimeHeartbeat(3, 4242, "/dev/ttyUSB0", false, false, false, false);
    EXPECT_EQ(inode(runtimeHeartbeatPath(3)), first);  // every write replaces the file
    refreshInstanceRuntimeHeartbeat(3, 4242, "/dev/ttyUSB1", false, false, false, false);
    EXPECT_NE(inode(runtimeHeartbeatPath(3)), first);
    EXPECT_EQ(test::readText(runtimeHeartbeatPath(3)), "v1\n4242\n/dev/ttyUSB1\n0 0 0 0\n");
    // Past its age limit an unchanged file is written again.
    const auto second = inode(runtimeHeartbeatPath(3));
    // Access time, then modification time, both set one second past the limit, so the test need
    // not wait for the file to age.
    const timespec old[2] = {{std::time(nullptr) - kHeartbeatRewriteAge.count() - 1, 0},
                             {std::time(nullptr) - kHeartbeatRewriteAge.count() - 1, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, runtimeHeartbeatPath(3).c_str(), old, 0), 0);
    // The same values as the last write, so only the file's age can cause this one.
    refreshInstanceRuntimeHeartbeat(3, 4242, "/dev/ttyUSB1", false, false, false, false);
    EXPECT_NE(inode(runtimeHeartbeatPath(3)), second);
}

}  // namespace
}  // namespace gp
