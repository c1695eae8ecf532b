#include "panel_host/frame_mirror.h"

namespace gp::q7host {

bool FrameMirror::capture(pui::Hwnd panel) {
    if (!pui::hostCapture(panel, shot_)) return false;
    unpublished_ = unpublished_ || shot_.changed;
    // The panel draws its screen into its window from its device loop; each
    // paint (the first at the show, others after a move or a click) covers
    // the screen with the dialog's black face until that loop's next draw.
    // Such a capture would show the user a black panel for a frame or more.
    if (!unpublished_ || !shot_.drawnSincePaint) return false;
    const auto w = static_cast<uint32_t>(shot_.width), h = static_cast<uint32_t>(shot_.height);
    if (w < gp::q7::kFramebufferMinSide || h < gp::q7::kFramebufferMinSide) return false;
    if (!writer_.publish(w, h, shot_.bgra.data())) return false;
    unpublished_ = false;
    return true;
}

}  // namespace gp::q7host
