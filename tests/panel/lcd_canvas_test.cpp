/*
 * Checks the LCD drawing calls pixel by pixel on a scratch canvas. A pixel counts as drawn when it
 * no longer holds the transparent key, so the colour tests come first: they prove that no 16-bit
 * colour can turn into that key. The shape table then compares sets of touched coordinates, and
 * later tests pin down the shared window cursor, which wraps at 16 bits and keeps moving off the
 * canvas.
 */
#include <gtest/gtest.h>

#include <vector>

#include "panel/lcd/lcd_canvas.h"
#include "tests/panel/canvas_kit.h"

namespace {

using namespace gp::panel;
using gp::test::CanvasScope;
using Pixels = std::set<std::pair<int, int>>;

TEST(LcdColour, NoRgb565ValueBecomesTheTransparentKey) {
    for (uint32_t c = 0; c <= 0xFFFF; ++c) ASSERT_NE(LcdDeviceColour(c), kLcdTransparentKey) << c;
    // The bits RGB565 lacks are filled with ones: 7 below a 5-bit channel and 3 below the 6-bit
    // green, so even zero gives (7, 3, 7).
    EXPECT_EQ(LcdDeviceColour(0x0000), pui::rgb(7, 3, 7));
    EXPECT_EQ(LcdDeviceColour(0xFFFF), pui::rgb(255, 255, 255));
    EXPECT_EQ(LcdDeviceColour(0xF800), pui::rgb(255, 3, 7));
    EXPECT_EQ(LcdDeviceColour(0x1F0000 | 0x07E0), pui::rgb(7, 255, 7));  // high bits ignored
}

TEST(LcdCanvas, ZeroReadsBackAsItsDeviceColourNotBlack) {
    CanvasScope canvas;
    LcdSetPixel(3, 4, 0x0000);
    EXPECT_EQ(canvas.pixel(3, 4), pui::rgb(7, 3, 7));
    EXPECT_EQ(canvas.pixel(4, 4), kLcdTransparentKey);
}

struct Shape {
    const char* name;
    void (*draw)();
    Pixels expected;
};

// Both corners are inclusive, so a 3 x 2 fill at (7, 8) is range(7, 8, 9, 9).
Pixels range(int x0, int y0, int x1, int y1) {
    Pixels p;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) p.emplace(x, y);
    return p;
}

