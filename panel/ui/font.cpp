/*
 * Measures and draws single lines of UTF-8 text from the built-in glyph tables. A Font points at
 * the table that pick finds nearest to the requested height. textWidth and draw both decode with
 * nextCode, look up with find and advance by the same amounts, so a change to one must be made in
 * the other. draw hands pixels to a callback and leaves colour and clipping to it.
 */
#include "panel/ui/font.h"

#include <algorithm>
#include <cstdlib>

#include "panel/ui/font_data.h"
#include "panel/ui/gdi.h"

namespace pui {

namespace {

const detail::FontData& pick(int height) {
    // The sign selects the measure: em size up to 0, cell height above. The strict comparison
    // below keeps the earlier table on a tie. With em sizes 12 and 20, a height of -15 gets 12,
    // being 3 away rather than 5.
    const bool em = height <= 0;
    const int want = height == 0 ? 12 : std::abs(height);
    const detail::FontData* best = &detail::kUiFonts[0];
    for (size_t i = 0; i < detail::kUiFontCount; ++i) {
        const detail::FontData& f = detail::kUiFonts[i];
        const int have = em ? f.pixelSize : f.cellHeight;
        const int bestHave = em ? best->pixelSize : best->cellHeight;
        if (std::abs(have - want) < std::abs(bestHave - want)) best = &f;
    }
    return *best;
}

// Next code point of UTF-8 text; a malformed byte reads as U+FFFD.
uint32_t nextCode(std::string_view s, size_t& i) {
    const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t c = b(i++);
    if (c < 0x80) return c;
    int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0) return 0xFFFD;
    // Keeps the payload bits of the lead byte. For E8 AE BE the mask is 0x0F, giving 8, then
    // 0x22E, then U+8BBE.
    uint32_t code = c & (0x3F >> extra);
    for (; extra > 0; --extra) {
        // The offending byte is not consumed, so E8 followed by "A" reads as U+FFFD and then "A".
        if (i >= s.size() || (b(i) & 0xC0) != 0x80) return 0xFFFD;
        code = code << 6 | (b(i++) & 0x3F);
    }
    return code;
}

const detail::GlyphEntry* find(const detail::FontData& f, uint32_t code) {
    const detail::GlyphEntry* end = f.glyphs + f.glyphCount;
    const detail::GlyphEntry* g =
        std::lower_bound(f.glyphs, end, code, [](const detail::GlyphEntry& e, uint32_t c) { return e.code < c; });
    return g != end && g->code == code ? g : nullptr;
}

}  // namespace

Font::Font(int height, int weight, std::string face) : data_(&pick(height)), weight_(weight), face_(std::move(face)) {}

int Font::cellHeight() const { return data_->cellHeight; }
int Font::ascent() const { return data_->ascent; }
int Font::averageWidth() const { return data_->averageWidth; }

int Font::textWidth(std::string_view utf8) const {
    int w = 0;
    for (size_t i = 0; i < utf8.size();) {
        const detail::GlyphEntry* g = find(*data_, nextCode(utf8, i));
        w += (g ? g->advance : data_->pixelSize / 2) + (weight_ >= 700 ? 1 : 0);
    }
    return w;
}

void Font::draw(std::string_view utf8, int x, int y, const std::function<void(int, int)>& plot) const {
    const int passes = weight_ >= 700 ? 2 : 1;
    for (size_t i = 0; i < utf8.size();) {
        const detail::GlyphEntry* g = find(*data_, nextCode(utf8, i));
        if (!g) {
            // An empty box for a character the font lacks.
            const int w = data_->pixelSize / 2, top = y + data_->ascent - data_->pixelSize * 3 / 4;
            for (int k = 1; k < w - 1; ++k) plot(x + k, top), plot(x + k, y + data_->ascent - 1);
            for (int k = top; k < y + data_->ascent; ++k) plot(x + 1, k), plot(x + w - 2, k);
            x += w + passes - 1;
            continue;
        }
        // Rows are padded to whole bytes: a glyph 9 pixels wide takes 2 bytes per row.
        const int stride = (g->width + 7) / 8;
        for (int p = 0; p < passes; ++p) {
            for (int r = 0; r < g->height; ++r) {
                const uint8_t* row = data_->bits + g->offset + static_cast<size_t>(r) * stride;
                for (int c = 0; c < g->width; ++c) {
                    if (row[c / 8] & (0x80 >> (c % 8))) plot(x + g->left + c + p, y + g->top + r);
                }
            }
        }
        x += g->advance + passes - 1;
    }
}

FontRef createFont(int height, int weight, const std::string& face) {
    return std::make_shared<const Font>(height, weight, face);
}

// Adding 36, half of 72, rounds to the nearest pixel: 8 points at 96 dpi give 804 / 72 = 11,
// returned as -11.
int fontHeightForPoints(int points) { return -((points * screenDpi() + 36) / 72); }

}  // namespace pui
