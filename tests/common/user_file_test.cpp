/*
 * Tests how files under the user's control are read, written and refused, and how private folders
 * are set up. Links are followed when both they and their targets belong to the user, and a save
 * then replaces the target and leaves the link in place. Refusal is decided the same way for
 * reading and writing, and it is reported once for a path, which is why many cases make the same
 * call twice and still expect one line. Cases that need a second owner run only as root.
 */
#include "common/user_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/file_util.h"
#include "common/log.h"
#include "tests/testkit/testkit.h"

using gp::log::Capture;

namespace {

// Uses lstat because stat would follow the link and report on its target. A missing path gives
// false.
bool isLink(const std::string& p) {
    struct stat st{};
    return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

// A dotfile manager's link: read, and saved through to its target.
TEST(UserFile, OwnLinkToOwnFileIsReadAndSavedThroughToItsTarget) {
    gp::test::TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("dotfiles").c_str(), 0700), 0);
    const std::string target = dir.file("dotfiles/gaugepost.conf");
    gp::test::writeText(target, "telemetry_disabled=1\n");
    const std::string link = dir.file(".gaugepost.conf");
    // The relative target counts from the folder that holds the link, not from the working
    // directory of the test.
    ASSERT_EQ(::symlink("dotfiles/gaugepost.conf", link.c_str()), 0);  // relative, as stow makes them
    const std::string chain = dir.file("chain.conf");
    // Two hops: an absolute link to a relative one. The relative part must be resolved against the
    // folder of the second link, not of the path first asked for.
    ASSERT_EQ(::symlink(link.c_str(), chain.c_str()), 0);

    Capture cap;
    EXPECT_EQ(gp::readUserFile(link), "telemetry_disabled=1\n");
    EXPECT_EQ(gp::readUserFile(chain), "telemetry_disabled=1\n");
    ASSERT_TRUE(gp::writeUserFile(link, "telemetry_disabled=1\nx=2\n"));
    // Renaming a new file onto the given path would put a plain file where the link was. The save
    // has to work out the final target first and replace that.
    EXPECT_TRUE(isLink(link));
    EXPECT_EQ(gp::test::readText(target), "telemetry_disabled=1\nx=2\n");
    ASSERT_TRUE(gp::writeUserFile(chain, "y=3\n"));
    EXPECT_TRUE(isLink(chain) && isLink(link));
    EXPECT_EQ(gp::test::readText(target), "y=3\n");
    // A missing file is created; a plain one replaced.
    ASSERT_TRUE(gp::writeUserFile(dir.file("new.conf"), "n=1\n"));
    EXPECT_EQ(gp::test::readText(dir.file("new.conf")), "n=1\n");
    // Following the user's own links, creating a file and replacing one are all normal and leave
    // no log line.
    EXPECT_TRUE(cap.texts().empty());
}

// Whatever is refused on reading is never written over: the bytes there stay.
TEST(UserFile, RefusedFilesAreNeverOverwritten) {
    gp::test::TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = dir.file("big.conf");
    gp::test::writeText(big, std::string(200, 'x'));
    const std::string toFifo = dir.file("to-fifo.conf");
    ASSERT_EQ(::symlink(fifo.c_str(), toFifo.c_str()), 0);
    const std::string dangling = dir.file("dangling.conf");
    ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), dangling.c_str()), 0);
    const std::string toBig = dir.file("to-big.conf");
    ASSERT_EQ(::symlink(big.c_str(), toBig.c_str()), 0);
    const std::string loop = dir.file("loop.conf");
    // A link to itself never reaches a file, so following it must stop after a bounded number of
    // hops.
    ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);

    struct Case {
        std::string path, why;
    };
    std::vector<Case> cases = {
        {fifo, "not a regular file"},
        {big, "larger than 100 bytes"},
        {toFifo, "not a regular file"},
        {dangling, "a symbolic link to a missing file"},
        {toBig, "larger than 100 bytes"},
        {loop, "too many symbolic links"},
    };
    // Two mirrored cases: the user's own link to a foreign file, and a foreign link to the user's
    // own file. Either one is enough for a refusal, and creating them takes the right to change
    // owners.
    if (::geteuid() == 0) {
        // Links and targets of another user.
        const std::string theirs = dir.file("theirs.conf");
        gp::test::writeText(theirs, "a=1\n");
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        const std::string toTheirs = dir.file("to-theirs.conf");
        ASSERT_EQ(::symlink(theirs.c_str(), toTheirs.c_str()), 0);
        const std::string mine = dir.file("mine.conf");
        gp::test::writeText(mine, "b=1\n");
        const std::string theirLink = dir.file("their-link.conf");
        ASSERT_EQ(::symlink(mine.c_str(), theirLink.c_str()), 0);
        // lchown changes the link itself; chown would follow it and give away mine.conf instead.
        ASSERT_EQ(::lchown(theirLink.c_str(), 65534, 65534), 0);
        cases.push_back({toTheirs, "a symbolic link to a file of another user"});
        cases.push_back({theirLink, "a symbolic link of another user"});
    }
    Capture cap;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        struct stat before{};
        // lstat again, so that for links the inode and mode compared below are those of the link.
        // It also works on the looping link, where stat would fail.
        ASSERT_EQ(::lstat(c.path.c_str(), &before), 0);
        EXPECT_EQ(gp::readUserFileChecked(c.path, 100).state, gp::UserFileState::Refused);
        // The write gets the same limit of 100 as the read. It looks at the existing file first,
        // so the 200 bytes of big.conf are refused here too, although the new text is short.
        EXPECT_FALSE(gp::writeUserFile(c.path, "over\n", 100));
        struct stat after{};
        ASSERT_EQ(::lstat(c.path.c_str(), &after), 0);
        // A replacement by rename would leave a different inode at the path, even if name and mode
        // matched.
        EXPECT_EQ(before.st_ino, after.st_ino);
        EXPECT_EQ(before.st_mode, after.st_mode);
        // Read and write were both refused, yet the line appears once: the second refusal of a
        // path is silent.
        EXPECT_EQ(cap.count("Ignoring " + c.path + ": " + c.why), 1u);
    }
    EXPECT_EQ(gp::test::readText(big), std::string(200, 'x'));
    // Writing through the dangling link must not create the file it names.
    EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));
    // Missing is kept apart from Refused, because a missing file may be created by a save and a
    // refused one may not be touched.
    EXPECT_EQ(gp::readUserFileChecked(dir.file("missing"), 100).state, gp::UserFileState::Missing);
}

