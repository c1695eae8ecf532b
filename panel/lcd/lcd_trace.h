#pragma once
// Needles and dots: the two primitives of the gauges and plots, drawn
// through the pixel window of lcd_canvas.h.
#include <cstdint>

namespace gp::panel {

// The needle grey.
constexpr uint16_t kNeedleGrey = 0xF79C;

// Each 5/6/5-bit channel at its maximum where c's channel is non-zero, else 0.
constexpr uint16_t Rgb565Saturated(uint16_t c) {
    return static_cast<uint16_t>((c & 0xF800 ? 0xF800 : 0) | (c & 0x07E0 ? 0x07E0 : 0) | (c & 0x001F ? 0x001F : 0));
}
// Each channel at its maximum where c's channel is zero: ~Rgb565Saturated(c).
constexpr uint16_t Rgb565Inverse(uint16_t c) { return static_cast<uint16_t>(~Rgb565Saturated(c)); }

// A needle from (x0, y0) towards (x1, y1). Horizontal and vertical needles
// are 1-pixel runs covering both ends; any other needle is three pixels
// thick and stops before (x1, y1). Its colour follows the colour scheme
// (g_panel.invertedColours): grey, the colour's inverse or its
// saturated form.
void LcdDrawTraceLine(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t colour);

// The 8 x 8 anti-aliased dot with its top-left corner at (x, y), blended
// per channel from bg (alpha 0) to fg (alpha 255).
void LcdDrawDot(uint32_t x, uint32_t y, uint32_t fg, uint32_t bg);

}  // namespace gp::panel
