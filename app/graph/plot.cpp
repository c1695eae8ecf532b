// The line-plot layer (plot.h): the state of the plot being drawn and its
// style stacks, the plot area and whether a frame's labels fit, the calls
// the graph makes, ticks and their labels, and the polylines a series is
// drawn as.
// Sections: plot state and style, axes and ticks drawn, plot area and fit,
// styling calls, plot calls, ticks and labels, polylines.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/graph/plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include <imgui_internal.h>

namespace gp::plot {
namespace {

// ---- plot state and style ----

struct PlotFrame {
    bool open = false;
    // Set by finishSetup on its first run; later lines of the same plot then reuse the layout in t
    // instead of drawing the axes again over the earlier lines.
    bool setupDone = false;
    ImRect frame;
    // Only the pointers are kept, so the caller's strings must live until finishSetup has run, in
    // the first plotLine or in endPlot.
    const char* xLabel = "";
    const char* yLabel = "";
    bool yOnRight = false;
    double xMin = 0, xMax = 1, yMin = 0, yMax = 1;
    Transform t;
    std::vector<std::string> timeLabels;  // drawn
};

// The values in force are in colors and lineWeight; the vectors hold what each push replaced.
// beginPlot does not reset this, so a push without its pop carries over into later plots.
struct StyleStack {
    ImVec4 colors[static_cast<int>(Color::Count)] = {
        ImVec4(0.9f, 0.9f, 0.9f, 1.0f),  // Line
        ImVec4(0.0f, 0.0f, 0.0f, 0.0f),  // FrameBg
        ImVec4(0.0f, 0.0f, 0.0f, 0.5f),  // PlotBg
    };
    std::vector<std::pair<Color, ImVec4>> saved;
    float lineWeight = 1.0f;
    std::vector<float> savedWeights;
};

PlotFrame g_plot;
StyleStack g_style;
// Reused from line to line and frame to frame.
Strokes g_strokes;

constexpr float kPad = 6.0f;
constexpr float kTickLen = 4.0f;
constexpr int kMaxTicks = 10;

ImU32 colorU32(Color c) { return ImGui::ColorConvertFloat4ToU32(g_style.colors[static_cast<int>(c)]); }

ImU32 textColor() { return ImGui::GetColorU32(ImGuiCol_Text); }
ImU32 gridColor() {
    ImVec4 c = ImGui::GetStyleColorVec4(ImGuiCol_Text);
    c.w *= 0.25f;
    return ImGui::ColorConvertFloat4ToU32(c);
}

constexpr float kLabelGap = 6.0f;

ImVec2 measureText(const char* text) { return ImGui::CalcTextSize(text); }

// Text drawn at `pos`, then turned a quarter turn counter-clockwise about
// its top-left corner (ImGui has no rotated text of its own).
void addVerticalText(ImDrawList* dl, ImVec2 pos, ImU32 col, const char* text) {
    // The vertices AddText appends start here; only these are turned. A point 30 px right of pos
    // ends up 30 px above it, so the text runs upward from pos and its line height extends to the
    // right.
    const int first = dl->VtxBuffer.Size;
    dl->AddText(pos, col, text);
    for (int i = first; i < dl->VtxBuffer.Size; ++i) {
        ImVec2& p = dl->VtxBuffer[i].pos;
        const float dx = p.x - pos.x;
        const float dy = p.y - pos.y;
        p = ImVec2(pos.x + dy, pos.y - dx);
    }
}

// ---- axes and ticks drawn ----

// Lays out the axes and draws everything but the lines, once per plot.
void finishSetup() {
    // The steps depend on each other: the widest value label decides the plot area, the area
    // decides the transform, and everything after that is placed with the transform. Limits or
    // labels set after this has run no longer affect the plot.
    PlotFrame& f = g_plot;
    if (f.setupDone) return;
    f.setupDone = true;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float lineH = ImGui::GetTextLineHeight();

    dl->AddRectFilled(f.frame.Min, f.frame.Max, colorU32(Color::FrameBg));

    const std::vector<double> yTicks = niceTicks(f.yMin, f.yMax, kMaxTicks);
    const AxisLabels yLabels = axisLabels(yTicks, measureText);
    const bool hasYLabel = f.yLabel && *f.yLabel;
    const bool hasXLabel = f.xLabel && *f.xLabel;
    const ImRect area = plotArea(f.frame, yLabels.widest, lineH, hasXLabel, hasYLabel, f.yOnRight);
    f.t = Transform{area.Min, area.Max, f.xMin, f.xMax, f.yMin, f.yMax};

    dl->AddRectFilled(area.Min, area.Max, colorU32(Color::PlotBg));

    const ImU32 grid = gridColor();
    const ImU32 text = textColor();
    dl->PushClipRect(f.frame.Min, f.frame.Max, true);
    // Ticks and grid lines everywhere; labels where they do not overlap.
    std::vector<ImRect> yBoxes;
    for (size_t i = 0; i < yTicks.size(); ++i) {
        const float y = f.t.py(yTicks[i]);
        dl->AddLine(ImVec2(area.Min.x, y), ImVec2(area.Max.x, y), grid);
        dl->AddLine(ImVec2(f.yOnRight ? area.Max.x : area.Min.x - kTickLen, y),
                    ImVec2(f.yOnRight ? area.Max.x + kTickLen : area.Min.x, y), text);
        const ImVec2 sz = yLabels.sizes[i];
        const float x = f.yOnRight ? area.Max.x + kTickLen + 2.0f : area.Min.x - kTickLen - 2.0f - sz.x;
        // Above the time labels' row under the plot area, so that neither
        // end of the time axis gives way to the lowest value label.
        const float lowest = std::min(f.frame.Max.y - kPad, area.Max.y + kTickLen + 1.0f - kLabelGap) - sz.y;
        // The time labels start 5 px below the area and need a gap of 6, so value labels end at
        // least 1 px above the area's bottom edge. The inner std::max keeps the upper bound from
        // falling under the lower one in a very low frame, which std::clamp does not allow.
        const float ly = std::clamp(y - sz.y * 0.5f, f.frame.Min.y + kPad, std::max(f.frame.Min.y + kPad, lowest));
        yBoxes.emplace_back(ImVec2(x, ly), ImVec2(x, ly) + sz);
    }
    const std::vector<bool> yShown = spacedTickLabels(yBoxes, yLabels.index, 1.0f);
    std::vector<ImRect> yDrawn;
    for (size_t i = 0; i < yBoxes.size(); ++i) {
        if (!yShown[i]) continue;
        dl->AddText(yBoxes[i].Min, text, yLabels.texts[i].c_str());
        // Only labels really drawn are collected, so a hidden value label takes no room from the
        // time labels.
        yDrawn.push_back(yBoxes[i]);
    }
    const std::vector<double> xTicks = niceTicks(f.xMin, f.xMax, kMaxTicks);
    const AxisLabels xLabels = axisLabels(xTicks, measureText);
    for (double v : xTicks) {
        const float x = f.t.px(v);
        dl->AddLine(ImVec2(x, area.Min.y), ImVec2(x, area.Max.y), grid);
        dl->AddLine(ImVec2(x, area.Max.y), ImVec2(x, area.Max.y + kTickLen), text);
    }
    const TickRow xRow = timeTickLabels(f.frame, f.t, xTicks, xLabels, yDrawn);
    f.timeLabels.clear();
    for (size_t i = 0; i < xRow.boxes.size(); ++i) {
        if (!xRow.shown[i]) continue;
        dl->AddText(xRow.boxes[i].Min, text, xLabels.texts[i].c_str());
        f.timeLabels.push_back(xLabels.texts[i]);
    }
    if (hasXLabel) {
        // Centred under the plot area; a narrow area beside wide value labels
        // moves it over them rather than past the frame's side.
        const ImVec2 sz = ImGui::CalcTextSize(f.xLabel);
        const float x = std::clamp((area.Min.x + area.Max.x - sz.x) * 0.5f, f.frame.Min.x + kPad,
                                   std::max(f.frame.Min.x + kPad, f.frame.Max.x - kPad - sz.x));
        dl->AddText(ImVec2(x, f.frame.Max.y - kPad - lineH), text, f.xLabel);
    }
    if (hasYLabel) {
        const ImVec2 sz = ImGui::CalcTextSize(f.yLabel);
        const float x = f.yOnRight ? f.frame.Max.x - kPad - lineH : f.frame.Min.x + kPad;
        // The turned text runs upward from its start, which therefore lies half its length below
        // the middle: for an area from 100 to 300 and a text 40 long, it starts at 220 and ends at
        // 180.
        addVerticalText(dl, ImVec2(x, (area.Min.y + area.Max.y + sz.x) * 0.5f), text, f.yLabel);
    }
    dl->AddRect(area.Min, area.Max, grid);
    dl->PopClipRect();
}

// The y axis' side: tick labels, ticks and the unit with their gaps.
float ySideWidth(float yTickWidth, float lineH, bool hasYLabel) {
    return yTickWidth + kTickLen + kPad + (hasYLabel ? lineH + kPad : 0.0f);
}

}  // namespace

// ---- plot area and fit ----

ImRect plotArea(const ImRect& frame, float yTickWidth, float lineH, bool hasXLabel, bool hasYLabel, bool yOnRight) {
    const float ySide = ySideWidth(yTickWidth, lineH, hasYLabel);
    // With a line height of 14 this is 14 + 4 + 6 = 24 for the tick labels, and 20 more when there
    // is an x label.
    const float bottom = lineH + kTickLen + kPad + (hasXLabel ? lineH + kPad : 0.0f);
    ImRect area(frame.Min + ImVec2(kPad, kPad), frame.Max - ImVec2(kPad, kPad + bottom));
    if (yOnRight)
        area.Max.x -= ySide;
    else
        area.Min.x += ySide;
    // A frame too small for its labels still gets an area of 1 px each way, which may reach past
    // the frame; without this the area could turn inside out.
    area.Max.x = std::max(area.Max.x, area.Min.x + 1.0f);
    area.Max.y = std::max(area.Max.y, area.Min.y + 1.0f);
    return area;
}

float leastFrameWidth(double yMin, double yMax, const char* xLabel, const char* yLabel, float lineH,
                      const std::function<ImVec2(const char*)>& measure) {
    const AxisLabels yLabels = axisLabels(niceTicks(yMin, yMax, kMaxTicks), measure);
    // The frame must hold the value labels beside a plot of the least width, and also the x label
    // on its own, which may run under the value labels; the larger need wins.
    const float beside = 2 * kPad + ySideWidth(yLabels.widest, lineH, yLabel && *yLabel) + kMinPlotWidth;
    const float under = xLabel && *xLabel ? 2 * kPad + measure(xLabel).x : 0.0f;
    return std::max(beside, under);
}

TickRow timeTickLabels(const ImRect& frame, const Transform& t, const std::vector<double>& ticks,
                       const AxisLabels& labels, const std::vector<ImRect>& taken) {
    TickRow row;
    for (size_t i = 0; i < ticks.size() && i < labels.sizes.size(); ++i) {
        const ImVec2 sz = labels.sizes[i];
        // End labels stay inside the frame.
        const float lx = std::clamp(t.px(ticks[i]) - sz.x * 0.5f, frame.Min.x + kPad,
                                    std::max(frame.Min.x + kPad, frame.Max.x - kPad - sz.x));
        const ImVec2 at(lx, t.max.y + kTickLen + 1.0f);
        row.boxes.emplace_back(at, at + sz);
    }
    // The boxes and the shown flags stay parallel to the ticks, so a caller can look up a label's
    // text by the same index. A label that hits a box in `taken` is hidden even if its own row has
    // room.
    row.shown = spacedTickLabels(row.boxes, labels.index, kLabelGap, taken);
    return row;
}

bool timeTicksLabelled(float width, const Axes& axes, float lineH, const std::function<ImVec2(const char*)>& measure) {
    const float yTickWidth = axisLabels(niceTicks(axes.yMin, axes.yMax, kMaxTicks), measure).widest;
    const bool hasYLabel = axes.yLabel && *axes.yLabel;
    // Any height does: the value labels' column is taken along all of it.
    const ImRect frame(ImVec2(0, 0), ImVec2(width, 400.0f));
    const ImRect area = plotArea(frame, yTickWidth, lineH, true, hasYLabel, axes.yOnRight);
    const float nearX = axes.yOnRight ? area.Max.x + kTickLen + 2.0f : area.Min.x - kTickLen - 2.0f;
    // Stricter than the drawing: it treats the whole column as occupied at the widest label's
    // width, while finishSetup only avoids the value labels it drew. The answer thus does not
    // depend on where those happen to stand.
    const std::vector<ImRect> column{ImRect(ImVec2(axes.yOnRight ? nearX : nearX - yTickWidth, frame.Min.y + kPad),
                                            ImVec2(axes.yOnRight ? nearX + yTickWidth : nearX, frame.Max.y - kPad))};
    const std::vector<double> ticks = niceTicks(axes.xMin, axes.xMax, kMaxTicks);
    if (ticks.size() < 2) return false;
    const Transform t{area.Min, area.Max, axes.xMin, axes.xMax, 0.0, 1.0};
    const TickRow row = timeTickLabels(frame, t, ticks, axisLabels(ticks, measure), column);
    // One visible label is enough.
    return std::find(row.shown.begin(), row.shown.end(), true) != row.shown.end();
}

bool frameFits(float width, const Axes& axes, float lineH, const std::function<ImVec2(const char*)>& measure) {
    return width >= leastFrameWidth(axes.yMin, axes.yMax, axes.xLabel, axes.yLabel, lineH, measure) &&
           timeTicksLabelled(width, axes, lineH, measure);
}

// The reference is to the shared plot state: its contents are emptied by the next beginPlot that
// succeeds and filled again by finishSetup. Copy them to keep them longer.
const std::vector<std::string>& lastTimeLabels() { return g_plot.timeLabels; }

// ---- styling calls ----

void pushStyleColor(Color idx, const ImVec4& col) {
    g_style.saved.emplace_back(idx, g_style.colors[static_cast<int>(idx)]);
    g_style.colors[static_cast<int>(idx)] = col;
}

void popStyleColor(int count) {
    // Undoes the latest push first, so a color pushed twice returns through its intermediate
    // value. Asking for more than was pushed stops at the empty stack.
    for (; count > 0 && !g_style.saved.empty(); --count) {
        g_style.colors[static_cast<int>(g_style.saved.back().first)] = g_style.saved.back().second;
        g_style.saved.pop_back();
    }
}

void pushLineWeight(float weight) {
    g_style.savedWeights.push_back(g_style.lineWeight);
    g_style.lineWeight = weight;
}

void popLineWeight() {
    if (g_style.savedWeights.empty()) return;
    g_style.lineWeight = g_style.savedWeights.back();
    g_style.savedWeights.pop_back();
}

// ---- plot calls ----

bool beginPlot(const char* id, const ImVec2& size) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImVec2 sz = ImGui::CalcItemSize(size, 64.0f, 48.0f);
    const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + sz);
    // Advances the layout before ItemAdd can refuse the item, so a plot scrolled out of view still
    // takes up its room.
    ImGui::ItemSize(bb);
    if (!ImGui::ItemAdd(bb, window->GetID(id))) return false;
    // Starts from the defaults so that no limits, labels or finished layout carry over from the
    // plot before. On the early returns above, the earlier plot's state stays, including its time
    // labels.
    g_plot = PlotFrame{};
    g_plot.open = true;
    g_plot.frame = bb;
    return true;
}

