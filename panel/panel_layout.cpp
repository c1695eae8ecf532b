/*
 * Holds the dialog's geometry as plain calculations: each function takes numbers or rectangles and
 * returns new ones without touching a window or shared state. The fitting functions chain: the
 * grown frame gives the LCD's place, which gives the dialog's size.
 */
#include "panel/panel_layout.h"

namespace gp::panel {

std::optional<PanelLayout> layoutForDpi(int dpi) {
    // Matches are exact up to 120, so 110 gets no layout, while 121 and 144 share the last one.
    if (dpi == 96 || dpi == 100)
        return PanelLayout{{0, 0, 536, 382}, std::nullopt,       {10, 6, 71, 29},   {76, 2, 425, 34},
                           {430, 4, 459, 33}, {464, 4, 493, 33}, {498, 4, 527, 33}};
    if (dpi == 120)
        return PanelLayout{{0, 0, 536, 390}, std::nullopt,       {10, 6, 71, 29},   {76, 6, 425, 38},
                           {427, 8, 456, 37}, {461, 8, 490, 37}, {495, 8, 524, 37}};
    if (dpi > 120)
        return PanelLayout{{0, 0, 546, 400}, pui::Rect{10, 50, 536, 390}, {10, 6, 71, 29}, {76, 6, 425, 38},
                           {437, 8, 466, 37}, {471, 8, 500, 37},          {505, 8, 534, 37}};
    return std::nullopt;
}

// Each side is tested alone: (10, 50, 400, 300) is 390 x 250 and becomes (10, 50, 510, 380).
pui::Rect screenFrameHoldingLcd(const pui::Rect& frame) {
    constexpr int kNeedW = 20 + 480, kNeedH = 10 + 320;
    pui::Rect r = frame;
    if (r.width() < kNeedW) r.right = r.left + kNeedW;
    if (r.height() < kNeedH) r.bottom = r.top + kNeedH;
    return r;
}

pui::Rect lcdInFrame(const pui::Rect& frame) {
    return {frame.left + 20, frame.top + 10, frame.left + 20 + 480, frame.top + 10 + 320};
}

// The LCD rectangle is relative to the dialog, so its right and bottom edges are compared with the
// dialog's width and height, not with its screen edges.
pui::Rect dialogHolding(const pui::Rect& dialog, const pui::Rect& lcd) {
    pui::Rect r = dialog;
    if (r.width() < lcd.right) r.right = r.left + lcd.right;
    if (r.height() < lcd.bottom) r.bottom = r.top + lcd.bottom;
    return r;
}

std::pair<int, int> switchPair(uint16_t meterMode, uint16_t runState, uint16_t outputState) {
    if (meterMode == 3) return {3, runState == 1 ? 0 : 1};
    return {outputState, outputState == 0 ? 1 : 0};
}

}  // namespace gp::panel
