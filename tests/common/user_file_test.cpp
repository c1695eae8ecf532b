#include "common/user_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_util.h"
#include "common/log.h"
#include "tests/testkit/testkit.h"

using gp::log::Capture;

TEST(UserFile, ReadsRegularFilesAndRefusesEverythingElseOnce) {
    gp::test::TempDir dir;
    const std::string plain = dir.file("plain.conf");
    gp::test::writeText(plain, "key=1\n");
    const std::string fifo = dir.file("fifo.conf");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir.file("link.conf");
    ASSERT_EQ(::symlink(plain.c_str(), link.c_str()), 0);
    const std::string folder = dir.file("folder.conf");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string big = dir.file("big.conf");
    gp::test::writeText(big, std::string(101, 'x'));

    Capture cap;
    EXPECT_EQ(gp::readUserFile(plain), "key=1\n");
    EXPECT_EQ(gp::readUserFile(big, 101)->size(), 101u);
    EXPECT_FALSE(gp::readUserFile(dir.file("missing.conf")));
    EXPECT_TRUE(cap.texts().empty());

    // A FIFO nobody writes to would block a plain open for ever.
    const struct {
        std::string path;
        std::string line;
    } refused[] = {
        {fifo, "Ignoring " + fifo + ": not a regular file"},
        {link, "Ignoring " + link + ": not a regular file"},
        {folder, "Ignoring " + folder + ": not a regular file"},
        {big, "Ignoring " + big + ": larger than 100 bytes"},
        {"/dev/null", "Ignoring /dev/null: not a regular file"},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(gp::readUserFile(r.path, 100)) << r.path;
        EXPECT_FALSE(gp::readUserFile(r.path, 100)) << r.path;
        EXPECT_EQ(cap.count(r.line), 1u) << r.line;
    }
    EXPECT_EQ(cap.texts().size(), std::size(refused));
}

TEST(UserFile, PrivateFolderIsCreatedTightenedOrRefused) {
    gp::test::TempDir dir;
    Capture cap;
    auto modeOf = [](const std::string& p) {
        struct stat st{};
        return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };

    const std::string fresh = dir.file("fresh");
    EXPECT_TRUE(gp::ensurePrivateFolder(fresh));
    EXPECT_EQ(modeOf(fresh), 0700u);

    const std::string loose = dir.file("loose");
    ASSERT_EQ(::mkdir(loose.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(loose.c_str(), 0777), 0);
    EXPECT_TRUE(gp::ensurePrivateFolder(loose));
    EXPECT_EQ(modeOf(loose), 0700u);

    // A link to another folder is refused and the target keeps its mode.
    const std::string target = dir.file("elsewhere");
    ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0777), 0);
    const std::string link = dir.file("link");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_FALSE(gp::ensurePrivateFolder(link));
    EXPECT_FALSE(gp::ensurePrivateFolder(link));
    EXPECT_EQ(modeOf(target), 0777u);
    EXPECT_EQ(cap.count("Not using folder " + link + ": a symbolic link"), 1u);

    const std::string file = dir.file("file");
    gp::test::writeText(file, "");
    EXPECT_FALSE(gp::ensurePrivateFolder(file));
    EXPECT_EQ(cap.count("Not using folder " + file + ": not a folder"), 1u);

    if (::geteuid() == 0) {
        const std::string foreign = dir.file("foreign");
        ASSERT_EQ(::mkdir(foreign.c_str(), 0755), 0);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(gp::ensurePrivateFolder(foreign));
        EXPECT_EQ(cap.count("Not using folder " + foreign + ": owned by another user"), 1u);
    }
}
