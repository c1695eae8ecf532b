#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "app/graph/graph_series.h"
#include "app/graph/plot.h"
#include "app/readout/reading_rules.h"
#include "tests/app/imgui_context.h"

namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kMax = std::numeric_limits<double>::max();

TEST(GraphRange, TableOfHistories) {
    struct C {
        const char* what;
        MeterMode mode;
        std::deque<double> values, times;
        double tNow, lo, hi;
    };
    const C cases[] = {
        {"empty", MeterMode::VoltsDC, {}, {}, 10, -1, 1},
        {"constant 5 V", MeterMode::VoltsDC, {5, 5, 5}, {1, 2, 3}, 3, 4.9, 5.1},
        {"constant 100 nF", MeterMode::Cap, {100e-9, 100e-9}, {1, 2}, 2, 99.9e-9, 100.1e-9},
        {"constant 1 kOhm", MeterMode::Ohms, {1000}, {1}, 1, 990, 1010},
        {"constant 1 A", MeterMode::AmpsDC, {1}, {1}, 1, 0.99, 1.01},
        {"span padded by a tenth", MeterMode::VoltsDC, {1, 3}, {1, 2}, 2, 0.8, 3.2},
        {"lone outlier ignored", MeterMode::VoltsDC, {1300}, {1}, 1, -1, 1},
        {"outlier beside readings", MeterMode::VoltsDC, {2, 1300, 4}, {1, 2, 3}, 3, 1.8, 4.2},
        {"older than 30 s left out", MeterMode::VoltsDC, {100, 2, 4}, {0, 31, 32}, 32, 1.8, 4.2},
        {"newer than now left out", MeterMode::VoltsDC, {2, 4, 100}, {1, 2, 9}, 5, 1.8, 4.2},
        {"NaN ignored", MeterMode::Duty, {kNan, 50}, {1, 2}, 2, 49.9, 50.1},
        {"capacitance under 1 nF ignored", MeterMode::Cap, {-5e-10}, {1}, 1, -1, 1},
        {"one queue empty", MeterMode::VoltsDC, {5}, {}, 1, -1, 1},
    };
    for (const C& c : cases) {
        const GraphRange r = graphValueRange(c.mode, c.values, c.times, c.tNow);
        const double tol = std::fabs(c.hi - c.lo) * 1e-9;
        EXPECT_NEAR(r.lo, c.lo, tol) << c.what;
        EXPECT_NEAR(r.hi, c.hi, tol) << c.what;
    }
}

TEST(GraphRange, DegenerateHugeValuesKeepAFiniteSpan) {
    for (double v : {1e17, -1e17, 1e30, -1e30}) {
        const GraphRange r = graphValueRange(MeterMode::Duty, {v, v}, {1, 2}, 2);
        EXPECT_TRUE(std::isfinite(r.lo) && std::isfinite(r.hi)) << v;
        EXPECT_LT(r.lo, r.hi) << v;
        EXPECT_LE(r.lo, v) << v;
        EXPECT_GE(r.hi, v) << v;
    }
    const GraphRange wide = graphValueRange(MeterMode::Duty, {-1e30, 1e30}, {1, 2}, 2);
    EXPECT_TRUE(std::isfinite(wide.lo) && std::isfinite(wide.hi));
    EXPECT_LT(wide.lo, wide.hi);
    // Beyond the overload threshold nothing counts, in no mode.
    for (double v : {1.1e30, 1e300, kMax, -kMax}) {
        const GraphRange r = graphValueRange(MeterMode::Duty, {v, v}, {1, 2}, 2);
        EXPECT_EQ(r.lo, -1) << v;
        EXPECT_EQ(r.hi, 1) << v;
    }
}

