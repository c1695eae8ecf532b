/*
 * Turns shapes and font glyphs into pixels for masks, RGB565 images and one-bit font cells. A
 * shape method gives fill a bounding box and an inside test; fill counts sample hits and blend
 * mixes the current ink in by that share, while text sends FreeType's grey levels to the same
 * blend. The ink therefore has to be set before the drawing it colours. A face holds one pixel
 * size and one glyph slot, so each glyph is used before the next is loaded.
 */
#include "panel/artwork/paint.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace gp::artwork {
namespace {

constexpr int kSub = 4;

// Projects p onto the segment and clamps t to 0..1, so past the ends the distance is to the nearer
// end point, which rounds line ends. A zero-length segment takes t = 0 instead of dividing by
// zero.
float segmentDistance(float px, float py, float ax, float ay, float bx, float by) {
    const float dx = bx - ax, dy = by - ay;
    const float len2 = dx * dx + dy * dy;
    float t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
    t = std::clamp(t, 0.0f, 1.0f);
    return std::hypot(ax + t * dx - px, ay + t * dy - py);
}

// Cross product whose sign tells on which side of the line from a to b the point p lies; 0 is on
// the line.
float edge(float ax, float ay, float bx, float by, float px, float py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

void loadGlyph(Face& face, char32_t ch, FT_Int32 flags) {
    // FreeType returns index 0 for a character the font lacks; throwing keeps its placeholder
    // shape out of the artwork.
    const FT_UInt index = FT_Get_Char_Index(face.face(), ch);
    if (index == 0) {
        throw std::runtime_error("no glyph U+" + std::to_string(static_cast<unsigned>(ch)) + " in " +
                                 face.path());
    }
    if (FT_Load_Glyph(face.face(), index, flags) != 0) throw std::runtime_error("glyph load failed");
}

}  // namespace

Rgb rgbFrom565(uint16_t c) {
    return {((c >> 11) & 31) / 31.0f, ((c >> 5) & 63) / 63.0f, (c & 31) / 31.0f};
}

// The lead byte gives the length and the top bits, and each following byte adds six: E4 B8 AD goes
// through 4 and 0x138 to 0x4E2D.
std::u32string utf32(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t v = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        // Checked before the following bytes are read, so a sequence cut off at the end throws.
        if (i + n > s.size()) throw std::runtime_error("bad UTF-8: " + s);
        for (int k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(v);
        i += n;
    }
    return out;
}

Face::Face(FT_Library lib, const std::string& path) : path_(path) {
    if (FT_New_Face(lib, path.c_str(), 0, &face_) != 0) throw std::runtime_error("cannot open font " + path);
}

// The library must outlive this object, because FT_Done_FreeType also closes the faces opened from
// it.
Face::~Face() { FT_Done_Face(face_); }

InkBox measureText(Face& face, const std::u32string& text, int pixelSize) {
    FT_Set_Pixel_Sizes(face.face(), 0, pixelSize);
    InkBox box{1 << 20, 1 << 20, -(1 << 20), -(1 << 20)};
    int pen = 0;
    bool any = false;
    for (char32_t ch : text) {
        loadGlyph(face, ch, FT_LOAD_RENDER);
        const FT_GlyphSlot g = face.face()->glyph;
        if (g->bitmap.width > 0 && g->bitmap.rows > 0) {
            any = true;
            box.left = std::min(box.left, pen + g->bitmap_left);
            box.right = std::max(box.right, pen + g->bitmap_left + static_cast<int>(g->bitmap.width));
            box.top = std::min(box.top, -g->bitmap_top);
            box.bottom = std::max(box.bottom, -g->bitmap_top + static_cast<int>(g->bitmap.rows));
        }
        // The advance is in 1/64 pixel; text() drops the fraction the same way, so the measured
        // box matches what it draws.
        pen += static_cast<int>(g->advance.x >> 6);
    }
    // Spaces or an empty string leave no ink: the width is then the pen's travel and the height 0.
    if (!any) return InkBox{0, 0, pen, 0};
    return box;
}

int fitSize(Face& face, const std::vector<std::u32string>& texts, int w, int h) {
    // Starts above the box height because ink is often lower than the pixel size: h = 20 tries 40
    // first, then each size down to 4.
    for (int size = std::max(h, 4) * 2; size > 3; --size) {
        bool fits = true;
        for (const auto& t : texts) {
            const InkBox b = measureText(face, t, size);
            if (b.width() > w || b.height() > h) {
                fits = false;
                break;
            }
        }
        if (fits) return size;
    }
    // Size 4 has already failed the test here, so the text may overflow its box.
    return 4;
}

Picture::Picture(int w, int h, Rgb background) : w_(w), h_(h), px_(static_cast<size_t>(w) * h, background) {}

void Picture::blend(int x, int y, float a) {
    // Clips each pixel, so glyphs may reach over the picture's border.
    if (x < 0 || y < 0 || x >= w_ || y >= h_ || a <= 0) return;
    a = std::min(a, 1.0f);
    Rgb& p = px_[y * w_ + x];
    p.r += (ink_.r - p.r) * a;
    p.g += (ink_.g - p.g) * a;
    p.b += (ink_.b - p.b) * a;
}

template <typename Inside>
void Picture::fill(float x0, float y0, float x1, float y1, Inside inside) {
    const int ix0 = std::max(0, static_cast<int>(std::floor(x0)));
    const int iy0 = std::max(0, static_cast<int>(std::floor(y0)));
    const int ix1 = std::min(w_, static_cast<int>(std::ceil(x1)));
    const int iy1 = std::min(h_, static_cast<int>(std::ceil(y1)));
    for (int y = iy0; y < iy1; ++y) {
        for (int x = ix0; x < ix1; ++x) {
            int hits = 0;
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    // Samples sit at 0.125, 0.375, 0.625 and 0.875 of the pixel on both axes; a
                    // vertical edge at 0.5 gives 8 of 16 hits, coverage 0.5.
                    hits += inside(x + (sx + 0.5f) / kSub, y + (sy + 0.5f) / kSub) ? 1 : 0;
                }
            }
            blend(x, y, static_cast<float>(hits) / (kSub * kSub));
        }
    }
}

