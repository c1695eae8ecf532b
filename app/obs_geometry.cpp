#include "app/obs_geometry.h"

ObsFrame obsFrameOf(const float gutter[4], float g) {
    auto px = [](float v) { return static_cast<int>(std::lround(v)); };
    return ObsFrame{px(gutter[0]), px(gutter[1]), px(gutter[2]), px(gutter[3]), px(g)};
}

WindowRect col1ToObs(const ObsFrame& f, const WindowRect& r) {
    return {r.x + f.left - f.g, r.y + f.top - f.g, r.w - f.left - f.right + 2 * f.g,
            r.h - f.top - f.bottom + 2 * f.g};
}

WindowRect obsToCol1(const ObsFrame& f, const WindowRect& r) {
    return {r.x + f.g - f.left, r.y + f.g - f.top, r.w + f.left + f.right - 2 * f.g,
            r.h + f.top + f.bottom - 2 * f.g};
}