// A reading counts for the range exactly when the history takes it: at and
// just inside each mode's bound it sets the range, just outside it does not.
TEST(GraphRange, CountsWhatTheHistoryTakes) {
    const double inf = std::numeric_limits<double>::infinity();
    struct C {
        MeterMode mode;
        double value;
        bool counts;
    };
    const C cases[] = {
        {MeterMode::VoltsDC, 1199.99, true},  {MeterMode::VoltsDC, 1200, true},
        {MeterMode::VoltsDC, 1200.01, false}, {MeterMode::VoltsAC, -1200, true},
        {MeterMode::VoltsAC, -1200.01, false}, {MeterMode::AmpsDC, 20, true},
        {MeterMode::AmpsAC, -20.001, false},  {MeterMode::Ohms, 15e6, true},
        {MeterMode::Ohms, 1e8, true},         {MeterMode::Ohms, 1.0001e8, false},
        {MeterMode::Freq, 12.35e6, true},     {MeterMode::Freq, 1e8, true},
        {MeterMode::Freq, 1.0001e8, false},   {MeterMode::Cap, 1e-9, true},
        {MeterMode::Cap, 0.99e-9, false},     {MeterMode::Cap, 0.5, true},
        {MeterMode::Diode, 2.5, true},        {MeterMode::Diode, 2.51, false},
        {MeterMode::Diode, -0.2, true},       {MeterMode::Cont, 1000, true},
        {MeterMode::Cont, 1000.1, false},     {MeterMode::Temp, 1200, true},
        {MeterMode::Temp, -200, true},        {MeterMode::Temp, 1500, true},
        {MeterMode::Temp, 1500.1, false},     {MeterMode::Period, 1e20, true},
        {MeterMode::Period, 1e31, false},     {MeterMode::Duty, inf, false},
        {MeterMode::Duty, kNan, false},       {MeterMode::TempF, 3000, true},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(c.mode) << " value " << c.value);
        EXPECT_EQ(historyTakesReading(c.mode, c.value), c.counts);
        const GraphRange r = graphValueRange(c.mode, {c.value}, {1}, 1);
        if (c.counts) {
            EXPECT_LT(r.lo, c.value);
            EXPECT_GT(r.hi, c.value);
        } else {
            EXPECT_EQ(r.lo, -1);
            EXPECT_EQ(r.hi, 1);
        }
    }
}

// The line of a 15 MOhm or a 12.35 MHz reading lies inside the plotted
// area, from its left edge to its right.
TEST(GraphRange, HighRangeReadingsAreDrawnInsideThePlot) {
    for (const auto& [mode, v] : {std::pair{MeterMode::Ohms, 15e6}, std::pair{MeterMode::Freq, 12.35e6},
                                  std::pair{MeterMode::VoltsDC, 1199.99}, std::pair{MeterMode::Temp, 1200.0}}) {
        SCOPED_TRACE(v);
        std::deque<double> values, times;
        for (int i = 0; i <= 300; ++i) {
            times.push_back(i * 0.1);
            values.push_back(v * (1 - 1e-4 * (1 + std::sin(i * 0.2))));  // at most v
        }
        const GraphRange r = graphValueRange(mode, values, times, 30);
        std::vector<double> xs, ys;
        buildGraphLine(values, times, xs, ys);
        const gp::plot::Transform t{ImVec2(0, 0), ImVec2(500, 200), 0.0, 30.0, r.lo, r.hi};
        const auto lines = gp::plot::buildPolylines(xs.data(), ys.data(), static_cast<int>(xs.size()), t);
        ASSERT_EQ(lines.size(), 1u);
        for (ImVec2 p : lines[0]) {
            EXPECT_GE(p.y, 0.0f);
            EXPECT_LE(p.y, 200.0f);
        }
        EXPECT_NEAR(lines[0].front().x, 0.0f, 0.5f);
        EXPECT_NEAR(lines[0].back().x, 500.0f, 0.5f);
    }
}

// Which history the graph plots, with which unit and range rules.
TEST(GraphSeriesChoice, BySourceKindAndReadings) {
    struct C {
        int source;
        DeviceType type;
        bool dmmEmpty;
        GraphSeries series;
        const char* unit;  // with the live mode Amps AC
    };
    const C cases[] = {
        {0, DeviceType::Multimeter, true, GraphSeries::Dmm, "A"},
        {2, DeviceType::Multimeter, false, GraphSeries::Dmm, "A"},  // a multimeter has no supply series
        {0, DeviceType::PsuWithMeter, false, GraphSeries::Dmm, "A"},
        {0, DeviceType::PsuWithMeter, true, GraphSeries::SupplyVolts, "V"},  // no meter readings yet
        {0, DeviceType::Psu, true, GraphSeries::SupplyVolts, "V"},
        {0, DeviceType::JsonPowerMeter, true, GraphSeries::SupplyVolts, "V"},
        {1, DeviceType::PsuWithMeter, false, GraphSeries::SupplyVolts, "V"},
        {2, DeviceType::Psu, true, GraphSeries::SupplyAmps, "A"},
        {3, DeviceType::IbridgeA3, true, GraphSeries::SupplyWatts, "W"},
        {3, DeviceType::PldUsbcMeter, false, GraphSeries::SupplyWatts, "W"},
        {7, DeviceType::Psu, false, GraphSeries::Dmm, "A"},  // out of range: as 0
    };
    for (const C& c : cases) {
        const GraphSeries s = graphSeriesFor(c.source, keepsSupplyHistory(c.type), c.dmmEmpty);
        EXPECT_EQ(s, c.series) << c.source << " " << static_cast<int>(c.type);
        EXPECT_STREQ(graphSeriesUnit(s, MeterMode::AmpsAC), c.unit);
    }
    EXPECT_FALSE(keepsSupplyHistory(DeviceType::Multimeter));
    EXPECT_FALSE(keepsSupplyHistory(DeviceType::UnitUt880));
}

