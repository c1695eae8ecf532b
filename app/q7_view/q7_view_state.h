#pragma once
// The Q7 panel view's state between frames (UI thread).
#include <cstdint>
#include <vector>

#include "app/q7_view/panel_view.h"

struct Q7ViewState {
    // The last frame (storage reused), what the view remembers of the mouse,
    // whether the texture holds a mirrored frame, and whether that frame is
    // live: it came from the host that is ready now.
    std::vector<uint8_t> frame;
    PanelMouseTrack mouse;
    bool mirrored = false;
    bool live = false;
    // ImGui time until which the view takes no clicks after a stall of this
    // thread: the input of the frames around it waited behind the stall.
    double inputHeldUntil = -1;
    // The count of clicks not taken last seen (the view's and the bridge's),
    // and the ImGui time until which the view shows that one was.
    uint64_t notTakenSeen = 0;
    double notTakenUntil = -1;
    // The mark the last frame drew over the panel (null: it showed live).
    // Input read now was made while that frame was on the screen.
    const char* shownMark = nullptr;
};