void setupAxes(const char* xLabel, const char* yLabel, bool yOnRight) {
    g_plot.xLabel = xLabel ? xLabel : "";
    g_plot.yLabel = yLabel ? yLabel : "";
    g_plot.yOnRight = yOnRight;
}

void setupAxisLimits(double xMin, double xMax, double yMin, double yMax) {
    // Replaces both ends when either is NaN or infinite or the range is empty or reversed. The
    // transform divides by the difference of the ends, so equal ones must not get through.
    auto sane = [](double& lo, double& hi) {
        if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo)) {
            lo = -1.0;
            hi = 1.0;
        }
    };
    sane(xMin, xMax);
    sane(yMin, yMax);
    g_plot.xMin = xMin;
    g_plot.xMax = xMax;
    g_plot.yMin = yMin;
    g_plot.yMax = yMax;
}

void plotLine(const char*, const double* xs, const double* ys, int count) {
    if (!g_plot.open) return;
    // Must come before the line: it computes the transform used below, and it puts the background
    // and grid underneath the line.
    finishSetup();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The polylines include a point beyond each side of the window where there is one, so the
    // parts outside the area have to be clipped.
    dl->PushClipRect(g_plot.t.min, g_plot.t.max, true);
    const ImU32 col = colorU32(Color::Line);
    for (const std::vector<ImVec2>& line : buildPolylines(xs, ys, count, g_plot.t)) {
        cutAtSharpTurns(line, g_style.lineWeight, g_strokes);
        // Each entry of ends is one past a stroke's last point, and the next stroke starts there:
        // ends of 3 and 7 draw points 0 to 2, then 3 to 6.
        for (size_t s = 0, from = 0; s < g_strokes.ends.size(); from = g_strokes.ends[s++])
            dl->AddPolyline(g_strokes.points.data() + from, static_cast<int>(g_strokes.ends[s] - from), col,
                            ImDrawFlags_None, g_style.lineWeight);
    }
    dl->PopClipRect();
}