// The supply series follow the rules of the matching multimeter modes: a
// steady 12 V spans 11.9 to 12.1 (step 1), a steady 1.5 A 1.49 to 1.51
// (step 0.1), 1300 V does not widen the range; power has no bound.
TEST(GraphSeriesChoice, SupplyRangesFollowTheMatchingModes) {
    const std::deque<double> t = {1, 2, 3};
    auto range = [&](GraphSeries s, std::deque<double> v) {
        return graphValueRange(graphRangeMode(s, MeterMode::Ohms), v, t, 3);
    };
    GraphRange r = range(GraphSeries::SupplyVolts, {12, 12, 12});
    EXPECT_NEAR(r.lo, 11.9, 1e-9);
    EXPECT_NEAR(r.hi, 12.1, 1e-9);
    r = range(GraphSeries::SupplyVolts, {2, 1300, 4});
    EXPECT_NEAR(r.lo, 1.8, 1e-9);
    EXPECT_NEAR(r.hi, 4.2, 1e-9);
    r = range(GraphSeries::SupplyAmps, {1.5, 1.5, 1.5});
    EXPECT_NEAR(r.lo, 1.49, 1e-9);
    EXPECT_NEAR(r.hi, 1.51, 1e-9);
    r = range(GraphSeries::SupplyAmps, {25, 25, 25});  // beyond the ampere bound
    EXPECT_EQ(r.lo, -1);
    r = range(GraphSeries::SupplyWatts, {3000, 3000, 3000});
    EXPECT_NEAR(r.lo, 2999.9, 1e-9);
    EXPECT_NEAR(r.hi, 3000.1, 1e-9);
    // The multimeter keeps the live mode's rules.
    EXPECT_EQ(graphRangeMode(GraphSeries::Dmm, MeterMode::Ohms), MeterMode::Ohms);
}

TEST(GraphLine, BreaksOnlyAfterPausesLongerThanASecond) {
    std::vector<double> xs, ys;
    buildGraphLine({1, 2, 3, 4}, {0.0, 1.0, 2.5, 2.6}, xs, ys);
    ASSERT_EQ(xs.size(), 5u);
    EXPECT_EQ(xs[1], 1.0);  // exactly 1.0 s apart: joined
    EXPECT_DOUBLE_EQ(xs[2], 1.01);
    EXPECT_TRUE(std::isnan(ys[2]));
    EXPECT_EQ(xs[3], 2.5);
    EXPECT_EQ(ys[4], 4);
    buildGraphLine({}, {}, xs, ys);
    EXPECT_TRUE(xs.empty());
}

TEST(GraphLine, WindowEndsOnWholeStepsAndLaterReadingsWait) {
    EXPECT_DOUBLE_EQ(graphWindowEnd(12.34), 12.3);
    EXPECT_DOUBLE_EQ(graphWindowEnd(12.399), 12.3);
    EXPECT_DOUBLE_EQ(graphWindowEnd(12.4), 12.4);
    EXPECT_DOUBLE_EQ(graphWindowEnd(0.05), 0.0);
    for (double t = 0; t < 50; t += 0.0137) EXPECT_LE(graphWindowEnd(t), graphWindowEnd(t + 0.0137));
    std::vector<double> xs, ys;
    buildGraphLine({1, 2, 3}, {12.25, 12.3, 12.35}, xs, ys, graphWindowEnd(12.37));
    EXPECT_EQ(xs, (std::vector<double>{12.25, 12.3}));
    buildGraphLine({1, 2}, {12.35, 12.36}, xs, ys, 12.3);
    EXPECT_TRUE(xs.empty());
    // In seconds before the window's end, a break included.
    buildGraphLine({1, 2, 3}, {99980.5, 99998.0, 100000.0}, xs, ys, 100000.0, 100000.0);
    ASSERT_EQ(xs.size(), 5u);
    EXPECT_DOUBLE_EQ(xs[0], -19.5);
    EXPECT_NEAR(xs[1], -19.49, 1e-9);
    EXPECT_TRUE(std::isnan(ys[1]));
    EXPECT_DOUBLE_EQ(xs[2], -2.0);
    EXPECT_DOUBLE_EQ(xs[4], 0.0);
}