void Picture::rect(float x, float y, float w, float h) {
    fill(x, y, x + w, y + h, [&](float px, float py) { return px >= x && px < x + w && py >= y && py < y + h; });
}

void Picture::roundRect(float x, float y, float w, float h, float r) {
    fill(x, y, x + w, y + h, [&](float px, float py) {
        if (px < x || px >= x + w || py < y || py >= y + h) return false;
        // Nearest point of the rectangle inset by r; the distance to it cuts only the corners. r
        // must not exceed half of w or h, since clamp needs its low bound no higher than its high
        // one.
        const float cx = std::clamp(px, x + r, x + w - r), cy = std::clamp(py, y + r, y + h - r);
        return std::hypot(px - cx, py - cy) <= r;
    });
}

void Picture::circle(float cx, float cy, float r) {
    fill(cx - r, cy - r, cx + r, cy + r, [&](float px, float py) { return std::hypot(px - cx, py - cy) <= r; });
}

void Picture::ring(float cx, float cy, float r, float thick) {
    fill(cx - r, cy - r, cx + r, cy + r, [&](float px, float py) {
        const float d = std::hypot(px - cx, py - cy);
        return d <= r && d >= r - thick;
    });
}

void Picture::arc(float cx, float cy, float r, float thick, float a0, float a1) {
    const float kDeg = 3.14159265f / 180.0f;
    fill(cx - r, cy - r, cx + r, cy + r, [&](float px, float py) {
        const float d = std::hypot(px - cx, py - cy);
        if (d > r || d < r - thick) return false;
        float a = std::atan2(py - cy, px - cx) / kDeg;
        // atan2 gives -180 to 180, so smaller angles move up one turn: in an arc from 135 to 405,
        // straight up (-90) becomes 270 and is inside, straight down (90) becomes 450 and is
        // outside.
        if (a < a0) a += 360;
        return a >= a0 && a <= a1;
    });
}

void Picture::line(float x0, float y0, float x1, float y1, float thick) {
    const float half = thick / 2;
    fill(std::min(x0, x1) - half, std::min(y0, y1) - half, std::max(x0, x1) + half, std::max(y0, y1) + half,
         [&](float px, float py) { return segmentDistance(px, py, x0, y0, x1, y1) <= half; });
}

void Picture::triangle(float x0, float y0, float x1, float y1, float x2, float y2) {
    const float area = edge(x0, y0, x1, y1, x2, y2);
    fill(std::min({x0, x1, x2}), std::min({y0, y1, y2}), std::max({x0, x1, x2}), std::max({y0, y1, y2}),
         [&](float px, float py) {
             const float a = edge(x0, y0, x1, y1, px, py), b = edge(x1, y1, x2, y2, px, py),
                         c = edge(x2, y2, x0, y0, px, py);
             // The sign of the area is the winding, so the corners may come in either order.
             return area > 0 ? (a >= 0 && b >= 0 && c >= 0) : (a <= 0 && b <= 0 && c <= 0);
         });
}

