#include "common/log.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(cap.lines(Stream::Status), std::vector<std::string>{"[serial] Opened /dev/ttyUSB0"});
    EXPECT_EQ(cap.lines(Stream::Console), std::vector<std::string>{"[BLE] Scanning"});
    EXPECT_EQ(cap.lines(Stream::ConsoleError), std::vector<std::string>{"[BLE] Adapter error: none"});
}

TEST(Log, ErrorLogTruncatesAtOpenThenKeepsOtherWritersLines) {
    gp::test::TempDir dir;
    const std::string path = dir.file("gaugepost-error.log");
    gp::test::writeText(path, "old run\n");
    ASSERT_TRUE(gp::log::openErrorLog(path, true));
    {
        Capture cap(/*passThrough=*/true);
        gp::log::status("first — line");
        // Another writer appends by path while the log is open.
        ASSERT_TRUE(gp::log::appendLine(path, "[Q7] appended"));
        gp::log::status("second");
        gp::log::console("console only");
    }
    gp::log::closeErrorLog();
    EXPECT_EQ(gp::test::readText(path), "first — line\n[Q7] appended\nsecond\n");
}

TEST(Log, ReopenWithoutTruncateAppends) {
    gp::test::TempDir dir;
    const std::string path = dir.file("log");
    gp::test::writeText(path, "primary\n");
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
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        ASSERT_NE(nl, std::string::npos);
        std::string line = text.substr(pos, nl - pos);
        ASSERT_EQ(line.size(), 50u);
        EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos);
        ++lines;
        pos = nl + 1;
    }
    EXPECT_EQ(lines, 800u);
}

TEST(Log, AppendLineToMissingFolderFails) {
    Capture cap(true);
    EXPECT_FALSE(gp::log::appendLine("/nonexistent-folder/x.log", "x"));
}
