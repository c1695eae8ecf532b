/*
 * Starts real child processes and checks what reaches them, how failed starts are reported and how
 * ended children are collected. The fixture names a record folder in the environment before a
 * spawn; the helper program inherits it and writes a record there, which the tests find by pid.
 * Liveness of special pids and the search through PATH are checked without a child.
 */
#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/platform/child_record.h"
#include "tests/testkit/testkit.h"

namespace gp::proc {
namespace {

const std::string kRecorder = GP_CHILD_RECORDER;

// An ended child keeps its /proc entry until its parent waits for it, so a missing entry means
// ended and collected.
bool procEntryExists(int pid) {
    struct stat st{};
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0;
}

class ProcessLayer : public ::testing::Test {
protected:
    // Must stay ahead of recordEnv, whose initialiser uses this path.
    test::TempDir records;
    test::ScopedEnv recordEnv{"GP_RECORD_DIR", records.path()};
};

TEST_F(ProcessLayer, ChildGetsArgvFolderSessionAndOnlyStandardDescriptors) {
    test::TempDir work;
    // A descriptor opened without O_CLOEXEC must still stay with us.
    int leaky = ::open("/dev/null", O_RDONLY);
    // The check on the child's descriptors proves something only if this one lies beyond the
    // standard three.
    ASSERT_GE(leaky, 3);
    const std::vector<std::string> argv{kRecorder, "two words", "", "--port", "\"quoted\""};
    Spawned child = spawn(argv, {.workingFolder = work.path()});
    ::close(leaky);
    ASSERT_TRUE(child) << child.error;
    EXPECT_EQ(child.error, 0);

    // A successful spawn does not mean that the record is written yet, hence the wait.
    std::optional<test::ChildRecord> rec = test::waitForChildRecord(records.path(), child.pid);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->argv, argv);
    EXPECT_EQ(rec->cwd, work.path());
    EXPECT_EQ(rec->fds, (std::vector<int>{0, 1, 2}));
    // A session id equal to its own pid makes the child the leader of a new session.
    EXPECT_EQ(::getsid(child.pid), child.pid);
    EXPECT_TRUE(isRunning(child.pid));

    terminate(child.pid, 2000);
    EXPECT_FALSE(isRunning(child.pid));
    EXPECT_FALSE(procEntryExists(child.pid));
}

TEST_F(ProcessLayer, FailedStartsReportTheError) {
    test::TempDir dir;
    Spawned missing = spawn({dir.file("no-such-program")});
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.error, ENOENT);

    test::writeText(dir.file("plain"), "not a program");
    Spawned plain = spawn({dir.file("plain")});
    EXPECT_FALSE(plain);
    EXPECT_EQ(plain.error, EACCES);

    EXPECT_EQ(spawn({}).error, ENOENT);
    // The program itself exists, so ENOENT here can only come from the folder.
    Spawned badFolder = spawn({kRecorder}, {.workingFolder = dir.file("missing-folder")});
    EXPECT_FALSE(badFolder);
    EXPECT_EQ(badFolder.error, ENOENT);
}

TEST_F(ProcessLayer, WaitCollectsExitStatus) {
    // Set before the spawn so that the child inherits it and ends without lingering.
    test::ScopedEnv quick("GP_LINGER_MS", "0");
    Spawned child = spawn({kRecorder});
    ASSERT_TRUE(child);
    int status = -1;
    ASSERT_TRUE(waitExit(child.pid, 60000, &status));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(procEntryExists(child.pid));
}

TEST_F(ProcessLayer, DetachedChildLeavesNoZombie) {
    Spawned child = spawnDetached({kRecorder, "--instance", "3"}, {.silenceOutput = true});
    ASSERT_TRUE(child);
    ASSERT_TRUE(test::waitForChildRecord(records.path(), child.pid));
    EXPECT_TRUE(isRunning(child.pid));
    ASSERT_EQ(::kill(child.pid, SIGTERM), 0);
    // Nothing here waits for the child, so its entry has to vanish through the layer's own
    // collecting, which may take a moment.
    EXPECT_TRUE(test::waitUntil([&] { return !procEntryExists(child.pid); }));
    EXPECT_FALSE(isRunning(child.pid));
}

TEST(ProcessLiveness, PidsThatDoNotRun) {
    // To kill(), 0 and -1 mean groups of processes, so a bare signal probe could wrongly report
    // them as running.
    EXPECT_FALSE(isRunning(0));
    EXPECT_FALSE(isRunning(-1));
    EXPECT_TRUE(isRunning(static_cast<int>(::getpid())));
}

TEST(FindProgram, FirstExecutableFileInTheAbsoluteFoldersOfPath) {
    test::TempDir a, b;
    test::writeText(a.file("tool"), "not executable");
    test::writeText(b.file("tool"), "#!/bin/sh\n");
    ::chmod(b.file("tool").c_str(), 0755);
    ::mkdir(a.file("dir").c_str(), 0755);
    test::writeText(b.file("dir"), "#!/bin/sh\n");
    ::chmod(b.file("dir").c_str(), 0755);
    {
        // The search must pass over a's non-executable "tool" and its directory "dir", and ignore
        // the empty entries, which traditionally mean the current folder.
        test::ScopedEnv path("PATH", ":" + a.path() + "::" + b.path());
        EXPECT_EQ(findProgram("tool"), b.file("tool"));
        EXPECT_EQ(findProgram("dir"), b.file("dir"));
        EXPECT_EQ(findProgram("absent"), "");
        EXPECT_EQ(findProgram(b.file("tool")), "");
        EXPECT_EQ(findProgram(""), "");
    }
    // A relative entry is never searched, even when it names a real folder.
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(b.path());
    test::ScopedEnv path("PATH", ".");
    EXPECT_EQ(findProgram("tool"), "");
    std::filesystem::current_path(cwd);
}

}  // namespace
}  // namespace gp::proc
