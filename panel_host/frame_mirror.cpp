#include "panel_host/frame_mirror.h"

#include <algorithm>
#include <cstring>

namespace gp::q7host {

bool FrameMirror::capture(pui::Hwnd panel) {
    if (!pui::hostCapture(panel, shot_)) return false;
    if (shot_.changedRows.size() != unpublished_.size()) unpublished_.assign(shot_.changedRows.size(), 1);
    for (size_t y = 0; y < unpublished_.size(); ++y) unpublished_[y] |= shot_.changedRows[y];
    // The panel draws its screen into its window from its device loop; each
    // paint (the first at the show, others after a move or a click) covers
    // the screen with the dialog's black face until that loop's next draw.
    // Such a capture would show the user a black panel for a frame or more.
    if (!shot_.drawnSincePaint || std::find(unpublished_.begin(), unpublished_.end(), 1) == unpublished_.end())
        return false;
    const auto w = static_cast<uint32_t>(shot_.width), h = static_cast<uint32_t>(shot_.height);
    if (w < gp::q7::kFramebufferMinSide || h < gp::q7::kFramebufferMinSide) return false;
    if (w != publishedWidth_ || h != publishedHeight_) {
        if (!writer_.publish(w, h, shot_.bgra.data())) return false;
        publishedWidth_ = w;
        publishedHeight_ = h;
    } else {
        // The framebuffer holds the last frame: only the rows changed since
        // are written into it.
        const size_t rowBytes = static_cast<size_t>(w) * 4;
        writer_.beginFrame();
        for (size_t y = 0; y < unpublished_.size(); ++y)
            if (unpublished_[y]) std::memcpy(writer_.pixels() + y * rowBytes, shot_.bgra.data() + y * rowBytes, rowBytes);
        writer_.endFrame();
    }
    std::fill(unpublished_.begin(), unpublished_.end(), 0);
    return true;
}

}  // namespace gp::q7host
