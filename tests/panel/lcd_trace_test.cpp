#include <gtest/gtest.h>

#include "panel/lcd/lcd_canvas.h"
#include "panel/lcd/lcd_trace.h"
#include "panel/runtime/panel_state.h"
#include "tests/panel/canvas_kit.h"

namespace {

using namespace gp::panel;
using gp::test::CanvasScope;
using Pixels = std::set<std::pair<int, int>>;

struct SchemeScope {
    explicit SchemeScope(uint16_t inverted) { g_panel.invertedColours = inverted; }
    ~SchemeScope() { g_panel.invertedColours = 0; }
};

TEST(LcdTrace, ColourHelpers) {
    EXPECT_EQ(Rgb565Saturated(0x8410), 0xFFFF);
    EXPECT_EQ(Rgb565Saturated(0x0010), 0x001F);
    EXPECT_EQ(Rgb565Inverse(0xF800), 0x07FF);
    EXPECT_EQ(Rgb565Inverse(0x0000), 0xFFFF);
}

// The colour of the one needle drawn on a fresh canvas.
pui::ColorRef needle(uint16_t inverted, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint16_t c) {
    SchemeScope scheme(inverted);
    CanvasScope canvas;
    LcdDrawTraceLine(x0, y0, x1, y1, c);
    const Pixels drawn = canvas.drawn();
    if (drawn.empty()) return kLcdTransparentKey;
    const pui::ColorRef first = canvas.pixel(drawn.begin()->first, drawn.begin()->second);
    for (const auto& [x, y] : drawn) EXPECT_EQ(canvas.pixel(x, y), first);
    return first;
}

TEST(LcdTrace, NeedleColourFollowsTheScheme) {
    struct Case {
        uint16_t inverted;
        uint32_t x1, y1;
        uint16_t colour, shown;
    };
    const Case cases[] = {
        {0, 20, 15, 0xFFFF, 0xFFFF},  // sloped, the key: saturated
        {0, 20, 10, 0xFFFF, kNeedleGrey},  // horizontal, the key: grey
        {0, 10, 20, 0xFFFF, kNeedleGrey},  // vertical, the key: grey
        {0, 20, 15, 0xF800, 0x07FF},  // sloped, not the key: inverse
        {0, 20, 10, 0x0000, 0xFFFF},  // horizontal black under normal colours: white
        {0, 10, 20, 0x0000, kNeedleGrey},  // vertical black: grey
        {0, 20, 15, 0x0000, kNeedleGrey},
        {1, 20, 15, 0x0000, kNeedleGrey},  // inverted: black is the key, grey everywhere
        {1, 20, 10, 0x0000, kNeedleGrey},
        {1, 10, 20, 0x0000, kNeedleGrey},
        {1, 20, 15, 0x8400, 0x001F},  // inverted, not the key: inverse
        {0, 20, 15, 0x8410, 0x0000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(needle(c.inverted, 10, 10, c.x1, c.y1, c.colour), LcdDeviceColour(c.shown))
            << c.inverted << " to " << c.x1 << "," << c.y1 << " colour " << c.colour;
    }
}

Pixels columns(int x0, int x1, int (*top)(int)) {
    Pixels p;
    for (int x = x0; x <= x1; ++x)
        for (int i = 0; i < 3; ++i) p.emplace(x, top(x) + i);
    return p;
}

// The rows of three of a steep needle from (x, y0) to y1 (exclusive),
// stepping x as the needle does.
Pixels rows(int x, int y0, int y1, double slope) {
    Pixels p;
    float e = 0.0f;
    const int dir = y1 > y0 ? 1 : -1;
    for (int y = y0; y != y1; y += dir) {
        for (int i = 0; i < 3; ++i) p.emplace(x + i, y);
        e = static_cast<float>(e + slope);
        if (e >= 1.0f) ++x, e -= 1.0f;
    }
    return p;
}

TEST(LcdTrace, NeedleShapes) {
    struct Case {
        const char* name;
        uint32_t x0, y0, x1, y1;
        Pixels expected;
    };
    const Case cases[] = {
        // k = 0.5: y steps after every second column; the end column 10 stays empty.
        {"shallow", 0, 0, 10, 5, columns(0, 9, [](int x) { return x / 2; })},
        {"shallow, pointing left", 10, 5, 0, 0, columns(0, 9, [](int x) { return x / 2; })},
        {"vertical, both ends", 5, 20, 5, 10, [] {
             Pixels p;
             for (int y = 10; y <= 20; ++y) p.emplace(5, y);
             return p;
         }()},
        // k > 1 pointing up-left: the ends swap, rows of three from (10, 10).
        {"steep", 12, 16, 10, 10, rows(10, 10, 16, 1.0 / 3.0)},
        // -1 <= k < 0: columns y - 1 .. y + 1, rising.
        {"rising", 0, 10, 4, 6, columns(0, 3, [](int x) { return 9 - x; })},
        // k < -1: rows of three while y runs down in value.
        {"steep rising", 20, 16, 22, 10, rows(20, 16, 10, 1.0 / 3.0)},
        {"steep rising, ends swapped", 22, 10, 20, 16, rows(20, 16, 10, 1.0 / 3.0)},
    };
    for (const Case& c : cases) {
        CanvasScope canvas;
        LcdDrawTraceLine(c.x0, c.y0, c.x1, c.y1, 0x001F);
        EXPECT_EQ(canvas.drawn(), c.expected) << c.name;
    }
}

TEST(LcdTrace, Dot) {
    {
        CanvasScope canvas;
        LcdDrawDot(30, 40, 0x1234, 0x1234);
        Pixels p;
        for (int y = 40; y < 48; ++y)
            for (int x = 30; x < 38; ++x) {
                p.emplace(x, y);
                EXPECT_EQ(canvas.pixel(x, y), LcdDeviceColour(0x1234));
            }
        EXPECT_EQ(canvas.drawn(), p);
    }
    {
        CanvasScope canvas;
        LcdDrawDot(0, 0, 0xF800, 0x0000);
        EXPECT_EQ(canvas.pixel(0, 0), LcdDeviceColour(0x0000));   // alpha 0: the background
        EXPECT_EQ(canvas.pixel(3, 1), LcdDeviceColour(30 << 11));  // alpha 255: one step below
        EXPECT_EQ(canvas.pixel(0, 3), LcdDeviceColour((31 * 50 >> 8) << 11));
    }
}

TEST(LcdTrace, GalleryDump) {
    CanvasScope canvas;
    LcdFillRect(0, 0, 480, 320, 0xFFFF);
    const int cx = 240, cy = 200;
    const int ends[][2] = {{40, 200}, {60, 120}, {120, 60}, {200, 20},  {240, 20},
                           {280, 20}, {360, 60}, {420, 120}, {440, 200}, {300, 300}};
    for (const auto& e : ends) LcdDrawTraceLine(cx, cy, e[0], e[1], 0xF800);
    for (int i = 0; i < 10; ++i) LcdDrawDot(20 + i * 45, 290, 0x001F + (i << 11), 0xFFFF);
    canvas.dump("panel-canvas-needles");
    EXPECT_NE(canvas.pixel(cx, cy - 10), kLcdTransparentKey);
}

}  // namespace
