#include "app/readout/readout_layout.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

bool controlColumnFits(float displayWidth) { return displayWidth - kControlColumnWidth >= kMinReadoutWidth; }

ReadoutView chooseReadoutView(const ViewInputs& in) {
    if (in.q7Active || in.deviceType == DeviceType::Q7Meter) return ReadoutView::Q7Panel;
    // Each section tick shows its section; with neither, the meter.
    if (in.deviceType == DeviceType::PsuWithMeter && in.psuSectionVisible)
        return in.dmmSectionVisible ? ReadoutView::PsuDmmSplit : ReadoutView::Psu;
    if ((in.deviceType == DeviceType::Psu || isUsbPowerMeter(in.deviceType)) && in.psuSectionVisible)
        return ReadoutView::Psu;
    return ReadoutView::Dmm;
}

namespace {

// NaN-safe floor at 1 px for a drawn child.
float drawn(float v) { return v >= 1.0f ? v : 1.0f; }

}  // namespace

float heightTextsUse(const std::function<std::vector<float>(float)>& sizesAt, float upTo) {
    if (!(upTo > 1.0f)) return upTo;
    const std::vector<float> full = sizesAt(upTo);
    if (full.empty()) return upTo;
    auto reaches = [&](float x) {
        const std::vector<float> s = sizesAt(x);
        for (size_t i = 0; i < full.size(); ++i)
            if (i >= s.size() || s[i] < full[i]) return false;
        return true;
    };
    float lo = 1.0f, hi = std::ceil(upTo);
    if (reaches(lo)) return lo;
    while (hi - lo > 1.0f) {
        const float mid = std::floor((lo + hi) * 0.5f);
        (reaches(mid) ? hi : lo) = mid;
    }
    return hi;
}

ViewHeights dmmViewHeights(float h, float splitRatio, bool showGraph, bool graphFits, float fullHeight,
                           float aloneFull, float usable) {
    ViewHeights out;
    // What the reading keeps beside the graph however the split is set: its
    // claim (its full height where that is less), and where the area holds
    // its full height beside the graph's minimum, the height its texts use
    // at this width.
    const float claimed = std::min(fullHeight, kReadingClaimHeight);
    const float least = h - kMinReadoutHeight - kSplitterAllowance >= fullHeight
                            ? std::max(claimed, std::min(fullHeight, usable))
                            : claimed;
    // Its split's share, but no more than its texts use at this width.
    float m = std::max({kMinReadoutHeight, least, std::min(splitRatio * h, usable)});
    float g = h - m - kSplitterAllowance;
    if (g < kMinReadoutHeight) {
        g = kMinReadoutHeight;
        m = h - kMinReadoutHeight - kSplitterAllowance;
    }
    out.measurement = drawn(h);
    out.measurementSizing = out.measurement;
    if (!showGraph) return out;
    // The reading first: a graph that would leave it less than it needs is
    // left out (NaN leaves it out too), and the reading keeps to the height
    // it has when the graph comes.
    if (!(m >= least)) {
        out.measurementSizing = std::min(out.measurement, least);
        return out;
    }
    // A reading whose texts fit its child at their sizes alone keeps them.
    out.measurementSizing = m >= aloneFull ? out.measurement : drawn(m);
    if (!graphFits) return out;
    out.measurement = drawn(m);
    out.graph = drawn(g);
    return out;
}

ViewHeights psuViewHeights(float h, float splitRatio, bool showGraph, bool graphFits, float fullHeight,
                           float aloneFull, float usable) {
    const ViewHeights d = dmmViewHeights(h, splitRatio, showGraph, graphFits, fullHeight, aloneFull, usable);
    ViewHeights out;
    out.psu = d.measurement;
    out.psuSizing = d.measurementSizing;
    out.graph = d.graph;
    return out;
}