TEST(LcdCanvas, PrimitivesDrawExactlyTheirPixels) {
    // A sloped line depends on its direction: on a tie it stays on the row it came from. At x = 1
    // the line from (0,0) to (4,2) is still on row 0, but drawn backwards it is on row 1.
    const std::vector<Shape> shapes = {
        {"hline of 1", [] { LcdHLine(7, 8, 1, 0); }, {{7, 8}}},
        {"hline of 0", [] { LcdHLine(7, 8, 0, 0); }, {}},
        {"vline of 3", [] { LcdVLine(7, 8, 3, 0); }, range(7, 8, 7, 10)},
        {"fill with w 0", [] { LcdFillRect(7, 8, 0, 5, 0); }, {}},
        {"fill 3 x 2", [] { LcdFillRect(7, 8, 3, 2, 0); }, range(7, 8, 9, 9)},
        {"window 3 x 2, seven pushes",
         [] {
             LcdSetWindow(10, 10, 3, 2);
             // Six pushes fill the window; the seventh goes on to (10, 12), as the height does not
             // stop the cursor.
             for (int i = 0; i < 7; ++i) LcdPushPixel(0);
         },
         [] {
             Pixels p = range(10, 10, 12, 11);
             p.emplace(10, 12);
             return p;
         }()},
        {"line (0,0)-(4,2)", [] { LcdDrawLine(0, 0, 4, 2, 0); }, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
        {"line (4,2)-(0,0)", [] { LcdDrawLine(4, 2, 0, 0, 0); }, {{4, 2}, {3, 2}, {2, 1}, {1, 1}, {0, 0}}},
        {"line (5,5)-(5,1)", [] { LcdDrawLine(5, 5, 5, 1, 0); }, range(5, 1, 5, 5)},
        {"line (9,3)-(6,3)", [] { LcdDrawLine(9, 3, 6, 3, 0); }, range(6, 3, 9, 3)},
        {"rect outline 4 x 3",
         [] { LcdDrawRect(2, 2, 4, 3, 0); },
         {{2, 2}, {3, 2}, {4, 2}, {5, 2}, {2, 3}, {5, 3}, {2, 4}, {3, 4}, {4, 4}, {5, 4}}},
        {"pixel off the canvas", [] { LcdSetPixel(480, 5, 0), LcdSetPixel(5, 320, 0), LcdSetPixel(-1, 5, 0); }, {}},
        {"fill clipped at the corner", [] { LcdFillRect(470, 310, 20, 20, 0); }, range(470, 310, 479, 319)},
        {"window above the canvas streams into row 0",
         [] {
             LcdSetWindow(5, 0xFFFF, 1, 3);
             // The first push falls on row 65535, off the canvas; the row then wraps to 0, so the
             // other two show on rows 0 and 1.
             for (int i = 0; i < 3; ++i) LcdPushPixel(0);
         },
         range(5, 0, 5, 1)},
        {"stream past the bottom row is dropped",
         [] {
             LcdSetWindow(0, 319, 480, 1);
             for (int i = 0; i < 960; ++i) LcdPushPixel(0);
         },
         range(0, 319, 479, 319)},
        {"line across the whole 16-bit range",
         [] { LcdDrawLine(0, 7, 0xFFFF, 7, 0); },
         range(0, 7, 479, 7)},
    };
    for (const Shape& s : shapes) {
        CanvasScope canvas;
        s.draw();
        EXPECT_EQ(canvas.drawn(), s.expected) << s.name;
    }
}

// A clipped run must leave the canvas and the cursor exactly as the same
// number of single pushes would.
TEST(LcdCanvas, ClippedFillMatchesSinglePushes) {
    struct Box {
        uint32_t x, y, w, h;
    };
    const Box boxes[] = {{0, 0, 480, 320},     {470, 300, 30, 40}, {0xFFF0, 5, 40, 3}, {5, 0xFFFE, 3, 6},
                         {100, 100, 0, 9},     {100, 100, 9, 0},   {478, 2, 5, 4},     {0xFFFF, 0xFFFF, 3, 3},
                         {300, 310, 400, 100}, {0, 0, 1, 700}};
    for (const Box& b : boxes) {
        CanvasScope naive;
        LcdSetWindow(b.x, b.y, b.w, b.h);
        for (uint32_t i = 0; i < b.w * b.h; ++i) LcdPushPixel(0x1234);
        const Pixels pushed = naive.drawn();
        // Copied now because the fill below moves the same static cursor.
        const uint16_t cx = PixelWindow::cursorX, cy = PixelWindow::cursorY;

        CanvasScope clipped;
        LcdFillRect(b.x, b.y, b.w, b.h, 0x1234);
        EXPECT_EQ(clipped.drawn(), pushed) << b.x << "," << b.y << " " << b.w << "x" << b.h;
        EXPECT_EQ(PixelWindow::cursorX, cx);
        EXPECT_EQ(PixelWindow::cursorY, cy);
    }
}

// Pushing singly would take 65535 x 65535 steps. The cursor must still end as if it had: back at
// column 0, 65535 rows down.
TEST(LcdCanvas, HugeFillCoversTheCanvasOnce) {
    CanvasScope canvas;
    LcdFillRect(0, 0, 0xFFFF, 0xFFFF, 0x07E0);
    EXPECT_EQ(canvas.drawn().size(), size_t{480} * 320);
    EXPECT_EQ(canvas.pixel(479, 319), LcdDeviceColour(0x07E0));
    EXPECT_EQ(PixelWindow::cursorX, 0);
    EXPECT_EQ(PixelWindow::cursorY, 0xFFFF);
}

// With width 0 every push ends its row, so three pushes land on rows 4, 5 and 6.
TEST(LcdCanvas, WindowWidthZeroStreamsDownOneColumn) {
    CanvasScope canvas;
    LcdSetWindow(4, 4, 0, 0);
    for (int i = 0; i < 3; ++i) LcdPushPixel(0);
    EXPECT_EQ(canvas.drawn(), range(4, 4, 4, 6));
}

TEST(LcdCanvas, NothingIsDrawnWithoutATarget) {
    CanvasScope canvas;
    LcdCanvas::target = nullptr;
    LcdFillRect(0, 0, 10, 10, 0);
    LcdDrawLine(0, 0, 9, 4, 0);
    LcdSetPixel(1, 1, 0);
    EXPECT_TRUE(canvas.drawn().empty());
}

TEST(LcdCanvas, GalleryDump) {
    CanvasScope canvas;
    LcdFillRect(0, 0, 480, 40, 0x001F);
    LcdFillRect(0, 280, 480, 40, 0x0000);
    LcdDrawRect(10, 50, 460, 220, 0xFFE0);
    for (int i = 0; i <= 8; ++i) LcdDrawLine(240, 160, 40 + i * 50, 60, 0xF800 | (i * 4));
    for (int i = 0; i <= 8; ++i) LcdDrawLine(240, 160, 40 + i * 50, 260, 0x07E0);
    LcdHLine(20, 20, 440, 0xFFFF);
    LcdVLine(20, 290, 20, 0xFFFF);
    LcdFillRect(460, 300, 100, 100, 0xF81F);  // clipped at the corner
    const std::string path = canvas.dump("panel-canvas-primitives");
    EXPECT_FALSE(path.empty());
    // Lies between the shapes: the nearest ray, to (40, 60), crosses column 100 at row 90.
    EXPECT_EQ(canvas.pixel(100, 100), kLcdTransparentKey);
}

}  // namespace
