// Text, number fonts and glyph strips on the canvas. Most cases compare a
// string drawn whole with its pieces drawn where the layout puts them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "panel/artwork/panel_artwork.h"
#include "panel/artwork/panel_texts.h"
#include "panel/screens/auto_range_format.h"
#include "panel/lcd/compressed_image.h"
#include "panel/lcd/lcd_image.h"
#include "panel/lcd/lcd_canvas.h"
#include "panel/lcd/lcd_text.h"
#include "panel/lcd/number_fonts.h"
#include "tests/panel/canvas_kit.h"

namespace {

using namespace gp::panel;
using gp::test::CanvasScope;

// Every canvas pixel that was drawn, with its colour.
using Picture = std::map<std::pair<int, int>, pui::ColorRef>;

Picture paint(const std::function<void()>& draw) {
    CanvasScope canvas;
    draw();
    Picture p;
    for (const auto& xy : canvas.drawn()) p[xy] = canvas.pixel(xy.first, xy.second);
    return p;
}

class TextDrawing : public testing::Test {
protected:
    void SetUp() override { style(0, 0); }
    void TearDown() override { style(0, 0); }
    static void style(uint8_t font, uint8_t key) {
        g_panel.asciiFont = font;
        g_panel.gbkFontSize = key;
        g_panel.fgColor = 0x0000;
        g_panel.bgColor = 0xFFFF;
    }
};

int maxX(const Picture& p) {
    int m = -1;
    for (const auto& [xy, c] : p) m = std::max(m, xy.first);
    return m;
}

TEST_F(TextDrawing, TextStopsAtTheRightEdge) {
    // Font 0 at x 470: one glyph (x becomes 476, beyond 474), then the end.
    const Picture cut = paint([] { LcdDrawText(470, 5, "ABC"); });
    EXPECT_EQ(cut, paint([] { LcdDrawText(470, 5, "A"); }));
    EXPECT_EQ(cut.size(), 6u * 12u);
    EXPECT_EQ(maxX(cut), 475);
    // The 8 x 16 font ends when x reaches the width: the last cell is drawn.
    style(1, 0);
    EXPECT_EQ(maxX(paint([] { LcdDrawText(464, 5, "ABC"); })), 479);
    EXPECT_EQ(paint([] { LcdDrawText(472, 5, "AB"); }), paint([] { LcdDrawText(472, 5, "A"); }));
}

TEST_F(TextDrawing, LineBreakReturnsToTheStartAndMovesDownByTheFont) {
    const struct {
        uint8_t font, key;
        int step;
    } rows[] = {{5, 0, 24}, {4, 0, 20}, {0, 14, 24}, {0, 10, 20}, {1, 0, 16}, {6, 2, 16}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "font " << int(r.font) << " key " << int(r.key));
        style(r.font, r.key);
        Picture pieces = paint([&] {
            LcdDrawText(10, 10, "AB");
            LcdDrawText(10, 10 + r.step, "CD");
        });
        EXPECT_EQ(paint([] { LcdDrawText(10, 10, "AB\rCD"); }), pieces);
    }
}

TEST_F(TextDrawing, AdvancesFollowTheFont) {
    const struct {
        uint8_t font;
        int advance, dotAdvance;
    } rows[] = {{0, 6, 4}, {4, 10, 8}, {5, 12, 8}, {6, 16, 8}, {8, 24, 8}, {2, 8, 8}};
    for (const auto& r : rows) {
        SCOPED_TRACE(int(r.font));
        style(r.font, 0);
        const Picture whole = paint([] { LcdDrawText(20, 20, "1.2"); });
        EXPECT_EQ(whole, paint([&] {
                      LcdDrawText(20, 20, "1");
                      LcdDrawText(20 + r.advance, 20, ".");
                      LcdDrawText(20 + r.advance + r.dotAdvance, 20, "2");
                  }));
    }
    // Font 8 has digits, A, H, V, W and blank; anything else ends the text.
    style(8, 0);
    EXPECT_EQ(paint([] { LcdDrawText(0, 0, "1B2"); }), paint([] { LcdDrawText(0, 0, "1"); }));
    EXPECT_EQ(paint([] { LcdDrawText(0, 0, " "); }).size(), 24u * 28u);
}

