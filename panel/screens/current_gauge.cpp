// The page-0 current gauge: face, scale labels, needle and unit letters.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "panel/artwork/panel_artwork.h"
#include "panel/lcd/compressed_image.h"
#include "panel/lcd/lcd_canvas.h"
#include "panel/lcd/lcd_image.h"
#include "panel/lcd/lcd_trace.h"
#include "panel/screens/measure_readouts.h"
#include "panel/screens/measure_state.h"
#include "panel/lcd/number_fonts.h"
#include "panel/runtime/panel_state.h"

namespace gp::panel {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kCentreX = 242.0, kCentreY = 278.0;
constexpr double kOuter = 256.0, kInner = 192.0;
// Half the face's sweep in degrees; position 0 is the left end, 125 the
// top, 250 the right end.
constexpr double kHalfSweep = 44.2;
constexpr uint16_t kNeedle = 0x07FF;
constexpr uint16_t kNeedleErase = 0xFFFF;

// Radians from the vertical, negative to the left: position 0 is -44.2 degrees, 125 is 0, and 50
// is -75 * 44.2 / 125 = -26.5 degrees.
double positionAngle(double p) { return (p - 125.0) * kHalfSweep / 125.0 * kPi / 180.0; }

struct FacePixel {
    uint16_t x, y;
    uint8_t level;  // grey level of the pixel, 255 white
};

// The face: an arc near the outer radius with ticks every 5 positions
// (longer every 25 and 50), split by angle into 26 segments per half.
std::array<std::vector<FacePixel>, 26> buildFace() {
    std::array<std::vector<FacePixel>, 26> seg;
    for (int y = 10; y <= 130; ++y) {
        // Only the left half is computed, up to the centre column 242; GaugeDrawSegment mirrors it
        // for the right half.
        for (int x = 40; x <= 242; ++x) {
            const double dx = x - kCentreX, dy = y - kCentreY;
            const double r = std::sqrt(dx * dx + dy * dy);
            const double a = std::atan2(dx, -dy);  // 0 at the top, negative to the left
            // The margin of 0.01 radian, about 2.5 px at the arc, keeps the outer edge of the tick
            // at position 0.
            const double aMin = positionAngle(0) - 0.01;
            if (a < aMin || a > 0.0) continue;
            // The arc covers a pixel fully within 1 px of radius 247.5 and fades to nothing at 2
            // px.
            double cover = std::clamp(2.0 - std::abs(r - 247.5), 0.0, 1.0);
            for (int p = 0; p <= 125; p += 5) {
                const double ta = positionAngle(p);
                const double len = p % 50 == 0 ? 20.0 : p % 25 == 0 ? 15.0 : 9.0;
                if (r < 247.5 - len || r > 249.0) continue;
                const double d = std::abs(dx * std::cos(ta) + dy * std::sin(ta));  // distance from the tick line
                // Taking the larger cover keeps a tick crossing the arc from adding up beyond 1. A
                // long tick is solid to 0.6 px from its line and gone at 1.6 px.
                cover = std::max(cover, std::clamp((p % 25 == 0 ? 1.6 : 1.1) - d, 0.0, 1.0));
            }
            // Pixels this faint are left out, so drawing a segment does not touch them.
            if (cover < 0.06) continue;
            // The angle runs from the left end (0) to the top, where the quotient reaches 26 and
            // is clamped into the last segment.
            const int index = std::clamp(static_cast<int>((a - aMin) / (-aMin) * 26.0), 0, 25);
            seg[index].push_back({static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                                  static_cast<uint8_t>(255 - std::lround(cover * 230.0))});
        }
    }
    return seg;
}

// Built by the device loop on its first gauge and never destroyed: a run
// still drawing while the process exits finds it.
const std::array<std::vector<FacePixel>, 26>& face() {
    static const auto* const f = new auto(buildFace());
    return *f;
}

struct NeedlePoint {
    int16_t outerX, outerY, innerX, innerY;  // offsets from (63, 22)
};

// Needle entries 0..124 (2..124 used): entry i points at position i - 2.
std::array<NeedlePoint, 125> buildNeedle() {
    std::array<NeedlePoint, 125> t{};
    for (int i = 2; i < 125; ++i) {
        // The added term stretches the scale slightly: it is 0 at entry 2 and 1.98 at entry 124,
        // which so points at 123.98, just short of the top at 125.
        const double a = positionAngle(i - 2 + (i - 2) * 2.0 / 123.0);
        const auto at = [a](double r, double cx, double cy) {
            return std::pair<int, int>(static_cast<int>(std::lround(kCentreX + r * std::sin(a) - cx)),
                                       static_cast<int>(std::lround(kCentreY - r * std::cos(a) - cy)));
        };
        const auto o = at(kOuter, 63, 22), n = at(kInner, 63, 22);
        t[i] = {static_cast<int16_t>(o.first), static_cast<int16_t>(std::max(o.second, 0)),
                static_cast<int16_t>(n.first), static_cast<int16_t>(n.second)};
    }
    return t;
}

const std::array<NeedlePoint, 125>& needle() {
    static const auto t = buildNeedle();
    return t;
}

// Label sets by the fifths they mark: 10-50, 40-200, 100-500, 0.2-1, 0.4-2, 1-5.
const uint8_t* const kLabels[6][5] = {
    {art::kImgScale10, art::kImgScale20, art::kImgScale30, art::kImgScale40, art::kImgScale50},
    {art::kImgScale40, art::kImgScale80, art::kImgScale120, art::kImgScale160, art::kImgScale200},
    {art::kImgScale100, art::kImgScale200, art::kImgScale300, art::kImgScale400, art::kImgScale500},
    {art::kImgScale0p2, art::kImgScale0p4, art::kImgScale0p6, art::kImgScale0p8, art::kImgScale1},
    {art::kImgScale0p4, art::kImgScale0p8, art::kImgScale1p2, art::kImgScale1p6, art::kImgScale2},
    {art::kImgScale1, art::kImgScale2, art::kImgScale3, art::kImgScale4, art::kImgScale5},
};
constexpr uint8_t kMicroSets[8] = {1, 2, 0, 1, 2, 3, 4, 5};
// Both unit tables go by range, and the micro one must stay in step with kMicroSets. Full
// deflection is 50 units: normal range 0 ends at 50 * 10000 = 500000, where its label reads 50 and
// its letters m A, so currents count in steps of 0.1 uA.
constexpr uint32_t kMicroUnits[8] = {40, 100, 10000, 40000, 100000, 200000, 400000, 1000000};
constexpr uint32_t kNormalUnits[6] = {10000, 40000, 100000, 200000, 400000, 1000000};

uint8_t labelSet(uint8_t range, bool micro) {
    if (micro) return kMicroSets[std::min<uint8_t>(range, 7)];
    return std::min<uint8_t>(range, 5);
}

// 0: u A, 1: m A, 2: A.
uint8_t unitSet(uint8_t range, bool micro) {
    if (micro) return range <= 1 ? 0 : range <= 4 ? 1 : 2;
    return range <= 2 ? 1 : 2;
}

// Without the highlight the labels are drawn in the background colour, which erases them.
// GaugeShowRange uses this to take away the old set.
void drawLabels(uint8_t set, bool highlighted) {
    const uint16_t bg = VisibleBackground();
    const uint16_t fg = highlighted ? (g_panel.invertedColours ? 0xFFFF : 0x2104) : bg;
    for (int k = 0; k < 5; ++k) {
        const uint8_t* img = kLabels[set][k];
        // The five labels sit at positions 50, 100, 150, 200 and 250, at radius 268, outside the
        // needle's outer end at 256.
        const double a = positionAngle(50.0 * (k + 1));
        const CompressedImageHeader hd = ReadCompressedImageHeader(img);
        const int w = hd.width, h = hd.height;
        const int cx = static_cast<int>(std::lround(kCentreX + 268.0 * std::sin(a)));
        const int cy = static_cast<int>(std::lround(kCentreY - 268.0 * std::cos(a)));
        // The limit 480 - w keeps a wide label at the right end within the screen.
        LcdDrawMask(static_cast<uint32_t>(std::min(cx - w / 2, 480 - w)), static_cast<uint32_t>(cy - h / 2), img, fg, bg, 0);
    }
    const uint16_t markFg = highlighted ? (g_panel.invertedColours ? 0xFFFF : 0x4208) : bg;
    LcdDrawMask(42, 71, art::kImgGaugeMark, markFg, bg, 0);
}

// The range code on screen: the micro flag and the range.
uint8_t rangeCode(uint8_t range, bool micro) { return static_cast<uint8_t>((micro ? 16 : 0) | std::min<uint8_t>(range, 15)); }

}  // namespace

