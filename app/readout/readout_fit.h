#pragma once
#include <functional>

// The size a readout text is drawn at so that no digit, sign or unit is
// hidden: the configured size where the text fits its region, else the
// largest whole-pixel size at which it does.

// A text's visible part (leading and trailing blanks left out), measured at
// some size, relative to its region's centre line. Every offset of a readout
// text from that line grows with the size.
struct TextSpan {
    float left = 0, right = 0;
};

// The largest size up to `px` at which the span, measured at `px`, lies
// within a region `width` wide: `px` itself when it does, else the size that
// fits rounded down to whole pixels, 1 at least.
float fitSpanPx(float px, float width, const TextSpan& atPx);

// The top of a line of size p in a region `height` high: its resting place,
// centred ((height - p) x 0.5) but raised where it would reach `bottomLimit`
// (the top of what is drawn under it), moved by offsetY x p. The offset
// moves the line and nothing else: the top is linear in it, and a line moved
// past the region's edges is cut there.
float lineTopPx(float p, float height, float offsetY, float bottomLimit);
// The largest size up to `px` at which that line rests within the region:
// `px` when it does, else whole pixels, 1 at least. No offset takes part.
float fitLinePx(float px, float height, float bottomLimit);

// ---- what the sliders offer ----

// A slider's range.
struct SliderRange {
    float lo = 0, hi = 0;
};
// The offsets o within `offered`, on its `step` grid, at which a text whose
// extent along one axis is [start + o x unit, start + o x unit + length]
// stays within [0, extent]. It always holds 0, the resting place; where no
// offset keeps the text inside, it is just 0.
SliderRange offsetsInside(SliderRange offered, float start, float length, float unit, float extent, float step);
// The ranges the settings panel offers, and within them what the readouts
// drew in the last frame leaves inside their frames.
inline constexpr SliderRange kMeasurementSizeRange{5, 30}, kModeSizeRange{1, 10};
inline constexpr SliderRange kReadoutXRange{-10, 10}, kReadoutYRange{-5, 5};
inline constexpr SliderRange kModeXRange{-200, 400}, kModeYRange{-200, 200};
inline constexpr SliderRange kPsuFontScaleRange{3, 20};
inline constexpr float kScaleStep = 0.1f, kOffsetStep = 0.1f, kPixelStep = 1.0f;
struct ReadoutReach {
    SliderRange measurementSize = kMeasurementSizeRange, modeSize = kModeSizeRange;
    SliderRange readoutX = kReadoutXRange, readoutY = kReadoutYRange;
    SliderRange modeX = kModeXRange, modeY = kModeYRange;
    SliderRange psuFontScale = kPsuFontScaleRange, psuX = kReadoutXRange, psuY = kReadoutYRange;
};

// The scales within `offered`, on its `step` grid, whose sizes fit: `scale`
// asked for `configuredPx` and got `drawnPx`. Where it got less, the range
// ends at the scale whose size is what it got; where it got all, the whole
// range stays (a larger size shrinks to what fits, and the next frame ends
// the range there).
SliderRange scalesThatFit(SliderRange offered, float scale, float configuredPx, float drawnPx, float step);

// The largest size up to `px` at which a text `widthAt(p)` wide at size p
// fits `width`: `px` when it does, else whole pixels, 1 at least. Widths
// grow about in proportion to the size; a bake may measure a little wider.
float fitWidthPx(float px, float width, const std::function<float(float)>& widthAt);

// ---- the digits before their labels ----

// A readout's labels (mode name, title, state line) give way to its digits:
// they are never larger than the digits, and where the height is short they
// shrink first, down to kLabelShare of the digits' size (kLabelFloorPx at
// least); only then do the digits shrink, the labels at kLabelShare of
// theirs, down to kLabelFloorPx; below kDigitFloorPx the labels are dropped
// and the digits take their room up to kDigitFloorPx, the least they have
// with the labels back. No text gets smaller as the height grows.
inline constexpr float kLabelFloorPx = 12.0f;
inline constexpr float kDigitFloorPx = 20.0f;
inline constexpr float kLabelShare = 0.25f;
// A supply's labels (its state above all) keep a larger share: they are read
// as its values are.
inline constexpr float kSupplyLabelShare = 0.3f;

struct LabelledSizes {
    float valuePx = 0;
    float labelPx = 0;  // the largest size a label gets; 0: no label drawn
};
// `valuePx`: the digits' size fitted to the width; `labelPx`: the largest
// label's size fitted to the width. `valueRoom(c)`: the largest digit size
// up to `valuePx` that the height leaves with every label at most c high (0:
// none drawn); it never grows with c.
// `share` stands for kLabelShare where another is given.
LabelledSizes fitValueAndLabels(float valuePx, float labelPx, const std::function<float(float)>& valueRoom,
                                float share = kLabelShare);

// The sizes for a region whose width narrows the digits from `fullValuePx`
// to `valuePx` and the labels from `fullLabelPx` to `labelPx`: the height is
// shared as fitValueAndLabels shares it for the full sizes (`fullRoom` as
// its valueRoom, up to `fullValuePx`), and each size is then held to what
// the width leaves it. Wider (larger valuePx, labelPx) or taller (a larger
// fullRoom) never makes a size smaller.
LabelledSizes fitToWidthAndHeight(float fullValuePx, float fullLabelPx, float valuePx, float labelPx,
                                  const std::function<float(float)>& fullRoom, float share = kLabelShare);
