/*
 * Checks which font files are offered for choice, in what order, and whether the interface fonts
 * can draw the texts of the column. The list tests build a program folder in a temporary place and
 * pass the system files as plain paths, so the result does not depend on the fonts installed on
 * the machine. The glyph test asks uiGlyphsCover about whole texts.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/column/settings_panel.h"
#include "app/fonts/atlas_fonts.h"
#include "app/fonts/font_files.h"
#include "app/update/update_prompt.h"
#include "tests/testkit/testkit.h"

namespace {

namespace fs = std::filesystem;

TEST(FontList, ProgramFolderThenSystemFilesSortedAfterTheDefault) {
    gp::test::TempDir program;
    fs::create_directories(program.path() + "/fonts/Sub.ttf");  // a folder, not a file
    fs::create_directories(program.path() + "/Fonts");
    for (const char* f : {"fonts/DSEG7Classic-Bold.ttf", "fonts/Digital.TTF", "fonts/notes.txt",
                          "Fonts/Other.ttf"}) {
        // The content is no real font: names and file kind alone decide what is listed.
        gp::test::writeText(program.path() + "/" + f, "x");
    }
    const FontList list =
        collectFontList(program.path(), {"/sys/b.otf", "/sys/DSEG7Modern-Bold.ttf", "/sys/Apex.ttf", "/sys/c.pfb"});
    // Both sources are merged and sorted by name with capitals first, hence Digital before b. The
    // DSEG7 files, the .txt and the .pfb drop out, .TTF counts like .ttf, and Fonts/Other.ttf is
    // missing because the folder fonts already gave an entry.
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
    // This file exists but is not listed, so the first folder counts as giving nothing and the
    // second one is read.
    gp::test::writeText(program.path() + "/fonts/DSEG7Modern-Bold.ttf", "x");
    gp::test::writeText(program.path() + "/Fonts/Other.otf", "x");
    EXPECT_EQ(collectFontList(program.path(), {}),
              (FontList{{"Default (Built-in)", ""}, {"Other", program.path() + "/Fonts/Other.otf"}}));
    EXPECT_EQ(collectFontList("", {}), (FontList{{"Default (Built-in)", ""}}));
}

// The column's texts with an em dash, the transparency hint and the update
// prompt's note are drawn from glyphs the interface fonts bake, not the
// fallback "?".
TEST(UiGlyphs, TheColumnsTextsAreBaked) {
    for (const char* text : {kStartInObsTooltip, kWindowSetTooltip, kTransparencyHint, kNoBrowserNote})
        EXPECT_TRUE(uiGlyphsCover(text)) << text;
    // The ohm sign and the Greek capital omega look alike but are separate code points, so both
    // are checked.
    EXPECT_TRUE(uiGlyphsCover("\u2014 \u2026 \u2126 \u03A9 \u00B5 \u00B0"));
    EXPECT_FALSE(uiGlyphsCover("\u2603"));
    EXPECT_FALSE(uiGlyphsCover("a\u2013b")) << "an en dash is not baked";
}

}  // namespace
