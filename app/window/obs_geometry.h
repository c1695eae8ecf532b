#pragma once
// OBS mode geometry: the OBS window is exactly the readout area plus a
// margin, so the readout keeps its place on the screen across a toggle.
#include <algorithm>
#include <cmath>

struct WindowRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const WindowRect&) const = default;
};

// The readout area's margins inside the right column in the normal layout
// (left, top, right, bottom; rounded to whole pixels) and the OBS window's
// inner margin g on every side.
struct ObsFrame {
    int left = 8, top = 8, right = 12, bottom = 8;
    int g = 18;
};

// g = roundf(8 + max(measurement_border_thickness, graph_border_thickness) + 2).
inline float obsGutterPxFor(float measurementBorder, float graphBorder) {
    return std::round(8.0f + std::max(measurementBorder, graphBorder) + 2.0f);
}

ObsFrame obsFrameOf(const float gutter[4], float g);
// Right column in the normal layout -> OBS window.
WindowRect col1ToObs(const ObsFrame& f, const WindowRect& r);
// OBS window -> right column in the normal layout; the exact inverse.
WindowRect obsToCol1(const ObsFrame& f, const WindowRect& r);

// The window after Ctrl+O: switching on turns the whole window (control
// column included) into the OBS window, switching off restores the column
// beside the readout. False (leave the window alone) when switching on in a
// window too narrow to hold the column beside a readout (under 770 px).
bool obsToggleRect(bool switchedOn, const ObsFrame& f, const WindowRect& window, WindowRect& out);

// How far the OBS window was drawn in from the rectangle above on each axis
// to stay on its monitor's work area; its inner margin on that axis is g
// less this.
struct ObsInset {
    int x = 0, y = 0;
    bool operator==(const ObsInset&) const = default;
};
// The OBS window kept on the work area: on an axis where it would pass an
// edge, it is narrowed by as much on both sides (at most g each), so with
// the margin shrunk by the same the readout keeps its place. An empty work
// area changes nothing.
WindowRect insetObsOntoWorkArea(const WindowRect& obs, const WindowRect& work, int g, ObsInset& inset);
// Moved onto the work area as far as its size allows, its top left corner
// first.
WindowRect shiftOntoWorkArea(const WindowRect& r, const WindowRect& work);

// What Ctrl+O keeps between switching on and off: the inset of the OBS
// window, and the normal window it was made from with the OBS window as it
// was placed, so that switching off in an OBS window left where it was
// gives back exactly the window there was; or that switching on left the
// window as it was (`kept`), so that switching off leaves it too.
struct ObsToggleMemory {
    ObsInset inset;
    bool remembered = false;
    WindowRect normal, obs;
    bool kept = false;
};
// Ctrl+O on the work area: obsToggleRect, with the OBS window inset and then
// moved onto the work area on the way in. On the way out: nothing changes
// for a window that switching on left alone (false); the remembered normal
// window while the OBS window is where it was put; else the OBS window
// grown back by the inset, turned into the normal window and moved onto the
// work area. Switching off forgets what was kept.
bool obsToggleOnWorkArea(bool switchedOn, const ObsFrame& f, const WindowRect& window, const WindowRect& work,
                         ObsToggleMemory& memory, WindowRect& out);
