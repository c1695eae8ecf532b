#pragma once
// The number fonts of the readouts: anti-aliased digit masks and a few sign
// and unit glyphs per font, each (x, y, text, fg, bg). A digit is its mask
// blended from bg to fg at x, which then advances by the digit width; each
// listed sign or unit draws background fills, fg bars and glyph masks at
// offsets from x and advances by its own width; any other character draws
// nothing and does not advance.
//
// The two glyph strips hold all their glyphs side by side in one mask each:
// LcdStripText16 (240 x 23: digits, m A V W 16 wide, '.' ':' 8 wide) and
// LcdStripText12 (232 x 16: digits, m A V W H C % F 12 wide, '.' ':' 8 wide);
// ' ' is a background cell of the glyph height. Other characters draw
// nothing and do not advance.
#include <cstddef>
#include <cstdint>

#include "panel/artwork/panel_artwork.h"

namespace gp::panel {

void LcdNumber60x83(uint32_t x, uint32_t y, const char* text, uint32_t fg, uint32_t bg);
void LcdNumber16x21A(uint32_t x, uint32_t y, const char* text, uint32_t fg, uint32_t bg);
void LcdNumber32x42(uint32_t x, uint32_t y, const char* text, uint32_t fg, uint32_t bg);
void LcdNumber20x27(uint32_t x, uint32_t y, const char* text, uint32_t fg, uint32_t bg);
void LcdNumber16x21B(uint32_t x, uint32_t y, const char* text, uint32_t fg, uint32_t bg);
void LcdNumber36x54A(uint32_t x, uint32_t y, const char* text, uint32_t fg, uint32_t bg);
void LcdNumber36x54B(uint32_t x, uint32_t y, const char* text, uint32_t fg, uint32_t bg);
void LcdNumber28x41(uint32_t x, uint32_t y, const char* text, uint32_t fg, uint32_t bg);
void LcdNumber12x14A(uint32_t x, uint32_t y, const char* text, uint32_t fg, uint32_t bg);
void LcdNumber28x42(uint32_t x, uint32_t y, const char* text, uint32_t fg, uint32_t bg);
void LcdNumber60x88(uint32_t x, uint32_t y, const char* text, uint32_t fg, uint32_t bg);
void LcdNumber12x14B(uint32_t x, uint32_t y, const char* text, uint32_t fg, uint32_t bg);
void LcdNumber24x31(uint32_t x, uint32_t y, const char* text, uint32_t fg, uint32_t bg);
void LcdNumber48x71(uint32_t x, uint32_t y, const char* text, uint32_t fg, uint32_t bg);
void LcdNumber20x26(uint32_t x, uint32_t y, const char* text, uint32_t fg, uint32_t bg);
void LcdNumber28x37(uint32_t x, uint32_t y, const char* text, uint32_t fg, uint32_t bg);
void LcdNumber24x28(uint32_t x, uint32_t y, const char* text, uint32_t fg, uint32_t bg);

void LcdStripText16(uint32_t x, uint32_t y, const char* text, uint32_t fg, uint32_t bg);
void LcdStripText12(uint32_t x, uint32_t y, const char* text, uint32_t fg, uint32_t bg);

// The layout of one number font, for drawing and for checking the artwork.
enum class NumberStepKind : uint8_t {
    Fill,   // w x h of bg at (dx, dy)
    Bar,    // w x h of fg at (dx, dy)
    Glyph,  // the character's w x h mask at (dx, dy)
    Minus,  // a w x h cell of bg with a bw x bh bar of fg at (dx, dy)
    DropY,  // y moves down by dy for this and every later character
};

struct NumberStep {
    NumberStepKind kind;
    int16_t dx, dy;
    uint16_t w, h;
    uint16_t bw, bh;
};

struct NumberChar {
    char ch;
    uint16_t advance;
    uint8_t stepCount;
    NumberStep steps[5];
};

struct NumberFont {
    const char* name;
    const art::NumberFontImages* images;
    uint16_t digitW, digitH;
    const NumberChar* chars;
    size_t charCount;
};

// Every number font, in the order of the operations above.
extern const NumberFont kNumberFonts[17];

}  // namespace gp::panel
