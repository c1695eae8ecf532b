/*
 * Checks the in-memory drawing layer by painting small bitmaps, copying or drawing on them, and
 * reading single pixels back. The bitmap tests start from a context filled with one known colour,
 * so a pixel that still holds the fill was not written. Plain and colour-keyed copies are compared
 * with a per-pixel rule, then repeated to see when a copy may be skipped. There the order of
 * draws, copies and generation readings matters, because each check depends on what the previous
 * copy left behind.
 */
#include <gtest/gtest.h>

#include "panel/ui/gdi.h"

namespace {

using namespace pui;

// The bitmap has to be selected before the fill, since the fill goes to whatever bitmap the
// context holds. The right and bottom of the rectangle are exclusive, so {0, 0, w, h} covers the
// whole bitmap.
Dc memoryDc(int w, int h, ColorRef fill) {
    Dc dc = createCompatibleDc(Dc());
    dc.selectBitmap(createCompatibleBitmap(dc, w, h));
    dc.fillRect({0, 0, w, h}, fill);
    return dc;
}

TEST(PanelUiGdi, TransparentBltSkipsExactlyTheKeyColour) {
    const ColorRef key = rgb(200, 200, 200);
    // One entry is the key, three are a single step away in one channel, and the last differs only
    // in its top byte. That last one counts as another colour: it must be copied and read back
    // with the top byte intact.
    const ColorRef near[] = {key, rgb(201, 200, 200), rgb(200, 199, 200), rgb(200, 200, 201),
                             rgb(0, 0, 0),       rgb(255, 255, 255), rgb(200, 200, 200) | 0x01000000u};
    const int n = static_cast<int>(std::size(near));
    Dc src = memoryDc(n, 1, 0);
    for (int x = 0; x < n; ++x) src.setPixel(x, 0, near[x]);
    // Larger than the strip, so the copy at (2, 1) has untouched pixels around it to check.
    Dc dst = memoryDc(n + 4, 3, rgb(1, 2, 3));
    ASSERT_TRUE(dst.transparentBlt(2, 1, n, 1, src, 0, 0, n, 1, key));
    for (int x = 0; x < n; ++x) EXPECT_EQ(dst.getPixel(2 + x, 1), near[x] == key ? rgb(1, 2, 3) : near[x]) << x;
    EXPECT_EQ(dst.getPixel(0, 1), rgb(1, 2, 3));
    EXPECT_EQ(dst.getPixel(2, 0), rgb(1, 2, 3));
}

TEST(PanelUiGdi, BlitsRefuseBadRectanglesAndClipTheDestination) {
    Dc src = memoryDc(4, 4, rgb(9, 9, 9));
    Dc dst = memoryDc(4, 4, 0);
    EXPECT_FALSE(dst.bitBlt(0, 0, 5, 4, src, 0, 0));   // source too large
    EXPECT_FALSE(dst.bitBlt(0, 0, 0, 4, src, 0, 0));   // empty
    EXPECT_FALSE(dst.bitBlt(0, 0, 2, 2, Dc(), 0, 0));  // no source
    // Columns 2 and 3 and rows 2 and 3 are all that fit, so (3, 3) takes the source colour and (1,
    // 1) keeps the fill. A destination that overhangs is clipped, while a source rectangle that
    // overhangs is refused.
    EXPECT_TRUE(dst.bitBlt(2, 2, 4, 4, src, 0, 0));    // half of it lands
    EXPECT_EQ(dst.getPixel(3, 3), rgb(9, 9, 9));
    EXPECT_EQ(dst.getPixel(1, 1), rgb(0, 0, 0));
    // Reading outside the bitmap gives the invalid colour instead of failing; the per-pixel rule
    // in the next test relies on this.
    EXPECT_EQ(dst.getPixel(4, 4), kInvalidColour);
    // A stretch by nearest pixel.
    src.setPixel(0, 0, rgb(1, 1, 1));
    // Doubling 2 x 2 to 4 x 4 maps destination x to source x * 2 / 4: (1, 1) reads source (0, 0),
    // and (2, 1) reads source (1, 0). The key does not occur in the source, so no pixel is
    // skipped.
    EXPECT_TRUE(dst.transparentBlt(0, 0, 4, 4, src, 0, 0, 2, 2, rgb(200, 200, 200)));
    EXPECT_EQ(dst.getPixel(1, 1), rgb(1, 1, 1));
    EXPECT_EQ(dst.getPixel(2, 1), rgb(9, 9, 9));
}

// A 1:1 copy, keyed or not, clipped on each side, lands as the pixel-by-pixel
// rule says; a copy repeated over an unchanged destination from an unchanged
// source changes nothing, and one after either changed copies again.
TEST(PanelUiGdi, OneToOneCopiesAndRepeatedCopies) {
    const ColorRef key = rgb(200, 200, 200);
    Dc src = memoryDc(6, 5, 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) src.setPixel(x, y, (x + y) % 3 == 0 ? key : rgb(x * 10, y * 10, 7));
    // The offsets cover a copy that fits, one cut at the left and top, and one cut at the right
    // and bottom: 3 + 6 passes width 7 and 2 + 5 passes height 6.
    struct Case {
        int xd, yd;
        bool keyed;
    } cases[] = {{0, 0, false}, {0, 0, true}, {-2, -1, false}, {-2, -1, true}, {3, 2, false}, {3, 2, true}};
    for (const Case& c : cases) {
        Dc dst = memoryDc(7, 6, rgb(1, 2, 3));
        ASSERT_TRUE(c.keyed ? dst.transparentBlt(c.xd, c.yd, 6, 5, src, 0, 0, 6, 5, key)
                            : dst.bitBlt(c.xd, c.yd, 6, 5, src, 0, 0));
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 7; ++x) {
                // Maps the destination pixel back to its source. At offset (-2, -1), destination
                // (4, 0) maps to source (6, 1), outside the 6-wide source, so the fill must
                // remain.
                const ColorRef s = src.getPixel(x - c.xd, y - c.yd);
                const bool lands = s != kInvalidColour && !(c.keyed && s == key);
                EXPECT_EQ(dst.getPixel(x, y), lands ? s : rgb(1, 2, 3)) << c.xd << "," << c.yd << " " << x << "," << y;
            }
        }
    }

    Dc dst = memoryDc(6, 5, rgb(1, 2, 3));
    ASSERT_TRUE(dst.transparentBlt(0, 0, 6, 5, src, 0, 0, 6, 5, key));
    ASSERT_TRUE(dst.transparentBlt(0, 0, 6, 5, src, 0, 0, 6, 5, key));
    EXPECT_EQ(dst.getPixel(1, 0), rgb(10, 0, 7));
    EXPECT_EQ(dst.getPixel(0, 0), rgb(1, 2, 3));
    // Drawn over since: the copy runs again.
    dst.fillRect({0, 0, 6, 5}, rgb(4, 4, 4));
    // Source pixel (0, 0) is the key and lets the new fill show, while (1, 0) must be copied
    // again. Skipping on an unchanged source alone would leave (1, 0) at the fill colour.
    ASSERT_TRUE(dst.transparentBlt(0, 0, 6, 5, src, 0, 0, 6, 5, key));
    EXPECT_EQ(dst.getPixel(1, 0), rgb(10, 0, 7));
    EXPECT_EQ(dst.getPixel(0, 0), rgb(4, 4, 4));
    // The source changed: so does the destination.
    src.setPixel(1, 0, rgb(99, 98, 97));
    ASSERT_TRUE(dst.transparentBlt(0, 0, 6, 5, src, 0, 0, 6, 5, key));
    EXPECT_EQ(dst.getPixel(1, 0), rgb(99, 98, 97));
}

