/*
 * Works out the readout area's layout and fill colours as pure functions of their arguments,
 * keeping no state between calls. A frame's view is chosen first, and the height function for that
 * view then divides the area using ratios that the drag functions adjust. The colour functions
 * tell what a fill leaves on screen, so that one which changes nothing can be skipped.
 */
#include "app/frame_layout.h"

#include <algorithm>
#include <cmath>

ReadoutView chooseReadoutView(const ViewInputs& in) {
    // Tested first, so an active Q7 wins over the device type and the section switches.
    if (in.q7Active || in.deviceType == DeviceType::Q7Meter) return ReadoutView::Q7Panel;
    if (in.deviceType == DeviceType::PsuWithMeter && in.psuSectionVisible && in.dmmSectionVisible)
        return ReadoutView::PsuDmmSplit;
    if ((in.deviceType == DeviceType::Psu || isUsbPowerMeter(in.deviceType)) && in.psuSectionVisible)
        return ReadoutView::Psu;
    // Also reached by a plain supply whose section is hidden.
    return ReadoutView::Dmm;
}

namespace {

// NaN-safe floor at 1 px for a drawn child.
float drawn(float v) { return v >= 1.0f ? v : 1.0f; }

}  // namespace

ViewHeights dmmViewHeights(float h, float splitRatio, bool showGraph) {
    ViewHeights out;
    if (!showGraph) {
        out.measurement = drawn(h);
        return out;
    }
    float m = splitRatio * h;
    float g;
    if (m < kMinReadoutHeight) {
        m = kMinReadoutHeight;
        g = h - kMinReadoutHeight - kSplitterAllowance;
    } else {
        g = h - m - kSplitterAllowance;
    }
    // Tested last, so the graph's minimum wins over the readout's share: h = 600 at ratio 0.6
    // gives 360 and 198, which becomes 358 and 200. The two and the splitter still add up to 600.
    if (g < kMinReadoutHeight) {
        g = kMinReadoutHeight;
        m = h - kMinReadoutHeight - kSplitterAllowance;
    }
    out.measurement = drawn(m);
    out.graph = drawn(g);
    return out;
}

// As the multimeter view: the graph keeps its least height inside the area
// and the readout above it gives way.
ViewHeights psuViewHeights(float h, float splitRatio, bool showGraph) {
    const ViewHeights d = dmmViewHeights(h, splitRatio, showGraph);
    ViewHeights out;
    out.psu = d.measurement;
    out.graph = d.graph;
    return out;
}

ViewHeights splitViewHeights(float h, float splitRatio, float s, bool showGraph) {
    ViewHeights out;
    if (showGraph) {
        // The three shares of `a` add up to one: with h = 884 and both ratios 0.5, `a` is 800,
        // split into 200, 200 and 400.
        const float a = h - 24.0f - 60.0f;
        out.psu = drawn(std::max(kMinSectionHeight, s * a * splitRatio));
        out.measurement = drawn(std::max(kMinSectionHeight, splitRatio * (1.0f - s) * a));
        out.graph = drawn(std::max(kMinSectionHeight, (1.0f - splitRatio) * a));
    } else {
        const float a = h - kSplitterHeight - 30.0f;
        out.psu = drawn(std::max(kMinSectionHeight, s * a));
        out.measurement = drawn(std::max(kMinSectionHeight, (1.0f - s) * a));
    }
    return out;
}

float dragSplitRatio(float splitRatio, float dy, float h) {
    // Written as a negated comparison so that a NaN height is turned away as well.
    if (!(h > 0.0f) || !std::isfinite(dy)) return splitRatio;
    return std::clamp(splitRatio + dy / h, kSplitRatioMin, kSplitRatioMax);
}

float dragPsuDmmSplit(float s, float dy, float h, bool psuOnTop) {
    if (!(h > 0.0f) || !std::isfinite(dy)) return s;
    const float d = dy / h;
    // `s` is the supply's share, so dragging down enlarges it only when the supply is on top. With
    // dy = 50 and h = 500, 0.5 becomes 0.6 there and 0.4 otherwise.
    return std::clamp(psuOnTop ? s + d : s - d, kPsuDmmSplitMin, kPsuDmmSplitMax);
}

bool measureGutter(float cx, float cy, float aw, float ah, float dw, float dh, Gutter& out) {
    if (!(dw > 470.0f && dh > 100.0f)) return false;
    // With cx = 378, aw = 890 and dw = 1280 the left margin is 8 and the right 12.
    const Gutter g{cx - kControlColumnWidth, cy, dw - (cx + aw), dh - (cy + ah)};
    for (float v : {g.left, g.top, g.right, g.bottom})
        if (!(v >= 0.0f && v <= 64.0f)) return false;
    // Written only once all four margins pass, so a refused measurement leaves the caller's values
    // whole.
    out = g;
    return true;
}

Rgba frameClearColour(const Settings& s) {
    if (s.bg_transparent || s.obsMode) return Rgba{0, 0, 0, 0};
    Rgba c = s.background_color;
    // The saved colour's own alpha is dropped, or it would let the window show through.
    c.a = 1.0f;
    return c;
}

std::optional<Rgba> filledOver(const Rgba& top, const std::optional<Rgba>& under) {
    if (top.a >= 1.0f) return top;
    if (top.a <= 0.0f) return under;
    return std::nullopt;
}

namespace {

// A channel as ImGui packs it (and OpenGL stores a cleared float).
int channel8(float v) { return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// Compares the stored 8-bit values, not the floats: 0.5 and 0.5001 both become 128 and count as
// equal.
bool sameOpaque(const Rgba& a, const Rgba& b) {
    return a.a >= 1.0f && b.a >= 1.0f && channel8(a.r) == channel8(b.r) && channel8(a.g) == channel8(b.g) &&
           channel8(a.b) == channel8(b.b);
}

}  // namespace

Rgba visibleFill(const Rgba& fill, const std::optional<Rgba>& beneath) {
    // With `beneath` unknown nothing proves the fill redundant, so it is drawn. A translucent fill
    // is kept too, as sameOpaque() needs both alphas at 1.
    if (fill.a <= 0.0f || (beneath && sameOpaque(fill, *beneath))) return Rgba{0, 0, 0, 0};
    return fill;
}