TEST(PlotTicks, NiceStepsInsideTheRange) {
    struct C { double lo, hi; std::vector<double> ticks; };
    const C cases[] = {
        {0, 10, {0, 2, 4, 6, 8, 10}},
        {-1, 1, {-1, -0.5, 0, 0.5, 1}},
        {4.9, 5.1, {4.9, 4.95, 5, 5.05, 5.1}},
        {-30, 0, {-30, -25, -20, -15, -10, -5, 0}},
    };
    for (const C& c : cases) {
        const auto t = gp::plot::niceTicks(c.lo, c.hi, 10);
        ASSERT_EQ(t.size(), c.ticks.size()) << c.lo << ".." << c.hi;
        for (size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(t[i], c.ticks[i], 1e-12);
    }
    // Ranges below the resolution of doubles or unusable give no ticks, never
    // an endless list.
    EXPECT_TRUE(gp::plot::niceTicks(1e17, std::nextafter(1e17, 2e17), 10).size() <= 40);
    EXPECT_TRUE(gp::plot::niceTicks(1, 1, 10).empty());
    EXPECT_TRUE(gp::plot::niceTicks(kNan, 1, 10).empty());
    EXPECT_FALSE(gp::plot::niceTicks(-kMax, kMax, 10).empty());
}

// An axis' labels carry the decimals its step needs, so neighbours differ;
// far up or down the scale they take the SI prefix of the largest tick
// instead of an exponent: ticks 5 kOhm apart at 15 MOhm are not all
// "1.5e+07".
TEST(PlotTicks, LabelsAsPreciseAsTheStep) {
    using L = std::vector<std::string>;
    struct C { std::vector<double> ticks; L labels; };
    const C cases[] = {
        {{0, 2, 4, 6, 8, 10}, {"0", "2", "4", "6", "8", "10"}},
        {{0, 20, 40, 60, 80, 100}, {"0", "20", "40", "60", "80", "100"}},
        {{4.9, 4.95, 5, 5.05}, {"4.90", "4.95", "5.00", "5.05"}},
        {{-1, -0.5, 0, 0.5, 1}, {"-1.0", "-0.5", "0", "0.5", "1.0"}},
        {{-30, -25, -20}, {"-30", "-25", "-20"}},
        {{1199.9, 1199.95, 1200}, {"1199.90", "1199.95", "1200.00"}},
        {{14995000, 15000000, 15005000}, {"14.995M", "15.000M", "15.005M"}},
        {{12350000, 12352000}, {"12.350M", "12.352M"}},
        {{0, 500000, 1000000}, {"0", "0.5M", "1.0M"}},
        {{99.95e-9, 100e-9, 100.05e-9}, {"99.95n", "100.00n", "100.05n"}},
        {{-2e-5, 0, 2e-5}, {"-20\u00B5", "0", "20\u00B5"}},
        {{1e17, 1.5e17}, {"1e+17", "1.5e+17"}},
        {{0.001, 0.002}, {"0.001", "0.002"}},
    };
    for (const C& c : cases) EXPECT_EQ(gp::plot::tickLabels(c.ticks), c.labels) << c.ticks.front();
    EXPECT_TRUE(gp::plot::tickLabels({}).empty());
    EXPECT_EQ(gp::plot::tickLabels({kNan, 1}), (L{"nan", "1"}));
    // Neighbouring ticks of narrow ranges far from zero never share a label.
    for (const auto& [lo, hi] : {std::pair{14999990.0, 15000010.0}, std::pair{99.99e-9, 100.01e-9},
                                 std::pair{1e17, 1e17 + 1e3}}) {
        const L labels = gp::plot::tickLabels(gp::plot::niceTicks(lo, hi, 10));
        ASSERT_GE(labels.size(), 2u) << lo;
        for (size_t i = 1; i < labels.size(); ++i) EXPECT_NE(labels[i], labels[i - 1]) << lo;
    }
}

// Each label is as wide as its own text: on a 30 s axis of a narrow graph
// the wide "-30" and the narrow "-5" are sized apart, so the labels kept,
// centred on their ticks, keep their gap.
TEST(PlotTicks, EachLabelTakesItsOwnWidth) {
    const auto measure = [](const char* t) { return ImVec2(7.0f * static_cast<float>(std::strlen(t)), 13.0f); };
    const std::vector<double> ticks = gp::plot::niceTicks(-30, 0, 10);
    const gp::plot::AxisLabels a = gp::plot::axisLabels(ticks, measure);
    ASSERT_EQ(a.texts.size(), ticks.size());
    std::vector<ImRect> boxes;
    for (size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_EQ(a.sizes[i].x, measure(a.texts[i].c_str()).x) << a.texts[i];
        EXPECT_EQ(a.index[i], std::llround(ticks[i] / 5.0));
        const float x = 100.0f + 4.5f * static_cast<float>(ticks[i] + 30) - a.sizes[i].x * 0.5f;
        boxes.emplace_back(ImVec2(x, 0), ImVec2(x + a.sizes[i].x, a.sizes[i].y));
    }
    EXPECT_EQ(a.widest, 21.0f);
    const std::vector<bool> shown = gp::plot::spacedTickLabels(boxes, a.index, 6);
    std::vector<ImRect> kept;
    for (size_t i = 0; i < boxes.size(); ++i)
        if (shown[i]) kept.push_back(boxes[i]);
    ASSERT_GE(kept.size(), 2u);
    for (size_t i = 1; i < kept.size(); ++i) EXPECT_GE(kept[i].Min.x - kept[i - 1].Max.x, 6.0f) << i;
}

// Labels that would overlap are left out by a stride of 1, 2, 5, 10, ... on
// the ticks' own indices, so the ones kept stay put as the axis scrolls; a
// label over another axis' label goes too.
TEST(PlotTicks, OverlappingLabelsAreLeftOut) {
    // Labels 30 px wide every 20 px from index `first` on, 6 px apart at least.
    auto row = [](long long first, int n, float x0) {
        std::vector<ImRect> boxes;
        std::vector<long long> index;
        for (int i = 0; i < n; ++i) {
            boxes.emplace_back(ImVec2(x0 + 20.0f * i, 100), ImVec2(x0 + 20.0f * i + 30, 113));
            index.push_back(first + i);
        }
        return std::pair{boxes, index};
    };
    auto drawn = [](const std::vector<bool>& shown, const std::vector<long long>& index) {
        std::vector<long long> out;
        for (size_t i = 0; i < shown.size(); ++i)
            if (shown[i]) out.push_back(index[i]);
        return out;
    };
    {
        const auto [boxes, index] = row(0, 7, 0);
        EXPECT_EQ(drawn(gp::plot::spacedTickLabels(boxes, index, 6), index), (std::vector<long long>{0, 2, 4, 6}));
        // Room enough: all of them.
        EXPECT_EQ(drawn(gp::plot::spacedTickLabels(boxes, index, -10), index).size(), 7u);
    }
    {
        // Scrolled on by one tick: the same values keep their labels.
        const auto [boxes, index] = row(1, 7, -20);
        EXPECT_EQ(drawn(gp::plot::spacedTickLabels(boxes, index, 6), index), (std::vector<long long>{2, 4, 6}));
    }
    {
        // Wider labels: every fifth.
        std::vector<ImRect> boxes;
        std::vector<long long> index;
        for (int i = 0; i < 10; ++i) {
            boxes.emplace_back(ImVec2(10.0f * i, 0), ImVec2(10.0f * i + 35, 13));
            index.push_back(i);
        }
        EXPECT_EQ(drawn(gp::plot::spacedTickLabels(boxes, index, 6), index), (std::vector<long long>{0, 5}));
        // All on one spot: one label.
        std::vector<ImRect> same(4, ImRect(ImVec2(0, 0), ImVec2(30, 13)));
        EXPECT_EQ(drawn(gp::plot::spacedTickLabels(same, {3, 4, 5, 6}, 6), {3, 4, 5, 6}).size(), 1u);
        EXPECT_TRUE(gp::plot::spacedTickLabels({}, {}, 6).empty());
    }
    {
        // The first time label reaches under the lowest value label.
        const auto [boxes, index] = row(0, 7, 0);
        const std::vector<ImRect> valueLabels{ImRect(ImVec2(-20, 95), ImVec2(2, 108))};
        EXPECT_EQ(drawn(gp::plot::spacedTickLabels(boxes, index, 6, valueLabels), index),
                  (std::vector<long long>{2, 4, 6}));
    }
}

gp::plot::Transform transform500() {
    return gp::plot::Transform{ImVec2(0, 0), ImVec2(500, 200), 0.0, 30.0, -1.0, 1.0};
}

size_t points(const std::vector<std::vector<ImVec2>>& lines) {
    size_t n = 0;
    for (const auto& l : lines) n += l.size();
    return n;
}

TEST(PlotLines, TenThousandPointsAreDecimatedPerPixelColumn) {
    std::vector<double> xs, ys;
    for (int i = 0; i < 10000; ++i) {
        xs.push_back(i * 0.003);
        ys.push_back(std::sin(i * 0.37));
    }
    const auto lines = gp::plot::buildPolylines(xs.data(), ys.data(), 10000, transform500());
    ASSERT_FALSE(lines.empty());
    EXPECT_LE(points(lines), 4u * 501u);
    for (const auto& l : lines) EXPECT_LE(l.size(), gp::plot::kMaxPolylinePoints);
    // The min/max of each column survive: the line still spans the range.
    float top = 1e9f, bottom = -1e9f;
    for (const auto& l : lines)
        for (ImVec2 p : l) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    EXPECT_LT(top, 1.0f);
    EXPECT_GT(bottom, 199.0f);
}

TEST(PlotLines, LongLinesAreCutBelowTheVertexLimit) {
    // One point per pixel over a very wide plot keeps every point.
    std::vector<double> xs, ys;
    for (int i = 0; i < 20000; ++i) {
        xs.push_back(i);
        ys.push_back(i % 2);
    }
    const gp::plot::Transform wide{ImVec2(0, 0), ImVec2(20000, 100), 0.0, 20000.0, 0.0, 1.0};
    const auto lines = gp::plot::buildPolylines(xs.data(), ys.data(), 20000, wide);
    ASSERT_GE(lines.size(), 5u);
    for (const auto& l : lines) EXPECT_LE(l.size(), gp::plot::kMaxPolylinePoints);
    // Cut polylines join: each starts where the previous ended.
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].front().x, lines[i - 1].back().x);
        EXPECT_EQ(lines[i].front().y, lines[i - 1].back().y);
    }
}

