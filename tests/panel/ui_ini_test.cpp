/*
 * Checks reading and writing of INI settings on real files in a temporary folder. Reading runs a
 * table of lookups against one prepared file. Writing compares the whole file text after each
 * step, so comments, line endings and other sections are covered too. The write steps build on
 * each other and must run in order.
 */
#include <gtest/gtest.h>

#include "panel/ui/ini_file.h"
#include "tests/testkit/testkit.h"

namespace {

using pui::iniReadString;
using pui::iniWriteString;

TEST(PanelUiIni, Reading) {
    gp::test::TempDir dir;
    const std::string path = dir.file("Q7GUI.ini");
    // Has a Title in another section, a repeated Title and a second Config section, so a lookup
    // that takes the wrong match returns a visibly wrong value.
    gp::test::writeText(path,
                        "; comment\r\n[Other]\r\nTitle=wrong\r\n[ config ]\r\n  TITLE =  Bench meter  \r\n"
                        "Top=01\r\nQuoted=\"  padded \"\r\nLong=" +
                            std::string(300, 'x') + "\r\nTitle=second\r\n[Config]\r\nLogo=later\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* fallback;
        // Counts the terminator: 6 leaves room for the five letters of "Bench", and 256 cuts the
        // 300 x's to 255.
        size_t buffer;
        std::string expected;
    };
    const Case cases[] = {
        {"Config", "Title", "", 256, "Bench meter"},  // names ignore case and blanks, value trimmed
        {"CONFIG", "title", "", 6, "Bench"},          // cut to the buffer
        {"Config", "Top", "1", 256, "01"},            // the text as written
        {"Config", "Quoted", "", 256, "  padded "},   // quotes removed
        {"Config", "Long", "", 256, std::string(255, 'x')},
        {"Config", "Logo", "1", 256, "1"},            // only the first section counts
        {"Config", "Missing", " dflt ", 256, "dflt"},
        {"Nowhere", "Title", "", 256, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(iniReadString(path, c.section, c.key, c.fallback, c.buffer), c.expected) << c.key;
    EXPECT_EQ(iniReadString(dir.file("absent.ini"), "Config", "Top", "1", 256), "1");
    // Each of these characters takes three bytes in UTF-8. A buffer of 8 holds seven bytes of
    // text, so two characters fit and the third is dropped whole.
    gp::test::writeText(path, "[Config]\nTitle=标题标题\n");
    EXPECT_EQ(iniReadString(path, "Config", "Title", "", 8), "标题");  // never half a character
}

TEST(PanelUiIni, Writing) {
    gp::test::TempDir dir;
    const std::string path = dir.file("Q7GUI.ini");
    struct Step {
        const char* key;
        const char* value;
        // The complete file expected after this step, including the effects of the steps before
        // it.
        std::string file;
    };
    // Created when missing, then keys replaced in place or added to their section.
    ASSERT_TRUE(iniWriteString(path, "Config", "Title", "Q7"));
    EXPECT_EQ(gp::test::readText(path), "[Config]\nTitle=Q7\n");
    gp::test::writeText(path, "; keep me\r\n[config]\r\ntitle=old\r\n\r\n[Other]\r\nTop=9\r\n");
    // A replaced key takes the caller's spelling, while the section header keeps its own. A new
    // key goes after the section's last entry, before the blank line, and Top in [Other] stays 9.
    // The Logo value ends at its line break, otherwise the rest would become a section header.
    const Step steps[] = {
        {"Title", "new", "; keep me\r\n[config]\r\nTitle=new\r\n\r\n[Other]\r\nTop=9\r\n"},
        {"Top", "0", "; keep me\r\n[config]\r\nTitle=new\r\nTop=0\r\n\r\n[Other]\r\nTop=9\r\n"},
        {"Logo", "1\r\n[Evil]", "; keep me\r\n[config]\r\nTitle=new\r\nTop=0\r\nLogo=1\r\n\r\n[Other]\r\nTop=9\r\n"},
        {"Title", "", "; keep me\r\n[config]\r\nTitle=\r\nTop=0\r\nLogo=1\r\n\r\n[Other]\r\nTop=9\r\n"},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(iniWriteString(path, "Config", s.key, s.value));
        EXPECT_EQ(gp::test::readText(path), s.file) << s.key;
    }
    // A section that does not exist is appended at the end, with the file's CRLF line endings.
    ASSERT_TRUE(iniWriteString(path, "New", "k", "v"));
    EXPECT_EQ(gp::test::readText(path), steps[3].file + "[New]\r\nk=v\r\n");
    // A key with an empty value still counts as present, so the fallback "x" is not used.
    EXPECT_EQ(iniReadString(path, "Config", "Title", "x", 256), "");
    // Missing folders are not created; the write reports failure.
    EXPECT_FALSE(iniWriteString(dir.file("no/such/folder/a.ini"), "Config", "Top", "1"));
}

}  // namespace
