#pragma once
// A small line-plot layer over Dear ImGui draw lists: exactly what the live
// graph needs of a plotting library, in its order of calls.
//
//   gp::plot::pushStyleColor(plot::Color::FrameBg, ...);   // optional styling
//   if (gp::plot::beginPlot("##id", ImVec2(-1, -1))) {     // fills the region
//       gp::plot::setupAxes("Time (s)", "V", /*yOnRight=*/false);
//       gp::plot::setupAxisLimits(x0, x1, y0, y1);         // fixed every frame
//       gp::plot::plotLine("##Value", xs, ys, count);       // NaN breaks the line
//       gp::plot::endPlot();
//   }
//   gp::plot::popStyleColor(...);
//
// Implements: frame and plot backgrounds, fixed axis limits, axis labels (the
// y label rotated, the y axis on either side), ticks at 1-2-5 steps with
// labels as precise as the step, labels left out where they would overlap,
// a grid, line series with a line weight, clipping to the plot area, gaps at
// NaN. Lines are decimated to about one min/max pair per pixel column
// and cut into polylines that stay well under ImGui's 16-bit vertex limit;
// every segment is drawn whatever the turn, so a dense zig-zag is a band.
// Not implemented: legends, interaction (pan, zoom, hover), other series
// kinds, log axes, more than one axis per direction.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

namespace gp::plot {

enum class Color { Line, FrameBg, PlotBg, Count };

void pushStyleColor(Color idx, const ImVec4& col);
void popStyleColor(int count = 1);
void pushLineWeight(float weight);
void popLineWeight();

// Starts a plot in a rectangle of `size` (values <= 0 fill the rest of the
// region, as ImGui items do). False when nothing is to be drawn; endPlot()
// is then not called.
bool beginPlot(const char* id, const ImVec2& size);
void setupAxes(const char* xLabel, const char* yLabel, bool yOnRight);
void setupAxisLimits(double xMin, double xMax, double yMin, double yMax);
void plotLine(const char* label, const double* xs, const double* ys, int count);
void endPlot();
// The time labels the last plot drew, left to right.
const std::vector<std::string>& lastTimeLabels();

// ---- the pure pieces, for tests ----

// Tick values at 1, 2 or 5 times a power of ten inside [lo, hi], at most
// `maxTicks` of them (at least 2 when the range is finite and not empty).
std::vector<double> niceTicks(double lo, double hi, int maxTicks);

// The labels of an axis' ticks (evenly spaced, in order): as many decimals
// as their step needs; an axis reaching 1e6 or more, or staying under 1e-3,
// in the SI prefix of its largest tick (p to T: 15.005M, 100.05n); beyond
// those prefixes in exponent form. A tick at zero is "0".
std::vector<std::string> tickLabels(const std::vector<double>& ticks);

// An axis' tick labels with each one's index on the axis (its value / step)
// and its size by `measure`.
struct AxisLabels {
    std::vector<std::string> texts;
    std::vector<long long> index;
    std::vector<ImVec2> sizes;
    float widest = 0.0f;
};
AxisLabels axisLabels(const std::vector<double>& ticks, const std::function<ImVec2(const char*)>& measure);

// The plot area inside `frame` beside the y axis' tick labels (the widest
// `yTickWidth`) and unit, above the x axis' tick labels and label: 1 px at
// least each way.
ImRect plotArea(const ImRect& frame, float yTickWidth, float lineH, bool hasXLabel, bool hasYLabel, bool yOnRight);

// The least frame width at which the plot of y values in [yMin, yMax] keeps
// every tick label, its unit and its x label inside the frame and clear of
// each other, beside a plot area kMinPlotWidth wide; `measure` sizes a text
// and `lineH` is a line's height. A narrower graph is left out.
inline constexpr float kMinPlotWidth = 32.0f;
float leastFrameWidth(double yMin, double yMax, const char* xLabel, const char* yLabel, float lineH,
                      const std::function<ImVec2(const char*)>& measure);

// A graph's axes as drawn: the values' range, the time axis' limits, the
// axis titles and the value axis' side. A time axis that scrolls keeps the
// same ticks and labels at every elapsed time when its limits are given in
// time before its end (-span .. 0), its data shifted to match.
struct Axes {
    double yMin = -1, yMax = 1;
    double xMin = -1, xMax = 0;
    const char* xLabel = "";
    const char* yLabel = "";
    bool yOnRight = false;
};

// Whether a frame `width` wide holds the graph: from leastFrameWidth on,
// where its time axis draws a tick label (timeTicksLabelled).
bool frameFits(float width, const Axes& axes, float lineH, const std::function<ImVec2(const char*)>& measure);

// Whether the time axis of a frame `width` wide draws a tick label, clear of
// the value labels anywhere along their column: so the answer holds at any
// frame height.
bool timeTicksLabelled(float width, const Axes& axes, float lineH, const std::function<ImVec2(const char*)>& measure);

// Which tick labels to draw, given their boxes in pixels in tick order and
// each tick's index on the whole axis (its value / step): those of every
// k-th index, for the first k of 1, 2, 5, 10, 20, 50, ... that leaves `gap`
// pixels between any two of them, so the labels kept stay put while the axis
// scrolls; then less any that would cover a box of `taken` (another axis'
// labels).
std::vector<bool> spacedTickLabels(const std::vector<ImRect>& boxes, const std::vector<long long>& index,
                                   float gap, const std::vector<ImRect>& taken = {});

// Maps data to pixels; safe for ranges near the largest doubles.
struct Transform {
    ImVec2 min, max;  // pixel rectangle
    double xMin = 0, xMax = 1, yMin = 0, yMax = 1;
    float px(double x) const;
    float py(double y) const;
};

// The time axis' tick labels under the plot `t` in `frame`: each tick's
// label box, centred under its tick and kept inside the frame's margin, and
// which of them are drawn (spacedTickLabels, clear of the boxes `taken`).
struct TickRow {
    std::vector<ImRect> boxes;
    std::vector<bool> shown;
};
TickRow timeTickLabels(const ImRect& frame, const Transform& t, const std::vector<double>& ticks,
                       const AxisLabels& labels, const std::vector<ImRect>& taken);

// Polylines in pixels for a line series: NaN points end a polyline; points
// sharing a pixel column are reduced to first, min, max and last; only the
// points on screen plus one on each side are kept; no polyline holds more
// than kMaxPolylinePoints points.
inline constexpr size_t kMaxPolylinePoints = 4096;
std::vector<std::vector<ImVec2>> buildPolylines(const double* xs, const double* ys, int count,
                                                const Transform& t);

// A polyline as strokes that ImGui draws whole: where the line turns by more
// than a right angle (a flickering reading turns back at every point) the
// joint's mitre would collapse and the segments beside it vanish, so the
// line is cut there and each side ends half the weight past the joint.
struct Strokes {
    std::vector<ImVec2> points;  // every stroke's points, one stroke after another
    std::vector<size_t> ends;    // one past each stroke's last point
};
void cutAtSharpTurns(const std::vector<ImVec2>& line, float weight, Strokes& out);

}  // namespace gp::plot
