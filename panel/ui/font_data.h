#pragma once
// The window layer's bitmap font: 1 bit per pixel glyphs in two pixel sizes,
// generated at build time (fontgen/) from DejaVu Sans (Latin) and
// WenQuanYi Micro Hei (Chinese, all of GB2312).
#include <cstddef>
#include <cstdint>

namespace pui::detail {

struct GlyphEntry {
    uint32_t code;    // Unicode code point; the table is sorted by it
    int8_t left;      // bitmap's x offset from the pen position
    int8_t top;       // bitmap's y offset from the cell's top
    uint8_t width;
    uint8_t height;
    uint8_t advance;  // pen advance in pixels
    uint32_t offset;  // first byte in `bits`; rows of (width + 7) / 8 bytes, MSB first
};

struct FontData {
    int pixelSize;    // the em size it was rasterised at
    int cellHeight;   // ascent + descent
    int ascent;
    int averageWidth; // of the letters a-z and A-Z, rounded up
    const GlyphEntry* glyphs;
    size_t glyphCount;
    const uint8_t* bits;
};

extern const FontData kUiFonts[];
extern const size_t kUiFontCount;

}  // namespace pui::detail
