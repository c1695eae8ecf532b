#include "app/readout/readout_fit.h"

#include <algorithm>
#include <cmath>

namespace {

float shrunk(float px, float limit) {
    if (limit >= px) return px;
    return std::max(1.0f, std::floor(limit));
}

}  // namespace

float fitSpanPx(float px, float width, const TextSpan& s) {
    if (px <= 0) return px;
    // Both ends move away from the centre line in proportion to the size.
    float limit = px;
    const float half = width * 0.5f;
    if (s.left < -half) limit = std::min(limit, px * half / -s.left);
    if (s.right > half) limit = std::min(limit, px * half / s.right);
    return shrunk(px, limit);
}

float lineTopPx(float p, float height, float offsetY, float bottomLimit) {
    return std::min((height - p) * 0.5f, bottomLimit - p) + offsetY * p;
}

float fitLinePx(float px, float height, float bottomLimit) {
    // Centred: (height - p) / 2 >= 0; raised: bottomLimit - p >= 0.
    return shrunk(px, std::min({px, height, bottomLimit}));
}

namespace {

float onGridUp(float v, float step) { return std::ceil(v / step - 1e-4f) * step; }
float onGridDown(float v, float step) { return std::floor(v / step + 1e-4f) * step; }

}  // namespace

SliderRange offsetsInside(SliderRange offered, float start, float length, float unit, float extent, float step) {
    if (!(unit > 0)) return offered;
    // start + o unit >= 0 and start + o unit + length <= extent.
    float lo = std::max(offered.lo, onGridUp(-start / unit, step));
    float hi = std::min(offered.hi, onGridDown((extent - length - start) / unit, step));
    const float rest = std::clamp(0.0f, offered.lo, offered.hi);
    if (lo > hi) return {rest, rest};
    return {std::min(lo, rest), std::max(hi, rest)};
}

SliderRange scalesThatFit(SliderRange offered, float scale, float configuredPx, float drawnPx, float step) {
    if (!(configuredPx > 0) || drawnPx >= configuredPx) return offered;
    const float fits = onGridDown(scale * drawnPx / configuredPx, step);
    return {offered.lo, std::clamp(fits, offered.lo, offered.hi)};
}

float fitWidthPx(float px, float width, const std::function<float(float)>& widthAt) {
    const float w = widthAt(px);
    if (w <= width || px <= 1) return px;
    float p = shrunk(px, width > 0 ? px * width / w : 1.0f);
    while (p > 1 && widthAt(p) > width) p -= 1;
    return p;
}

LabelledSizes fitValueAndLabels(float valuePx, float labelPx, const std::function<float(float)>& room, float share) {
    const float cap = std::min(labelPx, valuePx);
    if (!(cap > 0)) return {std::min(valuePx, room(0)), 0};
    if (room(cap) >= valuePx) return {valuePx, cap};
    const float floorPx = std::min(kLabelFloorPx, cap);
    // The labels give way first, down to their share of the whole digits:
    // the largest whole-pixel size that leaves the digits theirs. Below that
    // share the digits shrink with them, so a label never grows back as the
    // room shrinks on (nor shrinks as it grows).
    const float least = std::clamp(std::floor(share * valuePx), floorPx, cap);
    if (room(least) >= valuePx) {
        float c = std::floor(cap);
        while (c > least && room(c) < valuePx) c -= 1;
        return {valuePx, std::max(c, least)};
    }
    // Then the digits, with the labels at their share, not below the floor.
    float c = std::floor(cap), p = 0;
    for (;; c -= 1) {
        if (c <= floorPx) {
            c = floorPx;
            p = std::min(valuePx, room(c));
            break;
        }
        p = std::min(valuePx, room(c));
        if (c <= share * p) break;
    }
    if (p >= std::min(kDigitFloorPx, valuePx) && p >= c) return {p, c};
    // Without the labels the digits keep to what they get once the labels
    // are back, so a taller region never shrinks them.
    return {std::min({valuePx, room(0), kDigitFloorPx}), 0};
}

LabelledSizes fitToWidthAndHeight(float fullValuePx, float fullLabelPx, float valuePx, float labelPx,
                                  const std::function<float(float)>& fullRoom, float share) {
    const LabelledSizes full = fitValueAndLabels(fullValuePx, fullLabelPx, fullRoom, share);
    const float p = std::min(valuePx, full.valuePx);
    return {p, full.labelPx > 0 ? std::min({labelPx, full.labelPx, p}) : 0.0f};
}
