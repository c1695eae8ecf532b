// The graph's least width swept over value ranges, axis sides, units and
// time axes: wherever it is shown its time axis keeps a number.
// Thousands of layouts: this program runs in the first pass only (label
// sweep), not again under the sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "app/graph/plot.h"

namespace {

// The time labels a frame draws, as the plot lays them out, with the value labels it draws and the axis titles: the
// failures of "at least one time label, inside the frame's margin, none over
// another label", or "" when it holds.
struct ValueAxis {
    std::vector<double> ticks;
    gp::plot::AxisLabels labels;
};
ValueAxis valueAxis(const gp::plot::Axes& axes, const std::function<ImVec2(const char*)>& measure) {
    ValueAxis v{gp::plot::niceTicks(axes.yMin, axes.yMax, 10), {}};
    v.labels = gp::plot::axisLabels(v.ticks, measure);
    return v;
}

std::string timeLabelFaults(float w, const gp::plot::Axes& axes, const ValueAxis& value, float line,
                            const std::function<ImVec2(const char*)>& measure) {
    constexpr float kMargin = 6, kTick = 4, kHeight = 300;
    const ImRect frame(ImVec2(0, 0), ImVec2(w, kHeight));
    const bool hasUnit = *axes.yLabel != 0;
    const std::vector<double>& yTicks = value.ticks;
    const gp::plot::AxisLabels& yLabels = value.labels;
    const ImRect area = gp::plot::plotArea(frame, yLabels.widest, line, true, hasUnit, axes.yOnRight);
    const gp::plot::Transform t{area.Min, area.Max, axes.xMin, axes.xMax, axes.yMin, axes.yMax};
    std::vector<ImRect> yBoxes;
    for (size_t i = 0; i < yTicks.size(); ++i) {
        const ImVec2 sz = yLabels.sizes[i];
        const float x = axes.yOnRight ? area.Max.x + kTick + 2 : area.Min.x - kTick - 2 - sz.x;
        const float y = std::clamp(t.py(yTicks[i]) - sz.y * 0.5f, kMargin, kHeight - kMargin - sz.y);
        yBoxes.emplace_back(ImVec2(x, y), ImVec2(x + sz.x, y + sz.y));
    }
    const std::vector<bool> yShown = gp::plot::spacedTickLabels(yBoxes, yLabels.index, 1);
    std::vector<ImRect> others;
    for (size_t i = 0; i < yBoxes.size(); ++i)
        if (yShown[i]) others.push_back(yBoxes[i]);
    if (hasUnit) {
        const float len = measure(axes.yLabel).x, mid = (area.Min.y + area.Max.y) * 0.5f;
        const float x = axes.yOnRight ? w - kMargin - line : kMargin;
        others.emplace_back(ImVec2(x, mid - len * 0.5f), ImVec2(x + line, mid + len * 0.5f));
    }
    const float titleW = measure(axes.xLabel).x;
    const float titleX = std::clamp((area.Min.x + area.Max.x - titleW) * 0.5f, kMargin, w - kMargin - titleW);
    others.emplace_back(ImVec2(titleX, kHeight - kMargin - line), ImVec2(titleX + titleW, kHeight - kMargin));

    const std::vector<double> ticks = gp::plot::niceTicks(axes.xMin, axes.xMax, 10);
    const gp::plot::AxisLabels labels = gp::plot::axisLabels(ticks, measure);
    const gp::plot::TickRow row = gp::plot::timeTickLabels(frame, t, ticks, labels, others);
    std::string faults;
    auto overlap = [](const ImRect& a, const ImRect& b) {
        return a.Min.x < b.Max.x && b.Min.x < a.Max.x && a.Min.y < b.Max.y && b.Min.y < a.Max.y;
    };
    int drawn = 0;
    for (size_t i = 0; i < row.boxes.size(); ++i) {
        if (!row.shown[i]) continue;
        ++drawn;
        const ImRect& b = row.boxes[i];
        const std::string label = " '" + labels.texts[i] + "'";
        if (b.Min.x < kMargin || b.Max.x > w - kMargin || b.Max.y > kHeight)
            faults += label + " leaves the frame at x " + std::to_string(b.Min.x) + ";";
        for (const ImRect& o : others)
            if (overlap(b, o)) faults += label + " over a label at x " + std::to_string(o.Min.x) + ";";
        for (size_t j = i + 1; j < row.boxes.size(); ++j)
            if (row.shown[j] && overlap(b, row.boxes[j])) faults += label + " over '" + labels.texts[j] + "';";
    }
    if (drawn == 0) faults += " no time label;";
    return faults;
}

// A width sweep, widening and narrowing, over value ranges with narrow and
// wide tick labels, the axis on either side, with and without a unit, over
// the live graph's time axis (the 30 s before now) and others with longer
// labels: wherever the graph is shown its time axis draws a label, inside
// the frame and over no other label; once shown at a width it is shown at
// every larger one.
TEST(PlotWidth, EveryShownGraphLabelsItsTimeAxis) {
    constexpr float kLine = 13, kChar = 7;
    auto measure = [](const char* t) { return ImVec2(kChar * float(std::strlen(t)), kLine); };
    const std::pair<double, double> ranges[] = {{0, 12}, {4.6999e-6, 4.7001e-6}, {-1000, 1000}, {0, 0.001}};
    const std::pair<double, double> times[] = {{-30, 0}, {-30.5, -0.5}, {1204.5, 1234.5}, {99970, 100000}};
    int shownWidths = 0;
    for (const auto& [lo, hi] : ranges)
        for (const bool right : {false, true})
            for (const char* unit : {"V", ""})
                for (const auto& [from, to] : times) {
                    gp::plot::Axes axes;
                    axes.yMin = lo;
                    axes.yMax = hi;
                    axes.xMin = from;
                    axes.xMax = to;
                    axes.xLabel = "Time (s)";
                    axes.yLabel = unit;
                    axes.yOnRight = right;
                    const std::string what = testing::PrintToString(lo) + ".." + testing::PrintToString(hi) +
                                             (right ? " right" : " left") + " unit '" + unit + "' over " +
                                             testing::PrintToString(from) + ".." + testing::PrintToString(to) +
                                             " s";
                    const ValueAxis value = valueAxis(axes, measure);
                    // Widening: shown from some width on, never left out again.
                    float least = 0;
                    for (float w = 40; w <= 400; w += 1) {
                        const bool shown = gp::plot::frameFits(w, axes, kLine, measure);
                        ASSERT_TRUE(shown || least == 0) << what << ": shown below " << w << " px, not at it";
                        if (!shown) continue;
                        if (least == 0) least = w;
                        ++shownWidths;
                        ASSERT_EQ(timeLabelFaults(w, axes, value, kLine, measure), "") << what << ", width " << w;
                    }
                    ASSERT_GT(least, 0) << what << ": never shown";
                    // Narrowing, between whole pixels: once left out, left out below.
                    bool after = true;
                    for (float w = 399.75f; w >= 40; w -= 1.5f) {
                        const bool shown = gp::plot::frameFits(w, axes, kLine, measure);
                        ASSERT_TRUE(!shown || after) << what << ": left out above " << w << " px, shown at it";
                        after = shown;
                    }
                }
    EXPECT_GT(shownWidths, 64 * 100);
}

// The narrow plot of a 4.7 µF reading beside its value labels, the axis on
// either side: from its least width on, the graph is shown exactly where
// its time axis draws a label, and the 30 s before now keep one there.
TEST(PlotWidth, NoShownGraphLeavesTheTimeAxisUnlabelled) {
    constexpr float kLine = 13, kChar = 7;
    auto measure = [](const char* t) { return ImVec2(kChar * float(std::strlen(t)), kLine); };
    for (const bool right : {false, true}) {
        SCOPED_TRACE(right ? "right" : "left");
        gp::plot::Axes axes;
        axes.yMin = 4.6999e-6;
        axes.yMax = 4.7001e-6;
        axes.xMin = -30;
        axes.xMax = 0;
        axes.xLabel = "Time (s)";
        axes.yLabel = "F";
        axes.yOnRight = right;
        const ValueAxis value = valueAxis(axes, measure);
        const float least = gp::plot::leastFrameWidth(axes.yMin, axes.yMax, axes.xLabel, axes.yLabel, kLine, measure);
        for (float w = least; w < least + 200; w += 1) {
            const bool labelled = timeLabelFaults(w, axes, value, kLine, measure).find("no time label") ==
                                  std::string::npos;
            EXPECT_TRUE(labelled) << w << " px";
            EXPECT_EQ(gp::plot::timeTicksLabelled(w, axes, kLine, measure), labelled) << w << " px";
            EXPECT_EQ(gp::plot::frameFits(w, axes, kLine, measure), labelled) << w << " px";
        }
        EXPECT_TRUE(gp::plot::frameFits(least + 200, axes, kLine, measure));
    }
}

}  // namespace