TEST_F(TextDrawing, DecimalDotCellsOfFonts6And8) {
    style(6, 0);
    const Picture six = paint([] { LcdDrawText(0, 0, "."); });
    EXPECT_EQ(six.size(), 8u * 24u);
    EXPECT_EQ(six.at({3, 12}), LcdDeviceColour(0x0000));  // dot row 2 at y + 10
    EXPECT_EQ(six.at({3, 11}), LcdDeviceColour(0xFFFF));
    style(8, 0);
    const Picture eight = paint([] { LcdDrawText(0, 0, "."); });
    EXPECT_EQ(eight.at({3, 21}), LcdDeviceColour(0x0000));  // dot at y + 19
    EXPECT_EQ(eight.size(), 8u * 20u + 8u * 7u);              // the dot reaches below the cell
}

TEST_F(TextDrawing, ChineseTextUsesTheGlyphsOfItsKey) {
    // 显示切换 under key 5: four 16 x 16 cells, opaque.
    const char* text = art::kTextMeasureSoftKeys[1];
    style(2, 5);
    const Picture p = paint([&] { LcdDrawText(100, 100, text); });
    EXPECT_EQ(p.size(), 4u * 16u * 16u);
    EXPECT_EQ(maxX(p), 163);
    // Under a key that lacks the glyphs: opaque cells of background only.
    style(2, 6);
    const Picture blank = paint([&] { LcdDrawText(100, 100, text); });
    EXPECT_EQ(blank.size(), 4u * 16u * 16u);
    for (const auto& [xy, c] : blank) ASSERT_EQ(c, LcdDeviceColour(0xFFFF));
    // Transparent text ends at the first missing glyph.
    EXPECT_TRUE(paint([&] { LcdDrawTextTransparent(100, 100, text); }).empty());
    // A key above 19 draws nothing and does not advance.
    style(2, 20);
    EXPECT_EQ(paint([] { LcdDrawText(30, 30, "\xCF\xD4" "A"); }), paint([] { LcdDrawText(30, 30, "A"); }));
    // A character that would pass the right edge ends the text.
    style(2, 5);
    EXPECT_EQ(paint([&] { LcdDrawText(450, 0, text); }), paint([&] { LcdDrawText(450, 0, "\xCF\xD4"); }));
}

TEST_F(TextDrawing, LeadByteAtTheEndStopsBeforeTheTerminator) {
    // Heap strings of exact size, so AddressSanitizer sees any read past them.
    for (const char* s : {"A\xB5", "\xB5", "AB\xCF"}) {
        std::vector<char> exact(s, s + std::strlen(s) + 1);
        const std::string ascii(s, std::strcspn(s, "\xB5\xCF"));
        style(1, 5);
        EXPECT_EQ(paint([&] { LcdDrawText(0, 0, exact.data()); }), paint([&] { LcdDrawText(0, 0, ascii.c_str()); }));
        EXPECT_EQ(paint([&] { LcdDrawTextTransparent(0, 0, exact.data()); }),
                  paint([&] { LcdDrawTextTransparent(0, 0, ascii.c_str()); }));
    }
}

TEST_F(TextDrawing, TransparentTextSetsOnlyInkAndFont5SitsOneRowLower) {
    style(5, 0);
    const Picture opaque = paint([] { LcdDrawText(10, 10, "W"); });
    const Picture clear = paint([] { LcdDrawTextTransparent(10, 10, "W"); });
    size_t ink = 0;
    for (const auto& [xy, c] : opaque) {
        if (c != LcdDeviceColour(0x0000)) continue;
        ++ink;
        ASSERT_EQ(clear.count({xy.first, xy.second + 1}), 1u);
    }
    EXPECT_EQ(clear.size(), ink);
    // Fonts 6 and 8 have no transparent form: the 8 x 16 font stands in.
    style(6, 0);
    const Picture six = paint([] { LcdDrawTextTransparent(0, 0, "A"); });
    style(1, 0);
    EXPECT_EQ(six, paint([] { LcdDrawTextTransparent(0, 0, "A"); }));
}

