/*
 * Tests the two places a log line can go: the Capture in memory and the error log file. A plain
 * Capture only collects lines, while one with pass-through also lets status lines reach the open
 * file. The open log is shared by the process, so a test that opens it closes it again before it
 * reads the file back. The later tests cover which existing files the log refuses to open and the
 * mode it gives to those it accepts.
 */
#include "common/log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "tests/testkit/testkit.h"

using gp::log::Capture;
using gp::log::Stream;

TEST(Log, CaptureSeesEachStreamApart) {
    Capture cap;
    gp::log::status("[serial] Opened /dev/ttyUSB0");
    gp::log::console("[BLE] Scanning");
    gp::log::consoleError("[BLE] Adapter error: none");
    // The whole list is compared, so a line that leaked in from another stream fails the check as
    // surely as a missing one.
    EXPECT_EQ(cap.lines(Stream::Status), std::vector<std::string>{"[serial] Opened /dev/ttyUSB0"});
    EXPECT_EQ(cap.lines(Stream::Console), std::vector<std::string>{"[BLE] Scanning"});
    EXPECT_EQ(cap.lines(Stream::ConsoleError), std::vector<std::string>{"[BLE] Adapter error: none"});
}

TEST(Log, ErrorLogTruncatesAtOpenThenKeepsOtherWritersLines) {
    gp::test::TempDir dir;
    const std::string path = dir.file("gaugepost-error.log");
    gp::test::writeText(path, "old run\n");
    // With `true` the contents of an earlier run are dropped at opening; "old run" must not appear
    // in the result below.
    ASSERT_TRUE(gp::log::openErrorLog(path, true));
    {
        Capture cap(/*passThrough=*/true);
        gp::log::status("first — line");
        // Another writer appends by path while the log is open.
        ASSERT_TRUE(gp::log::appendLine(path, "[Q7] appended"));
        // This has to land after the appended line. The first line takes 15 bytes with its newline
        // (the dash is three), so a log that went on from its own offset 15 would write over "[Q7]
        // appended"; each write must go to the current end of the file.
        gp::log::status("second");
        // Console lines stay out of the error log even with pass-through, so the expected text
        // below does not hold this one.
        gp::log::console("console only");
    }
    gp::log::closeErrorLog();
    EXPECT_EQ(gp::test::readText(path), "first — line\n[Q7] appended\nsecond\n");
}

TEST(Log, ReopenWithoutTruncateAppends) {
    gp::test::TempDir dir;
    const std::string path = dir.file("log");
    gp::test::writeText(path, "primary\n");
    // `false` keeps what is there, as needed when a second window opens a log that the first one
    // already writes to.
    ASSERT_TRUE(gp::log::openErrorLog(path, false));
    { Capture cap(true); gp::log::status("sibling"); }
    gp::log::closeErrorLog();
    EXPECT_EQ(gp::test::readText(path), "primary\nsibling\n");
}

TEST(Log, ConcurrentWritersProduceWholeLines) {
    gp::test::TempDir dir;
    const std::string path = dir.file("log");
    ASSERT_TRUE(gp::log::openErrorLog(path, true));
    {
        // Capture without pass-through keeps stderr quiet; the file copy is
        // written through errorLogLine directly.
        std::vector<std::thread> ts;
        // Each thread writes 200 lines of 50 copies of its own letter, so a torn or mixed line can
        // be recognised from its contents alone.
        for (int t = 0; t < 4; ++t)
            ts.emplace_back([t] {
                for (int i = 0; i < 200; ++i)
                    gp::log::errorLogLine(std::string(50, static_cast<char>('a' + t)));
            });
        for (auto& t : ts) t.join();
    }
    gp::log::closeErrorLog();
    std::string text = gp::test::readText(path);
    size_t lines = 0, pos = 0;
    // Walks the file newline by newline. A missing final newline, a length other than 50 or a
    // second letter in a line each mean that two writes ran into each other.
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        ASSERT_NE(nl, std::string::npos);
        std::string line = text.substr(pos, nl - pos);
        ASSERT_EQ(line.size(), 50u);
        EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos);
        ++lines;
        pos = nl + 1;
    }
    // Four threads times 200 lines; fewer would mean that a write was lost although all the
    // remaining lines are whole.
    EXPECT_EQ(lines, 800u);
}

