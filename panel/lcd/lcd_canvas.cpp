/*
 * Draws pixels, runs, rectangles and lines on the off-screen canvas by two routes. Single pixels
 * go through plot, which drops those outside the canvas; runs and rectangles set the window and
 * hand a pixel count to LcdStreamRun, which splits it into part rows and a block of whole rows and
 * clips each before filling. The runs and LcdPushPixel share the window and cursor in PixelWindow,
 * so a call that sets the window ends any stream in progress. LcdSetPixel and sloped lines leave
 * that state alone.
 */
#include "panel/lcd/lcd_canvas.h"

#include <algorithm>
#include <cstdlib>

#include "panel/lcd/lcd_stream.h"
#include "panel/runtime/process_wide.h"

namespace gp::panel {

namespace {

const ResetHook g_canvasReset(ResetAt::Load, [] {
    LcdCanvas::width = kLcdWidth;
    LcdCanvas::height = kLcdHeight;
    LcdSetWindow(0, 0, 0, 0);
});

void plot(uint32_t x, uint32_t y, pui::ColorRef device) {
    if (x >= kLcdWidth || y >= kLcdHeight || !LcdCanvas::target) return;
    // A memory context's bitmap is written straight, as its setPixel would.
    if (const pui::Bitmap& bitmap = LcdCanvas::target->bitmap()) {
        // The write through row() is a plain index, so it is bounded by the bitmap's own size as
        // well as by the canvas constants.
        if (static_cast<int>(x) < bitmap->width() && static_cast<int>(y) < bitmap->height())
            bitmap->row(static_cast<int>(y))[x] = device;
        return;
    }
    LcdCanvas::target->setPixel(static_cast<int>(x), static_cast<int>(y), device);
}

// Besides making a width of 0 act as 1, this keeps LcdStreamRun from dividing by zero.
uint32_t windowWrap() { return std::max<uint32_t>(PixelWindow::width, 1); }

// The columns (xs + k) mod 65536, k < length, of rows [r0, r1), clipped to
// the canvas: one rectangle fill per run of columns.
void block(uint32_t r0, uint32_t r1, uint32_t xs, uint64_t length, pui::ColorRef device) {
    r1 = std::min<uint32_t>(r1, kLcdHeight);
    if (r0 >= r1 || length == 0 || !LcdCanvas::target) return;
    const auto fill = [&](uint64_t from, uint64_t to) {
        to = std::min<uint64_t>(to, kLcdWidth);
        if (from < to)
            LcdCanvas::target->fillRect({static_cast<int>(from), static_cast<int>(r0), static_cast<int>(to),
                                         static_cast<int>(r1)},
                                        device);
    };
    if (length >= 0x10000) {
        fill(0, kLcdWidth);
        return;
    }
    const uint64_t end = xs + length;
    // With xs = 65530 and length = 10, end is 65540: the first fill is clipped away and the second
    // paints columns 0 to 3.
    fill(xs, end);
    if (end > 0x10000) fill(0, end - 0x10000);
}

void segment(uint32_t y, uint32_t xs, uint64_t length, pui::ColorRef device) { block(y, y + 1, xs, length, device); }

}  // namespace

// Works in three steps: finish the row the cursor is in, fill the whole rows as one block, then
// start the last row. With wrap 10, cursor column 7 and count 25 that is 3 pixels, 2 rows and 2
// pixels, leaving the cursor in column 2, three rows down.
void LcdStreamRun(pui::ColorRef device, uint64_t count, uint32_t wrap) {
    using namespace PixelWindow;
    // The difference is taken modulo 65536, so x0 = 65530 with cursorX = 2 is column 8.
    uint32_t column = static_cast<uint16_t>(cursorX - x0);
    uint32_t row = cursorY;
    if (column >= wrap) column = 0;
    if (column > 0 && count > 0) {
        const uint64_t take = std::min<uint64_t>(count, wrap - column);
        segment(row, (x0 + column) & 0xFFFF, take, device);
        count -= take;
        column += static_cast<uint32_t>(take);
        if (column == wrap) {
            column = 0;
            row = (row + 1) & 0xFFFF;
        }
    }
    if (const uint64_t rows = count / wrap; rows > 0) {
        // Rows row, row + 1, ... (mod 65536), `rows` of them.
        const uint64_t end = row + rows;
        block(row, static_cast<uint32_t>(std::min<uint64_t>(end, kLcdHeight)), x0, wrap, device);
        // Row 65534 with 5 rows gives end = 65539, so rows 0 to 2 are filled here. The minimum is
        // taken in 64 bits, before the cast could cut a large value.
        if (end > 0x10000) block(0, static_cast<uint32_t>(std::min<uint64_t>(end - 0x10000, kLcdHeight)), x0, wrap, device);
        row = static_cast<uint32_t>((row + rows) & 0xFFFF);
        count -= rows * wrap;
    }
    if (count > 0) {
        // Fewer than `wrap` pixels are left and they start at column 0. Had the first step stopped
        // in mid-row, count would be 0 here and column would keep its value.
        segment(row, x0, count, device);
        column = static_cast<uint32_t>(count);
    }
    cursorX = static_cast<uint16_t>(x0 + column);
    cursorY = static_cast<uint16_t>(row);
}

void LcdSetWindow(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    PixelWindow::x0 = static_cast<uint16_t>(x);
    PixelWindow::y0 = static_cast<uint16_t>(y);
    PixelWindow::width = static_cast<uint16_t>(w);
    PixelWindow::height = static_cast<uint16_t>(h);
    PixelWindow::cursorX = PixelWindow::x0;
    PixelWindow::cursorY = PixelWindow::y0;
}

void LcdPushPixel(uint32_t colour) {
    using namespace PixelWindow;
    plot(cursorX, cursorY, LcdDeviceColour(colour));
    ++cursorX;
    // The subtraction is done in int and can be negative; the cast brings it back. With x0 = 65534
    // and width 4, the fourth push leaves cursorX = 2, which counts as 4 and wraps.
    if (static_cast<uint16_t>(cursorX - x0) >= windowWrap()) {
        cursorX = x0;
        ++cursorY;
    }
}

void LcdSetPixel(uint32_t x, uint32_t y, uint32_t colour) {
    plot(x & 0xFFFF, y & 0xFFFF, LcdDeviceColour(colour));
}

void LcdHLine(uint32_t x, uint32_t y, uint32_t length, uint32_t colour) {
    LcdSetWindow(x, y, length, 1);
    LcdStreamRun(LcdDeviceColour(colour), length & 0xFFFF, windowWrap());
}

void LcdVLine(uint32_t x, uint32_t y, uint32_t length, uint32_t colour) {
    LcdSetWindow(x, y, 1, length);
    LcdStreamRun(LcdDeviceColour(colour), length & 0xFFFF, 1);
}

void LcdFillRect(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t colour) {
    LcdSetWindow(x, y, w, h);
    // The largest product, 65535 x 65535, still fits in 32 bits. A width or height of 0 gives no
    // pixels, though the window and cursor are set all the same.
    const uint32_t pixels = (w & 0xFFFF) * (h & 0xFFFF);
    LcdStreamRun(LcdDeviceColour(colour), pixels, windowWrap());
}

void LcdDrawRect(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t colour) {
    LcdVLine(x, y, h, colour);
    LcdVLine(x + w - 1, y, h, colour);
    LcdHLine(x, y, w, colour);
    LcdHLine(x, y + h - 1, w, colour);
}

void LcdDrawLine(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t colour) {
    const int ax = x0 & 0xFFFF, ay = y0 & 0xFFFF, bx = x1 & 0xFFFF, by = y1 & 0xFFFF;
    const pui::ColorRef device = LcdDeviceColour(colour);
    if (ay == by) {
        // |x1 - x0| + 1 may be 65536, one more than a window width holds.
        const uint32_t length = static_cast<uint32_t>(std::abs(bx - ax)) + 1;
        LcdSetWindow(std::min(ax, bx), ay, length, 1);
        // The length is passed as the wrap because a length of 65536 is stored in the window as
        // width 0, which windowWrap would turn into 1.
        LcdStreamRun(device, length, length);
        return;
    }
    if (ax == bx) {
        const uint32_t length = static_cast<uint32_t>(std::abs(by - ay)) + 1;
        LcdSetWindow(ax, std::min(ay, by), 1, length);
        LcdStreamRun(device, length, 1);
        return;
    }
    int dx = bx - ax, dy = by - ay;
    const int sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
    dx = std::abs(dx);
    dy = std::abs(dy);
    const int steps = std::max(dx, dy);
    int ex = 0, ey = 0, x = ax, y = ay;
    // The major axis's error first passes `steps` after the second plot, so
    // the start point is plotted twice and the last plot is the end point.
    for (int i = 0; i < steps + 2; ++i) {
        plot(x, y, device);
        ex += dx;
        ey += dy;
        if (ex > steps) {
            ex -= steps;
            x += sx;
        }
        if (ey > steps) {
            ey -= steps;
            y += sy;
        }
    }
}

}  // namespace gp::panel