TEST(NumberFonts, LayoutImagesMatchTheirSizes) {
    for (const NumberFont& f : kNumberFonts) {
        SCOPED_TRACE(f.name);
        for (const uint8_t* d : f.images->digits) {
            const CompressedImageHeader h = ReadCompressedImageHeader(d);
            EXPECT_EQ(h.width, f.digitW);
            EXPECT_EQ(h.height, f.digitH);
        }
        for (size_t i = 0; i < f.charCount; ++i) {
            const NumberChar& c = f.chars[i];
            for (uint8_t s = 0; s < c.stepCount; ++s) {
                if (c.steps[s].kind != NumberStepKind::Glyph) continue;
                const uint8_t* img = nullptr;
                for (size_t g = 0; g < f.images->glyphCount; ++g) {
                    if (f.images->glyphs[g].ch == c.ch) img = f.images->glyphs[g].image;
                }
                ASSERT_NE(img, nullptr) << "'" << c.ch << "'";
                const CompressedImageHeader h = ReadCompressedImageHeader(img);
                EXPECT_EQ(h.width, c.steps[s].w) << "'" << c.ch << "'";
                EXPECT_EQ(h.height, c.steps[s].h) << "'" << c.ch << "'";
            }
        }
    }
}

TEST(NumberFonts, PiecesLandWhereTheLayoutPutsThem) {
    // 1.5 in the 60 x 83 font: 1 at x, the dot cell at x + 60, 5 at x + 80.
    EXPECT_EQ(paint([] { LcdNumber60x83(10, 5, "1.5", 0xFFFF, 0x0000); }), paint([] {
                  LcdNumber60x83(10, 5, "1", 0xFFFF, 0x0000);
                  LcdNumber60x83(70, 5, ".", 0xFFFF, 0x0000);
                  LcdNumber60x83(90, 5, "5", 0xFFFF, 0x0000);
              }));
    // 1R2 in the 24 x 28 font: the 2 thirteen pixels lower than the 1.
    EXPECT_EQ(paint([] { LcdNumber24x28(10, 50, "1R2", 0xFFFF, 0x0000); }), paint([] {
                  LcdNumber24x28(10, 50, "1", 0xFFFF, 0x0000);
                  LcdNumber24x28(34, 50, "R", 0xFFFF, 0x0000);
                  LcdNumber24x28(50, 63, "2", 0xFFFF, 0x0000);
              }));
    // A character a font does not list draws nothing and does not advance.
    EXPECT_EQ(paint([] { LcdNumber32x42(0, 0, "1x2", 0xFFFF, 0); }), paint([] { LcdNumber32x42(0, 0, "12", 0xFFFF, 0); }));
    // The 36 x 54 B font draws the digits of the A font.
    EXPECT_EQ(paint([] { LcdNumber36x54B(0, 0, "0123456789", 0xFFFF, 0); }),
              paint([] { LcdNumber36x54A(0, 0, "0123456789", 0xFFFF, 0); }));
}

TEST(NumberFonts, MinusIsABarInABackgroundCell) {
    const Picture p = paint([] { LcdNumber16x21A(40, 40, "-", 0xF800, 0x001F); });
    EXPECT_EQ(p.size(), 17u * 21u);
    for (const auto& [xy, c] : p) {
        const int x = xy.first - 40, y = xy.second - 40;
        const bool bar = x >= 2 && x < 14 && y >= 8 && y < 13;
        ASSERT_EQ(c, LcdDeviceColour(bar ? 0xF800 : 0x001F)) << x << "," << y;
    }
}