TEST(PlotLines, NanEndsAPolylineAndOffscreenPointsAreDropped) {
    const double xs[] = {-100, -50, 1, 2, 2.01, 3.5, 4, 60, 70};
    const double ys[] = {0, 0, 0, 0.5, kNan, 0.5, 0, 0, 1e300};
    const auto lines = gp::plot::buildPolylines(xs, ys, 9, transform500());
    ASSERT_EQ(lines.size(), 2u);
    // The point just left of the window is kept so the line enters it; the
    // one before it is not.
    EXPECT_FLOAT_EQ(lines[0].front().x, transform500().px(-50));
    // The first point right of the window ends the line; later ones are not read.
    EXPECT_FLOAT_EQ(lines[1].back().x, transform500().px(60));
    for (const auto& l : lines)
        for (ImVec2 p : l) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

// A line that turns back is drawn as strokes cut at those joints (whose
// mitre would collapse): no joint inside a stroke turns by more than a right
// angle, each stroke runs on from a segment of the line, and a cut end lies
// half the weight past its joint along its segment.
TEST(PlotLines, StrokesAreCutWhereTheLineTurnsBack) {
    using P = std::vector<ImVec2>;
    struct C {
        const char* what;
        P line;
        float weight;
        std::vector<P> strokes;
    };
    const C cases[] = {
        {"a gentle curve", {{0, 0}, {10, 1}, {20, 3}, {30, 6}}, 3, {{{0, 0}, {10, 1}, {20, 3}, {30, 6}}}},
        {"a right angle", {{0, 0}, {10, 0}, {10, 10}}, 3, {{{0, 0}, {10, 0}, {10, 10}}}},
        {"back along itself", {{0, 0}, {10, 0}, {4, 0}}, 4, {{{0, 0}, {12, 0}}, {{12, 0}, {4, 0}}}},
        {"a zig-zag", {{0, 0}, {0, 30}, {1, 0}, {1, 30}}, 8,
         {{{0, 0}, {0, 34}},
          {{-4 * 0.0333148f, 30 + 4 * 0.999445f}, {1 + 4 * 0.0333148f, -4 * 0.999445f}},
          {{1, -4}, {1, 30}}}},
        {"thinner than a pixel as one", {{0, 0}, {0, 10}, {0, 5}}, 0.5f, {{{0, 0}, {0, 10.5f}}, {{0, 10.5f}, {0, 5}}}},
        {"one point", {{3, 3}}, 3, {}},
    };
    gp::plot::Strokes out;
    for (const C& c : cases) {
        SCOPED_TRACE(c.what);
        gp::plot::cutAtSharpTurns(c.line, c.weight, out);
        ASSERT_EQ(out.ends.size(), c.strokes.size());
        size_t from = 0;
        for (size_t s = 0; s < c.strokes.size(); from = out.ends[s++]) {
            ASSERT_EQ(out.ends[s] - from, c.strokes[s].size()) << "stroke " << s;
            for (size_t i = 0; i < c.strokes[s].size(); ++i) {
                EXPECT_NEAR(out.points[from + i].x, c.strokes[s][i].x, 1e-4f) << s << " " << i;
                EXPECT_NEAR(out.points[from + i].y, c.strokes[s][i].y, 1e-4f) << s << " " << i;
            }
        }
    }
    // A reading that flickers, decimated per pixel column: every joint left
    // inside a stroke turns by a right angle at most.
    std::vector<double> xs, ys;
    for (int i = 0; i < 3000; ++i) {
        xs.push_back(i * 0.01);
        ys.push_back(i % 2 ? 5.01 : 5.0);
    }
    const gp::plot::Transform t{ImVec2(0, 0), ImVec2(500, 200), 0.0, 30.0, 4.99, 5.02};
    size_t strokes = 0;
    for (const auto& line : gp::plot::buildPolylines(xs.data(), ys.data(), 3000, t)) {
        gp::plot::cutAtSharpTurns(line, 3, out);
        strokes += out.ends.size();
        for (size_t s = 0, from = 0; s < out.ends.size(); from = out.ends[s++]) {
            ASSERT_GE(out.ends[s] - from, 2u);
            for (size_t i = from + 1; i + 1 < out.ends[s]; ++i) {
                const ImVec2 a = out.points[i - 1], b = out.points[i], c = out.points[i + 1];
                EXPECT_GE((b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y), 0.0f) << i;
            }
        }
    }
    EXPECT_GE(strokes, 500u) << "cut in every pixel column";
}

// A whole plot in a headless ImGui frame (CPU-built atlas, no GL).
class HeadlessFrame : public ::testing::Test {
protected:
    void SetUp() override {
        gp::test::createImGuiContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800, 400);
        io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        unsigned char* px;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    }
    void TearDown() override { ImGui::DestroyContext(); }
};