TEST(Log, AppendLineToMissingFolderFails) {
    Capture cap(true);
    EXPECT_FALSE(gp::log::appendLine("/nonexistent-folder/x.log", "x"));
}

// Sets up one path of each refused kind, then tries opening and appending on all of them. Both the
// symbolic and the hard link lead to `target`, so its text and mode at the end show whether either
// call got through.
TEST(Log, ErrorLogRefusesLinksAndOddFilesAndLeavesThemUntouched) {
    gp::test::TempDir dir;
    const std::string target = dir.file("precious");
    gp::test::writeText(target, "keep me\n");
    const std::string link = dir.file("link.log");
    // A plain open would follow this link and truncate the target.
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string fifo = dir.file("fifo.log");
    // Nobody reads from this FIFO, so a plain blocking open for writing would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.file("folder.log");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // A hard link to another of the user's files: truncated, written and
    // made 0600 it would be that file.
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    const std::string hard = dir.file("hard.log");
    ASSERT_EQ(::link(target.c_str(), hard.c_str()), 0);

    Capture cap;
    const struct {
        std::string path;
        std::string why;
    } cases[] = {{link, "a symbolic link"},
                 {fifo, "not a regular file"},
                 {folder, "Is a directory"},
                 {hard, "a hard link to another file"}};
    for (const auto& c : cases) {
        EXPECT_FALSE(gp::log::openErrorLog(c.path, true)) << c.path;
        EXPECT_FALSE(gp::log::errorLogOpen());
        // Exactly one line, with the path and the reason, may come from each refusal. The capture
        // is cleared after each case because the comparison takes in everything collected so far.
        EXPECT_EQ(cap.lines(Stream::ConsoleError),
                  std::vector<std::string>{"Error log " + c.path + " not used (" + c.why +
                                           "); logging to standard error only"});
        cap.clear();
    }
    // Only root can give a file to another user, so other users skip this case.
    if (::geteuid() == 0) {
        const std::string foreign = dir.file("foreign.log");
        gp::test::writeText(foreign, "theirs\n");
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(gp::log::openErrorLog(foreign, true));
        EXPECT_TRUE(cap.contains("(owned by another user)"));
        EXPECT_EQ(gp::test::readText(foreign), "theirs\n");
    }
    // Other writers of the log by path refuse the same files.
    for (const auto& c : cases) {
        Capture passing(/*passThrough=*/true);
        EXPECT_FALSE(gp::log::appendLine(c.path, "x")) << c.path;
    }
    EXPECT_EQ(gp::test::readText(target), "keep me\n");
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // Still 0644: the tightening to 0600 must not have reached the file through one of its links.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(Log, ErrorLogIsCreatedPrivateAndLooseModeTightened) {
    gp::test::TempDir dir;
    // Masks with 07777 so that set-id and sticky bits count too. A path that cannot be read gives
    // 0, which never equals the 0600 expected below.
    auto modeOf = [](const std::string& p) {
        struct stat st{};
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    const std::string fresh = dir.file("fresh.log");
    ASSERT_TRUE(gp::log::openErrorLog(fresh, true));
    gp::log::closeErrorLog();
    EXPECT_EQ(modeOf(fresh), 0600u);

    const std::string loose = dir.file("loose.log");
    gp::test::writeText(loose, "old\n");
    ASSERT_EQ(::chmod(loose.c_str(), 0644), 0);
    // Opened without truncation, so the mode is tightened on the existing file while its old text
    // stays.
    ASSERT_TRUE(gp::log::openErrorLog(loose, false));
    gp::log::closeErrorLog();
    EXPECT_EQ(modeOf(loose), 0600u);
    EXPECT_EQ(gp::test::readText(loose), "old\n");
}
