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

// The top of a line of size p in a region `height` high: centred,
// (height - p) x 0.5 + offsetY x p, but raised where it would reach
// `bottomLimit` (the top of what is drawn under it).
float lineTopPx(float p, float height, float offsetY, float bottomLimit);
// The largest size up to `px` at which that line's top stays within the
// region: `px` when it does, else whole pixels, 1 at least.
float fitLinePx(float px, float height, float offsetY, float bottomLimit);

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

struct LabelledSizes {
    float valuePx = 0;
    float labelPx = 0;  // the largest size a label gets; 0: no label drawn
};
// `valuePx`: the digits' size fitted to the width; `labelPx`: the largest
// label's size fitted to the width. `valueRoom(c)`: the largest digit size
// up to `valuePx` that the height leaves with every label at most c high (0:
// none drawn); it never grows with c.
LabelledSizes fitValueAndLabels(float valuePx, float labelPx, const std::function<float(float)>& valueRoom);

// The sizes for a region whose width narrows the digits from `fullValuePx`
// to `valuePx` and the labels from `fullLabelPx` to `labelPx`: the height is
// shared as fitValueAndLabels shares it for the full sizes (`fullRoom` as
// its valueRoom, up to `fullValuePx`), and each size is then held to what
// the width leaves it. Wider (larger valuePx, labelPx) or taller (a larger
// fullRoom) never makes a size smaller.
LabelledSizes fitToWidthAndHeight(float fullValuePx, float fullLabelPx, float valuePx, float labelPx,
                                  const std::function<float(float)>& fullRoom);
