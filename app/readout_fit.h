#pragma once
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
