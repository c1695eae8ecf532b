/*
 * Converts window rectangles between the normal layout and the OBS one, which drops the control
 * column and trims the gutters down to a margin g. obsToggleRect does the plain arithmetic;
 * obsToggleOnWorkArea wraps it, fits the result to the work area and uses the caller's
 * ObsToggleMemory to make switching off undo switching on.
 */
#include "app/window/obs_geometry.h"

#include "app/readout/readout_layout.h"

#include <algorithm>

ObsFrame obsFrameOf(const float gutter[4], float g) {
    auto px = [](float v) { return static_cast<int>(std::lround(v)); };
    return ObsFrame{px(gutter[0]), px(gutter[1]), px(gutter[2]), px(gutter[3]), px(g)};
}

// With left and right gutters of 10 and g = 4, x 100 and width 800 become 106 and 788. obsToCol1
// reverses this exactly, as all terms are integers.
WindowRect col1ToObs(const ObsFrame& f, const WindowRect& r) {
    return {r.x + f.left - f.g, r.y + f.top - f.g, r.w - f.left - f.right + 2 * f.g,
            r.h - f.top - f.bottom + 2 * f.g};
}

WindowRect obsToCol1(const ObsFrame& f, const WindowRect& r) {
    return {r.x + f.g - f.left, r.y + f.g - f.top, r.w + f.left + f.right - 2 * f.g,
            r.h + f.top + f.bottom - 2 * f.g};
}

bool obsToggleRect(bool switchedOn, const ObsFrame& f, const WindowRect& window, WindowRect& out) {
    constexpr int kColumn = static_cast<int>(kControlColumnWidth);
    if (switchedOn) {
        // A refusal leaves out untouched.
        if (window.w < 770) return false;
        out = col1ToObs(f, {window.x + kColumn, window.y, window.w - kColumn, window.h});
        return true;
    }
    const WindowRect c = obsToCol1(f, window);
    out = {c.x - kColumn, c.y, c.w + kColumn, c.h};
    return true;
}

namespace {

// How far [lo, lo + size) passes [workLo, workLo + workSize) on either side.
int overhang(int lo, int size, int workLo, int workSize) {
    // For -5 with size 1010 in a work area from 0 to 1000, both sides pass by 5, giving 5.
    return std::max({0, workLo - lo, lo + size - (workLo + workSize)});
}

// The outer max lets the near edge win when the window is larger than the area: the far edge is
// then the one that sticks out.
int shifted(int lo, int size, int workLo, int workSize) {
    return std::max(workLo, std::min(lo, workLo + workSize - size));
}

}  // namespace

WindowRect insetObsOntoWorkArea(const WindowRect& obs, const WindowRect& work, int g, ObsInset& inset) {
    inset = {};
    if (work.w <= 0 || work.h <= 0) return obs;
    // Capped at g and taken from both sides, so the centre stays put; an overhang beyond that is
    // left to shiftOntoWorkArea.
    inset.x = std::min(g, overhang(obs.x, obs.w, work.x, work.w));
    inset.y = std::min(g, overhang(obs.y, obs.h, work.y, work.h));
    return {obs.x + inset.x, obs.y + inset.y, obs.w - 2 * inset.x, obs.h - 2 * inset.y};
}

WindowRect shiftOntoWorkArea(const WindowRect& r, const WindowRect& work) {
    if (work.w <= 0 || work.h <= 0) return r;
    return {shifted(r.x, r.w, work.x, work.w), shifted(r.y, r.h, work.y, work.h), r.w, r.h};
}

bool obsToggleOnWorkArea(bool switchedOn, const ObsFrame& f, const WindowRect& window, const WindowRect& work,
                         ObsToggleMemory& memory, WindowRect& out) {
    if (switchedOn) {
        memory = {};
        if (!obsToggleRect(true, f, window, out)) {
            // Remembers that nothing changed, so the matching switch off changes nothing either.
            memory.kept = true;
            return false;
        }
        out = shiftOntoWorkArea(insetObsOntoWorkArea(out, work, f.g, memory.inset), work);
        memory.remembered = true;
        memory.normal = window;
        memory.obs = out;
        return true;
    }
    const ObsToggleMemory was = memory;
    memory = {};
    if (was.kept) return false;
    // The window has not moved since switching on, so the stored rectangle also undoes any shift,
    // which the arithmetic below cannot.
    if (was.remembered && window == was.obs) {
        out = was.normal;
        return true;
    }
    const ObsInset& in = was.inset;
    // Moved or resized meanwhile: give back the inset before converting, or the normal window
    // would come out smaller by it.
    const WindowRect laidOut{window.x - in.x, window.y - in.y, window.w + 2 * in.x, window.h + 2 * in.y};
    // Switching off cannot fail, so the result is not checked.
    obsToggleRect(false, f, laidOut, out);
    out = shiftOntoWorkArea(out, work);
    return true;
}
