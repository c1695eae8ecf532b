/*
 * Fits the picture into its area, then replays the button events of a frame against that fit and
 * adds at most one move after them. The track carries an unfinished press from one call to the
 * next, so the same one must be passed each frame. Every event keeps the time it was made, which
 * decides whether a release still makes a click.
 */
#include "app/q7_view/panel_view.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "q7/q7_pipe_frames.h"

PanelFit fitPanel(ImVec2 origin, ImVec2 avail, int pictureWidth, int pictureHeight) {
    PanelFit f;
    if (pictureWidth <= 0 || pictureHeight <= 0 || avail.x <= 8 || avail.y <= 8) return f;
    const float w = static_cast<float>(pictureWidth), h = static_cast<float>(pictureHeight);
    f.drawn = true;
    // An area of 1000 by 600 and a picture of 320 by 240 give ratios 3.125 and 2.5; 2.5 wins, so
    // the picture is 800 by 600 with 100 pixels free on each side.
    f.scale = std::min(avail.x / w, avail.y / h);
    f.width = std::floor(w * f.scale);
    f.height = std::floor(h * f.scale);
    f.x0 = std::floor(origin.x + (avail.x - f.width) * 0.5f);
    f.y0 = std::floor(origin.y + (avail.y - f.height) * 0.5f);
    f.pictureWidth = pictureWidth;
    f.pictureHeight = pictureHeight;
    return f;
}

namespace {

bool inPicture(const PanelFit& fit, ImVec2 m) {
    return fit.drawn && m.x >= fit.x0 && m.x < fit.x0 + fit.width && m.y >= fit.y0 && m.y < fit.y0 + fit.height;
}

// Needs a drawn fit, as the scale divides. With x0 100, scale 2.5 and width 320, a pointer at 350
// gives column 100, and one at 950 gives 340, clamped to 319.
PanelMouse panelPoint(const PanelFit& fit, ImVec2 m, gp::q7::MouseKind kind, int64_t madeNs) {
    return {std::clamp(static_cast<int>((m.x - fit.x0) / fit.scale), 0, std::max(fit.pictureWidth - 1, 0)),
            std::clamp(static_cast<int>((m.y - fit.y0) / fit.scale), 0, std::max(fit.pictureHeight - 1, 0)),
            static_cast<int>(kind), madeNs};
}

}  // namespace

std::vector<PanelMouse> panelMouseActions(const PanelFit& fit, const PanelPointer& pointer, PanelMouseTrack& track,
                                          bool takesClicks) {
    using gp::q7::MouseKind;
    std::vector<PanelMouse> out;
    if (!fit.drawn) return out;
    for (const PanelButton& b : pointer.buttons) {
        if (!b.down) {
            if (track.pressSent) {
                out.push_back(panelPoint(fit, b.pos, MouseKind::Up, b.madeNs));
                // The release has been queued by now; this only counts it.
                if (!gp::q7::releaseMakesClick(track.pressMadeNs, b.madeNs, pointer.nowNs)) ++track.releasesNotTaken;
            }
            track.pressSent = false;
        } else if (b.viewOnTop && inPicture(fit, b.pos)) {
            if (!takesClicks) {
                // `pressSent` is not set here, so the release of this press is not sent either.
                ++track.pressesNotTaken;
                continue;
            }
            out.push_back(panelPoint(fit, b.pos, MouseKind::Down, b.madeNs));
            track.pressSent = true;
            track.pressMadeNs = b.madeNs;
            // Without this, a pointer resting where it pressed would also send a move to the same
            // point.
            track.last = b.pos;
        }
    }
    const ImVec2 m = pointer.pos;
    if (takesClicks && pointer.hovered && inPicture(fit, m) && (m.x != track.last.x || m.y != track.last.y)) {
        out.push_back(panelPoint(fit, m, MouseKind::Move, pointer.nowNs));
        track.last = m;
    }
    return out;
}

int64_t panelOwnerToken(const GLFWwindow* window) {
    if (window == nullptr) return 0;
    static const int64_t token = [] {
        std::random_device source;
        int64_t t = 0;
        while (t == 0)
            t = static_cast<int64_t>((static_cast<uint64_t>(source()) << 31 ^ source()) & 0x7FFFFFFFFFFFFFFF);
        return t;
    }();
    return token;
}
