#include "app/readout/psu_readout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/readout/readout_fit.h"

const char* psuReadoutTitle(DeviceType type, bool showPsuLabel) {
    const DeviceKind& kind = deviceKind(type);
    return kind.supply && !showPsuLabel ? "" : kind.readoutTitle;
}

std::string psuValueText(double value, int decimals, const char* unit, bool showLabels, bool usable) {
    const char* sep = showLabels ? " " : "";
    const char* u = showLabels ? unit : "";
    char buf[128];
    if (usable && std::fabs(value) > kOverloadThreshold) {
        std::snprintf(buf, sizeof buf, "%8s%s%s", value < 0 ? "-O.L" : "O.L", sep, u);
    } else if (usable) {
        // The precision is an argument, never part of the format text.
        std::snprintf(buf, sizeof buf, "%8.*f%s%s", std::clamp(decimals, 0, 9), value, sep, u);
    } else {
        std::snprintf(buf, sizeof buf, " ------%s%s", sep, u);
    }
    return buf;
}

std::string psuPeakText(double volts, double amps, double watts) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "MAX: %.2fV  %.3fA  %.2fW", volts, amps, watts);
    return buf;
}

const char* psuStateText(int32_t state) {
    switch (state) {
        case 0: return "Standby";
        case 1: return "CV";
        case 2: return "CC";
        case 3: return "FAULT";
        default: return "---";
    }
}

bool psuHasBottomLine(DeviceType type) { return deviceKind(type).readoutBottomLine; }

std::string fnirsiBottomLine(const FnirsiLineValues& v) {
    if (!v.connected) return "D+ ---V | D- ---V | ---\u00B0C";
    char buf[160];
    std::snprintf(buf, sizeof buf, "D+ %.2fV | D- %.2fV | %.1f\u00B0C", v.dataPlus, v.dataMinus, v.temperatureC);
    return buf;
}