// A repeated copy writes only the destination rows whose source pixels
// differ from the last copy's: a source row drawn again with the same pixels
// is not written, and an unchanged source writes nothing.
TEST(PanelUiGdi, RepeatedCopyWritesOnlyTheRowsThatChanged) {
    const ColorRef key = rgb(200, 200, 200);
    for (const bool keyed : {false, true}) {
        Dc src = memoryDc(8, 6, rgb(5, 5, 5));
        Dc dst = memoryDc(10, 8, rgb(1, 2, 3));
        const auto copy = [&] {
            return keyed ? dst.transparentBlt(1, 1, 8, 6, src, 0, 0, 8, 6, key) : dst.bitBlt(1, 1, 8, 6, src, 0, 0);
        };
        ASSERT_TRUE(copy());
        const Surface& to = *dst.bitmap();
        // Taken after the first full copy, so only rows written by later copies count as changed.
        uint64_t seen = to.generation();
        // The copy sits one row down: source rows 2 and 5 land in rows 3 and 6. Source row 4 is
        // redrawn with the colour it already had, so row 5 must not be written.
        src.setPixel(3, 2, rgb(90, 80, 70));
        src.setPixel(6, 5, key);
        src.fillRect({0, 4, 8, 5}, rgb(5, 5, 5));
        ASSERT_TRUE(copy());
        for (int y = 0; y < 8; ++y) EXPECT_EQ(to.rowChangedSince(y, seen), y == 3 || y == 6) << keyed << " " << y;
        EXPECT_EQ(dst.getPixel(4, 3), rgb(90, 80, 70));
        // The key colour leaves what the destination held, as a full copy does.
        EXPECT_EQ(dst.getPixel(7, 6), keyed ? rgb(5, 5, 5) : key);
        // Copies once with the source untouched, then once after the source was wiped and redrawn
        // to the same picture. Neither may write a row, so what counts is the pixels at the time
        // of the copy, not the drawing in between.
        seen = to.generation();
        ASSERT_TRUE(copy());
        src.fillRect({0, 0, 8, 6}, rgb(5, 5, 5));
        src.setPixel(3, 2, rgb(90, 80, 70));
        src.setPixel(6, 5, key);
        ASSERT_TRUE(copy());
        for (int y = 0; y < 8; ++y) EXPECT_FALSE(to.rowChangedSince(y, seen)) << keyed << " " << y;
    }
}