// A full history, smooth or with a last digit that flickers (each of its
// joints drawn as a cut), at the thickest line.
TEST_F(HeadlessFrame, FullHistoryDrawsWithinTheVertexLimit) {
    for (const bool flicker : {false, true}) {
        SCOPED_TRACE(flicker ? "flickering" : "smooth");
        std::deque<double> values, times;
        for (int i = 0; i < 10000; ++i) {
            times.push_back(i * 0.003);
            values.push_back(flicker ? 5.0 + 0.01 * (i % 2) : 5.0 + 0.01 * std::sin(i * 0.1));
        }
        std::vector<double> xs, ys;
        buildGraphLine(values, times, xs, ys);
        const GraphRange r = graphValueRange(MeterMode::VoltsDC, values, times, 30.0);

        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 400));
        ImGui::Begin("graph");
        gp::plot::pushStyleColor(gp::plot::Color::PlotBg, ImVec4(0, 0, 0, 0.5f));
        gp::plot::pushLineWeight(12.0f);
        ASSERT_TRUE(gp::plot::beginPlot("##Measurements", ImVec2(-1, -1)));
        gp::plot::setupAxes("Time (s)", "V", true);
        gp::plot::setupAxisLimits(0, 30, r.lo, r.hi);
        gp::plot::plotLine("##Value", xs.data(), ys.data(), static_cast<int>(xs.size()));
        gp::plot::endPlot();
        gp::plot::popLineWeight();
        gp::plot::popStyleColor();
        ImGui::End();
        ImGui::Render();

        const ImDrawData* dd = ImGui::GetDrawData();
        ASSERT_NE(dd, nullptr);
        int vertices = 0;
        for (int i = 0; i < dd->CmdListsCount; ++i) {
            const ImDrawList* dl = dd->CmdLists[i];
            vertices += dl->VtxBuffer.Size;
            for (const ImDrawCmd& cmd : dl->CmdBuffer) EXPECT_LT(cmd.ElemCount, 3u * 65536u);
        }
        EXPECT_GT(vertices, 100);
        // Decimated: about a few points per pixel column at 12 px weight.
        EXPECT_LT(vertices, 65536);
    }
}

