/*
 * Draws zero-terminated strings of ASCII and GBK characters with the font, size and colours held
 * in g_panel. drawText walks the bytes and keeps the pen position; asciiStep draws one ASCII
 * character, moves x and tells whether the text goes on, while GBK pairs are handled in the loop
 * itself. Glyph bits of both kinds go through drawCell, which streams an opaque cell through the
 * shared pixel window or sets single pixels for transparent text.
 */
#include "panel/lcd/lcd_text.h"

#include <cstdio>

#include "panel/artwork/panel_artwork.h"
#include "panel/lcd/ascii_fonts.h"
#include "panel/lcd/gbk_glyphs.h"
#include "panel/lcd/lcd_canvas.h"
#include "panel/lcd/lcd_image.h"
#include "panel/runtime/runtime_platform.h"

namespace gp::panel {


namespace {

bool isGbkLead(uint8_t b) { return b >= 0xA1 && b <= 0xF7; }

uint16_t lineStep() {
    const uint8_t a = g_panel.asciiFont, k = g_panel.gbkFontSize;
    // The larger step is tested first, so either setting can raise it: font 4 with GBK key 14
    // moves down 24, not 20.
    if (a == 5 || (k >= 13 && k <= 16)) return 24;
    if (a == 4 || (k >= 9 && k <= 12)) return 20;
    return 16;
}

// One glyph cell of `cellW` x `cellH` pixels from rows of `bytesPerRow` bytes.
// Opaque: streamed whole through the window; transparent: set bits only.
template <typename Bit>
void drawCell(uint16_t x, uint16_t y, unsigned cellW, unsigned cellH, bool opaque, Bit bit) {
    if (opaque) LcdSetWindow(x, y, cellW, cellH);
    for (unsigned r = 0; r < cellH; ++r) {
        for (unsigned c = 0; c < cellW; ++c) {
            const bool on = bit(r, c);
            if (opaque) {
                // Unset bits have to be pushed as well, since skipping one would shift the rest of
                // the cell along the window.
                LcdPushPixel(on ? g_panel.fgColor : g_panel.bgColor);
            } else if (on) {
                LcdSetPixel(static_cast<uint16_t>(x + c), static_cast<uint16_t>(y + r), g_panel.fgColor);
            }
        }
    }
}

void drawAscii(const AsciiFont& font, uint8_t ch, uint16_t x, uint16_t y, bool opaque) {
    const uint8_t* glyph = AsciiGlyph(font, ch);
    if (glyph == nullptr) {
        // A character without a glyph still clears its cell in opaque text; asciiStep moves x on
        // either way.
        if (opaque) LcdFillRect(x, y, font.cellW, font.cellH, g_panel.bgColor);
        return;
    }
    drawCell(x, y, font.cellW, font.cellH, opaque, [&](unsigned r, unsigned c) { return AsciiGlyphBit(font, glyph, r, c); });
}

void drawGbk(const uint8_t* glyph, uint16_t cell, uint16_t x, uint16_t y, bool opaque) {
    if (glyph == nullptr) {
        LcdFillRect(x, y, cell, cell, g_panel.bgColor);
        return;
    }
    // Rows are padded to whole bytes: a 12-pixel cell takes 2 bytes per row. The highest bit is
    // the leftmost pixel, so column 9 is bit 6 of the second byte.
    const unsigned bytesPerRow = (cell + 7u) / 8u;
    drawCell(x, y, cell, cell, opaque,
             [&](unsigned r, unsigned c) { return ((glyph[r * bytesPerRow + c / 8] >> (7 - c % 8)) & 1) != 0; });
}

// A background cell with the decimal dot bitmap `dotY` rows down.
void drawDotCell(uint16_t x, uint16_t y, unsigned cellH, unsigned dotY) {
    // The background goes first because the dot bitmap is drawn over part of it.
    LcdFillRect(x, y, 8, cellH, g_panel.bgColor);
    LcdDrawBitmap(x, static_cast<uint16_t>(y + dotY), art::kDecimalDot);
}

// Draws one ASCII character of the current font at x; returns false when the
// text ends with it.
bool asciiStep(uint8_t ch, uint16_t& x, uint16_t y, bool opaque) {
    const uint16_t width = LcdCanvas::width;
    const uint8_t id = g_panel.asciiFont;
    // Transparent text in other fonts falls back to font 1, so cases 6 and 8 and the default below
    // are reached by opaque text alone.
    if (!opaque && id != 0 && id != 4 && id != 5) {
        drawAscii(AsciiFontFor(1), ch, x, y, false);
        x = static_cast<uint16_t>(x + 8);
        return x < width;
    }
    switch (id) {
    case 0:
        drawAscii(AsciiFontFor(0), ch, x, y, opaque);
        x = static_cast<uint16_t>(x + (ch == '.' ? 4 : 6));
        // The edge is tested after drawing, for the character to come: at width 480 the next one
        // may start at 474 and end in column 479. The first character of a text is thus drawn
        // wherever it starts, and the canvas clips it.
        return x <= width - 6;
    case 4:
        drawAscii(AsciiFontFor(4), ch, x, y, opaque);
        x = static_cast<uint16_t>(x + (ch == '.' ? 8 : 10));
        return x <= width - 12;
    case 5:
        drawAscii(AsciiFontFor(5), ch, x, opaque ? y : static_cast<uint16_t>(y + 1), opaque);
        x = static_cast<uint16_t>(x + (ch == '.' ? 8 : 12));
        return x <= width - 12;
    case 6:
        if (ch == '.') {
            drawDotCell(x, y, 24, 10);
            x = static_cast<uint16_t>(x + 8);
        } else {
            drawAscii(AsciiFontFor(6), ch, x, y, true);
            x = static_cast<uint16_t>(x + 16);
        }
        return x < width;
    case 8:
        if (ch == '.') {
            drawDotCell(x, y, 20, 19);
            x = static_cast<uint16_t>(x + 8);
        } else if (ch == ' ' || AsciiGlyph(AsciiFontFor(8), ch) != nullptr) {
            // A blank is let through even if it has no glyph, because drawAscii then fills the
            // cell with the background.
            drawAscii(AsciiFontFor(8), ch, x, y, true);
            x = static_cast<uint16_t>(x + 24);
        } else {
            return false;
        }
        return x < width;
    default:
        drawAscii(AsciiFontFor(1), ch, x, y, opaque);
        x = static_cast<uint16_t>(x + 8);
        return x < width;
    }
}

void drawText(uint32_t x0, uint32_t y0, const char* text, bool opaque) {
    if (text == nullptr) return;
    traceText(static_cast<uint16_t>(x0), static_cast<uint16_t>(y0), text, g_panel.fgColor);
    // Read as unsigned bytes, since lead bytes from 0xA1 up would be negative in a signed char and
    // fail the range tests.
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    const uint16_t startX = static_cast<uint16_t>(x0), width = LcdCanvas::width;
    uint16_t x = startX, y = static_cast<uint16_t>(y0);
    for (size_t i = 0; s[i] != 0; ++i) {
        const uint8_t b = s[i];
        if (b == '\r') {
            x = startX;
            y = static_cast<uint16_t>(y + lineStep());
        } else if (b >= 0x20 && b <= 0x7E) {
            if (!asciiStep(b, x, y, opaque)) return;
        } else if (isGbkLead(b)) {
            const uint8_t trail = s[i + 1];
            // A lead byte at the very end of the string stops here, before the index could step
            // over the terminator.
            if (trail == 0) return;
            // The trail byte is consumed now so that one in the ASCII range is not drawn as a
            // character of its own.
            ++i;
            const uint32_t key = g_panel.gbkFontSize;
            const uint16_t cell = GbkCellSize(key);
            if (cell == 0) {
                if (opaque) continue;
                return;
            }
            // Unlike ASCII, the edge is tested before drawing. The sum is an int, so it does not
            // wrap at 65536.
            if (x + cell > width) return;
            const uint8_t* glyph = LcdFindGbkGlyph(b, trail, key);
            if (glyph == nullptr && !opaque) return;
            drawGbk(glyph, cell, x, y, opaque);
            x = static_cast<uint16_t>(x + cell);
            if (x >= width) return;
        }
    }
}

}  // namespace

void LcdDrawText(uint32_t x, uint32_t y, const char* text) { drawText(x, y, text, true); }

void LcdDrawTextTransparent(uint32_t x, uint32_t y, const char* text) { drawText(x, y, text, false); }

void LcdDrawUtcClock(uint32_t x, uint32_t y) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d", int(g_panel.clockHour), int(g_panel.clockMinute),
                  int(g_panel.clockSecond));
    // These settings stay in g_panel after the call, so the caller has to set its own font and
    // colours before drawing more text. Eight characters of 12 pixels need 96 columns; at width
    // 480 the whole clock appears for x up to 384.
    g_panel.asciiFont = 5;
    g_panel.gbkFontSize = 16;
    g_panel.fgColor = 0xFFFF;
    g_panel.bgColor = 0x0000;
    LcdDrawText(x, y, text);
}

}  // namespace gp::panel
