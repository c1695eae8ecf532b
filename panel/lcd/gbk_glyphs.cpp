/*
 * Finds a Chinese glyph by scanning the index from the start until an entry matches, the end mark
 * comes or the table runs out.
 */
#include "panel/lcd/gbk_glyphs.h"

#include "panel/artwork/panel_artwork.h"

namespace gp::panel {


const uint8_t* LcdFindGbkGlyph(uint32_t lead, uint32_t trail, uint32_t sizeKey) {
    constexpr size_t kEntries = sizeof art::kGbkIndex / 6;
    for (size_t i = 0; i < kEntries; ++i) {
        const uint8_t* e = art::kGbkIndex + 6 * i;
        if (e[0] == 0xFF) return nullptr;
        const uint32_t key = e[2] | e[3] << 8;
        if (e[0] != (lead & 0xFF) || e[1] != (trail & 0xFF) || key != sizeKey) continue;
        const size_t offset = e[4] | e[5] << 8;
        // The whole glyph must lie inside the area: key 9 needs 3 x 20 = 60 bytes.
        if (offset + GbkGlyphBytes(key) > sizeof art::kGbkGlyphArea) return nullptr;
        return art::kGbkGlyphArea + offset;
    }
    return nullptr;
}

}  // namespace gp::panel
