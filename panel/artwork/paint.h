#pragma once
// Drawing surface of the artwork generator: anti-aliased shapes (4 x 4
// supersampling) and FreeType text on a float RGB picture. Masks use the red
// channel as coverage.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <string>
#include <vector>

namespace gp::artwork {

struct Rgb {
    float r = 1, g = 1, b = 1;
};

Rgb rgbFrom565(uint16_t c);

// A loaded FreeType face and the pixel size last set on it.
class Face {
public:
    Face(FT_Library lib, const std::string& path);
    ~Face();
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    FT_Face face() const { return face_; }
    const std::string& path() const { return path_; }

private:
    FT_Face face_ = nullptr;
    std::string path_;
};

// Ink box of a UTF-32 string at a pixel size, relative to the pen start on
// the baseline (y grows downwards).
struct InkBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};
InkBox measureText(Face& face, const std::u32string& text, int pixelSize);

// Largest pixel size at which every string's ink fits w x h.
int fitSize(Face& face, const std::vector<std::u32string>& texts, int w, int h);

class Picture {
public:
    Picture(int w, int h, Rgb background);
    int width() const { return w_; }
    int height() const { return h_; }
    void setInk(Rgb ink) { ink_ = ink; }
    const Rgb& at(int x, int y) const { return px_[y * w_ + x]; }

    void rect(float x, float y, float w, float h);
    void roundRect(float x, float y, float w, float h, float r);
    void circle(float cx, float cy, float r);
    void ring(float cx, float cy, float r, float thick);
    // Part of a ring between two angles in degrees (0 = right, 90 = down).
    void arc(float cx, float cy, float r, float thick, float a0, float a1);
    void line(float x0, float y0, float x1, float y1, float thick);
    void triangle(float x0, float y0, float x1, float y1, float x2, float y2);
    // Text with its pen on the baseline at (x, baseline), anti-aliased.
    void text(Face& face, const std::u32string& s, int pixelSize, int x, int baseline);
    // Text fitted into a box (or at `size` pixels when not 0) and centred
    // in it.
    void textFit(Face& face, const std::u32string& s, int x, int y, int w, int h, int size = 0);

    // Coverage 0..255 of the red channel (for masks).
    std::vector<uint8_t> mask() const;
    std::vector<uint16_t> rgb565() const;

private:
    template <typename Inside>
    void fill(float x0, float y0, float x1, float y1, Inside inside);
    void blend(int x, int y, float a);

    int w_, h_;
    Rgb ink_;
    std::vector<Rgb> px_;
};

// One-bit rendering of a glyph into a cell: set bits, row-major, w x h.
// The face's pixel size is chosen so the font's line fits the cell; `bold`
// faces come from the caller.
std::vector<uint8_t> renderCell(Face& face, char32_t ch, int pixelSize, int cellW, int cellH,
                                int baseline, bool antialiasThreshold);

std::u32string utf32(const std::string& utf8);

}  // namespace gp::artwork
