/*
 * Captures the panel's picture and publishes it only when it differs from the last published one
 * and neither side is below the minimum.
 */
#include "q7/host/frame_mirror.h"

namespace gp::q7host {

bool FrameMirror::capture(pui::Hwnd panel) {
    if (!pui::hostCapture(panel, shot_)) return false;
    const bool same = shot_.width == published_.width && shot_.height == published_.height &&
                      shot_.bgra == published_.bgra;
    if (same) return false;
    const auto w = static_cast<uint32_t>(shot_.width), h = static_cast<uint32_t>(shot_.height);
    if (w < gp::q7::kFramebufferMinSide || h < gp::q7::kFramebufferMinSide) return false;
    if (!writer_.publish(w, h, shot_.bgra.data())) return false;
    // Swapped only after a successful publish, so a refused frame still counts as new next time.
    std::swap(shot_, published_);
    return true;
}

}  // namespace gp::q7host
