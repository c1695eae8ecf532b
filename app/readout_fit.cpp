#include "app/readout_fit.h"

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
    return std::min((height - p) * 0.5f + offsetY * p, bottomLimit - p);
}

float fitLinePx(float px, float height, float offsetY, float bottomLimit) {
    // Centred: (height - p) / 2 + offsetY p >= 0; raised: bottomLimit - p >= 0.
    float limit = std::min(px, bottomLimit);
    const float up = 0.5f - offsetY;
    if (up > 0) limit = std::min(limit, height * 0.5f / up);
    return shrunk(px, limit);
}
