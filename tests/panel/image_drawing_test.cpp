// Packed images and bitmaps on the canvas: blend, orientations, tint,
// colour images, the decimal dot, and corrupt images left undrawn.
#include <gtest/gtest.h>

#include <lzo/lzo1x.h>

#include <vector>

#include "panel/artwork/panel_artwork.h"
#include "panel/lcd/lcd_canvas.h"
#include "panel/lcd/lcd_image.h"
#include "tests/panel/canvas_kit.h"

namespace {

using namespace gp::panel;
using gp::test::CanvasScope;

// Builds an image as the drawing calls take it: width, height and packed length as 16-bit values,
// low byte first, then the LZO1X stream. Masks pass one byte per pixel, colour images two.
std::vector<uint8_t> packImage(uint16_t w, uint16_t h, const std::vector<uint8_t>& pixels) {
    // LZO can grow data it cannot pack, by up to a sixteenth plus 67 bytes; the buffer also holds
    // the 6-byte header and is cut to size afterwards.
    std::vector<uint8_t> out(6 + pixels.size() + pixels.size() / 16 + 67);
    std::vector<uint8_t> work(LZO1X_1_MEM_COMPRESS);
    lzo_uint len = 0;
    EXPECT_EQ(lzo1x_1_compress(pixels.data(), pixels.size(), out.data() + 6, &len, work.data()), LZO_E_OK);
    out.resize(6 + len);
    const uint16_t f[3] = {w, h, static_cast<uint16_t>(len)};
    for (int i = 0; i < 3; ++i) {
        out[2 * i] = f[i] & 0xFF;
        out[2 * i + 1] = f[i] >> 8;
    }
    return out;
}

TEST(ImageDrawing, BlendEndsAtFgAndOneStepBelowBg) {
    EXPECT_EQ(LcdBlend565(0x0000, 0xFFFF, 0), 0xF7DE);  // (30, 62, 30)
    EXPECT_EQ(LcdBlend565(0x0000, 0xFFFF, 255), 0x0000);
    EXPECT_EQ(LcdBlend565(0xF800, 0x001F, 255), 0xF800);
    EXPECT_EQ(LcdBlend565(0xFFFF, 0x0000, 0), 0x0000);
}

TEST(ImageDrawing, MaskOrientationsPickTheirSourcePixels) {
    constexpr int W = 20, H = 10;
    std::vector<uint8_t> src(W * H);
    for (int i = 0; i < W * H; ++i) src[i] = static_cast<uint8_t>(i);
    const std::vector<uint8_t> img = packImage(W, H, src);
    const struct {
        uint32_t orientation;
        int rows, cols;
        int (*source)(int r, int c);
    } cases[] = {
        {0, H, W, [](int r, int c) { return r * W + c; }},
        {1, H, W, [](int r, int c) { return (H - 1 - r) * W + c; }},
        {2, H, W, [](int r, int c) { return r * W + (W - 1 - c); }},
        {3, H, W, [](int r, int c) { return (H - 1 - r) * W + (W - 1 - c); }},
        {5, W, H, [](int r, int c) { return (H - 1 - c) * W + r; }},
        {6, W, H, [](int r, int c) { return (H - 1 - c) * W + (W - 1 - r); }},
        {4, H, W, [](int r, int c) { return r * W + c; }},  // unknown: as stored
    };
    // Orientations 5 and 6 swap the sides, giving 20 rows of 10. In 5 the top left pixel comes
    // from (9 - 0) * 20 + 0 = 180, the bottom left of the source: a quarter turn clockwise.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.orientation);
        CanvasScope canvas;
        LcdDrawMask(100, 50, img.data(), 0xFFFF, 0x0000, k.orientation);
        // Pixel 0 has weight 0 and still counts: a mask paints its background too.
        ASSERT_EQ(canvas.drawn().size(), static_cast<size_t>(W * H));
        for (int r = 0; r < k.rows; ++r) {
            for (int c = 0; c < k.cols; ++c) {
                ASSERT_EQ(canvas.pixel(100 + c, 50 + r),
                          LcdDeviceColour(LcdBlend565(0xFFFF, 0x0000, src[k.source(r, c)])))
                    << r << "," << c;
            }
        }
    }
}

TEST(ImageDrawing, TintedMaskScalesTheColourAndSkipsZero) {
    const std::vector<uint8_t> img = packImage(3, 1, {0, 128, 255});
    CanvasScope canvas;
    LcdDrawMaskTinted(5, 5, img.data(), 0xFFFF);
    EXPECT_EQ(canvas.pixel(5, 5), kLcdTransparentKey);
    // 128 halves white (31, 63, 31) to (15, 31, 15). At 255 the shift by 8 still takes one step
    // off, so full weight gives (30, 62, 30), where LcdBlend565 reaches the exact colour.
    EXPECT_EQ(canvas.pixel(6, 5), LcdDeviceColour((31 * 128 >> 8) << 11 | (63 * 128 >> 8) << 5 | (31 * 128 >> 8)));
    EXPECT_EQ(canvas.pixel(7, 5), LcdDeviceColour(30 << 11 | 62 << 5 | 30));
}

TEST(ImageDrawing, ColourImageStreamsItsValues) {
    const std::vector<uint8_t> px = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x34, 0x12};
    const std::vector<uint8_t> img = packImage(3, 2, px);
    CanvasScope canvas;
    LcdDrawImage(1, 2, img.data());
    LcdDrawImageOriented(10, 2, img.data(), 0);
    // Two bytes make a pixel, low byte first: 0x34, 0x12 is 0x1234.
    const uint16_t want[6] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0x1234};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(canvas.pixel(1 + i % 3, 2 + i / 3), LcdDeviceColour(want[i])) << i;
        EXPECT_EQ(canvas.pixel(10 + i % 3, 2 + i / 3), LcdDeviceColour(want[i])) << i;
    }
}

TEST(ImageDrawing, DecimalDotBitmapIsOpaqueInTheTextColours) {
    CanvasScope canvas;
    g_panel.fgColor = 0xF800;
    g_panel.bgColor = 0x001F;
    LcdDrawBitmap(20, 30, art::kDecimalDot);
    EXPECT_EQ(canvas.drawn().size(), 64u);
    // Column 0 of row 0 is a clear bit and column 3 of row 2 a set one; the clear one takes
    // bgColor instead of being skipped.
    EXPECT_EQ(canvas.pixel(20, 30), LcdDeviceColour(0x001F));
    EXPECT_EQ(canvas.pixel(23, 32), LcdDeviceColour(0xF800));
    EXPECT_EQ(canvas.pixel(21, 34), LcdDeviceColour(0xF800));
    EXPECT_EQ(canvas.pixel(20, 34), LcdDeviceColour(0x001F));
    // g_panel outlives the test, so the colours are left as black on white for the tests that
    // follow.
    g_panel.fgColor = 0x0000;
    g_panel.bgColor = 0xFFFF;
}

TEST(ImageDrawing, CorruptImagesDrawNothing) {
    std::vector<uint8_t> img = packImage(20, 10, std::vector<uint8_t>(200, 99));
    // The stream still unpacks to 200 bytes where 20 * 40 = 800 are now promised, so the size must
    // be checked before a pixel is drawn.
    img[2] = 40;  // the header now claims 20 x 40
    CanvasScope canvas;
    testing::internal::CaptureStderr();
    LcdDrawMask(0, 0, img.data(), 0xFFFF, 0, 0);
    LcdDrawMaskTinted(0, 0, img.data(), 0xFFFF);
    LcdDrawImage(0, 0, img.data());
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(canvas.drawn().empty());
}

}  // namespace
