// Draws the program's icon as "gaugepost.png" (128 x 128), the picture of
// packaging/gaugepost.svg: the window carries it for the desktop's dock and
// task switcher. Run at build time with the output folder and the DejaVu Sans
// Mono Bold font file of the readout's digits.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 128;
constexpr int kSub = 4;  // drawn at 4x and averaged down
constexpr int kBig = kSize * kSub;

struct Rgb {
    uint8_t r, g, b;
};

// The supersampled picture, straight (not premultiplied) RGBA in 0..1.
struct Canvas {
    std::vector<float> px = std::vector<float>(static_cast<size_t>(kBig) * kBig * 4, 0.0f);

    // Source-over of `colour` with coverage `a` at one supersampled pixel.
    void blend(int x, int y, Rgb colour, float a) {
        if (x < 0 || y < 0 || x >= kBig || y >= kBig || a <= 0) return;
        float* p = &px[(static_cast<size_t>(y) * kBig + x) * 4];
        const float outA = a + p[3] * (1 - a);
        const float src[3] = {colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f};
        for (int c = 0; c < 3; ++c) p[c] = (src[c] * a + p[c] * p[3] * (1 - a)) / outA;
        p[3] = outA;
    }
    // Every supersampled pixel whose centre, in icon units, `inside` holds.
    template <class Inside>
    void fill(Rgb colour, Inside inside) {
        for (int y = 0; y < kBig; ++y)
            for (int x = 0; x < kBig; ++x)
                if (inside((x + 0.5f) / kSub, (y + 0.5f) / kSub)) blend(x, y, colour, 1.0f);
    }
};

Rgb hex(uint32_t v) { return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

void roundRect(Canvas& c, float x, float y, float w, float h, float r, Rgb colour) {
    c.fill(colour, [=](float px, float py) {
        if (px < x || py < y || px > x + w || py > y + h) return false;
        const float dx = std::max({x + r - px, 0.0f, px - (x + w - r)});
        const float dy = std::max({y + r - py, 0.0f, py - (y + h - r)});
        return dx * dx + dy * dy <= r * r;
    });
}

void circle(Canvas& c, float cx, float cy, float r, Rgb colour) {
    c.fill(colour, [=](float px, float py) { return std::hypot(px - cx, py - cy) <= r; });
}

// `text` in the face at `sizePx` icon pixels, centred on `cx` with its
// baseline at `baseline`, as the SVG's text-anchor="middle" places it.
bool text(Canvas& c, FT_Face face, const char* text, float sizePx, float cx, float baseline, Rgb colour) {
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(sizePx * kSub)) != 0) return false;
    long advance = 0;
    for (const char* s = text; *s; ++s) {
        if (FT_Load_Char(face, static_cast<unsigned char>(*s), FT_LOAD_DEFAULT) != 0) return false;
        advance += face->glyph->advance.x;
    }
    float penX = cx * kSub - advance / 64.0f / 2;
    const int baseY = static_cast<int>(std::lround(baseline * kSub));
    for (const char* s = text; *s; ++s) {
        if (FT_Load_Char(face, static_cast<unsigned char>(*s), FT_LOAD_RENDER) != 0) return false;
        const FT_GlyphSlot g = face->glyph;
        const int left = static_cast<int>(std::lround(penX)) + g->bitmap_left;
        for (unsigned row = 0; row < g->bitmap.rows; ++row)
            for (unsigned col = 0; col < g->bitmap.width; ++col)
                c.blend(left + static_cast<int>(col), baseY - g->bitmap_top + static_cast<int>(row), colour,
                        g->bitmap.buffer[row * g->bitmap.pitch + col] / 255.0f);
        penX += g->advance.x / 64.0f;
    }
    return true;
}

bool writeIcon(const std::string& path, const Canvas& c) {
    std::vector<uint8_t> out(static_cast<size_t>(kSize) * kSize * 4);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            float sum[4] = {0, 0, 0, 0};  // premultiplied while averaging
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    const float* p = &c.px[(static_cast<size_t>(y * kSub + sy) * kBig + x * kSub + sx) * 4];
                    for (int k = 0; k < 3; ++k) sum[k] += p[k] * p[3];
                    sum[3] += p[3];
                }
            }
            uint8_t* o = &out[(static_cast<size_t>(y) * kSize + x) * 4];
            for (int k = 0; k < 3; ++k)
                o[k] = sum[3] > 0 ? static_cast<uint8_t>(std::lround(255 * sum[k] / sum[3])) : 0;
            o[3] = static_cast<uint8_t>(std::lround(255 * sum[3] / (kSub * kSub)));
        }
    }
    return stbi_write_png(path.c_str(), kSize, kSize, 4, out.data(), kSize * 4) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_app_icon <output folder> <DejaVuSansMono-Bold.ttf>\n");
        return 2;
    }
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, argv[2], 0, &face) != 0) {
        std::fprintf(stderr, "make_app_icon: cannot open the font %s\n", argv[2]);
        return 1;
    }
    // The shapes of packaging/gaugepost.svg, in its order and units.
    Canvas c;
    roundRect(c, 22, 6, 84, 116, 14, hex(0xf2b705));
    roundRect(c, 28, 12, 72, 104, 10, hex(0x2b2f36));
    roundRect(c, 34, 20, 60, 34, 4, hex(0x0e1116));
    const bool drawn = text(c, face, "1.23", 22, 64, 46, hex(0x38e07b));
    circle(c, 64, 80, 15, hex(0x4a505a));
    roundRect(c, 61, 66, 6, 14, 3, hex(0xd9dde3));
    circle(c, 46, 106, 5, hex(0xd9372b));
    circle(c, 82, 106, 5, hex(0x101215));
    circle(c, 82, 106, 2.5f, hex(0x8a9099));
    circle(c, 46, 106, 2.5f, hex(0xf4d0cc));
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    const std::string path = std::string(argv[1]) + "/gaugepost.png";
    if (!drawn || !writeIcon(path, c)) {
        std::fprintf(stderr, "make_app_icon: cannot draw %s\n", path.c_str());
        return 1;
    }
    return 0;
}