namespace {

// Two sections sharing `a` by `s`, each at least its least height while `a`
// holds both; their sum is `a`. Neither falls as `a` grows.
std::pair<float, float> shareAtLeast(float a, float s, float firstLeast, float secondLeast) {
    const float first = std::clamp(s * a, firstLeast, std::max(firstLeast, a - secondLeast));
    return {first, a - first};
}

// The same, each at least the section minimum.
std::pair<float, float> shareSections(float a, float s) {
    const float least = std::min(kMinSectionHeight, a * 0.5f);
    return shareAtLeast(a, s, least, least);
}

// The sections without the graph: shared by `s`, but in an area under twice
// the section minimum the favoured one keeps what it had alone.
std::pair<float, float> shareFavoured(float a, float s) {
    if (a >= 2 * kMinSectionHeight) return shareSections(a, s);
    const float favoured = std::max(a * 0.5f, std::min(kLoneSectionHeight, a - kLegibleSectionHeight));
    return s >= 0.5f ? std::pair{favoured, a - favoured} : std::pair{a - favoured, favoured};
}

// What each section claims before the graph may come: the reading's claim
// shared by the split.
std::pair<float, float> sectionClaims(float s) { return shareSections(kReadingClaimHeight, s); }

// The room the two sections share without the graph.
float withoutGraph(float h) { return h - kSplitterHeight - 30.0f; }

// The sections and the graph beside them, and whether both sections hold
// their heights alone there.
struct Beside {
    float psu, dmm, graph;
    bool alone;
};

// The height a section's texts use when sized for `x`; without a rule, `x`.
float uses(const TextsUse& f, float x) { return f ? std::min(x, f(x)) : x; }

// The sections beside the graph, when both keep their claim there. Where
// the area beside the graph's minimum holds both sections at their heights
// alone, each claims that height (its shared claim where more), but no more
// than its texts use at their sizes with the graph off: the split shares
// only what is left over them, and the graph gives way to them first.
// Whether they are held alone does not hang on the width, so neither does
// the graph's coming. Beside the graph a section's share is cut to the
// height its texts use there (its claim aside), and the graph takes the rest.
std::optional<Beside> sectionsBesideGraph(float h, float splitRatio, float s, float psuAlone, float dmmAlone,
                                          const TextsUse& psuUses, const TextsUse& dmmUses) {
    // Two splitters; the readings take split_ratio of the rest, each at
    // least its claim, and the graph gives way first.
    auto [psuClaim, dmmClaim] = sectionClaims(s);
    const float a = h - 24.0f - 60.0f;
    const float psuLeast = std::max(psuClaim, psuAlone), dmmLeast = std::max(dmmClaim, dmmAlone);
    const bool alone = a - kMinSectionHeight - psuLeast >= dmmLeast;
    float psu = s * a * splitRatio, dmm = splitRatio * (1.0f - s) * a;
    if (alone) {
        const auto [psuOff, dmmOff] = shareFavoured(withoutGraph(h), s);
        // Sized as with the graph off, they use no more than there.
        psuClaim = std::max(psuClaim, psuUses ? std::min(psuAlone, psuUses(psuOff)) : psuAlone);
        dmmClaim = std::max(dmmClaim, dmmUses ? std::min(dmmAlone, dmmUses(dmmOff)) : dmmAlone);
        if (psuUses) psu = std::min(psu, psuClaim);
        if (dmmUses) dmm = std::min(dmm, dmmClaim);
    } else {
        psu = uses(psuUses, psu);
        dmm = uses(dmmUses, dmm);
    }
    psu = std::max(psuClaim, psu);
    dmm = std::max(dmmClaim, dmm);
    float g = a - psu - dmm;
    if (g < kMinSectionHeight) {
        g = kMinSectionHeight;
        std::tie(psu, dmm) = alone ? shareAtLeast(a - g, s, psuClaim, dmmClaim) : shareSections(a - g, s);
    }
    // Held alone, both claims fit by construction, rounding aside.
    if (!alone && !(psu >= psuClaim && dmm >= dmmClaim)) return std::nullopt;
    return Beside{psu, dmm, g, alone};
}

}  // namespace

