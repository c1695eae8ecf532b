#pragma once
// Clips what a readout draws to its content region for a scope: text larger
// than the region is cut at the region's edges, inside the frame, and never
// reaches a neighbour.
#include <imgui.h>

class RegionClip {
public:
    RegionClip(ImDrawList* dl, ImVec2 origin, ImVec2 size) : dl_(dl) {
        dl_->PushClipRect(origin, ImVec2(origin.x + size.x, origin.y + size.y), true);
    }
    ~RegionClip() { dl_->PopClipRect(); }
    RegionClip(const RegionClip&) = delete;
    RegionClip& operator=(const RegionClip&) = delete;

private:
    ImDrawList* dl_;
};
