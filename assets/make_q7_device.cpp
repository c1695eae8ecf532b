// Draws "Q7Device.png", the Q7 meter shown in the panel view until its
// mirrored panel arrives: a handheld meter body with its rim, a screen with
// a grid and a waveform, two keys and the USB port. Run at build time;
// writes the picture into the folder given as its argument.
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kW = 320, kH = 480, kSub = 4;  // 4x4 supersampling per pixel

struct Rgb {
    float r, g, b;
};

// Signed distance to a rounded rectangle (negative inside).
float roundedRect(float x, float y, float x0, float y0, float x1, float y1, float radius) {
    const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
    const float hx = (x1 - x0) * 0.5f - radius, hy = (y1 - y0) * 0.5f - radius;
    const float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
    const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

// The screen's waveform: a damped sine across the screen.
float waveY(float x) { return 170.0f - 42.0f * std::sin((x - 44) * 0.055f) * std::exp(-(x - 44) * 0.006f); }

struct Layer {
    Rgb colour;
    bool (*inside)(float x, float y);
};

const Layer kLayers[] = {
    {{230, 122, 32}, [](float x, float y) { return roundedRect(x, y, 6, 6, 314, 474, 44) <= 0; }},     // rim
    {{40, 42, 48}, [](float x, float y) { return roundedRect(x, y, 20, 20, 300, 460, 32) <= 0; }},     // body
    {{12, 18, 26}, [](float x, float y) { return roundedRect(x, y, 34, 44, 286, 292, 10) <= 0; }},     // screen
    {{30, 60, 52}, [](float x, float y) {                                                             // grid
         if (roundedRect(x, y, 44, 84, 276, 256, 0) > 0) return false;
         const float gx = std::fmod(x - 44, 29.0f), gy = std::fmod(y - 84, 28.6f);
         return gx < 1.0f || gy < 1.0f;
     }},
    {{60, 230, 120}, [](float x, float y) {                                                           // trace
         if (x < 44 || x > 276) return false;
         return std::fabs(y - waveY(x)) <= 2.2f;
     }},
    {{60, 230, 120}, [](float x, float y) { return roundedRect(x, y, 44, 56, 124, 72, 3) <= 0; }},    // label bar
    {{200, 200, 200}, [](float x, float y) { return roundedRect(x, y, 200, 56, 276, 72, 3) <= 0; }},  // value bar
    {{88, 92, 102}, [](float x, float y) { return roundedRect(x, y, 44, 324, 148, 368, 12) <= 0; }},   // key
    {{88, 92, 102}, [](float x, float y) { return roundedRect(x, y, 172, 324, 276, 368, 12) <= 0; }},  // key
    {{18, 18, 20}, [](float x, float y) { return roundedRect(x, y, 124, 412, 196, 432, 10) <= 0; }},   // USB port
};

bool writeDevice(const std::string& path) {
    std::vector<uint8_t> px(static_cast<size_t>(kW) * kH * 4);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // Each sample takes the topmost layer that covers it.
            float r = 0, g = 0, b = 0, covered = 0;
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    const float fx = x + (sx + 0.5f) / kSub, fy = y + (sy + 0.5f) / kSub;
                    const Layer* top = nullptr;
                    for (const Layer& l : kLayers)
                        if (l.inside(fx, fy)) top = &l;
                    if (!top) continue;
                    r += top->colour.r;
                    g += top->colour.g;
                    b += top->colour.b;
                    covered += 1;
                }
            }
            uint8_t* p = &px[(static_cast<size_t>(y) * kW + x) * 4];
            if (covered > 0) {
                p[0] = static_cast<uint8_t>(r / covered + 0.5f);
                p[1] = static_cast<uint8_t>(g / covered + 0.5f);
                p[2] = static_cast<uint8_t>(b / covered + 0.5f);
            }
            p[3] = static_cast<uint8_t>(255 * covered / (kSub * kSub) + 0.5f);
        }
    }
    return stbi_write_png(path.c_str(), kW, kH, 4, px.data(), kW * 4) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_q7_device <output folder>\n");
        return 2;
    }
    const std::string path = std::string(argv[1]) + "/Q7Device.png";
    if (!writeDevice(path)) {
        std::fprintf(stderr, "make_q7_device: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
