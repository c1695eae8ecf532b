#pragma once
// What a frame puts on the screen, as one hash: the draw lists' vertices,
// indices and commands, the display size and the clear colour. Two frames
// with the same fingerprint show the same pixels, unless a texture they draw
// changed its contents.
#include <cstdint>

struct ImDrawData;

uint64_t drawFingerprint(const ImDrawData& data, const float clearColor[4], int framebufferWidth,
                         int framebufferHeight);

// Whether the frame loop draws the frame it built. A frame with the
// fingerprint of the one on screen is skipped, unless the window system asked
// for a redraw (exposed, restored), nothing was drawn yet, or the frame on
// screen was the first drawn at its framebuffer size: the GL driver may have
// presented that one from buffers of the window's earlier size (Mesa's
// software driver loses the first frame when the window was resized between
// context creation and that frame, with no expose to follow), so the frame
// after it is drawn too.
class FrameSkip {
public:
    bool shouldDraw(uint64_t fingerprint, bool redrawRequested) const {
        return !drawnOnce_ || redrawRequested || unconfirmed_ || fingerprint != lastDrawn_;
    }
    void drawn(uint64_t fingerprint, int framebufferWidth, int framebufferHeight) {
        unconfirmed_ = !drawnOnce_ || framebufferWidth != width_ || framebufferHeight != height_;
        drawnOnce_ = true;
        lastDrawn_ = fingerprint;
        width_ = framebufferWidth;
        height_ = framebufferHeight;
    }

private:
    bool drawnOnce_ = false;
    bool unconfirmed_ = false;
    uint64_t lastDrawn_ = 0;
    int width_ = 0, height_ = 0;
};
