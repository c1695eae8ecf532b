// Draws the continuity pictures shown beside the mode name: "cont-on.png"
// (a closed circuit, conducting) and "cont-off.png" (an open circuit). Run at
// build time; writes both into the folder given as its argument.
#include <stb_image_write.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kW = 96, kH = 64, kSub = 4;  // 4x4 supersampling per pixel

struct Rgb {
    uint8_t r, g, b;
};

// Distance from p to the segment a-b.
float segmentDistance(float px, float py, float ax, float ay, float bx, float by) {
    const float dx = bx - ax, dy = by - ay;
    float t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const float ex = ax + t * dx - px, ey = ay + t * dy - py;
    return std::sqrt(ex * ex + ey * ey);
}

// Two terminals joined by a wire; an open circuit has its switch arm lifted.
bool inside(float x, float y, bool closed) {
    const float cy = kH * 0.5f;
    const float r = 9.0f, wire = 3.5f;
    if (std::hypot(x - 16, y - cy) <= r || std::hypot(x - 80, y - cy) <= r) return true;
    if (segmentDistance(x, y, 16, cy, 34, cy) <= wire) return true;
    if (segmentDistance(x, y, 62, cy, 80, cy) <= wire) return true;
    // The switch arm from the left post to the right post, or raised.
    if (closed) return segmentDistance(x, y, 34, cy, 62, cy) <= wire;
    return segmentDistance(x, y, 34, cy, 58, cy - 18) <= wire;
}

bool writeIcon(const std::string& path, bool closed, Rgb colour) {
    std::vector<uint8_t> px(kW * kH * 4);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            int hits = 0;
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    hits += inside(x + (sx + 0.5f) / kSub, y + (sy + 0.5f) / kSub, closed) ? 1 : 0;
                }
            }
            uint8_t* p = &px[(y * kW + x) * 4];
            p[0] = colour.r;
            p[1] = colour.g;
            p[2] = colour.b;
            p[3] = static_cast<uint8_t>(255 * hits / (kSub * kSub));
        }
    }
    return stbi_write_png(path.c_str(), kW, kH, 4, px.data(), kW * 4) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons <output folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    const bool ok = writeIcon(dir + "/cont-on.png", true, {40, 220, 90}) &&
                    writeIcon(dir + "/cont-off.png", false, {150, 150, 150});
    if (!ok) std::fprintf(stderr, "make_icons: cannot write into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
