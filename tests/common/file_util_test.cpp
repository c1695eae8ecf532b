/*
 * Checks whole-file replacement, bounded reading and the paths derived from the environment, using
 * real files and real variables. The file tests build their input in a TempDir and compare both
 * the result and what is left on disk. The path tests set variables through ScopedEnv in separate
 * blocks, so that each case has its own environment. The error log's instance number is shared by
 * the process and has to be put back to 0 after use.
 */
#include "common/file_util.h"
#include "common/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/testkit/testkit.h"

TEST(FileUtil, AtomicReplaceWritesWholeFileWithPrivateMode) {
    gp::test::TempDir dir;
    const std::string path = dir.file("f.conf");
    gp::test::writeText(path, "old");
    ASSERT_TRUE(gp::writeFileAtomic(path, "new contents\n"));
    EXPECT_EQ(gp::test::readText(path), "new contents\n");
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions, which must be 0600
    // after the replacement.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FileUtil, FailedReplaceLeavesOldFile) {
    gp::test::TempDir dir;
    const std::string sub = dir.file("ro");
    ASSERT_TRUE(gp::ensurePrivateFolder(sub));
    const std::string path = sub + "/f";
    gp::test::writeText(path, "keep");
    ::chmod(sub.c_str(), 0500);
    // Root passes over permission bits, so the write would succeed for it. For other users a 0500
    // folder takes no new entry, though the file inside could still be opened for writing: only a
    // replacement through a new file fails here. The mode goes back to 0700 so that the folder's
    // entries can be removed again.
    if (::geteuid() != 0) {
        EXPECT_FALSE(gp::writeFileAtomic(path, "lost"));
        EXPECT_EQ(gp::test::readText(path), "keep");
    }
    ::chmod(sub.c_str(), 0700);
    // The parent folder does not exist and is not created, which fails for root as well.
    EXPECT_FALSE(gp::writeFileAtomic(dir.file("missing/f"), "x"));
}

TEST(FileUtil, ReadFileLimits) {
    gp::test::TempDir dir;
    gp::test::writeText(dir.file("a"), std::string(100, 'x'));
    EXPECT_EQ(gp::readFile(dir.file("a"))->size(), 100u);
    // One byte over the limit refuses the file; the first 99 bytes are not handed back as a
    // partial result.
    EXPECT_FALSE(gp::readFile(dir.file("a"), 99).has_value());
    EXPECT_FALSE(gp::readFile(dir.file("none")).has_value());
}

// Only a regular file is read: a FIFO (no writer: a blocking open would
// wait for good), a device that never ends and a folder are refused at once,
// each with its reason.
TEST(FileUtil, ReadFileTakesRegularFilesOnly) {
    gp::test::TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    const struct {
        std::string path;
        std::string why;
    } rows[] = {
        {dir.file("fifo"), "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {dir.path(), "not a regular file"},
        {dir.file("none"), "No such file or directory"},
    };
    for (const auto& row : rows) {
        // Declared inside the loop so that a reason left by the row before cannot satisfy this
        // one.
        std::string why;
        EXPECT_FALSE(gp::readFile(row.path, 1u << 20, &why).has_value()) << row.path;
        EXPECT_EQ(why, row.why) << row.path;
    }
    gp::test::writeText(dir.file("a"), std::string(100, 'x'));
    std::string why;
    EXPECT_FALSE(gp::readFile(dir.file("a"), 99, &why).has_value());
    EXPECT_EQ(why, "larger than 99 bytes");
}

TEST(Paths, ProfileFolderPrefersUserProfile) {
    {
        gp::test::ScopedEnv up("USERPROFILE", "/u/p");
        gp::test::ScopedEnv home("HOME", "/h");
        EXPECT_EQ(gp::profileFolder(), "/u/p");
        EXPECT_EQ(gp::errorLogPath(), "/u/p/gaugepost-error.log");
        // One log per window, named as its configuration file is.
        EXPECT_EQ(gp::errorLogPathForInstance(0), "/u/p/gaugepost-error.log");
        // Zero and negative instances both give the plain name; only a positive one adds its
        // number.
        EXPECT_EQ(gp::errorLogPathForInstance(-1), "/u/p/gaugepost-error.log");
        EXPECT_EQ(gp::errorLogPathForInstance(100), "/u/p/gaugepost-error-100.log");
        gp::setErrorLogInstance(7);
        EXPECT_EQ(gp::errorLogPath(), "/u/p/gaugepost-error-7.log");
        // The instance outlives this block, and later calls of errorLogPath would otherwise still
        // name the log with -7.
        gp::setErrorLogInstance(0);
    }
    {
        gp::test::ScopedEnv up("USERPROFILE", std::nullopt);
        // The trailing slash is taken off, so a name joined to the folder does not get two.
        gp::test::ScopedEnv home("HOME", "/h/");
        EXPECT_EQ(gp::profileFolder(), "/h");
    }
    {
        gp::test::ScopedEnv up("USERPROFILE", std::nullopt);
        gp::test::ScopedEnv home("HOME", std::nullopt);
        // With neither variable set the path is empty, not "/x", which would point into the root
        // folder.
        EXPECT_EQ(gp::profilePath("x"), "");
    }
    {
        gp::test::ScopedEnv t("TMPDIR", std::nullopt);
        EXPECT_EQ(gp::tempFolder(), "/tmp");
    }
}

TEST(Paths, BaseName) {
    EXPECT_EQ(gp::baseName("/dev/ttyUSB0"), "ttyUSB0");
    EXPECT_EQ(gp::baseName("ttyACM1"), "ttyACM1");
    EXPECT_FALSE(gp::executableFolder().empty());
}
