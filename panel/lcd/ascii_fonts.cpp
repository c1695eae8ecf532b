/*
 * Maps a font id to its table description and a character to its bitmap, by the character's
 * position in the font's list.
 */
#include "panel/lcd/ascii_fonts.h"

#include <cstring>

#include "panel/artwork/panel_artwork.h"

namespace gp::panel {


namespace {

constexpr char kPrintable[] =
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";

// The 8 x 16 font has to stay last: AsciiFontFor falls back to index 5.
const AsciiFont kFonts[] = {
    {0, 6, 12, 1, true, art::kAsciiFont0, kPrintable},
    {4, 10, 20, 2, true, art::kAsciiFont4, kPrintable},
    {5, 12, 24, 2, true, art::kAsciiFont5, kPrintable},
    {6, 16, 24, 2, false, art::kAsciiFont6, kPrintable},
    {8, 24, 28, 3, true, art::kAsciiFont8, "0123456789AHVW"},
    {1, 8, 16, 1, false, art::kAsciiFont1, kPrintable},
};

// Characters times bytes per glyph: font 8 has 14 glyphs of 3 x 28 = 84 bytes.
static_assert(sizeof art::kAsciiFont0 == 95 * 12 && sizeof art::kAsciiFont4 == 95 * 40 &&
              sizeof art::kAsciiFont5 == 95 * 48 && sizeof art::kAsciiFont6 == 95 * 48 &&
              sizeof art::kAsciiFont8 == 14 * 84 && sizeof art::kAsciiFont1 == 95 * 16,
              "ASCII font tables of the generated artwork");

}  // namespace

const AsciiFont& AsciiFontFor(uint32_t id) {
    for (const AsciiFont& f : kFonts) {
        if (f.id == id && id != 1) return f;
    }
    return kFonts[5];
}

const uint8_t* AsciiGlyph(const AsciiFont& font, uint8_t ch) {
    // strchr would find the terminating zero and yield an address past the last glyph.
    if (ch == 0) return nullptr;
    const char* at = std::strchr(font.chars, ch);
    if (at == nullptr) return nullptr;
    const size_t glyphSize = static_cast<size_t>(font.bytesPerRow) * font.cellH;
    // 'A' in font 8 is at position 10, so its glyph starts at byte 840.
    return font.table + static_cast<size_t>(at - font.chars) * glyphSize;
}

}  // namespace gp::panel
