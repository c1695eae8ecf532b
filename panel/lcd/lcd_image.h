#pragma once
// Putting the packed pictures and bitmaps on the canvas. Every draw unpacks
// its picture anew (no cache); a picture that does not unpack is not drawn.
//
//   LcdDrawImage (x, y, image): a colour CompressedImage, streamed row by row.
//   LcdDrawImageOriented (x, y, image, orientation): callers pass 0; it draws
//     as LcdDrawImage for every orientation.
//   LcdDrawMask (x, y, image, fg, bg, orientation): a mask blended from bg to
//     fg, turned by the orientation (below).
//   LcdDrawMaskTinted (x, y, image, colour): the non-zero mask pixels in the
//     colour scaled by the mask value; the rest of the canvas is left alone.
//   LcdDrawBitmap (x, y, bitmap): an uncompressed 1-bit bitmap, opaque, in
//     g_panel.fgColor and g_panel.bgColor.
//   ImageBitmap (image): a colour CompressedImage as a window-layer bitmap
//     in device colours, for the dialogs' pictures; null when it does not
//     unpack.
//
// Orientations of LcdDrawMask, for a W x H mask; output pixel (row r,
// column c) takes source (row, column):
//   0: (r, c)              1: (H-1-r, c) upside down
//   2: (r, W-1-c) mirrored 3: (H-1-r, W-1-c) turned 180 degrees
//   5: (H-1-c, r)          turned 90 degrees clockwise, window H wide, W high
//   6: (H-1-c, W-1-r)      turned and mirrored, window H wide, W high
// Any other orientation draws as 0.
#include <cstdint>

#include "panel/runtime/panel_state.h"
#include "panel/ui/gdi.h"

namespace gp::panel {

void LcdDrawImage(uint32_t x, uint32_t y, const uint8_t* image);
void LcdDrawImageOriented(uint32_t x, uint32_t y, const uint8_t* image, uint32_t orientation);
void LcdDrawMask(uint32_t x, uint32_t y, const uint8_t* image, uint32_t fg, uint32_t bg, uint32_t orientation);
void LcdDrawMaskTinted(uint32_t x, uint32_t y, const uint8_t* image, uint32_t colour);
void LcdDrawBitmap(uint32_t x, uint32_t y, const uint8_t* bitmap);
pui::Bitmap ImageBitmap(const uint8_t* image);

// The blend of a mask value m from bg to fg on the 5/6/5-bit channels:
// (fg x (m + 1) + bg x (255 - m)) >> 8, so 255 gives fg exactly.
uint16_t LcdBlend565(uint32_t fg, uint32_t bg, uint32_t m);

// Streams columns [column, column + w) of an unpacked mask `stride` pixels
// wide and h high through the window (x, y, w, h), blended like LcdDrawMask
// with orientation 0. The number fonts and glyph strips draw through it.
void LcdStreamMaskColumns(uint32_t x, uint32_t y, const uint8_t* mask, uint32_t stride, uint32_t column, uint32_t w,
                          uint32_t h, uint32_t fg, uint32_t bg);

}  // namespace gp::panel