// A width sweep over value ranges with narrow and wide tick labels, the
// axis on either side: from the least width on, the plot area is at least
// kMinPlotWidth wide, every tick label lies inside the frame's margin clear
// of the unit, and the time title fits; below it one of them would not, and
// the graph is left out.
TEST(PlotWidth, LabelsUnitAndPlotFitFromTheLeastWidthOn) {
    constexpr float kLine = 13, kChar = 7, kMargin = 6;
    auto measure = [](const char* t) { return ImVec2(kChar * float(std::strlen(t)), kLine); };
    const std::pair<double, double> ranges[] = {{0, 12}, {4.6999e-6, 4.7001e-6}, {-1000, 1000}, {0, 0.001}};
    for (const auto& [lo, hi] : ranges)
        for (const bool right : {false, true})
            for (const char* unit : {"V", ""}) {
                const float least = gp::plot::leastFrameWidth(lo, hi, "Time (s)", unit, kLine, measure);
                const float widest = gp::plot::axisLabels(gp::plot::niceTicks(lo, hi, 10), measure).widest;
                bool before = false;
                for (float w = 40; w <= 400; w += 1) {
                    SCOPED_TRACE(testing::Message() << lo << ".." << hi << (right ? " right" : " left") << " unit '"
                                                    << unit << "' width " << w << " least " << least);
                    const ImRect frame(ImVec2(0, 0), ImVec2(w, 300));
                    const ImRect area = gp::plot::plotArea(frame, widest, kLine, true, *unit != 0, right);
                    // The tick labels beside the plot, the unit at the frame's margin.
                    const float tickNear = right ? area.Max.x + 6 : area.Min.x - 6;
                    const float tickLeft = right ? tickNear : tickNear - widest;
                    const float tickRight = right ? tickNear + widest : tickNear;
                    const bool unitClear = !*unit || (right ? tickRight <= w - kMargin - kLine
                                                            : tickLeft >= kMargin + kLine);
                    const bool fits = area.GetWidth() >= gp::plot::kMinPlotWidth && tickLeft >= kMargin &&
                                      tickRight <= w - kMargin && unitClear && 8 * kChar <= w - 2 * kMargin;
                    ASSERT_EQ(w >= least, fits);
                    ASSERT_TRUE(fits || !before) << "fits, then no longer";
                    before = fits;
                }
            }
}