TEST(GlyphStrips, ColumnsFollowTheStripLayout) {
    const struct {
        const art::StripGlyph* glyphs;
        size_t count;
        char ch;
        uint16_t start, width;
    } rows[] = {{art::kStripGlyphs16, 16, '.', 224, 8}, {art::kStripGlyphs16, 16, 'W', 208, 16},
                {art::kStripGlyphs16, 16, '7', 112, 16}, {art::kStripGlyphs12, 20, 'F', 219, 12},
                {art::kStripGlyphs12, 20, '.', 182, 8},  {art::kStripGlyphs12, 20, '%', 208, 12}};
    for (const auto& r : rows) {
        bool found = false;
        for (size_t i = 0; i < r.count; ++i) {
            if (r.glyphs[i].ch != r.ch) continue;
            found = true;
            EXPECT_EQ(r.glyphs[i].start, r.start) << r.ch;
            EXPECT_EQ(r.glyphs[i].width, r.width) << r.ch;
        }
        EXPECT_TRUE(found) << r.ch;
    }
    // 5.00V: each glyph its column's width, blank a 16 x 23 cell, others nothing.
    EXPECT_EQ(paint([] { LcdStripText16(0, 0, "5.0 V?", 0xFFFF, 0); }), paint([] {
                  LcdStripText16(0, 0, "5", 0xFFFF, 0);
                  LcdStripText16(16, 0, ".", 0xFFFF, 0);
                  LcdStripText16(24, 0, "0", 0xFFFF, 0);
                  LcdStripText16(40, 0, " ", 0xFFFF, 0);
                  LcdStripText16(56, 0, "V", 0xFFFF, 0);
              }));
    EXPECT_EQ(paint([] { LcdStripText12(0, 0, " ", 0, 0xFFFF); }).size(), 12u * 16u);
}

// A page of everything, for review by eye.
TEST(TextReview, SampleScreen) {
    CanvasScope canvas;
    LcdFillRect(0, 0, 480, 320, 0x0000);
    g_panel.bgColor = 0x0000;
    g_panel.fgColor = 0xFFFF;
    g_panel.asciiFont = 5;
    g_panel.gbkFontSize = 16;
    LcdDrawText(6, 4, art::kTextMenuTitle[1]);
    LcdDrawText(240, 4, art::kTextMenuTitle[0]);
    g_panel.asciiFont = 2;
    g_panel.gbkFontSize = 5;
    for (int k = 0; k < 4; ++k) {
        LcdDrawText(120 * k + 4, 300, art::kTextMeasureSoftKeys[2 * k + 1]);
        LcdDrawText(120 * k + 4, 282, art::kTextMeasureSoftKeys[2 * k]);
    }
    g_panel.fgColor = 0x07E0;
    g_panel.asciiFont = 6;
    g_panel.gbkFontSize = 17;
    LcdDrawText(4, 34, art::kTextMeasureCaptions[1]);
    LcdDrawText(80, 34, "VOLT 1.5");
    g_panel.asciiFont = 4;
    g_panel.gbkFontSize = 10;
    LcdDrawTextTransparent(250, 40, art::kTextCompanionCurve[1]);
    LcdDrawTextTransparent(330, 40, "Measured");
    g_panel.asciiFont = 0;
    LcdDrawText(250, 56, "font 0: 0.123 V");
    LcdNumber60x88(4, 70, "-1.23", 0x07FF, 0x0000);
    LcdNumber60x83(260, 70, "5.0A", 0xFFE0, 0x0000);
    LcdNumber24x31(4, 162, "12.34V", 0xF766, 0x0000);
    LcdNumber28x37(200, 160, "-3.3mW", 0xFB20, 0x0000);
    LcdNumber12x14B(4, 200, "01:23:45 12mAH", 0xFBC0, 0x0000);
    char buf[16];
    FormatAutoRange4(buf, sizeof buf, 5123, "V");
    LcdStripText16(200, 200, buf, 0x056F, 0xFFFF);
    LcdStripText12(330, 204, "99% 25.0C", 0xFFFF, 0x0000);
    LcdNumber20x26(4, 224, "0.600R", 0x7D7F, 0x0000);
    LcdNumber36x54A(200, 226, "12.5V", 0xFFFF, 0x0000);
    LcdDrawMask(400, 226, art::kImgWarningFrame, 0xF800, 0x0000, 0);
    LcdDrawMask(440, 226, art::kImgDiodeSymbol, 0xFFFF, 0x0000, 5);
    LcdDrawImage(400, 160, art::kImgSlotDiode);
    const std::string path = canvas.dump("text_and_numbers");
    EXPECT_FALSE(path.empty());
    g_panel.asciiFont = 0;
    g_panel.gbkFontSize = 0;
    g_panel.fgColor = 0x0000;
    g_panel.bgColor = 0xFFFF;
}

}  // namespace