TEST(UserFile, ReadsRegularFilesAndRefusesEverythingElseOnce) {
    gp::test::TempDir dir;
    const std::string plain = dir.file("plain.conf");
    gp::test::writeText(plain, "key=1\n");
    const std::string fifo = dir.file("fifo.conf");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A link of this user to something that is no regular file.
    const std::string link = dir.file("link.conf");
    ASSERT_EQ(::symlink(fifo.c_str(), link.c_str()), 0);
    const std::string folder = dir.file("folder.conf");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string big = dir.file("big.conf");
    // 101 bytes sit right at the edge: the file is read with a limit of 101 and refused with one
    // of 100, so the limit itself is still allowed.
    gp::test::writeText(big, std::string(101, 'x'));

    Capture cap;
    EXPECT_EQ(gp::readUserFile(plain), "key=1\n");
    EXPECT_EQ(gp::readUserFile(big, 101)->size(), 101u);
    EXPECT_FALSE(gp::readUserFile(dir.file("missing.conf")));
    // Checked before the refusals begin. A missing file is no reason for a log line, unlike one
    // that is there but cannot be used.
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
    // Each path is read twice and must be refused both times, but reported only the first time.
    for (const auto& r : refused) {
        EXPECT_FALSE(gp::readUserFile(r.path, 100)) << r.path;
        EXPECT_FALSE(gp::readUserFile(r.path, 100)) << r.path;
        EXPECT_EQ(cap.count(r.line), 1u) << r.line;
    }
    // Five rows give five lines in total, so no refusal added a line with other wording.
    EXPECT_EQ(cap.texts().size(), std::size(refused));
}

TEST(UserFile, PrivateFolderIsCreatedTightenedOrRefused) {
    gp::test::TempDir dir;
    Capture cap;
    // Reads the mode of the path itself without following a link. A missing path gives 0, which
    // none of the expected modes equals.
    auto modeOf = [](const std::string& p) {
        struct stat st{};
        return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };

    const std::string fresh = dir.file("fresh");
    EXPECT_TRUE(gp::ensurePrivateFolder(fresh));
    EXPECT_EQ(modeOf(fresh), 0700u);

    const std::string loose = dir.file("loose");
    ASSERT_EQ(::mkdir(loose.c_str(), 0700), 0);
    // A separate chmod is needed because mkdir cuts its mode by the umask: 0777 under a umask of
    // 022 would come out as 0755.
    ASSERT_EQ(::chmod(loose.c_str(), 0777), 0);
    EXPECT_TRUE(gp::ensurePrivateFolder(loose));
    EXPECT_EQ(modeOf(loose), 0700u);

    // A link to another folder is refused and the target keeps its mode.
    const std::string target = dir.file("elsewhere");
    ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0777), 0);
    const std::string link = dir.file("link");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    // chmod follows links, so tightening this path would change the folder behind it. The target's
    // 0777 below shows that this did not happen, and the second call that the line is not
    // repeated.
    EXPECT_FALSE(gp::ensurePrivateFolder(link));
    EXPECT_FALSE(gp::ensurePrivateFolder(link));
    EXPECT_EQ(modeOf(target), 0777u);
    EXPECT_EQ(cap.count("Not using folder " + link + ": a symbolic link"), 1u);

    const std::string file = dir.file("file");
    gp::test::writeText(file, "");
    // A plain file at the path is left as it is; it is neither removed nor replaced by a folder.
    EXPECT_FALSE(gp::ensurePrivateFolder(file));
    EXPECT_EQ(cap.count("Not using folder " + file + ": not a folder"), 1u);

    // Root would be able to tighten this folder, so the refusal has to come from comparing owners
    // and not from a failed chmod.
    if (::geteuid() == 0) {
        const std::string foreign = dir.file("foreign");
        ASSERT_EQ(::mkdir(foreign.c_str(), 0755), 0);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(gp::ensurePrivateFolder(foreign));
        EXPECT_EQ(cap.count("Not using folder " + foreign + ": owned by another user"), 1u);
    }
}

