#pragma once
// Captures the panel window and publishes the capture in the shared
// framebuffer when it differs from the one published last. The capture is
// kept from one call to the next, so only what the panel drew since is
// composited, compared and written into the framebuffer again.
#include <vector>

#include "panel/ui/host_view.h"
#include "q7/q7_panel_framebuffer.h"

namespace gp::q7host {

class FrameMirror {
public:
    explicit FrameMirror(gp::q7::PanelFramebufferWriter& writer) : writer_(writer) {}
    // One capture; true when it was published as a new frame. A capture
    // outside the framebuffer's size range, or one taken before the panel
    // has drawn its screen over its last paint, is not published.
    bool capture(pui::Hwnd panel);

private:
    gp::q7::PanelFramebufferWriter& writer_;
    pui::Capture shot_;
    // Per row of shot_: changed since the last publish.
    std::vector<uint8_t> unpublished_;
    // The size the framebuffer holds a frame of (0: none yet).
    uint32_t publishedWidth_ = 0;
    uint32_t publishedHeight_ = 0;
};

}  // namespace gp::q7host
