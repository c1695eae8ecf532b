#pragma once
// The meter's 480 x 320 LCD on the PC: an off-screen canvas and the pixel
// primitives every panel drawing ends in.
//
// The screen programs were written for an LCD that takes RGB565 colours
// through an address window: set a rectangle, then stream pixels into it row
// after row. LcdSetWindow/LcdPushPixel keep that model; the other primitives
// are built on it. All primitives take 32-bit arguments and use the low 16
// bits of coordinates and colours. A pixel outside the canvas (x >= 480,
// y >= 320, which includes coordinates that wrapped below 0) is dropped.
//
// Coordinates are 16-bit and wrap like the LCD's address registers: a window
// that starts above or left of the canvas (at 65535, say) streams on into
// rows and columns 0, 1, ... Runs, rectangles and lines are clipped to the
// canvas before they are drawn, so a run of billions of pixels costs at most
// one canvas of writes; the pixel window and its cursor end where the full
// stream would have left them.
//
// Only the device loop's worker draws, so the window and the cursor need no
// protection.
#include <cstdint>

#include "panel/ui/gdi.h"

namespace gp::panel {

// RGB565 to the canvas's device colour: red = r5 << 3 | 7,
// green = g6 << 2 | 3, blue = b5 << 3 | 7. The low bits of red and blue are
// always set, so no RGB565 colour becomes kLcdTransparentKey.
constexpr pui::ColorRef LcdDeviceColour(uint32_t colour) {
    const uint32_t c = colour & 0xFFFF;
    return pui::rgb((c >> 11) << 3 | 7, ((c >> 5) & 63) << 2 | 3, (c & 31) << 3 | 7);
}

// The canvas's fill when created; the blit skips it, so pixels never drawn
// let the screen frame show through.
constexpr pui::ColorRef kLcdTransparentKey = pui::rgb(200, 200, 200);
constexpr uint16_t kLcdWidth = 480;
constexpr uint16_t kLcdHeight = 320;

namespace LcdCanvas {
// The screen size read by text drawing and the screen programs.
inline uint16_t width = kLcdWidth;
inline uint16_t height = kLcdHeight;
// The memory context holding the 480 x 320 canvas bitmap (the dialog creates
// both at its initialisation and fills the bitmap with kLcdTransparentKey).
inline pui::Dc dc;
// The LCD rectangle inside the screen frame's client area.
inline pui::Rect lcdRect;
// The context all pixel writes use (the device loop points it at `dc`);
// while it is null every primitive draws nothing.
inline pui::Dc* target = nullptr;
// The screen frame's client context: the blit's destination.
inline pui::Dc frameDc;
}  // namespace LcdCanvas

// The address window and its cursor. The cursor is kept as 16-bit values
// like the coordinates; the stream wraps to the next row after `width`
// pixels (a width of 0 acts as 1). `height` is stored but never limits the
// stream: pixels pushed past the window go on to the following rows.
namespace PixelWindow {
inline uint16_t x0 = 0;
inline uint16_t y0 = 0;
inline uint16_t width = 0;
inline uint16_t height = 0;
inline uint16_t cursorX = 0;
inline uint16_t cursorY = 0;
}  // namespace PixelWindow

// Sets the window to (x, y, w, h) and the cursor to (x, y).
void LcdSetWindow(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// Writes `colour` at the cursor and advances it.
void LcdPushPixel(uint32_t colour);
// Writes one pixel; leaves the window alone.
void LcdSetPixel(uint32_t x, uint32_t y, uint32_t colour);
// A run of `length` pixels from (x, y) rightwards (window (x, y, length, 1)).
void LcdHLine(uint32_t x, uint32_t y, uint32_t length, uint32_t colour);
// A run of `length` pixels from (x, y) downwards (window (x, y, 1, length)).
void LcdVLine(uint32_t x, uint32_t y, uint32_t length, uint32_t colour);
// Window (x, y, w, h) and w x h pushes.
void LcdFillRect(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t colour);
// A 1-pixel outline: left, right, top and bottom edge, in that order.
void LcdDrawRect(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t colour);
// A 1-pixel line with both end points.
void LcdDrawLine(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t colour);

}  // namespace gp::panel
