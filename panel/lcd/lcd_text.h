#pragma once
// Text on the canvas: ASCII in the font of g_panel.asciiFont mixed with
// GBK Chinese in the size of g_panel.gbkFontSize, in g_panel.fgColor
// (and g_panel.bgColor for opaque text).
//
// Strings are zero-terminated: ASCII, GBK pairs (lead byte 0xA1 to 0xF7,
// then a trail byte) and "\r" as the line break, which returns to the start
// x and moves down 24 (font 5 or GBK keys 13-16), 20 (font 4 or keys 9-12)
// or 16. Other bytes are skipped. Lines do not wrap: text that reaches the
// right edge is cut off there and the rest of the string is dropped.
//
// Advances and edges by font: 0: 6, '.' 4, ends past width - 6; 4: 10, '.'
// 8, ends past width - 12; 5: 12, '.' 8, ends past width - 12; 6: 16, '.' an
// 8-wide cell with the decimal dot; 8: 24 (digits, A, H, V, W, blank), '.'
// 8, any other character ends the text; others: 8. Fonts 6, 8 and the 8 x 16
// font end when x reaches the width. A GBK character that would pass the
// right edge ends the text; one drawn advances x by its cell.
#include <cstdint>

#include "panel/runtime/panel_state.h"

namespace gp::panel {

// Opaque text: every glyph cell is painted whole, set bits in fgColor and
// the rest in bgColor. A GBK character missing from the glyph set is a cell
// of bgColor; a size key above 19 draws nothing and does not advance.
void LcdDrawText(uint32_t x, uint32_t y, const char* text);

// Only the set bits are drawn. Fonts 0, 4, 5 and the 8 x 16 font (every
// other id); font 5 one row lower. A GBK character missing from the glyph set
// ends the text.
void LcdDrawTextTransparent(uint32_t x, uint32_t y, const char* text);

// Entry k of a bilingual text table in the panel's language.
inline const char* PanelText(const char* const* table, int k) { return table[2 * k + g_panel.languageColumn()]; }

// The UTC clock of g_panel as "hh:mm:ss" in ASCII font 5 (GBK size 16),
// white on black: the clock of the header bars.
void LcdDrawUtcClock(uint32_t x, uint32_t y);

}  // namespace gp::panel
