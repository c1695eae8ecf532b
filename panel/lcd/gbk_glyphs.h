#pragma once
// The GBK glyph set of the Chinese interface: an index of 6-byte entries
// (lead byte, trail byte, 16-bit size key, 16-bit offset into the glyph
// area; an entry with lead byte 0xFF ends it) over one glyph area of at most
// 64 KiB. A glyph bitmap has rows top first, whole bytes per row, most
// significant bit leftmost; its cell follows from the size key.
#include <cstddef>
#include <cstdint>

namespace gp::panel {

// Cell edge in pixels for a size key: 16 (0-8), 20 (9-12), 24 (13-16), 32
// (17), 40 (18), 48 (19); 0 for keys above 19, which have no glyphs.
constexpr uint16_t GbkCellSize(uint32_t sizeKey) {
    return sizeKey <= 8 ? 16 : sizeKey <= 12 ? 20 : sizeKey <= 16 ? 24 : sizeKey == 17 ? 32 : sizeKey == 18 ? 40
           : sizeKey == 19 ? 48 : 0;
}
constexpr size_t GbkGlyphBytes(uint32_t sizeKey) {
    const size_t cell = GbkCellSize(sizeKey);
    return (cell + 7) / 8 * cell;
}

// The glyph of the first index entry matching lead, trail and size key
// exactly, or null.
const uint8_t* LcdFindGbkGlyph(uint32_t lead, uint32_t trail, uint32_t sizeKey);

}  // namespace gp::panel
