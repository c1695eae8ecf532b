#pragma once
// The ASCII bitmap fonts, picked by g_panel.asciiFont. Each is a table
// of glyphs for 0x20..0x7E (font 8: only '0'-'9', 'A', 'H', 'V', 'W'), the
// glyph of a character at its position times the glyph size.
//
//   id 0: 6 x 12, one byte per row, bit 0 leftmost
//   id 4: 10 x 20, two bytes per row, bit 0 of the first byte leftmost
//   id 5: 12 x 24, as font 4
//   id 6: 16 x 24, two bytes per row, bit 7 of the first byte leftmost
//   id 8: 24 x 28 digits, three bytes per row, bit 0 of each byte leftmost
//   any other id: 8 x 16, one byte per row, bit 7 leftmost
#include <cstddef>
#include <cstdint>

namespace gp::panel {

struct AsciiFont {
    uint8_t id;          // 0, 4, 5, 6, 8, or 1 for the 8 x 16 font
    uint8_t cellW, cellH;
    uint8_t bytesPerRow;
    bool lsbFirst;       // bit 0 of each byte is its leftmost pixel
    const uint8_t* table;
    const char* chars;   // the characters of the table, in order
};

const AsciiFont& AsciiFontFor(uint32_t id);

// The glyph of `ch`, or null when the font has none.
const uint8_t* AsciiGlyph(const AsciiFont& font, uint8_t ch);

inline bool AsciiGlyphBit(const AsciiFont& font, const uint8_t* glyph, unsigned row, unsigned col) {
    const uint8_t b = glyph[row * font.bytesPerRow + col / 8];
    return ((font.lsbFirst ? b >> (col % 8) : b >> (7 - col % 8)) & 1) != 0;
}

}  // namespace gp::panel