void endPlot() {
    if (!g_plot.open) return;
    // A plot that got no line still has its axes and grid drawn here.
    finishSetup();
    g_plot.open = false;
}

// ---- ticks and labels ----

std::vector<double> niceTicks(double lo, double hi, int maxTicks) {
    std::vector<double> ticks;
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo) || maxTicks < 2) return ticks;
    // Halves keep the span finite near the largest doubles.
    const double span = hi * 0.5 - lo * 0.5;
    // Half the span over half the intervals. For 0 to 30 and 10 ticks it is 15 / 4.5 = 3.33; the
    // magnitude is 1, the first of 1, 2, 5 that is large enough is 5, and the ticks are 0, 5, ...
    // 30.
    const double rough = span / ((maxTicks - 1) * 0.5);
    if (!(rough > 0.0) || !std::isfinite(rough)) return ticks;
    const double mag = std::pow(10.0, std::floor(std::log10(rough)));
    // Stays in force when rough is more than 5 times the magnitude: 7 gives a step of 10.
    double step = mag * 10.0;
    for (double m : {1.0, 2.0, 5.0}) {
        if (mag * m >= rough) {
            step = mag * m;
            break;
        }
    }
    // Ends that are a tick up to rounding (4.9 / 0.05) count as ticks.
    const double first = std::ceil(lo / step - 1e-9);
    const double last = std::floor(hi / step + 1e-9);
    // A step below the doubles' resolution at this magnitude makes no ticks.
    if (!std::isfinite(first) || !std::isfinite(last) || std::fabs(first) > 0x1p52 ||
        std::fabs(last) > 0x1p52 || last - first > 4.0 * maxTicks)
        return ticks;
    for (int i = 0; first + i <= last; ++i) {
        // Multiplied out from the tick's index rather than summed step by step, so rounding errors
        // do not build up along the axis.
        const double v = (first + i) * step;
        // A tick that is zero up to rounding is 0, not 1.38778e-17.
        ticks.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
    }
    return ticks;
}

