// The live graph: the multimeter history, or a supply's voltage, current or
// power history, of the last 30 s as one line, scrolling with the clock in
// 0.1 s steps, its vertical range following the visible values. The time
// axis counts the seconds before now (-30 .. 0), so its labels, and with
// them whether the graph fits a width, are the same at every elapsed time.
// Also the graph's toggle (Ctrl+G) and whether the frame loop samples a
// supply every refresh.
#include <algorithm>
#include <deque>
#include <vector>

#include "app/readout/readout_layout.h"
#include "app/graph/graph_series.h"
#include "app/readout/measurement_format.h"
#include "app/graph/plot.h"
#include "app/ui_renderer.h"

namespace {

constexpr const char* kTimeLabel = "Time (s)";

}  // namespace

// One sample per display refresh: a pass after an idle pause adds the
// samples of the refreshes it left out, with the values of now.
bool UIRenderer::samplesEveryRefresh() const { return keepsSupplyHistory(meterState.deviceType.load()); }

void UIRenderer::toggleGraph() {
    settings.show_graph = !settings.show_graph;
    if (settings.graph_resizes) {
        // A hand-edited ratio of 0 would divide by zero.
        const float ratio = std::clamp(settings.split_ratio, kSplitRatioMin, kSplitRatioMax);
        const int h = settings.windowHeight;
        geometry.pendingWidth = settings.windowWidth;
        geometry.pendingHeight = settings.show_graph ? static_cast<int>(static_cast<float>(h) / ratio)
                                                     : h - static_cast<int>((1.0f - ratio) * static_cast<float>(h));
    }
    saveConfig();
}

gp::plot::Axes UIRenderer::graphAxes(const GraphFrame& f) const {
    gp::plot::Axes axes;
    axes.yMin = f.range.lo;
    axes.yMax = f.range.hi;
    axes.xMin = -kGraphWindowSeconds;
    axes.xMax = 0.0;
    axes.xLabel = kTimeLabel;
    axes.yLabel = f.unit;
    axes.yOnRight = settings.graph_scale_right;
    return axes;
}

UIRenderer::GraphFrame UIRenderer::graphFrame() const {
    GraphFrame f;
    const MeterMode liveMode = meterState.mode.load();
    f.series = graphSeriesFor(settings.graph_source, keepsSupplyHistory(shownDeviceType(viewHold())),
                              history.historyValues.empty());
    f.values = f.series == GraphSeries::SupplyVolts  ? &history.psuVoltageHistory
               : f.series == GraphSeries::SupplyAmps ? &history.psuCurrentHistory
               : f.series == GraphSeries::SupplyWatts ? &history.psuPowerHistory
                                                      : &history.historyValues;
    f.times = f.series == GraphSeries::Dmm ? &history.historyTimes : &history.psuTimeHistory;
    f.unit = graphSeriesUnit(f.series, liveMode);
    // The window's end moves in whole steps, so an unchanging meter's graph
    // is the same picture between them.
    f.tEnd = graphWindowEnd(static_cast<double>(wallNow() - startTime) / 1e9);
    f.range = graphValueRange(graphRangeMode(f.series, liveMode), *f.values, *f.times, f.tEnd);
    return f;
}

bool UIRenderer::graphFitsWidth(float width) const {
    return gp::plot::frameFits(width, graphAxes(graphFrame()), ImGui::GetTextLineHeight(),
                               [](const char* t) { return ImGui::CalcTextSize(t); });
}

void UIRenderer::renderGraphDisplay() {
    // The frame and plot backgrounds as configured, each left out where it
    // would change no pixel of what lies beneath (the graph child over the
    // cleared window).
    Rgba frameBg = settings.background_color;
    frameBg.a = settings.bg_transparent ? settings.bg_opacity : 1.0f;
    const Rgba plotBg{0, 0, 0, settings.graph_bg_opacity};
    const std::optional<Rgba> underFrame = filledOver(graphChildBg(), frameClearColour(settings));
    gp::plot::pushStyleColor(gp::plot::Color::FrameBg, toImVec4(visibleFill(frameBg, underFrame)));
    gp::plot::pushStyleColor(gp::plot::Color::PlotBg, toImVec4(visibleFill(plotBg, filledOver(frameBg, underFrame))));

    if (gp::plot::beginPlot("##Measurements", ImVec2(-1, -1))) {
        const GraphFrame f = graphFrame();
        drawn.graphSeries = f.series;
        const gp::plot::Axes axes = graphAxes(f);
        gp::plot::setupAxes(axes.xLabel, axes.yLabel, axes.yOnRight);
        gp::plot::setupAxisLimits(axes.xMin, axes.xMax, axes.yMin, axes.yMax);
        if (!f.values->empty() && !f.times->empty()) {
            std::vector<double>& xs = history.graphXs, &ys = history.graphYs;
            buildGraphLine(*f.values, *f.times, xs, ys, f.tEnd, f.tEnd);
            gp::plot::pushStyleColor(gp::plot::Color::Line, toImVec4(settings.graph_line_color));
            gp::plot::pushLineWeight(settings.graph_line_thickness);
            gp::plot::plotLine("##Value", xs.data(), ys.data(), static_cast<int>(xs.size()));
            gp::plot::popLineWeight();
            gp::plot::popStyleColor();
        }
        gp::plot::endPlot();
    }
    gp::plot::popStyleColor(2);
}
