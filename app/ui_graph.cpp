// The live graph: the multimeter history, or a supply's voltage, current or
// power history, of the last 30 s as one line, scrolling with the clock in
// 0.1 s steps, its vertical range following the visible values.
#include <deque>
#include <vector>

#include "app/frame_layout.h"
#include "app/graph_series.h"
#include "app/measurement_format.h"
#include "app/plot.h"
#include "app/ui_renderer.h"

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
        const MeterMode liveMode = meterState.mode.load();
        const GraphSeries series = graphSeriesFor(
            settings.graph_source, keepsSupplyHistory(meterState.deviceType.load()), historyValues.empty());
        const std::deque<double>& values = series == GraphSeries::SupplyVolts  ? psuVoltageHistory
                                           : series == GraphSeries::SupplyAmps ? psuCurrentHistory
                                           : series == GraphSeries::SupplyWatts ? psuPowerHistory
                                                                                : historyValues;
        const std::deque<double>& times = series == GraphSeries::Dmm ? historyTimes : psuTimeHistory;
        const MeterMode mode = graphRangeMode(series, liveMode);
        drawnGraphSeries = series;
        gp::plot::setupAxes("Time (s)", graphSeriesUnit(series, liveMode), settings.graph_scale_right);
        // The window's end moves in whole steps, so an unchanging meter's
        // graph is the same picture between them.
        const double tEnd = graphWindowEnd(static_cast<double>(wallNow() - startTime) / 1e9);
        const GraphRange range = graphValueRange(mode, values, times, tEnd);
        gp::plot::setupAxisLimits(tEnd - kGraphWindowSeconds, tEnd, range.lo, range.hi);
        if (!values.empty() && !times.empty()) {
            buildGraphLine(values, times, graphXs, graphYs, tEnd);
            gp::plot::pushStyleColor(gp::plot::Color::Line, toImVec4(settings.graph_line_color));
            gp::plot::pushLineWeight(settings.graph_line_thickness);
            gp::plot::plotLine("##Value", graphXs.data(), graphYs.data(), static_cast<int>(graphXs.size()));
            gp::plot::popLineWeight();
            gp::plot::popStyleColor();
        }
        gp::plot::endPlot();
    }
    gp::plot::popStyleColor(2);
}