void Picture::text(Face& face, const std::u32string& s, int pixelSize, int x, int baseline) {
    FT_Set_Pixel_Sizes(face.face(), 0, pixelSize);
    int pen = x;
    for (char32_t ch : s) {
        loadGlyph(face, ch, FT_LOAD_RENDER);
        const FT_GlyphSlot g = face.face()->glyph;
        const FT_Bitmap& bm = g->bitmap;
        for (unsigned r = 0; r < bm.rows; ++r) {
            for (unsigned c = 0; c < bm.width; ++c) {
                blend(pen + g->bitmap_left + static_cast<int>(c), baseline - g->bitmap_top + static_cast<int>(r),
                      bm.buffer[r * bm.pitch + c] / 255.0f);
            }
        }
        pen += static_cast<int>(g->advance.x >> 6);
    }
}

void Picture::textFit(Face& face, const std::u32string& s, int x, int y, int w, int h, int size) {
    if (size == 0) size = fitSize(face, {s}, w, h);
    const InkBox b = measureText(face, s, size);
    // Subtracting left and top centres the ink, not the pen: with w = 40, ink width 30 and left 2,
    // the pen starts at x + 3 and the ink at x + 5.
    text(face, s, size, x + (w - b.width()) / 2 - b.left, y + (h - b.height()) / 2 - b.top);
}

std::vector<uint8_t> Picture::mask() const {
    std::vector<uint8_t> out(px_.size());
    for (size_t i = 0; i < px_.size(); ++i) out[i] = static_cast<uint8_t>(std::lround(std::clamp(px_[i].r, 0.0f, 1.0f) * 255));
    return out;
}

std::vector<uint16_t> Picture::rgb565() const {
    std::vector<uint16_t> out(px_.size());
    for (size_t i = 0; i < px_.size(); ++i) {
        const auto r = static_cast<unsigned>(std::lround(std::clamp(px_[i].r, 0.0f, 1.0f) * 31));
        const auto g = static_cast<unsigned>(std::lround(std::clamp(px_[i].g, 0.0f, 1.0f) * 63));
        const auto b = static_cast<unsigned>(std::lround(std::clamp(px_[i].b, 0.0f, 1.0f) * 31));
        out[i] = static_cast<uint16_t>(r << 11 | g << 5 | b);
    }
    return out;
}

std::vector<uint8_t> renderCell(Face& face, char32_t ch, int pixelSize, int cellW, int cellH, int baseline,
                                bool antialiasThreshold) {
    FT_Set_Pixel_Sizes(face.face(), 0, pixelSize);
    loadGlyph(face, ch, antialiasThreshold ? FT_LOAD_RENDER : FT_LOAD_RENDER | FT_LOAD_TARGET_MONO);
    const FT_GlyphSlot g = face.face()->glyph;
    const FT_Bitmap& bm = g->bitmap;
    const int advance = static_cast<int>(g->advance.x >> 6);
    // Centre the advance in the cell; CJK faces centre their ink instead.
    const int originX = antialiasThreshold ? (cellW - static_cast<int>(bm.width)) / 2 - g->bitmap_left
                                           : (cellW - advance) / 2;
    // One byte per pixel, 0 or 1, not packed bits.
    std::vector<uint8_t> cell(static_cast<size_t>(cellW) * cellH, 0);
    for (unsigned r = 0; r < bm.rows; ++r) {
        for (unsigned c = 0; c < bm.width; ++c) {
            const int x = originX + g->bitmap_left + static_cast<int>(c);
            const int y = baseline - g->bitmap_top + static_cast<int>(r);
            if (x < 0 || y < 0 || x >= cellW || y >= cellH) continue;
            // Grey levels from 100 of 255 count as set; the mono bitmap packs eight pixels per
            // byte, leftmost highest, so c = 10 reads bit 5 of byte 1.
            const bool on = antialiasThreshold ? bm.buffer[r * bm.pitch + c] >= 100
                                               : (bm.buffer[r * bm.pitch + c / 8] >> (7 - c % 8)) & 1;
            if (on) cell[y * cellW + x] = 1;
        }
    }
    return cell;
}

}  // namespace gp::artwork
