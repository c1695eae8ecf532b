#include <gtest/gtest.h>

#include <filesystem>

#include "app/fonts/font_files.h"
#include "tests/testkit/testkit.h"

namespace {

namespace fs = std::filesystem;

TEST(FontList, ProgramFolderThenSystemFilesSortedAfterTheDefault) {
    gp::test::TempDir program;
    fs::create_directories(program.path() + "/fonts/Sub.ttf");  // a folder, not a file
    fs::create_directories(program.path() + "/Fonts");
    for (const char* f : {"fonts/DSEG7Classic-Bold.ttf", "fonts/Digital.TTF", "fonts/notes.txt",
                          "Fonts/Other.ttf"}) {
        gp::test::writeText(program.path() + "/" + f, "x");
    }
    const FontList list =
        collectFontList(program.path(), {"/sys/b.otf", "/sys/DSEG7Modern-Bold.ttf", "/sys/Apex.ttf", "/sys/c.pfb"});
    const FontList want = {{"Default (Built-in)", ""},
                           {"Apex", "/sys/Apex.ttf"},
                           {"Digital", program.path() + "/fonts/Digital.TTF"},
                           {"b", "/sys/b.otf"}};
    EXPECT_EQ(list, want);
}

TEST(FontList, SecondFolderNameOnlyWhenTheFirstListsNothing) {
    gp::test::TempDir program;
    fs::create_directories(program.path() + "/fonts");
    fs::create_directories(program.path() + "/Fonts");
    gp::test::writeText(program.path() + "/fonts/DSEG7Modern-Bold.ttf", "x");
    gp::test::writeText(program.path() + "/Fonts/Other.otf", "x");
    EXPECT_EQ(collectFontList(program.path(), {}),
              (FontList{{"Default (Built-in)", ""}, {"Other", program.path() + "/Fonts/Other.otf"}}));
    EXPECT_EQ(collectFontList("", {}), (FontList{{"Default (Built-in)", ""}}));
}

}  // namespace
