/*
 * Draws needles and dots through the shared pixel window, which both public functions overwrite.
 * LcdDrawTraceLine replaces the given colour with one that needleColour picks by direction and
 * colour scheme, then draws a level or upright needle as a single run and a sloped one as a series
 * of three-pixel strokes placed by a running error. LcdDrawDot blends two colours through a fixed
 * alpha table.
 */
#include "panel/lcd/lcd_trace.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "panel/lcd/lcd_canvas.h"
#include "panel/lcd/lcd_stream.h"
#include "panel/runtime/panel_state.h"

namespace gp::panel {

namespace {

// Indexed by row, then column, which is the order LcdDrawDot pushes in.
constexpr uint8_t kDotAlpha[8][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0, 6, 174, 255, 255, 188, 17, 0},
    {6, 200, 255, 255, 255, 255, 221, 17},
    {50, 244, 255, 255, 255, 255, 251, 77},
    {50, 244, 255, 255, 255, 255, 251, 77},
    {6, 200, 255, 255, 255, 255, 221, 17},
    {0, 6, 174, 255, 255, 188, 17, 0},
    {0, 0, 0, 0, 0, 0, 0, 0},
};

enum class Direction { Horizontal, Vertical, Sloped };

// In the normal scheme 0xFFFF becomes grey, except that a sloped needle keeps it; 0x0000 becomes
// 0xFFFF when horizontal and grey otherwise. In the inverted scheme 0x0000 is grey in every
// direction. Other colours are inverted by channel, so 0xF800 shows as 0x07FF.
uint16_t needleColour(Direction d, uint16_t c) {
    const uint16_t key = g_panel.invertedColours ? 0x0000 : 0xFFFF;
    if (c == key) {
        if (d == Direction::Sloped && c != 0) return Rgb565Saturated(c);
        return kNeedleGrey;
    }
    if (d == Direction::Horizontal) return Rgb565Inverse(c);
    return c == 0 ? kNeedleGrey : Rgb565Inverse(c);
}

// Three pushes into a window of (x, y, w, h): one column or one row.
void three(int x, int y, uint32_t w, uint32_t h, uint16_t colour) {
    LcdSetWindow(static_cast<uint32_t>(x), static_cast<uint32_t>(y), w, h);
    // The window's shape steers the pushes: width 1 wraps after each pixel and goes down, width 3
    // goes right.
    for (int i = 0; i < 3; ++i) LcdPushPixel(colour);
}

}  // namespace

void LcdDrawTraceLine(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t colour) {
    int ax = x0 & 0xFFFF, ay = y0 & 0xFFFF, bx = x1 & 0xFFFF, by = y1 & 0xFFFF;
    const uint16_t c = static_cast<uint16_t>(colour);
    if (ay == by || ax == bx) {
        const bool horizontal = ay == by;
        const uint16_t shown = needleColour(horizontal ? Direction::Horizontal : Direction::Vertical, c);
        // The run covers both ends: up to 65536 pixels.
        const uint32_t length = static_cast<uint32_t>(horizontal ? std::abs(bx - ax) : std::abs(by - ay)) + 1;
        if (horizontal) {
            LcdSetWindow(std::min(ax, bx), ay, length, 1);
            LcdStreamRun(LcdDeviceColour(shown), length, length);
        } else {
            LcdSetWindow(ax, std::min(ay, by), 1, length);
            LcdStreamRun(LcdDeviceColour(shown), length, 1);
        }
        return;
    }
    const uint16_t shown = needleColour(Direction::Sloped, c);
    const int dx = bx - ax, dy = by - ay;
    // Neither difference is 0 here, so k is finite and not 0, and 1 / k below is defined.
    const float k = static_cast<float>(dy) / static_cast<float>(dx);
    float e = 0.0f;
    if (k >= 0.0f && k <= 1.0f) {
        // Both ends swap together, so k stays valid while x now rises. The loop leaves out the end
        // with the larger x, which is (x0, y0) when the needle was given from right to left.
        if (dx < 0) std::swap(ax, bx), std::swap(ay, by);
        for (int x = ax, y = ay; x < bx; ++x) {
            three(x, y, 1, 3, shown);
            e += k;
            // With k = 0.5 from (0, 0) to (4, 2), the strokes of columns 0 and 1 start at row 0
            // and those of columns 2 and 3 at row 1.
            if (e >= 1.0f) ++y, e -= 1.0f;
        }
    } else if (k > 1.0f) {
        if (dy < 0) std::swap(ax, bx), std::swap(ay, by);
        for (int y = ay, x = ax; y < by; ++y) {
            three(x, y, 3, 1, shown);
            e = static_cast<float>(e + 1.0 / k);
            if (e >= 1.0f) ++x, e -= 1.0f;
        }
    } else if (k >= -1.0f) {
        if (dx < 0) std::swap(ax, bx), std::swap(ay, by);
        for (int x = ax, y = ay; x < bx; ++x) {
            // The stroke is centred on the line here. At y = 0 it starts at row 65535, which is
            // dropped, and streams on into rows 0 and 1.
            three(x, y - 1, 1, 3, shown);
            e += k;
            if (e <= -1.0f) --y, e += 1.0f;
        }
    } else {
        if (dy > 0) std::swap(ax, bx), std::swap(ay, by);
        for (int y = ay, x = ax; y > by; --y) {
            three(x, y, 3, 1, shown);
            // y runs upwards, so x moves right by -1 / k per row, a positive amount because k is
            // below -1. The end with the smaller y is left out.
            e = static_cast<float>(e + -1.0 / k);
            if (e >= 1.0f) ++x, e -= 1.0f;
        }
    }
}

void LcdDrawDot(uint32_t x, uint32_t y, uint32_t fg, uint32_t bg) {
    const uint32_t f = fg & 0xFFFF, b = bg & 0xFFFF;
    // Alpha 0 gives bg exactly, while 255 keeps a weight of 1 for bg: an fg channel of 31 over 0
    // comes out as 30.
    const auto blend = [](uint32_t fc, uint32_t bc, uint32_t a) { return (fc * a + bc * (256 - a)) >> 8; };
    LcdSetWindow(x, y, 8, 8);
    for (const auto& row : kDotAlpha) {
        for (const uint8_t a : row) {
            const uint32_t r = blend(f >> 11, b >> 11, a);
            const uint32_t g = blend(f >> 5 & 63, b >> 5 & 63, a);
            const uint32_t bl = blend(f & 31, b & 31, a);
            LcdPushPixel(r << 11 | g << 5 | bl);
        }
    }
}

}  // namespace gp::panel
