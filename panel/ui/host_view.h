#pragma once
// The two calls the panel host needs of the window layer: read a window's
// pixels and give it mouse input.
//
// hostCapture composites the window's surface with every visible dialog
// shown over it (its child dialogs, such as a modal settings dialog, in
// z-order, each masked by its own region) and masks the result by the
// window's region. A window's pending paints are run first when the caller
// owns the window; from another thread the capture shows the last paint.
// When nothing it is made of has changed since `out` was captured, `out` is
// left as it is; when only the layers' pixels changed, only the rows drawn
// since are composited again.
//
// hostMouse queues one event for the window's thread. The point is in the
// capture's pixels. There it goes to the topmost window under it: a
// disabled window (the parent of a modal dialog) ignores it; a button, a
// check box, an edit or a notifying picture takes a press and reports a
// click when released over it; anything else is hit-tested by the dialog:
// Caption starts a drag that moves the window by the pointer's travel
// (points during a drag are taken relative to where the window was at the
// press), Close sends the system close command on release, Client gives the
// dialog onMouseMove/onLButtonDown/onLButtonUp.
//
// Cancel ends the press being held without its action: a pressed control is
// released unclicked, a caption drag leaves the window where it is, a close
// box or client press gets no release. A press that comes while another is
// held cancels that one first.
#include <cstdint>
#include <vector>

#include "panel/ui/window.h"

#include "panel/ui/api.h"

PUI_API_BEGIN
namespace pui {

struct Capture {
    int width = 0;
    int height = 0;
    // Rows top to bottom, 4 bytes a pixel: B, G, R, A. Pixels outside the
    // region are 0 in all four bytes; all others have A = 255.
    std::vector<uint8_t> bgra;
    // The window (or a control of it) was drawn into through a window
    // context outside its paint since its last paint ended: what a program
    // draws from its own worker (live content) is in the capture.
    bool drawnSincePaint = false;
    // What the pixels were composited from (each layer's window, place,
    // shape and surface generation): a capture from the same is not redone.
    std::vector<uint64_t> source;
    // The last capture changed the pixels (or the size) `out` held, and
    // which rows (1 per changed row; all of them on a new size).
    bool changed = false;
    std::vector<uint8_t> changedRows;
};

bool hostCapture(Hwnd w, Capture& out);

enum class MouseAction { Move = 0, Down = 1, Up = 2, Cancel = 3 };
bool hostMouse(Hwnd w, Point p, MouseAction action);

}  // namespace pui
PUI_API_END
