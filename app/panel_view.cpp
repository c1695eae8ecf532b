/*
 * Places a picture in a screen area, turns one frame's pointer state into at most one mouse action
 * in picture pixels, and gives the process a token for its window. The fit comes first, since its
 * corner and scale convert pointer positions back into picture pixels. The caller keeps one track
 * between calls, which ties a release to a press already sent.
 */
#include "app/panel_view.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "q7/q7_pipe_frames.h"

PanelFit fitPanel(ImVec2 origin, ImVec2 avail, int pictureWidth, int pictureHeight) {
    PanelFit f;
    if (pictureWidth <= 0 || pictureHeight <= 0 || avail.x <= 8 || avail.y <= 8) return f;
    const float w = static_cast<float>(pictureWidth), h = static_cast<float>(pictureHeight);
    f.drawn = true;
    f.scale = std::min(avail.x / w, avail.y / h);
    f.width = std::floor(w * f.scale);
    f.height = std::floor(h * f.scale);
    f.x0 = std::floor(origin.x + (avail.x - f.width) * 0.5f);
    f.y0 = std::floor(origin.y + (avail.y - f.height) * 0.5f);
    f.pictureWidth = pictureWidth;
    f.pictureHeight = pictureHeight;
    return f;
}

std::optional<PanelMouse> panelMouseAction(const PanelFit& fit, const PanelPointer& pointer, PanelMouseTrack& track,
                                           bool takesClicks) {
    using gp::q7::MouseKind;
    const ImVec2 m = pointer.pos;
    const bool over = takesClicks && fit.drawn && m.x >= fit.x0 && m.x < fit.x0 + fit.width && m.y >= fit.y0 &&
                      m.y < fit.y0 + fit.height && pointer.hovered;
    // Asks for no position, so a press that was sent still gets its release after a drag off the
    // picture.
    const bool release = fit.drawn && pointer.released && track.pressSent;
    if (!over && !release) return std::nullopt;
    PanelMouse a;
    // Getting here takes a drawn fit, so the scale is above 0; the clamp pulls a release outside
    // the picture to its edge pixel.
    a.x = std::clamp(static_cast<int>((m.x - fit.x0) / fit.scale), 0, std::max(fit.pictureWidth - 1, 0));
    a.y = std::clamp(static_cast<int>((m.y - fit.y0) / fit.scale), 0, std::max(fit.pictureHeight - 1, 0));
    const bool moved = m.x != track.last.x || m.y != track.last.y;
    // `moved` has to be worked out before this overwrites the position it compares with.
    if (over) track.last = m;
    if (over && pointer.pressed) {
        a.kind = static_cast<int>(MouseKind::Down);
        track.pressSent = true;
    } else if (release) {
        a.kind = static_cast<int>(MouseKind::Up);
        track.pressSent = false;
    } else if (moved) {
        a.kind = static_cast<int>(MouseKind::Move);
    } else {
        return std::nullopt;
    }
    return a;
}

int64_t panelOwnerToken(const GLFWwindow* window) {
    if (window == nullptr) return 0;
    static const int64_t token = [] {
        std::random_device source;
        int64_t t = 0;
        // The mask clears the sign bit and a draw of 0 is repeated, because 0 stands for no
        // window.
        while (t == 0)
            t = static_cast<int64_t>((static_cast<uint64_t>(source()) << 31 ^ source()) & 0x7FFFFFFFFFFFFFFF);
        return t;
    }();
    return token;
}
