#pragma once
// The renderer's window geometry and OBS mode state (UI thread): what the
// layout measured, what the OBS toggle remembers, and the move and resize
// the frame loop is asked to make.
#include "app/window/obs_geometry.h"

struct WindowGeometry {
    // Margins (left, top, right, bottom) between the right column's content
    // and the window edges in the normal layout, measured while it is drawn.
    float obsGutter[4] = {8, 8, 12, 8};
    // How far the OBS window was drawn in to stay on the work area, and the
    // window it was made from.
    ObsToggleMemory obsToggle;
    // A start in OBS mode from a saved normal window: placed as Ctrl+O would
    // place it once the window is there.
    bool obsStartPending = false;
    WindowRect obsStartNormal;
    // The resize and the move for the frame loop; -1 = none.
    int pendingWidth = -1, pendingHeight = -1;
    bool pendingMove = false;
    int pendingX = -1, pendingY = -1;
};
