// The CSV folder dialog against fake zenity and kdialog programs that record
// their argv and answer as the test says.
#include "app/column/folder_picker.h"

#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>

#include "tests/app/fake_programs.h"

namespace gp {
namespace {

using Outcome = FolderPicker::Outcome;

// Constructing programs points PATH at an empty folder, so a real zenity or kdialog on the machine
// is out of reach. A test adds its fakes before it makes a FolderPicker, because the picker starts
// looking on construction. Answers and argv records live in a folder of their own, outside PATH.
class FolderPickerTest : public ::testing::Test {
protected:
    test::FakePrograms programs;
    test::TempDir record;
    test::TempDir chosen;

    // A picker that writes its argv to argv.<name>, prints `answer` and ends
    // with `status`.
    void addPicker(const std::string& name, const std::string& answer, int status) {
        // The answer travels through a file and cat rather than inside the script, so CR, blanks
        // and a missing final newline reach the picker byte for byte.
        test::writeText(record.file("answer." + name), answer);
        // The shell's printf repeats its format for each argument, which gives one NUL-ended entry
        // apiece for splitArgs. The record is written before the answer, so it is complete once
        // the script has ended.
        programs.add(name, "printf '%s\\0' \"$@\" > '" + record.file("argv." + name) + "'\n" +
                               "cat '" + record.file("answer." + name) + "'\n" +
                               "exit " + std::to_string(status) + "\n");
    }
    std::vector<std::string> argvOf(const std::string& name) {
        return test::splitArgs(test::readText(record.file("argv." + name)));
    }
    // If the wait runs out, the expectation fails here and Pending is returned, so the caller's
    // comparison fails too.
    static Outcome settle(const FolderPicker& picker) {
        EXPECT_TRUE(test::waitUntil([&] { return picker.outcome() != Outcome::Pending; }));
        return picker.outcome();
    }
};

TEST_F(FolderPickerTest, TakesTheFolderOnlyWhenThePickerSucceedsAndItExists) {
    test::writeText(chosen.file("plain-file"), "x");
    const struct {
        const char* what;
        std::string answer;
        int status;
        std::string folder;  // "" = not taken
    } kCases[] = {
        {"chosen", chosen.path() + "\n", 0, chosen.path()},
        {"no newline", chosen.path(), 0, chosen.path()},
        {"blanks and CRLF", " \t" + chosen.path() + " \r\n", 0, chosen.path()},
        {"cancelled", "", 1, ""},
        {"cancelled with text", chosen.path() + "\n", 1, ""},
        {"failed", chosen.path() + "\n", 5, ""},
        {"missing folder", chosen.path() + "/gone\n", 0, ""},
        {"a file", chosen.file("plain-file") + "\n", 0, ""},
        {"empty answer", "\n", 0, ""},
        {"two lines", chosen.path() + "\n" + chosen.path() + "\n", 0, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        addPicker("zenity", c.answer, c.status);
        FolderPicker picker;
        // Every refusal in the table ends as Cancelled, exit status 5 and a path that is no folder
        // included; Unavailable is kept for having no program to run.
        EXPECT_EQ(settle(picker), c.folder.empty() ? Outcome::Cancelled : Outcome::Chosen);
        EXPECT_EQ(picker.folder(), c.folder);
    }
    // Each round overwrote the record, so this is the argv of the last run.
    EXPECT_EQ(argvOf("zenity"),
              (std::vector<std::string>{"--file-selection", "--directory", "--title=Select CSV Save Folder"}));
}

TEST_F(FolderPickerTest, ZenityFirstThenKdialog) {
    addPicker("kdialog", chosen.path() + "\n", 0);
    {
        FolderPicker picker;
        EXPECT_EQ(settle(picker), Outcome::Chosen);
        EXPECT_EQ(picker.folder(), chosen.path());
        EXPECT_EQ(argvOf("kdialog"),
                  (std::vector<std::string>{"--getexistingdirectory", "--title", "Select CSV Save Folder"}));
    }
    // kdialog is still there and would answer with a folder, so Cancelled shows that a cancelled
    // zenity is final and not a reason to try the next program.
    addPicker("zenity", "", 1);
    FolderPicker picker;
    EXPECT_EQ(settle(picker), Outcome::Cancelled);
    EXPECT_FALSE(argvOf("zenity").empty());
}

TEST_F(FolderPickerTest, WithoutAPickerItSaysSoAtOnce) {
    FolderPicker picker;
    // There is no settle() here: the outcome must stand as soon as the constructor returns.
    EXPECT_EQ(picker.outcome(), Outcome::Unavailable);
    EXPECT_EQ(picker.folder(), "");
}

TEST_F(FolderPickerTest, DestructionClosesAnOpenDialogAndCollectsIt) {
    // The rename makes the pid file appear whole, so the test never reads a half-written number.
    // exec keeps the shell's process id for sleep, so the recorded id is that of the process that
    // stays open.
    programs.add("zenity", "echo $$ > '" + record.file("pid.tmp") + "'\n"
                           "mv '" + record.file("pid.tmp") + "' '" + record.file("pid") + "'\n"
                           "exec sleep 600\n");
    int pid = 0;
    {
        FolderPicker picker;
        ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(record.file("pid")); }));
        pid = std::stoi(test::readText(record.file("pid")));
        EXPECT_EQ(picker.outcome(), Outcome::Pending);
    }
    // Ended and collected: no zombie left under that id.
    EXPECT_NE(::kill(pid, 0), 0);
    // ESRCH means that no process has the id; EPERM would mean that one still does.
    EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace gp
