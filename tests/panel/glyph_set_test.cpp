// The GBK glyph set, the ASCII fonts and the text tables of the generated
// artwork: every Chinese string finds its glyphs under the keys it is drawn
// with.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "panel/artwork/panel_artwork.h"
#include "panel/artwork/panel_texts.h"
#include "panel/lcd/ascii_fonts.h"
#include "panel/lcd/gbk_glyphs.h"

using namespace gp::panel;

namespace art = gp::panel::art;

// An index entry takes six bytes: the two GBK bytes, then the size key and the glyph offset, each
// 16 bits with the low byte first. The last entry, led by 0xFF, ends the index and is left out of
// the range checks.
TEST(GbkGlyphSet, IndexFitsItsAreaAndEnds) {
    EXPECT_LE(sizeof art::kGbkGlyphArea, 65536u);
    const size_t entries = sizeof art::kGbkIndex / 6;
    ASSERT_GE(entries, 2u);
    EXPECT_EQ(art::kGbkIndex[(entries - 1) * 6], 0xFF);
    for (size_t i = 0; i + 1 < entries; ++i) {
        const uint8_t* e = art::kGbkIndex + 6 * i;
        const unsigned key = e[2] | e[3] << 8, offset = e[4] | e[5] << 8;
        ASSERT_GE(e[0], 0xA1);
        ASSERT_LE(e[0], 0xF7);
        ASSERT_LE(key, 19u);
        ASSERT_LE(offset + GbkGlyphBytes(key), sizeof art::kGbkGlyphArea);
    }
}

TEST(GbkGlyphSet, EveryChineseStringFindsAllItsGlyphsUnderItsKeys) {
    size_t checked = 0;
    for (const art::TextTable& t : art::kTextTables) {
        ASSERT_EQ(t.count % 2, 0u) << t.name;
        for (size_t i = 0; i < t.count; ++i) {
            const auto* s = reinterpret_cast<const uint8_t*>(t.strings[i]);
            // Tables alternate English and Chinese strings, which is why the count must be even
            // and the odd positions are the Chinese ones.
            const bool chinese = i % 2 == 1;
            for (size_t k = 0; s[k] != 0; ++k) {
                if (s[k] < 0x80) continue;
                ASSERT_TRUE(chinese) << t.name << "[" << i << "]: English text with a non-ASCII byte";
                // The check for a second byte comes before the lookup; without it a lone lead byte
                // would let the extra step below run past the terminator.
                ASSERT_TRUE(s[k] >= 0xA1 && s[k] <= 0xF7 && s[k + 1] != 0)
                    << t.name << "[" << i << "]: byte " << int(s[k]) << " is no drawable GBK lead byte";
                for (size_t key = 0; key < t.keyCount; ++key) {
                    EXPECT_NE(LcdFindGbkGlyph(s[k], s[k + 1], t.keys[key]), nullptr)
                        << t.name << "[" << i << "] under key " << int(t.keys[key]);
                    ++checked;
                }
                ++k;
            }
        }
    }
    // Empty tables would pass the loops without a single lookup; the count, one per character and
    // key, rules that out.
    EXPECT_GT(checked, 500u);
}

TEST(GbkGlyphSet, LookupMatchesTheExactSizeKey) {
    // 显 (0xCF 0xD4) is drawn only under key 5; keys 0..8 share its cell.
    EXPECT_NE(LcdFindGbkGlyph(0xCF, 0xD4, 5), nullptr);
    EXPECT_EQ(LcdFindGbkGlyph(0xCF, 0xD4, 6), nullptr);
    EXPECT_EQ(LcdFindGbkGlyph(0xCF, 0xD4, 2), nullptr);
    // 20 is the first key past the table, and 0x10005 would turn into the valid key 5 if the
    // lookup cut it to 16 bits.
    for (uint32_t key : {20u, 255u, 0x10005u}) {
        EXPECT_EQ(LcdFindGbkGlyph(0xCF, 0xD4, key), nullptr) << key;
    }
    // A lead byte of 0xFF equals the index's end marker, which must not be found as a glyph.
    EXPECT_EQ(LcdFindGbkGlyph(0xFF, 0xFF, 0), nullptr);
    // The glyph is the one the index names, and it has ink.
    const uint8_t* g = LcdFindGbkGlyph(0xCF, 0xD4, 5);
    int bits = 0;
    for (size_t i = 0; i < GbkGlyphBytes(5); ++i) bits += __builtin_popcount(g[i]);
    EXPECT_GT(bits, 20);
}

