/*
 * Counts pixels by walking RGBA bytes, four to a pixel, without comparing alpha. The whole-picture
 * count reuses the rectangle count, while the difference count steps through two buffers together.
 */
#include "tests/app/pixel_count.h"

#include <algorithm>
#include <cstdlib>

namespace gp::test {

int countNearColourIn(const std::vector<uint8_t>& rgba, int width, int height, int x0, int y0, int x1, int y1,
                      int r, int g, int b, int tol) {
    // A rectangle wholly outside the picture becomes empty and counts 0.
    x0 = std::max(0, x0), y0 = std::max(0, y0);
    x1 = std::min(width, x1), y1 = std::min(height, y1);
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        const uint8_t* p = rgba.data() + (static_cast<size_t>(y) * width + x0) * 4;
        for (int x = x0; x < x1; ++x, p += 4) {
            if (std::abs(p[0] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[2] - b) <= tol) ++n;
        }
    }
    return n;
}

int countDiffering(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int x0, int y0, int x1,
                   int y1, int threshold) {
    // Nothing is clipped here, so the rectangle must lie inside both pictures.
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        const size_t row = (static_cast<size_t>(y) * width + x0) * 4;
        const uint8_t* p = a.data() + row;
        const uint8_t* q = b.data() + row;
        for (int x = x0; x < x1; ++x, p += 4, q += 4) {
            // Differences of 10, 10 and 11 sum to 31, over a threshold of 30.
            if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > threshold) ++n;
        }
    }
    return n;
}

int countNearColour(const std::vector<uint8_t>& rgba, uint8_t r, uint8_t g, uint8_t b, int tol) {
    const int pixels = static_cast<int>(rgba.size() / 4);
    // Taken as one row, since the picture's width is unknown here.
    return countNearColourIn(rgba, pixels, 1, 0, 0, pixels, 1, r, g, b, tol);
}

}  // namespace gp::test