uint32_t GaugeRangeUnit(uint8_t range, bool microRange) {
    if (microRange) return kMicroUnits[std::min<uint8_t>(range, 7)];
    return kNormalUnits[std::min<uint8_t>(range, 5)];
}

// Scales a current so that one unit is 5 positions, then rounds to the nearest multiple of 3, so
// small changes leave the needle where it is. For 123456 with unit 10000 the quotient is 61, which
// becomes 60. The unit must not be 0; those from GaugeRangeUnit never are. The product is taken in
// 64 bits because five times a large current does not fit in 32.
uint16_t GaugePosition(uint32_t current, uint32_t unit) {
    uint64_t p = static_cast<uint64_t>(current) * 5u / unit;
    if (p >= 250) return 250;  // full deflection and beyond
    if (p % 3 == 1) p -= 1;
    else if (p % 3 == 2) p += 1;
    return static_cast<uint16_t>(p);
}

// Segments 0 to 25 run from the left end to the top. 26 to 51 reuse them in reverse, so 26 mirrors
// 25 and 51 mirrors 0; indexes beyond that draw nothing.
void GaugeDrawSegment(uint8_t index) {
    if (index > 51) return;
    const bool right = index >= 26;
    const auto& pixels = face()[right ? 51 - index : index];
    const bool inverted = g_panel.invertedColours == 1;
    for (const FacePixel& p : pixels) {
        const uint32_t l = inverted ? 255u - p.level : p.level;
        // Packs the grey level into 5, 6 and 5 bits; level 255 gives 0xFFFF.
        const uint32_t grey = (l >> 3) << 11 | (l >> 2) << 5 | (l >> 3);
        // 484 is twice the centre column, so column 242 maps onto itself.
        LcdSetPixel(right ? 484u - p.x : p.x, p.y, grey);
    }
}