std::vector<std::string> tickLabels(const std::vector<double>& ticks) {
    std::vector<std::string> labels;
    if (ticks.empty()) return labels;
    // The largest magnitude picks one prefix for the whole axis and the step picks the decimals.
    // Ticks 0, 2000000 and 4000000 become "0", "2M" and "4M"; a step of 0.5 gives "0.5" and "1.0".
    double top = 0.0;
    for (double v : ticks)
        if (std::isfinite(v)) top = std::max(top, std::fabs(v));
    double step = ticks.size() >= 2 ? ticks[1] - ticks[0] : top;
    if (!(step > 0.0) || !std::isfinite(step)) step = 1.0;
    // Decimals that tell ticks `unit` apart, at most 17.
    auto decimals = [](double unit) {
        // A step of 0.05 needs ceil(1.301) = 2 decimals. The 1e-9 keeps a power of ten whose
        // logarithm comes out slightly too large from getting one decimal more.
        return std::clamp(static_cast<int>(std::ceil(-std::log10(unit) - 1e-9)), 0, 17);
    };
    static constexpr const char* kPrefixes[] = {"p", "n", "\u00B5", "m", "", "k", "M", "G", "T"};
    int exp3 = 0;  // the prefix's power of ten
    if (top >= 1e6 || (top > 0.0 && top < 1e-3)) exp3 = 3 * static_cast<int>(std::floor(std::log10(top) / 3.0));
    // Outside the prefix table, whose index exp3 / 3 + 4 runs from 0 at -12 to 8 at 12; these
    // values are written with an exponent instead.
    const bool exponent = exp3 < -12 || exp3 > 12;
    const double scale = std::pow(10.0, exp3);
    char buf[64];
    for (double v : ticks) {
        if (v == 0.0) {
            labels.emplace_back("0");
        } else if (!std::isfinite(v)) {
            std::snprintf(buf, sizeof buf, "%g", v);
            labels.emplace_back(buf);
        } else if (exponent) {
            // Just enough significant digits to tell neighbours apart: a top of 1.2e16 with a step
            // of 2e15 gives 16 - 15 + 1 = 2 digits, so "1.2e+16".
            const int digits = static_cast<int>(std::floor(std::log10(top)) - std::floor(std::log10(step))) + 1;
            std::snprintf(buf, sizeof buf, "%.*g", std::clamp(digits, 1, 17), v);
            labels.emplace_back(buf);
        } else {
            std::snprintf(buf, sizeof buf, "%.*f%s", decimals(step / scale), v / scale, kPrefixes[exp3 / 3 + 4]);
            labels.emplace_back(buf);
        }
    }
    return labels;
}

