#pragma once
// The Q7 panel view's rules, without a window: where the mirrored panel is
// drawn in its area, and which mouse action over it goes to the panel host.
#include <cstdint>
#include <vector>

#include <imgui.h>

struct GLFWwindow;

// The picture fitted into the area at `origin` of size `avail`: scaled by
// the smaller of the two ratios (also above 1), whole pixels, centred.
// Not drawn without a picture (a size of 0) or in an area of 8 pixels or
// less either way.
struct PanelFit {
    bool drawn = false;
    float scale = 0;
    float x0 = 0, y0 = 0;  // top-left corner, screen pixels
    float width = 0, height = 0;
    int pictureWidth = 0, pictureHeight = 0;  // the picture's own pixels
};
PanelFit fitPanel(ImVec2 origin, ImVec2 avail, int pictureWidth, int pictureHeight);

// The mouse in one frame: where the pointer is now, and the left button's
// presses and releases since the last frame, each where it happened.
struct PanelButton {
    bool down = false;
    ImVec2 pos;
    int64_t madeNs = 0;
    bool viewOnTop = false;  // the view's window is the one the pointer takes there
};
struct PanelPointer {
    ImVec2 pos;
    bool hovered = false;  // the view's window is hovered (also while another item is active)
    int64_t nowNs = 0;
    std::vector<PanelButton> buttons;  // in order
};

// A mouse action in panel pixels: kind 0 move, 1 left button down, 2 up,
// made at `madeNs`.
struct PanelMouse {
    int x = 0, y = 0, kind = 0;
    int64_t madeNs = 0;
    bool operator==(const PanelMouse&) const = default;
};

// What the view remembers of the mouse between frames: the position it last
// handled over the picture, whether a press went to the panel whose
// release has not (and when that press was made), how many presses the
// panel was made over while it took no clicks, and how many releases of
// presses it got made no click (gp::q7::releaseMakesClick).
struct PanelMouseTrack {
    ImVec2 last{-1, -1};
    bool pressSent = false;
    int64_t pressMadeNs = 0;
    uint64_t pressesNotTaken = 0;
    uint64_t releasesNotTaken = 0;
};

// The actions to send for this frame, in order. A click is a press and its
// release, each at the point where the button went: the release of a press
// that was sent is sent wherever it happens, clamped to the picture, so the
// panel never keeps a button down, and no other release is; one that makes
// no click there (stale when read now, or past the click bound after its
// press), which the panel host cancels its press for, is counted as not
// taken. A press is
// sent where it happened over the picture, with the view's window on top
// there, while the panel `takesClicks`; one made so while it takes none is
// counted as not taken. Then, over the picture while it
// takes clicks, a pointer position other than the last is sent as a move
// and becomes the last; outside it, or while it takes no clicks, no move
// is sent and the last stays.
std::vector<PanelMouse> panelMouseActions(const PanelFit& fit, const PanelPointer& pointer, PanelMouseTrack& track,
                                          bool takesClicks);

// The non-zero token that names the program's window to the panel host (0
// without a window): drawn at random once per process, so the host's
// command line, which every local user can read, says nothing about the
// program's memory.
int64_t panelOwnerToken(const GLFWwindow* window);