void GaugeDrawNeedle(uint32_t x, uint32_t y, uint16_t position, uint16_t colour) {
    if (position >= 250) {
        // Full deflection is a fixed line in screen coordinates, which does not follow x and y.
        LcdDrawTraceLine(419, 96, 375, 139, colour);
        return;
    }
    if (position == 125) {
        // The erase colour stands for the background here, which is black when the colours are
        // inverted.
        const bool drawing = colour != kNeedleErase;
        const uint16_t erase = g_panel.invertedColours ? 0x0000 : 0xFFFF;
        const uint16_t colours[3] = {drawing ? uint16_t(0xF800) : erase, drawing ? uint16_t(0xC904) : erase,
                                     drawing ? uint16_t(0xF800) : erase};
        for (int k = 0; k < 3; ++k) LcdVLine(242 + k, 22, 64, colours[k]);
        return;
    }
    bool mirrored = false;
    int i;
    if (position < 125) {
        // Position p uses entry p + 2, limited to the last one, so 122, 123 and 124 share entry
        // 124.
        i = std::min(position + 2, 124);
    } else {
        // The right half looks up the mirrored position: 247 mirrors 3, and both use entry 5.
        i = 250 - std::max(position - 2, 126);
        mirrored = true;
    }
    const NeedlePoint& n = needle()[i];
    // With x at 63, the two mirrored columns 63 + outerX and 63 + 358 - outerX add up to 484,
    // twice the centre column.
    const int ox = mirrored ? 358 - n.outerX : n.outerX;
    const int ix = mirrored ? 358 - n.innerX : n.innerX;
    LcdDrawTraceLine(x + ox, y + n.outerY, x + ix, y + n.innerY, colour);
}

