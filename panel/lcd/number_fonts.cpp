/*
 * Draws short texts in seventeen picture fonts and two glyph strips. In a font the digits share
 * one fixed advance, while other characters are looked up in a table whose rows list small
 * painting steps: background fills, foreground bars, a glyph picture, a minus sign or a downward
 * shift. drawNumber runs those steps in order, unpacking each glyph as it meets it, then moves x
 * by the row's advance. drawStrip unpacks a single picture for the whole text and copies columns
 * out of it. The public functions differ in the font or strip they pass.
 */
#include "panel/lcd/number_fonts.h"

#include <iterator>
#include <vector>

#include "panel/lcd/compressed_image.h"
#include "panel/lcd/lcd_canvas.h"
#include "panel/lcd/lcd_image.h"
#include "panel/runtime/runtime_platform.h"

namespace gp::panel {


namespace {

using K = NumberStepKind;

// Sizes come first and offsets from the character's top-left corner last, so a step at the corner
// can leave them out. Fill paints in bg.
constexpr NumberStep F(uint16_t w, uint16_t h, int16_t dx = 0, int16_t dy = 0) { return {K::Fill, dx, dy, w, h, 0, 0}; }
// Same shape as a fill, but painted in fg.
constexpr NumberStep B(uint16_t w, uint16_t h, int16_t dx = 0, int16_t dy = 0) { return {K::Bar, dx, dy, w, h, 0, 0}; }
// drawNumber does not read w and h of a glyph step; the picture's own header sets the size drawn.
// They serve to work out the fills around it.
constexpr NumberStep G(uint16_t w, uint16_t h, int16_t dx = 0, int16_t dy = 0) { return {K::Glyph, dx, dy, w, h, 0, 0}; }
// A minus: cell w x h, bar bw x bh at (bx, by).
constexpr NumberStep M(uint16_t w, uint16_t h, uint16_t bw, uint16_t bh, int16_t bx, int16_t by) {
    // The bar's offset travels in dx and dy, and its size in the last two fields, which the other
    // kinds leave at 0.
    return {K::Minus, bx, by, w, h, bw, bh};
}
// Changes y itself, for the steps that follow and for the rest of the text.
constexpr NumberStep D(int16_t dy) { return {K::DropY, 0, dy, 0, 0, 0, 0}; }

// Each overload stores the number of steps it was given, so the count cannot drift from the list.
// The longest form takes five steps.
constexpr NumberChar C(char ch, uint16_t advance, NumberStep a) { return {ch, advance, 1, {a}}; }
constexpr NumberChar C(char ch, uint16_t advance, NumberStep a, NumberStep b) { return {ch, advance, 2, {a, b}}; }
constexpr NumberChar C(char ch, uint16_t advance, NumberStep a, NumberStep b, NumberStep c) {
    return {ch, advance, 3, {a, b, c}};
}
constexpr NumberChar C(char ch, uint16_t advance, NumberStep a, NumberStep b, NumberStep c, NumberStep d) {
    return {ch, advance, 4, {a, b, c, d}};
}
constexpr NumberChar C(char ch, uint16_t advance, NumberStep a, NumberStep b, NumberStep c, NumberStep d,
                       NumberStep e) {
    return {ch, advance, 5, {a, b, c, d, e}};
}

// The point shows the usual pattern: 65 rows of background, then an 18-row glyph below them,
// together the font's 83 rows.
const NumberChar k60x83[] = {
    C('.', 20, F(20, 65), G(20, 18, 0, 65)), C('W', 104, G(104, 81)), C('A', 76, G(76, 79)), C(' ', 32, F(32, 42)),
};
// The minus is a 17 x 21 cell with a 12 x 5 bar at (2, 8), which leaves 3 columns to its right and
// 8 rows below.
const NumberChar k16x21A[] = {
    C('.', 4, F(4, 16), G(4, 5, 0, 16)), C(' ', 16, F(16, 21)),      C('D', 20, G(20, 21)),
    C('C', 20, G(20, 21)),               C('-', 17, M(17, 21, 12, 5, 2, 8)), C('+', 16, G(16, 21)),
};
const NumberChar k32x42[] = {
    C('.', 12, F(12, 32), G(12, 10, 0, 32)), C('W', 56, G(56, 42)), C('A', 40, G(40, 42)),
    C('V', 40, G(40, 42)),                   C(' ', 32, F(32, 42)),
};
// 'M' is built from two 3-row bands and a 21-row glyph between them: 3 + 21 + 3 = 27.
const NumberChar k20x27[] = {
    C('.', 20, G(20, 27)),
    C(' ', 20, F(20, 27)),
    C('V', 16, F(20, 11, 4, 0), G(16, 15, 4, 11)),
    C('+', 20, F(20, 4, 0, 0), F(20, 4, 0, 15), G(20, 19, 0, 4)),
    C('-', 20, M(20, 27, 14, 5, 3, 11)),
    C('M', 20, F(20, 3, 0, 0), F(20, 3, 0, 24), G(20, 21, 0, 3)),
};
const NumberChar k16x21B[] = {
    C('.', 16, G(16, 21)),
    C(' ', 16, F(16, 21)),
    C('V', 16, F(20, 11), G(16, 14, 0, 7)),
    C('+', 20, F(20, 4, 0, 0), F(20, 4, 0, 15), G(20, 19, 0, 4)),
    C('-', 20, M(20, 27, 14, 5, 3, 11)),
    C('M', 20, F(20, 3, 0, 0), F(20, 3, 0, 24), G(20, 21, 0, 3)),
};
// '=' needs no glyph picture: 22 rows of background, a 10-row bar and 22 more rows make 54. Lookup
// is case-sensitive, so 'V' and 'v' are separate characters with their own steps.
const NumberChar k36x54A[] = {
    C('.', 12, F(12, 44), G(12, 9, 0, 44)),
    C('A', 36, G(36, 34)),
    C('V', 36, G(36, 34)),
    C('v', 40, F(40, 10), G(40, 44, 0, 10)),
    C('-', 36, M(36, 54, 32, 8, 2, 23)),
    C('C', 32, F(32, 25, 0, 29), G(32, 29)),
    C('P', 32, F(32, 25, 0, 29), G(32, 29)),
    C('F', 32, F(32, 21, 0, 33), G(32, 33)),
    C('=', 36, F(36, 22, 0, 0), F(36, 22, 0, 32), B(36, 10, 0, 22)),
    C(' ', 36, F(36, 54)),
};
// The letters are set 2 columns in, and their advance of 38 is that offset plus the glyph's 36.
// The minus bar ends on the last row, 46 + 8 = 54, so the fill below it has height 0 and paints
// nothing.
const NumberChar k36x54B[] = {
    C('.', 12, F(12, 45), G(12, 9, 0, 45)),
    C('A', 38, G(36, 34, 2, 14)),
    C('V', 38, G(36, 34, 2, 14)),
    C('W', 38, G(36, 34, 2, 14)),
    C('C', 34, F(2, 29, 0, 0), F(32, 30, 0, 29), G(32, 29, 2, 0)),
    C('P', 34, G(32, 29, 2, 0)),
    C('-', 36, M(36, 54, 30, 8, 3, 46)),
    C(' ', 36, F(36, 54)),
};
// An offset of -2 starts the letters two rows above the y of the text.
const NumberChar k28x41[] = {
    C('.', 8, F(8, 33), G(8, 8, 0, 33)), C('A', 28, G(28, 26, 0, -2)), C('V', 28, G(28, 34, 0, -2)),
    C('M', 52, G(52, 25, 0, -2)),        C(' ', 28, F(28, 41)),
};
const NumberChar k12x14A[] = {
    C('.', 4, F(4, 12), G(4, 2, 0, 12)),
    C('A', 18, F(18, 2, 0, -2), G(16, 19, 0, -2)),
    C('V', 18, F(18, 2, 0, -2), G(16, 19, 0, -2)),
    C(' ', 12, F(12, 14)),
};
const NumberChar k28x42[] = {
    C('.', 12, F(12, 32), G(12, 10, 0, 32)), C('-', 28, M(28, 42, 20, 6, 4, 18)),
    C('P', 28, F(28, 12), G(28, 30, 0, 12)), C('V', 28, F(28, 12), G(28, 31, 0, 12)),
    C(' ', 28, F(28, 42)),
};
// The point is painted without a glyph: strips of 2 columns on both sides, 72 rows of background,
// and a 16 x 16 bar under them, filling 20 x 88.
const NumberChar k60x88[] = {
    C('.', 20, F(2, 88, 0, 0), F(2, 88, 18, 0), F(16, 72, 2, 0), B(16, 16, 2, 72)),
    C('-', 60, M(60, 88, 52, 18, 4, 35)),
    C('+', 60, F(60, 14, 0, 0), F(60, 14, 0, 74), G(60, 60, 0, 14)),
    C('C', 32, F(32, 55, 0, 33), G(32, 33)),
    C('F', 32, F(32, 55, 0, 33), G(32, 33)),
    C('V', 40, F(40, 44), G(40, 44, 0, 44)),
    C('A', 330, G(332, 88)),
    C('O', 84, G(84, 88)),
    C('P', 84, G(84, 88)),
    C('E', 84, G(84, 88)),
    C('N', 84, G(84, 88)),
    C(' ', 60, F(60, 88)),
};
// The fills of 'A', 'V' and 'W' start at or past the advance, so the next character begins on top
// of them; after the last character they remain as background. In ':' the glyph starts at row 2
// and has to follow the 3-row fill, which would otherwise cover its first row.
const NumberChar k12x14B[] = {
    C('.', 4, F(4, 11), G(4, 3, 0, 11)),
    C(':', 8, F(2, 14, 0, 0), F(2, 14, 6, 0), F(4, 3, 2, 0), G(4, 11, 2, 2)),
    C('m', 16, F(16, 3), G(16, 11, 0, 3)),
    C('A', 12, F(4, 14, 12, 0), G(12, 14)),
    C('H', 12, G(12, 14)),
    C('V', 12, F(4, 14, 12, 0), G(12, 14, 0, 1)),
    C('W', 16, F(4, 14, 16, 0), G(16, 14)),
    C(' ', 12, F(12, 14)),
};
// In '-' the bar must come last: it spans columns 4 to 23 and crosses the right-hand strip painted
// before it. '+' is drawn as an empty cell.
const NumberChar k24x31[] = {
    C('.', 8, F(8, 23), G(8, 8, 0, 23)),
    C('A', 32, G(32, 30)),
    C('M', 52, G(52, 25)),
    C('V', 28, G(28, 30)),
    C('W', 40, G(36, 30)),
    C('m', 24, F(24, 13), G(24, 18, 0, 13)),
    C('u', 16, F(16, 10), G(16, 21, 0, 10)),
    C('-', 24, F(4, 31, 0, 0), F(4, 31, 20, 0), F(16, 13, 4, 0), F(16, 13, 4, 18), B(20, 5, 4, 13)),
    C('+', 24, F(24, 31)),
    C(' ', 24, F(24, 31)),
};
const NumberChar k48x71[] = {
    C('.', 48, G(48, 71)), C(' ', 48, F(48, 71)), C('A', 28, G(28, 30)), C('V', 28, G(28, 30)), C('W', 40, G(40, 29)),
};
const NumberChar k20x26[] = {
    C('.', 8, F(8, 15), G(8, 9, 0, 15)), C('F', 64, G(64, 30, 0, -2)), C('V', 64, G(64, 30, 0, -2)),
    C('A', 64, G(64, 30, 0, -2)),        C('R', 64, G(64, 30, 0, -2)), C('K', 64, G(64, 30, 0, -2)),
    C('-', 20, M(20, 26, 14, 6, 3, 10)), C(' ', 20, F(20, 26)),
};
// 'P', 'N' and 'E' have 4 rows of background above and 4 columns to the left of the glyph; for 'P'
// that is 4 + 28 = 32 columns and 4 + 33 = 37 rows.
const NumberChar k28x37[] = {
    C('.', 16, G(16, 37)),
    C('V', 28, F(28, 9), G(28, 28, 0, 9)),
    C('A', 28, F(28, 9), G(28, 28, 0, 9)),
    C('W', 28, F(28, 9), G(28, 28, 0, 9)),
    C('w', 36, F(36, 7), G(36, 30, 0, 7)),
    C('v', 28, F(28, 3), G(28, 34, 0, 3)),
    C('m', 24, F(24, 19), G(24, 18, 0, 19)),
    C('u', 16, F(16, 16), G(16, 21, 0, 16)),
    C('a', 24, F(24, 13), G(24, 24, 0, 13)),
    C('C', 16, F(16, 23, 0, 14), G(16, 14)),
    C('O', 32, F(32, 4), G(32, 33, 0, 4)),
    C('P', 32, F(32, 4), F(4, 33, 0, 4), G(28, 33, 4, 4)),
    C('N', 32, F(32, 4), F(4, 33, 0, 4), G(28, 33, 4, 4)),
    C('E', 28, F(28, 4), F(4, 33, 0, 4), G(24, 33, 4, 4)),
    C('-', 28, M(28, 37, 24, 7, 2, 15)),
    C(' ', 28, F(28, 37)),
};
// An offset of -4 sets a glyph over the last 4 columns of the character before it, and the advance
// is reduced to match: 40 - 4 = 36 for 'O'. 'R' and 'X' lower the text by 13 and 8 rows, and both
// shifts add up if a string holds both.
const NumberChar k24x28[] = {
    C('.', 8, F(24, 20), G(8, 8, 0, 20)),
    C('A', 30, G(28, 34, 2, -4)),
    C('V', 30, G(28, 34, 2, -4)),
    C('O', 36, G(40, 37, -4, 0)),
    C('F', 36, G(40, 37, -4, 0)),
    C('N', 36, G(40, 37, -4, 0)),
    C('h', 12, G(16, 20, -4, 0)),
    C('m', 20, G(24, 18, -4, 0)),
    C('u', 12, G(16, 21, -4, 0)),
    C('v', 24, G(28, 28, -4, 0)),
    C('w', 24, G(28, 28, -4, 0)),
    C('a', 24, G(28, 28, -4, 0)),
    C('@', 20, G(24, 24, -4, 0)),
    C('R', 16, D(13), G(16, 15)),
    C('X', 24, D(8), G(24, 22)),
    C(' ', 24, F(24, 28)),
};

// The name is used as a string and pasted into the artwork's identifier, so it must match both.
// The row count comes from sizeof, which needs the table to be an array, not a pointer.
#define GP_NUMBER_FONT(name, table, w, h) \
    { #name, &art::kNumberFont##name, w, h, table, sizeof table / sizeof table[0] }

// Returns the first match; drawGlyph takes the null of a missing picture and draws nothing.
const uint8_t* glyphImage(const NumberFont& f, char ch) {
    for (size_t i = 0; i < f.images->glyphCount; ++i) {
        if (f.images->glyphs[i].ch == ch) return f.images->glyphs[i].image;
    }
    return nullptr;
}

// Unpacks `image` into the string's buffer and streams it at (x, y).
void drawGlyph(std::vector<uint8_t>& buf, const uint8_t* image, uint32_t x, uint32_t y, uint32_t fg, uint32_t bg) {
    if (image == nullptr || !UnpackCompressedImage(image, 1, buf)) return;
    const CompressedImageHeader h = ReadCompressedImageHeader(image);
    // The stride and the width are both the picture's width, so the whole picture is streamed.
    LcdStreamMaskColumns(x, y, buf.data(), h.width, 0, h.width, h.height, fg, bg);
}

void drawNumber(const NumberFont& f, uint32_t x, uint32_t y, const char* text, uint32_t fg, uint32_t bg) {
    if (text == nullptr) return;
    traceText(static_cast<uint16_t>(x), static_cast<uint16_t>(y), text, static_cast<uint16_t>(fg));
    std::vector<uint8_t> buf;  // one buffer for every glyph of the string
    for (const char* p = text; *p != 0; ++p) {
        const char ch = *p;
        if (ch >= '0' && ch <= '9') {
            drawGlyph(buf, f.images->digits[ch - '0'], x, y, fg, bg);
            // Digits advance by the font's width, whatever the size of the picture and even if it
            // could not be drawn.
            x += f.digitW;
            continue;
        }
        const NumberChar* row = nullptr;
        for (size_t i = 0; i < f.charCount; ++i) {
            // The search runs on after a hit, so of two rows for one character the later would
            // win.
            if (f.chars[i].ch == ch) row = &f.chars[i];
        }
        // A character without a row is skipped and takes up no space.
        if (row == nullptr) continue;
        for (uint8_t s = 0; s < row->stepCount; ++s) {
            const NumberStep& st = row->steps[s];
            // A negative offset becomes a large unsigned value and the sum wraps back: x = 10 with
            // dx = -4 gives 6. Both are worked out anew for each step, so a DropY before it
            // counts.
            const uint32_t sx = x + static_cast<uint32_t>(st.dx), sy = y + static_cast<uint32_t>(st.dy);
            switch (st.kind) {
            case K::Fill: LcdFillRect(sx, sy, st.w, st.h, bg); break;
            case K::Bar: LcdFillRect(sx, sy, st.w, st.h, fg); break;
            case K::Glyph: drawGlyph(buf, glyphImage(f, ch), sx, sy, fg, bg); break;
            case K::DropY: y += static_cast<uint32_t>(st.dy); break;
            case K::Minus: {
                const uint32_t bx = static_cast<uint32_t>(st.dx), by = static_cast<uint32_t>(st.dy);
                // Four fills surround the bar, so no pixel is painted twice. For the 17 x 21 cell
                // with its 12 x 5 bar at (2, 8) they are 17 x 8 above, 17 x 8 below from row 13, 2
                // x 5 on the left and 3 x 5 on the right. The bar must lie inside the cell,
                // because the remainders are unsigned.
                LcdFillRect(x, y, st.w, by, bg);
                LcdFillRect(x, y + by + st.bh, st.w, st.h - by - st.bh, bg);
                LcdFillRect(x, y + by, bx, st.bh, bg);
                LcdFillRect(x + bx + st.bw, y + by, st.w - bx - st.bw, st.bh, bg);
                LcdFillRect(x + bx, y + by, st.bw, st.bh, fg);
                break;
            }
            }
        }
        x += row->advance;
    }
}

void drawStrip(const uint8_t* strip, const art::StripGlyph* glyphs, size_t count, uint32_t blankW, uint32_t x,
               uint32_t y, const char* text, uint32_t fg, uint32_t bg) {
    if (text == nullptr) return;
    traceText(static_cast<uint16_t>(x), static_cast<uint16_t>(y), text, static_cast<uint16_t>(fg));
    std::vector<uint8_t> px;
    // Unpacked once, before the loop, since all characters of the text are cut from the same
    // picture.
    if (!UnpackCompressedImage(strip, 1, px)) return;
    const CompressedImageHeader h = ReadCompressedImageHeader(strip);
    for (const char* p = text; *p != 0; ++p) {
        if (*p == ' ') {
            // The strip has no columns for a blank, so it is painted as background at the strip's
            // full height.
            LcdFillRect(x, y, blankW, h.height, bg);
            x += blankW;
            continue;
        }
        for (size_t i = 0; i < count; ++i) {
            if (glyphs[i].ch != *p) continue;
            // `start` is the character's first column in the strip and `width` is both what is
            // copied and how far x moves. A character found in no entry is passed over without
            // moving x.
            LcdStreamMaskColumns(x, y, px.data(), h.width, glyphs[i].start, glyphs[i].width, h.height, fg, bg);
            x += glyphs[i].width;
            break;
        }
    }
}

}  // namespace

// The order is fixed by the indices given to GP_NUMBER_OP below; inserting a font in the middle
// means renumbering those after it.
const NumberFont kNumberFonts[17] = {
    GP_NUMBER_FONT(60x83, k60x83, 60, 83),   GP_NUMBER_FONT(16x21A, k16x21A, 16, 21),
    GP_NUMBER_FONT(32x42, k32x42, 32, 42),   GP_NUMBER_FONT(20x27, k20x27, 20, 27),
    GP_NUMBER_FONT(16x21B, k16x21B, 16, 21), GP_NUMBER_FONT(36x54A, k36x54A, 36, 54),
    GP_NUMBER_FONT(36x54B, k36x54B, 36, 54), GP_NUMBER_FONT(28x41, k28x41, 28, 41),
    GP_NUMBER_FONT(12x14A, k12x14A, 12, 14), GP_NUMBER_FONT(28x42, k28x42, 28, 42),
    GP_NUMBER_FONT(60x88, k60x88, 60, 88),   GP_NUMBER_FONT(12x14B, k12x14B, 12, 14),
    GP_NUMBER_FONT(24x31, k24x31, 24, 31),   GP_NUMBER_FONT(48x71, k48x71, 48, 71),
    GP_NUMBER_FONT(20x26, k20x26, 20, 26),   GP_NUMBER_FONT(28x37, k28x37, 28, 37),
    GP_NUMBER_FONT(24x28, k24x28, 24, 28),
};

// The name makes the function's name and the index alone chooses the font, and the compiler does
// not check that the two agree.
#define GP_NUMBER_OP(name, index)                                                      \
    void LcdNumber##name(uint32_t x, uint32_t y, const char* text, uint32_t fg, uint32_t bg) { \
        drawNumber(kNumberFonts[index], x, y, text, fg, bg);                           \
    }
GP_NUMBER_OP(60x83, 0)
GP_NUMBER_OP(16x21A, 1)
GP_NUMBER_OP(32x42, 2)
GP_NUMBER_OP(20x27, 3)
GP_NUMBER_OP(16x21B, 4)
GP_NUMBER_OP(36x54A, 5)
GP_NUMBER_OP(36x54B, 6)
GP_NUMBER_OP(28x41, 7)
GP_NUMBER_OP(12x14A, 8)
GP_NUMBER_OP(28x42, 9)
GP_NUMBER_OP(60x88, 10)
GP_NUMBER_OP(12x14B, 11)
GP_NUMBER_OP(24x31, 12)
GP_NUMBER_OP(48x71, 13)
GP_NUMBER_OP(20x26, 14)
GP_NUMBER_OP(28x37, 15)
GP_NUMBER_OP(24x28, 16)

void LcdStripText16(uint32_t x, uint32_t y, const char* text, uint32_t fg, uint32_t bg) {
    // The fourth argument is the width of a blank, 16 for this strip and 12 for the other.
    drawStrip(art::kStrip16, art::kStripGlyphs16, std::size(art::kStripGlyphs16), 16, x, y, text, fg, bg);
}

void LcdStripText12(uint32_t x, uint32_t y, const char* text, uint32_t fg, uint32_t bg) {
    drawStrip(art::kStrip12, art::kStripGlyphs12, std::size(art::kStripGlyphs12), 12, x, y, text, fg, bg);
}

}  // namespace gp::panel