AxisLabels axisLabels(const std::vector<double>& ticks, const std::function<ImVec2(const char*)>& measure) {
    AxisLabels a;
    const double step = ticks.size() >= 2 ? ticks[1] - ticks[0] : 1.0;
    a.texts = tickLabels(ticks);
    for (size_t i = 0; i < ticks.size(); ++i) {
        // Counts steps from zero, not from the first tick: 15, 20 and 25 get 3, 4 and 5. The
        // choice of labels in spacedTickLabels thus goes by a tick's value, and a label does not
        // change its turn when the axis scrolls.
        a.index.push_back(std::llround(ticks[i] / step));
        a.sizes.push_back(measure(a.texts[i].c_str()));
        a.widest = std::max(a.widest, a.sizes.back().x);
    }
    return a;
}

std::vector<bool> spacedTickLabels(const std::vector<ImRect>& boxes, const std::vector<long long>& index,
                                   float gap, const std::vector<ImRect>& taken) {
    const size_t n = std::min(boxes.size(), index.size());
    std::vector<bool> shown(boxes.size(), false);
    auto apart = [gap](const ImRect& a, const ImRect& b) {
        // A gap along one direction is enough, whether the boxes lie beside or above each other.
        return a.Max.x + gap <= b.Min.x || b.Max.x + gap <= a.Min.x || a.Max.y + gap <= b.Min.y ||
               b.Max.y + gap <= a.Min.y;
    };
    auto fits = [&](const std::vector<size_t>& pick) {
        // Tests every pair rather than neighbours only, since boxes may have been moved by
        // clamping at the frame's ends.
        for (size_t a = 0; a < pick.size(); ++a)
            for (size_t b = a + 1; b < pick.size(); ++b)
                if (!apart(boxes[pick[a]], boxes[pick[b]])) return false;
        return true;
    };
    // Strides 1, 2, 5, 10, 20, 50, ... up to 5e17.
    std::vector<size_t> last;
    long long decade = 1;
    for (int i = 0; i < 54; ++i) {
        // One of 1, 2 and 5 times the decade, which grows after each 5. After the last round the
        // decade is 1e18, still within long long.
        const long long m = decade * (i % 3 == 0 ? 1 : i % 3 == 1 ? 2 : 5);
        if (i % 3 == 2) decade *= 10;
        std::vector<size_t> pick;
        for (size_t t = 0; t < n; ++t)
            if (index[t] % m == 0) pick.push_back(t);
        // A stride past every tick: one label of the last choice.
        if (pick.empty()) {
            if (!last.empty()) last.erase(last.begin() + 1, last.end());
            break;
        }
        last = std::move(pick);
        if (fits(last)) break;
    }
    for (size_t i : last) {
        bool clear = true;
        // Checked after the stride is settled: a label in the way of a taken box is hidden by
        // itself and does not thin out the others.
        for (const ImRect& t : taken) clear = clear && apart(boxes[i], t);
        shown[i] = clear;
    }
    return shown;
}