std::string ibridgeBottomLine(const IbridgeLineValues& v, bool& hint) {
    const struct {
        const char* name;
        bool valid;
        double value;
    } parts[] = {{"D+", v.dataPlusValid, v.dataPlus},
                 {"D-", v.dataMinusValid, v.dataMinus},
                 {"CC1", v.cc1Valid, v.cc1},
                 {"CC2", v.cc2Valid, v.cc2}};
    hint = !(v.dataPlusValid || v.dataMinusValid || v.cc1Valid || v.cc2Valid);
    if (hint) return "D+/D-/CC1/CC2 on device screen only";
    char buf[160];
    size_t used = 0;
    buf[0] = '\0';
    for (const auto& p : parts) {
        if (!p.valid || used + 1 >= sizeof buf) continue;
        const int n = std::snprintf(buf + used, sizeof buf - used, "%s %.2fV  ", p.name, p.value);
        if (n < 0) break;
        used = std::min(sizeof buf - 1, used + static_cast<size_t>(n));
    }
    std::string out(buf, used);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

namespace {

// Height of the value lines' stack at size p.
float stackHeight(int lines, float gap, float p) { return lines * p + (lines - 1) * gap; }

// The layout with the title, the peak line and the bottom line at the given
// sizes (0: not drawn) and the value lines at most `in.valuePx`.
PsuLayout layoutWithLabels(const PsuLayoutInputs& in, float titlePx, float peakPx, float bottomPx) {
    PsuLayout out;
    const float T = titlePx;
    const float gap = T > 0 ? 12.0f : 8.0f;
    const int n = std::max(1, in.valueLines);
    out.titlePx = T;
    out.bottomPx = bottomPx;
    out.bottomY = in.height - bottomPx - 10.0f * std::min(1.0f, bottomPx / kPsuBottomPx);
    // Clear of the bottom line by the peak line's margin.
    const float limit = bottomPx > 0 ? out.bottomY - 4 : in.height;
    // The peak line follows the value lines a gap below them; its bottom
    // stays as clear of the region's bottom.
    const float peakLimit = bottomPx > 0 ? limit : in.height - 4;
    const float stackLimit = peakPx > 0 ? peakLimit - peakPx - gap : limit;
    float p = in.valuePx;
    if (in.valueLines > 0) {
        // The largest size whose stack fits between the title and the limit,
        // whole pixels up to 72 like every readout size; 1 px at least.
        const float room = (stackLimit - T - (n - 1) * gap) / n;
        if (room < p) p = std::max(1.0f, room <= 72 ? std::floor(room) : room);
    }
    const float block = stackHeight(n, gap, p) + (peakPx > 0 ? gap + peakPx : 0.0f);
    const float partTop = std::max(T, T + (in.height - block) * 0.3f);
    // At rest: raised as far as the stack must to clear the limit, never
    // above the title. The offset then moves the value lines and the peak
    // line after them, and nothing else.
    out.restY =
        in.valueLines > 0 ? std::max(T, std::min(partTop, stackLimit - stackHeight(n, gap, p))) : partTop;
    out.valuePx = p;
    out.step = gap + p;
    out.peakPx = std::min(peakPx, p);
    out.peakDrawn = out.peakPx > 0 && out.restY + in.valueLines * out.step + out.peakPx <= peakLimit + 1e-3f;
    // The offsets that keep the value lines and the peak line between the
    // title and the bottom line (the region's bottom without one).
    const float lines = float(in.valueLines);
    const float blockBottom = out.peakDrawn ? out.restY + lines * out.step + out.peakPx
                                            : out.restY + std::max(0.0f, lines * out.step - gap);
    const float roomBottom = out.peakDrawn ? peakLimit : limit;
    out.offsets = offsetsInside(kReadoutYRange, out.restY - T, blockBottom - out.restY, p, roomBottom - T, kOffsetStep);
    out.firstY = out.restY + std::clamp(in.offsetY, out.offsets.lo, out.offsets.hi) * p;
    out.peakY = out.firstY + in.valueLines * out.step;
    return out;
}

// The layout with every line at the size the width leaves it, the labels
// no larger than the value lines.
PsuLayout layoutAtWidthSizes(const PsuLayoutInputs& in) {
    const float title = in.titlePx, bottom = in.bottomLine ? in.bottomPx : 0.0f,
                peak = in.peakWanted ? in.peakPx : 0.0f;
    const float c = in.valueLines > 0 ? std::min(std::max({title, bottom, peak}), in.valuePx)
                                      : std::max({title, bottom, peak});
    return layoutWithLabels(in, std::min(title, c), std::min(peak, c), std::min(bottom, c));
}

}  // namespace

namespace {

// The layout with the labels of `in` that are wanted: the height shared for
// the configured sizes (in the sizing height), each size then held to what
// the width leaves it. `dropped`: the labels gave their room to the digits.
PsuLayout fitWithLabels(const PsuLayoutInputs& in, bool& dropped) {
    // The peak line is one of the labels while it is wanted.
    const float title = in.titlePx, bottom = in.bottomLine ? in.bottomPx : 0.0f,
                peak = in.peakWanted ? in.peakPx : 0.0f;
    auto at = [&](const PsuLayoutInputs& i, float c) {
        return layoutWithLabels(i, std::min(title, c), std::min(peak, c), std::min(bottom, c));
    };
    const float largest = std::max({title, bottom, peak});
    dropped = false;
    if (in.valueLines <= 0) return at(in, largest);
    PsuLayoutInputs full = in;
    if (in.sizingHeight >= 0) full.height = in.sizingHeight;
    full.valuePx = in.fullValuePx > 0 ? std::max(in.fullValuePx, in.valuePx) : in.valuePx;
    const float fullTitle = title > 0 ? std::max(title, kPsuTitlePx) : 0.0f;
    const float fullBottom = bottom > 0 ? std::max(bottom, kPsuBottomPx) : 0.0f;
    const float fullPeak = peak > 0 ? std::max(peak, in.fullPeakPx) : 0.0f;
    const LabelledSizes sizes = fitToWidthAndHeight(
        full.valuePx, std::max({fullTitle, fullBottom, fullPeak}), in.valuePx, largest,
        [&](float c) {
            return layoutWithLabels(full, std::min(fullTitle, c), std::min(fullPeak, c), std::min(fullBottom, c))
                .valuePx;
        },
        kSupplyLabelShare);
    dropped = largest > 0 && sizes.labelPx <= 0;
    PsuLayoutInputs fitted = in;
    fitted.valuePx = sizes.valuePx;
    return at(fitted, sizes.labelPx);
}

}  // namespace

PsuLayout layoutPsuReadout(const PsuLayoutInputs& in) {
    bool dropped = false;
    const PsuLayout all = fitWithLabels(in, dropped);
    if (!dropped) return all;
    // Where the labels would all go, the title gives way first, so that the
    // state line and the peak line stay. Every line is then at its floor, at
    // most the size it has once the title is back (the digits no more than
    // without the labels), so that none gets smaller as the region grows.
    if (in.titlePx <= 0) return all;
    PsuLayoutInputs fewer = in;
    fewer.titlePx = 0;
    const PsuLayout lay = fitWithLabels(fewer, dropped);
    if (dropped) return all;
    fewer.valuePx = std::min(lay.valuePx, kDigitFloorPx);
    fewer.bottomPx = std::min(fewer.bottomPx, kLabelFloorPx);
    fewer.peakPx = std::min(fewer.peakPx, kLabelFloorPx);
    return layoutAtWidthSizes(fewer);
}

bool psuWidthSizesFit(const PsuLayoutInputs& in) {
    PsuLayoutInputs at = in;
    if (in.sizingHeight >= 0) at.height = std::min(in.height, in.sizingHeight);
    const PsuLayout lay = layoutAtWidthSizes(at);
    return lay.valuePx >= in.valuePx && lay.titlePx >= in.titlePx &&
           lay.bottomPx >= (in.bottomLine ? in.bottomPx : 0.0f) &&
           (!in.peakWanted || (lay.peakDrawn && lay.peakPx >= std::min(in.peakPx, in.valuePx)));
}

float psuFullHeight(const PsuLayoutInputs& in) {
    auto full = [&](float h) {
        PsuLayoutInputs at = in;
        at.height = at.sizingHeight = h;
        return psuWidthSizesFit(at);
    };
    // No line gets smaller as the region grows: the least whole pixel.
    float lo = 0, hi = 8192;
    if (!full(hi)) return hi;
    while (hi - lo > 1) {
        const float mid = std::floor((lo + hi) * 0.5f);
        (full(mid) ? hi : lo) = mid;
    }
    return hi;
}

bool seedPsuSetpoints(PsuSeedState& st, const PsuSeedInputs& in, int64_t nowNs, float& voltageInput,
                      float& currentInput) {
    if (!in.connected) {
        st.psuSetpointsSeeded = false;
        st.psuSeedWaitStarted = false;
        return false;
    }
    if (!deviceKind(in.type).supply || st.psuSetpointsSeeded) return false;
    if (!st.psuSeedWaitStarted) {
        st.psuSeedWaitStarted = true;
        st.psuSeedDeadline = nowNs + 2'000'000'000;
    }
    if (!in.setpointsValid && nowNs < st.psuSeedDeadline) return false;
    const double v = in.setpointsValid ? in.setVoltage : in.voltage;
    const double a = in.setpointsValid ? in.setCurrent : in.current;
    // NaN seeds 0 like a negative value.
    auto bounded = [](double x, float limit) {
        return static_cast<float>(x > 0.0 ? std::min(static_cast<double>(limit), x) : 0.0);
    };
    voltageInput = bounded(v, in.limits.maxVolts);
    currentInput = bounded(a, in.limits.maxAmps);
    st.psuSetpointsSeeded = true;
    st.psuSeedWaitStarted = false;
    return true;
}