ViewHeights splitViewHeights(float h, float splitRatio, float s, bool showGraph, bool graphFits, float psuAlone,
                             float dmmAlone, const TextsUse& psuUses, const TextsUse& dmmUses) {
    ViewHeights out;
    const auto beside =
        showGraph ? sectionsBesideGraph(h, splitRatio, s, psuAlone, dmmAlone, psuUses, dmmUses) : std::nullopt;
    // Both sections sized as with the graph off where their texts fit their
    // children at their sizes alone.
    const bool alone = beside && beside->alone;
    if (beside && graphFits) {
        out.psu = out.psuSizing = drawn(beside->psu);
        out.measurement = out.measurementSizing = drawn(beside->dmm);
        out.graph = drawn(beside->graph);
        if (alone) {
            const auto [psu, dmm] = shareFavoured(withoutGraph(h), s);
            out.psuSizing = drawn(psu);
            out.measurementSizing = drawn(dmm);
        }
        return out;
    }
    const float a = withoutGraph(h);
    if (!(a >= kLoneSectionHeight + kLegibleSectionHeight)) {
        // Both would be too short to read: one alone, without a splitter,
        // sized as it is when the other comes.
        float& shown = s >= 0.5f ? out.psu : out.measurement;
        shown = drawn(h);
        (s >= 0.5f ? out.psuSizing : out.measurementSizing) = std::min(shown, kLoneSectionHeight);
        return out;
    }
    const auto [psu, dmm] = shareFavoured(a, s);
    out.psu = drawn(psu);
    out.measurement = drawn(dmm);
    // While the graph is wanted each section keeps to what it has when the
    // graph comes: at least its claim.
    std::pair<float, float> sizing{psu, dmm};
    if (beside && !alone) sizing = {beside->psu, beside->dmm};
    else if (!beside && showGraph) sizing = sectionClaims(s);
    const auto [psuSizing, dmmSizing] = sizing;
    out.psuSizing = std::min(out.psu, drawn(psuSizing));
    out.measurementSizing = std::min(out.measurement, drawn(dmmSizing));
    return out;
}

float dragSplitRatio(float splitRatio, float dy, float h) {
    if (!(h > 0.0f) || !std::isfinite(dy)) return splitRatio;
    return std::clamp(splitRatio + dy / h, kSplitRatioMin, kSplitRatioMax);
}

float dragPsuDmmSplit(float s, float dy, float h, bool psuOnTop) {
    if (!(h > 0.0f) || !std::isfinite(dy)) return s;
    const float d = dy / h;
    return std::clamp(psuOnTop ? s + d : s - d, kPsuDmmSplitMin, kPsuDmmSplitMax);
}

bool measureGutter(float cx, float cy, float aw, float ah, float dw, float dh, Gutter& out) {
    if (!(dw > 470.0f && dh > 100.0f)) return false;
    const Gutter g{cx - kControlColumnWidth, cy, dw - (cx + aw), dh - (cy + ah)};
    for (float v : {g.left, g.top, g.right, g.bottom})
        if (!(v >= 0.0f && v <= 64.0f)) return false;
    out = g;
    return true;
}

Rgba frameClearColour(const Settings& s) {
    if (s.bg_transparent || s.obsMode) return Rgba{0, 0, 0, 0};
    Rgba c = s.background_color;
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

bool sameOpaque(const Rgba& a, const Rgba& b) {
    return a.a >= 1.0f && b.a >= 1.0f && channel8(a.r) == channel8(b.r) && channel8(a.g) == channel8(b.g) &&
           channel8(a.b) == channel8(b.b);
}

}  // namespace

Rgba visibleFill(const Rgba& fill, const std::optional<Rgba>& beneath) {
    if (fill.a <= 0.0f || (beneath && sameOpaque(fill, *beneath))) return Rgba{0, 0, 0, 0};
    return fill;
}