void GaugeDrawScale(uint8_t range, bool highlighted) { drawLabels(labelSet(range, g_panel.microRange == 1), highlighted); }

void MeasureDrawCurrentUnit() {
    const bool micro = g_panel.microRange == 1;
    const uint8_t set = unitSet(g_panel.display2, micro);
    const uint16_t fg = VisibleForeground(), bg = VisibleBackground();
    static constexpr struct {
        uint32_t x;
        const char* text;
    } kLetters[3][2] = {{{5, "u"}, {20, "A"}}, {{5, "m"}, {28, "A"}}, {{10, "A"}, {0, nullptr}}};
    // The letters stand at different columns in each set, so the other sets are erased first;
    // doing it after the new letters are drawn could cut into them.
    if (set != g_measure.drawnUnitSet) {
        for (uint8_t s = 0; s < 3; ++s)
            if (s != set)
                for (const auto& l : kLetters[s])
                    if (l.text) LcdNumber28x37(l.x, 90, l.text, bg, bg);
    }
    for (const auto& l : kLetters[set])
        if (l.text) LcdNumber28x37(l.x, 90, l.text, fg, bg);
    g_measure.drawnUnitSet = set;
}

void GaugeShowRange(uint8_t range) {
    const bool micro = g_panel.microRange == 1;
    const uint8_t code = rangeCode(range, micro);
    // The old set is looked up from the stored code and not from g_panel, whose micro flag may
    // have changed since. With an unchanged code the labels are simply drawn over.
    if (g_measure.drawnRange != 99 && g_measure.drawnRange != code)
        drawLabels(labelSet(g_measure.drawnRange & 15, (g_measure.drawnRange & 16) != 0), false);
    GaugeDrawScale(range, true);
    g_measure.drawnRange = code;
    MeasureDrawCurrentUnit();
}

// Brings the needle and the two number widgets up to the current readings. If the needle stays at
// its position, a widget is redrawn only when its value differs from the cached one. If it moves,
// both widgets and the whole face are redrawn.
void MeasureUpdateGauge() {
    const uint32_t unit = GaugeRangeUnit(g_panel.display2, g_panel.microRange == 1);
    const uint16_t p = GaugePosition(g_measure.gaugeCurrent, unit);
    if (p == g_measure.gaugePosition) {
        if (g_measure.gaugeCurrent != g_measure.cachedCurrent) MeasureDrawWidget(2);
        // The voltage is compared as 16 bits because that is how the cache keeps it.
        if (static_cast<uint16_t>(g_measure.gaugeVoltage) != g_measure.cachedVoltage) MeasureDrawWidget(0);
        g_measure.cachedCurrent = g_measure.gaugeCurrent;
        g_measure.cachedVoltage = static_cast<uint16_t>(g_measure.gaugeVoltage);
        return;
    }
    // The order matters: the needle is erased while gaugePosition still holds its old place, then
    // the widgets and the face are drawn again to repair what the line crossed, and the new needle
    // goes on top last.
    GaugeDrawNeedle(63, 22, g_measure.gaugePosition, kNeedleErase);
    MeasureDrawWidget(0);
    MeasureDrawWidget(2);
    g_measure.cachedCurrent = g_measure.gaugeCurrent;
    g_measure.cachedVoltage = static_cast<uint16_t>(g_measure.gaugeVoltage);
    for (uint8_t s = 0; s < 52; ++s) GaugeDrawSegment(s);
    g_measure.gaugePosition = p;
    GaugeDrawNeedle(63, 22, p, kNeedle);
}

}  // namespace gp::panel