TEST(PanelUiGdi, RoundRectRegionCutsItsCorners) {
    // Rounding removes only the corners, so the edge points (0, 30) and (50, 0) stay inside. The
    // right edge is exclusive: x = 100 is already outside.
    const RegionRef r = createRoundRectRegion(0, 0, 100, 60, 15, 15);
    EXPECT_FALSE(r->contains(0, 0));
    EXPECT_FALSE(r->contains(99, 59));
    EXPECT_FALSE(r->contains(1, 1));
    EXPECT_TRUE(r->contains(7, 7));
    EXPECT_TRUE(r->contains(0, 30));
    EXPECT_TRUE(r->contains(50, 0));
    EXPECT_FALSE(r->contains(100, 30));
}

TEST(PanelUiGdi, TextDrawsInTheTextColourOverItsCell) {
    Dc dc = memoryDc(200, 30, rgb(255, 255, 255));
    dc.selectFont(createFont(20, 700, "新宋体"));
    dc.setTextColour(rgb(255, 255, 0));
    dc.setBkColour(rgb(0, 0, 0));
    dc.textOut(2, 2, "Q7 标题");
    const Point e = dc.textExtent("Q7 标题");
    EXPECT_GT(e.x, 40);
    EXPECT_EQ(e.y, dc.font()->cellHeight());
    // Yellow, black and the white fill are distinct, so the counts separate glyph ink from the
    // cell's background. They are lower bounds, which leaves room for differences in glyph shape.
    int yellow = 0, black = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 200; ++x) {
            yellow += dc.getPixel(x, y) == rgb(255, 255, 0);
            black += dc.getPixel(x, y) == rgb(0, 0, 0);
        }
    EXPECT_GT(yellow, 60);
    EXPECT_GT(black, 100);
    EXPECT_EQ(dc.getPixel(2 + e.x + 1, 5), rgb(255, 255, 255));  // nothing beyond the cell
}

}  // namespace