TEST(GbkGlyphSet, CellSizesFollowTheKey) {
    // Bytes are the cell's rows times its row width rounded up to whole bytes: a cell of 20 takes
    // 20 * 3 = 60. The rows hit both ends of each key range, and key 20 has no size.
    const struct {
        uint32_t key;
        uint16_t cell;
        size_t bytes;
    } rows[] = {{0, 16, 32}, {8, 16, 32}, {9, 20, 60}, {12, 20, 60}, {13, 24, 72}, {16, 24, 72},
                {17, 32, 128}, {18, 40, 200}, {19, 48, 288}, {20, 0, 0}};
    for (const auto& r : rows) {
        EXPECT_EQ(GbkCellSize(r.key), r.cell) << r.key;
        EXPECT_EQ(GbkGlyphBytes(r.key), r.bytes) << r.key;
    }
}

TEST(AsciiFonts, LayoutsLeaveUnusedBitsClearAndBlankIsEmpty) {
    for (uint32_t id : {0u, 1u, 2u, 4u, 5u, 6u, 8u}) {
        SCOPED_TRACE(id);
        const AsciiFont& f = AsciiFontFor(id);
        for (const char* c = f.chars; *c; ++c) {
            const uint8_t* g = AsciiGlyph(f, static_cast<uint8_t>(*c));
            ASSERT_NE(g, nullptr);
            int ink = 0;
            for (unsigned r = 0; r < f.cellH; ++r) {
                for (unsigned col = 0; col < f.bytesPerRow * 8u; ++col) {
                    const bool bit = AsciiGlyphBit(f, g, r, col);
                    if (col >= f.cellW) {
                        ASSERT_FALSE(bit) << "'" << *c << "' row " << r << " column " << col;
                    }
                    ink += bit;
                }
            }
            if (*c == ' ') {
                EXPECT_EQ(ink, 0);
            } else {
                EXPECT_GT(ink, 0) << "'" << *c << "'";
            }
        }
    }
    EXPECT_EQ(AsciiFontFor(2).id, 1);
    EXPECT_EQ(AsciiFontFor(8).cellW, 24);
    // 'H' is glyph 11 at 84 bytes each; 'B' is not among this font's characters. '~' lies 94
    // places after the space, at 12 bytes a glyph.
    EXPECT_EQ(AsciiGlyph(AsciiFontFor(8), 'H'), art::kAsciiFont8 + 11 * 84);
    EXPECT_EQ(AsciiGlyph(AsciiFontFor(8), 'B'), nullptr);
    EXPECT_EQ(AsciiGlyph(AsciiFontFor(0), '~'), art::kAsciiFont0 + 94 * 12);
}

TEST(AsciiFonts, DecimalDotIsARoundDotInRowsTwoToSeven) {
    EXPECT_EQ(art::kDecimalDot[0], 8);
    EXPECT_EQ(art::kDecimalDot[2], 8);
    const uint8_t* rows = art::kDecimalDot + 4;
    EXPECT_EQ(rows[0], 0);
    EXPECT_EQ(rows[1], 0);
    // Bounds of 2 to 6 set bits keep a full square of 8 from passing as round.
    for (int r = 2; r < 8; ++r) {
        const int w = __builtin_popcount(rows[r]);
        EXPECT_GE(w, 2);
        EXPECT_LE(w, 6);
    }
}