// ---- polylines ----

float Transform::px(double x) const {
    // Halving each term keeps the differences finite for very large limits without changing the
    // ratio.
    const double f = (x * 0.5 - xMin * 0.5) / (xMax * 0.5 - xMin * 0.5);
    // The clamp bounds far-off points to 10000 area widths before the conversion to float. With
    // limits 0 and 30 and an area from 100 to 400, x = 15 gives 100 + 0.5 * 300 = 250.
    return min.x + static_cast<float>(std::clamp(f, -1e4, 1e4) * (max.x - min.x));
}

float Transform::py(double y) const {
    const double f = (y * 0.5 - yMin * 0.5) / (yMax * 0.5 - yMin * 0.5);
    // Measured upward from the bottom edge, because screen y grows downward.
    return max.y - static_cast<float>(std::clamp(f, -1e4, 1e4) * (max.y - min.y));
}

std::vector<std::vector<ImVec2>> buildPolylines(const double* xs, const double* ys, int count,
                                                const Transform& t) {
    std::vector<std::vector<ImVec2>> lines;
    std::vector<ImVec2> cur;
    auto flushLine = [&] {
        // A single point makes no line and is dropped, so a reading with a break on both sides
        // leaves no mark.
        if (cur.size() >= 2) lines.push_back(std::move(cur));
        cur.clear();
    };
    auto emit = [&](ImVec2 p) {
        // Skips repeats, so a column whose first, lowest, highest and last point are the same adds
        // one point, not four.
        if (!cur.empty() && cur.back().x == p.x && cur.back().y == p.y) return;
        if (cur.size() >= kMaxPolylinePoints) {
            // The full piece's last point also starts the next one, so the two meet without a gap.
            const ImVec2 joint = cur.back();
            flushLine();
            cur.push_back(joint);
        }
        cur.push_back(p);
    };

    // The pixel column being reduced: its first, lowest, highest and last point.
    struct Column {
        bool used = false;
        long col = 0;
        ImVec2 first, lo, hi, last;
        int loAt = 0, hiAt = 0;
    } c;
    auto flushColumn = [&] {
        if (!c.used) return;
        emit(c.first);
        // The extremes go out in the order they occurred. Screen heights 50, 60, 20, 80, 40 in one
        // column become 50, 20, 80, 40: the full vertical extent and the links to both neighbours
        // survive.
        if (c.loAt <= c.hiAt) {
            emit(c.lo);
            emit(c.hi);
        } else {
            emit(c.hi);
            emit(c.lo);
        }
        emit(c.last);
        c.used = false;
    };

    // Only the points on screen matter, plus the one before and the one after.
    int begin = 0;
    while (begin + 1 < count && xs[begin + 1] < t.xMin) ++begin;
    // The x values must be ascending: the skip above and the break at the end of the loop both
    // rely on it.
    for (int i = begin; i < count; ++i) {
        const double x = xs[i], y = ys[i];
        // Where a pause was marked with NaN, the open column goes into the line before the line is
        // closed; the other order would move its points to the far side of the break.
        if (!std::isfinite(x) || !std::isfinite(y)) {
            flushColumn();
            flushLine();
            continue;
        }
        const ImVec2 p(t.px(x), t.py(y));
        const long col = std::lround(std::floor(p.x));
        if (c.used && col != c.col) flushColumn();
        if (!c.used) {
            c = Column{true, col, p, p, p, p, i, i};
        } else {
            if (p.y > c.lo.y) {  // pixel y grows downward: larger y = lower value
                c.lo = p;
                c.loAt = i;
            }
            if (p.y < c.hi.y) {
                c.hi = p;
                c.hiAt = i;
            }
            c.last = p;
        }
        // Checked after the point is added, so the segment leaving the window on the right is
        // still drawn to its edge.
        if (x > t.xMax) break;
    }
    flushColumn();
    flushLine();
    return lines;
}