// A settings file is UTF-8 lines: a UTF-8 byte-order mark is read past, and
// UTF-16 or bytes that are no text are refused (kept, never saved over) with
// one line naming the file.
TEST(UserFile, SettingsFilesAreUtf8TextPastAByteOrderMark) {
    using namespace std::string_literals;
    // Ending shared by the reasons of all refused rows, so the user learns that later changes will
    // not be stored.
    const std::string kept = "; the file is kept and settings are not saved to it";
    struct Case {
        const char* name;
        // Values with NUL bytes use the s suffix, since a string built from a plain literal ends
        // at its first NUL. In "\0001" the octal escape takes three digits at most, so it is a NUL
        // followed by the character 1.
        std::string bytes;
        // An empty string is still a successful read: a file with only a byte-order mark gives "",
        // not a refusal.
        std::optional<std::string> text;  // nullopt: refused
        // The positions in these reasons count from 0: in "a=1\x1b[2J\n" the control byte is at 3,
        // and in "a=1\n\0" the first NUL is at 4.
        std::string why;
    } const cases[] = {
        {"plain", "a=1\r\nb=\xC3\xA9\tx\n", "a=1\r\nb=\xC3\xA9\tx\n", ""},
        {"UTF-8 mark", "\xEF\xBB\xBFtelemetry_disabled=1\n", "telemetry_disabled=1\n", ""},
        {"UTF-8 mark alone", "\xEF\xBB\xBF", "", ""},
        {"UTF-16LE mark", "\xFF\xFEt\0=\0001\0\n\0"s, std::nullopt, "UTF-16 text, not UTF-8" + kept},
        {"UTF-16BE mark", "\xFE\xFF\0t\0=\0001\0\n"s, std::nullopt, "UTF-16 text, not UTF-8" + kept},
        {"UTF-16LE without mark", "t\0e\0l\0=\0001\0\n\0"s, std::nullopt, "UTF-16 text, not UTF-8" + kept},
        {"UTF-16BE without mark", "\0t\0e\0l\0=\0001\0\n"s, std::nullopt, "UTF-16 text, not UTF-8" + kept},
        {"NUL bytes", "a=1\n\0\0\0\x07\0b=2\n"s, std::nullopt, "not a text file (a NUL byte at byte 4)" + kept},
        {"Latin-1 path", "p=/m\xE9tre\n", "p=/m\xE9tre\n", ""},
        {"control byte", "a=1\x1b[2J\n", std::nullopt, "not a text file (a control byte at byte 3)" + kept},
    };
    gp::test::TempDir dir;
    Capture cap;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a path of its own. Refusals are reported once for a path and the capture
        // is shared by all rows, so a reused name would hide a later row's line.
        const std::string path = dir.file(std::string(c.name) + ".conf");
        gp::test::writeText(path, c.bytes);
        const gp::UserFileRead r = gp::readSettingsFileChecked(path);
        if (c.text) {
            EXPECT_EQ(r.state, gp::UserFileState::Read);
            EXPECT_EQ(r.text, *c.text);
            EXPECT_FALSE(cap.contains(path));
        } else {
            EXPECT_EQ(r.state, gp::UserFileState::Refused);
            // The second read must give the same answer even though it logs nothing more.
            EXPECT_EQ(gp::readSettingsFileChecked(path).state, gp::UserFileState::Refused);
            EXPECT_EQ(cap.count("Ignoring " + path + ": " + c.why), 1u) << ::testing::PrintToString(cap.texts());
            // Counts every line that names the path, so a second message with another reason would
            // also be caught.
            EXPECT_EQ(cap.count(path), 1u);
            EXPECT_EQ(gp::test::readText(path), c.bytes);
        }
    }
}
