/*
 * Unpacks packed pictures and puts them on the canvas, or turns one into a window bitmap. The
 * functions that take a packed picture unpack it into a local buffer, give up if that fails, and
 * read the size from the picture's header. The streaming ones then set the window and push colours
 * in row order, so nothing may touch the shared window or cursor until they finish.
 * LcdDrawMaskTinted writes single pixels instead and leaves the window alone.
 */
#include "panel/lcd/lcd_image.h"

#include <memory>
#include <vector>

#include "panel/artwork/panel_artwork.h"
#include "panel/lcd/compressed_image.h"
#include "panel/lcd/lcd_canvas.h"
#include "panel/runtime/runtime_platform.h"

namespace gp::panel {

namespace {
// The artwork name of a packed picture, for the test trace of drawn images.
void trace(uint32_t x, uint32_t y, const uint8_t* image) {
    // Without an observer the search below is skipped. Pictures are matched by address, not by
    // content, and one outside the list is reported as "?".
    if (runtimeObserver() == nullptr) return;
    const char* name = "?";
    for (const art::PackedImage& p : art::kAllImages)
        if (p.data == image) name = p.name;
    traceImage(static_cast<uint16_t>(x), static_cast<uint16_t>(y), name);
}
}  // namespace

uint16_t LcdBlend565(uint32_t fg, uint32_t bg, uint32_t m) {
    // The two weights add up to 256, so equal colours blend to themselves. Mask 0 still gives fg a
    // weight of 1: a bg channel of 31 over an fg channel of 0 comes out as 31 * 255 >> 8 = 30.
    const uint32_t v = (m & 0xFF) + 1, u = 256 - v;
    const uint32_t r = (((fg >> 11) & 31) * v + ((bg >> 11) & 31) * u) >> 8;
    const uint32_t g = (((fg >> 5) & 63) * v + ((bg >> 5) & 63) * u) >> 8;
    const uint32_t b = ((fg & 31) * v + (bg & 31) * u) >> 8;
    return static_cast<uint16_t>(r << 11 | g << 5 | b);
}

void LcdDrawImage(uint32_t x, uint32_t y, const uint8_t* image) {
    trace(x, y, image);
    std::vector<uint8_t> px;
    if (!UnpackCompressedImage(image, 2, px)) return;
    const CompressedImageHeader h = ReadCompressedImageHeader(image);
    LcdSetWindow(x, y, h.width, h.height);
    // Pixels are stored low byte first: the bytes 0x00, 0xF8 push 0xF800.
    for (size_t i = 0; i + 1 < px.size(); i += 2) LcdPushPixel(px[i] | px[i + 1] << 8);
}

void LcdDrawImageOriented(uint32_t x, uint32_t y, const uint8_t* image, uint32_t /*orientation*/) {
    LcdDrawImage(x, y, image);
}

void LcdDrawMask(uint32_t x, uint32_t y, const uint8_t* image, uint32_t fg, uint32_t bg, uint32_t orientation) {
    trace(x, y, image);
    std::vector<uint8_t> m;
    if (!UnpackCompressedImage(image, 1, m)) return;
    const CompressedImageHeader hd = ReadCompressedImageHeader(image);
    const size_t W = hd.width, H = hd.height;
    const bool turned = orientation == 5 || orientation == 6;
    const size_t rows = turned ? W : H, cols = turned ? H : W;
    LcdSetWindow(x, y, static_cast<uint32_t>(cols), static_cast<uint32_t>(rows));
    for (size_t r = 0; r < rows; ++r) {
        for (size_t c = 0; c < cols; ++c) {
            size_t sr = r, sc = c;
            switch (orientation) {
            case 1: sr = H - 1 - r; break;
            case 2: sc = W - 1 - c; break;
            case 3: sr = H - 1 - r; sc = W - 1 - c; break;
            // For a mask 3 wide and 2 high the output has 3 rows of 2: its top-left pixel comes
            // from source (1, 0), the bottom-left, and the one to the right of it from (0, 0). The
            // buffer index below uses the source width W in either case.
            case 5: sr = H - 1 - c; sc = r; break;
            case 6: sr = H - 1 - c; sc = W - 1 - r; break;
            default: break;
            }
            LcdPushPixel(LcdBlend565(fg, bg, m[sr * W + sc]));
        }
    }
}

void LcdDrawMaskTinted(uint32_t x, uint32_t y, const uint8_t* image, uint32_t colour) {
    trace(x, y, image);
    std::vector<uint8_t> m;
    if (!UnpackCompressedImage(image, 1, m)) return;
    const CompressedImageHeader hd = ReadCompressedImageHeader(image);
    const uint32_t R = (colour >> 11) & 31, G = (colour >> 5) & 63, B = colour & 31;
    for (uint32_t r = 0; r < hd.height; ++r) {
        for (uint32_t c = 0; c < hd.width; ++c) {
            const uint32_t v = m[static_cast<size_t>(r) * hd.width + c];
            if (v == 0) continue;
            // The colour is scaled towards black, not towards what the canvas holds, so mask value
            // 1 draws black and 255 turns a channel of 31 into 30. Sums past 65535 wrap in
            // LcdSetPixel.
            LcdSetPixel(x + c, y + r, ((R * v) >> 8) << 11 | ((G * v) >> 8) << 5 | ((B * v) >> 8));
        }
    }
}

void LcdDrawBitmap(uint32_t x, uint32_t y, const uint8_t* bitmap) {
    const uint32_t w = bitmap[0] | bitmap[1] << 8, h = bitmap[2] | bitmap[3] << 8;
    LcdSetWindow(x, y, w, h);
    // Rows are whole bytes, so the width has to be a multiple of 8. With w = 12 the data would
    // supply 8 pixels for each 12-pixel window row and the picture would shear.
    const size_t bytes = static_cast<size_t>(h) * (w / 8);
    for (size_t i = 0; i < bytes; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            LcdPushPixel((bitmap[4 + i] >> bit) & 1 ? g_panel.fgColor : g_panel.bgColor);
        }
    }
}

pui::Bitmap ImageBitmap(const uint8_t* image) {
    std::vector<uint8_t> px;
    if (!UnpackCompressedImage(image, 2, px)) return nullptr;
    const CompressedImageHeader hd = ReadCompressedImageHeader(image);
    auto bitmap = std::make_shared<pui::Surface>(hd.width, hd.height);
    for (int r = 0; r < hd.height; ++r) {
        for (int c = 0; c < hd.width; ++c) {
            // The offset counts bytes, two to a pixel, and is widened to size_t before the
            // multiplication.
            const size_t i = (static_cast<size_t>(r) * hd.width + c) * 2;
            bitmap->row(r)[c] = LcdDeviceColour(px[i] | px[i + 1] << 8);
        }
    }
    return bitmap;
}

void LcdStreamMaskColumns(uint32_t x, uint32_t y, const uint8_t* mask, uint32_t stride, uint32_t column, uint32_t w,
                          uint32_t h, uint32_t fg, uint32_t bg) {
    LcdSetWindow(x, y, w, h);
    for (uint32_t r = 0; r < h; ++r) {
        // With stride 100 and column 20, row 2 starts at byte 220. The caller must keep column + w
        // within the stride.
        const uint8_t* row = mask + static_cast<size_t>(r) * stride + column;
        for (uint32_t c = 0; c < w; ++c) LcdPushPixel(LcdBlend565(fg, bg, row[c]));
    }
}

}  // namespace gp::panel