void cutAtSharpTurns(const std::vector<ImVec2>& line, float weight, Strokes& out) {
    out.points.clear();
    out.ends.clear();
    // Leaves no ends, so the caller draws nothing.
    if (line.size() < 2) return;
    // ImGui draws a line under 1 px as 1 px wide.
    const float half = std::max(weight, 1.0f) * 0.5f;
    auto along = [half](ImVec2 d) {
        const float len = std::sqrt(d.x * d.x + d.y * d.y);
        // The length test avoids dividing by zero when two points coincide.
        return len > 0.0f ? d * (half / len) : ImVec2(0, 0);
    };
    out.points.push_back(line[0]);
    for (size_t i = 1; i + 1 < line.size(); ++i) {
        const ImVec2 in = line[i] - line[i - 1], on = line[i + 1] - line[i];
        // The dot product is negative only for turns sharper than a right angle; gentler ones stay
        // joined within the stroke.
        if (in.x * on.x + in.y * on.y >= 0.0f) {
            out.points.push_back(line[i]);
            continue;
        }
        // Turning back: each side ends square, half the weight past the
        // joint, so the two cover it between them.
        out.points.push_back(line[i] + along(in));
        out.ends.push_back(out.points.size());
        out.points.push_back(line[i] - along(on));
    }
    out.points.push_back(line.back());
    out.ends.push_back(out.points.size());
}

}  // namespace gp::plot