// A narrow plot beside wide value labels (4.7 µF, on either side): the time
// axis' title is drawn whole, inside the frame.
TEST_F(HeadlessFrame, TimeTitleStaysInsideANarrowPlot) {
    ImGui::GetStyle().AntiAliasedLinesUseTex = false;  // lines then take the white pixel, text not
    for (const bool right : {true, false}) {
        for (const float width : {110.0f, 160.0f, 200.0f, 400.0f}) {
            SCOPED_TRACE(testing::Message() << width << (right ? " right" : " left"));
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(width, 300));
            ImGui::Begin("narrow", nullptr, ImGuiWindowFlags_NoDecoration);
            ASSERT_TRUE(gp::plot::beginPlot("##Measurements", ImVec2(-1, -1)));
            const ImRect frame(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
            gp::plot::setupAxes("Time (s)", "F", right);
            gp::plot::setupAxisLimits(-30, 0, 4.6999e-6, 4.7001e-6);
            gp::plot::endPlot();
            ImGui::End();
            ImGui::Render();
            const ImDrawList* dl = ImGui::GetDrawData()->CmdLists[0];
            const ImVec2 white = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
            // The title's row: under the time labels, at the frame's bottom.
            const float row = frame.Max.y - 6 - ImGui::GetTextLineHeight() - 0.5f;
            int corners = 0;
            for (const ImDrawVert& v : dl->VtxBuffer) {
                if ((v.uv.x == white.x && v.uv.y == white.y) || v.pos.y < row) continue;
                ++corners;
                EXPECT_GE(v.pos.x, frame.Min.x);
                EXPECT_LE(v.pos.x, frame.Max.x);
            }
            EXPECT_EQ(corners, 4 * 7) << "every letter of the title";
        }
    }
}

}  // namespace
