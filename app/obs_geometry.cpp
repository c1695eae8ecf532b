/*
 * Converts window rectangles between two layouts that differ by a frame of whole-pixel gutters,
 * and uses that to work out the window's rectangle when the mode is switched.
 */
#include "app/obs_geometry.h"

#include "app/frame_layout.h"

ObsFrame obsFrameOf(const float gutter[4], float g) {
    auto px = [](float v) { return static_cast<int>(std::lround(v)); };
    return ObsFrame{px(gutter[0]), px(gutter[1]), px(gutter[2]), px(gutter[3]), px(g)};
}

WindowRect col1ToObs(const ObsFrame& f, const WindowRect& r) {
    return {r.x + f.left - f.g, r.y + f.top - f.g, r.w - f.left - f.right + 2 * f.g,
            r.h - f.top - f.bottom + 2 * f.g};
}

// Exact inverse of col1ToObs: with left 20 and g 5, that one moves x from 100 to 115 and this one
// moves it back to 100.
WindowRect obsToCol1(const ObsFrame& f, const WindowRect& r) {
    return {r.x + f.g - f.left, r.y + f.g - f.top, r.w + f.left + f.right - 2 * f.g,
            r.h + f.top + f.bottom - 2 * f.g};
}

bool obsToggleRect(bool switchedOn, const ObsFrame& f, const WindowRect& window, WindowRect& out) {
    constexpr int kColumn = static_cast<int>(kControlColumnWidth);
    if (switchedOn) {
        // A refusal leaves `out` untouched, so the result must be checked first.
        if (window.w < 770) return false;
        out = col1ToObs(f, {window.x + kColumn, window.y, window.w - kColumn, window.h});
        return true;
    }
    const WindowRect c = obsToCol1(f, window);
    out = {c.x - kColumn, c.y, c.w + kColumn, c.h};
    return true;
}
