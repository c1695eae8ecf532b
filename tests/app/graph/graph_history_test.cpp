// The graph history's intake without a renderer: readings from the queue,
// the supply's samples of each refresh, starting over.
#include "app/graph/graph_history.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "app/readout/reading_rules.h"
#include "tests/testkit/random_run.h"

namespace {

constexpr int64_t kStart = 1'000'000'000'000;  // the graph's zero, wall clock ns
constexpr int64_t kMs = 1'000'000;
constexpr double kOl = kScpiOverloadValue;

MeasurementData reading(double v, MeterMode m, int64_t atMs) { return {v, kStart + atMs * kMs, m, true}; }

}  // namespace

TEST(GraphHistory, ReadingsByModeAndRule) {
    const struct Row {
        double value;
        MeterMode mode;
        bool taken;
        std::deque<double> values;  // the meter's line after it
    } rows[] = {
        {1.0, MeterMode::VoltsDC, true, {1.0}},
        {2.0, MeterMode::VoltsDC, true, {1.0, 2.0}},
        {kOl, MeterMode::VoltsDC, false, {1.0, 2.0}},   // an overload stays out
        {1500, MeterMode::VoltsDC, false, {1.0, 2.0}},  // past the mode's limit
        {1200, MeterMode::VoltsDC, true, {1.0, 2.0, 1200}},
        {470, MeterMode::Ohms, true, {470}},            // another mode starts over
        {-kOl, MeterMode::Cap, false, {}},              // so does its overload
        {1e-6, MeterMode::Cap, true, {1e-6}},
    };
    GraphHistory h;
    int64_t at = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        EXPECT_EQ(h.takeReading(reading(r.value, r.mode, at), kStart), r.taken);
        EXPECT_EQ(h.historyMode, r.mode);
        EXPECT_EQ(h.historyValues, r.values);
        ASSERT_EQ(h.historyTimes.size(), r.values.size());
        if (r.taken) {
            EXPECT_DOUBLE_EQ(h.historyTimes.back(), static_cast<double>(at) / 1000);
        }
        at += 250;
    }
    MeterState model;
    h.startOver(model);
    EXPECT_TRUE(h.historyValues.empty());
    EXPECT_TRUE(h.historyTimes.empty());
    EXPECT_EQ(h.historyMode, MeterMode::Unknown);
}

// A seeded run of readings against what was sent: the meter's line holds
// the last kHistoryLimit readings the rule takes since the mode last changed,
// in order, each at its own time.
TEST(GraphHistory, RandomReadingsKeepTheTakenOnesOfTheModeBounded) {
    gp::test::RandomRun run(30000);
    SCOPED_TRACE(run.label());
    const MeterMode modes[] = {MeterMode::VoltsDC, MeterMode::Ohms, MeterMode::AmpsDC};
    std::uniform_int_distribution<int> pick(0, 999);
    GraphHistory h;
    std::deque<double> sent, sentTimes;
    MeterMode mode = MeterMode::VoltsDC, sentMode = MeterMode::Unknown;
    for (int step = 0; step < run.steps; ++step) {
        const int p = pick(run.rng);
        if (p < 2) mode = modes[pick(run.rng) % 3];
        const double v = p < 20 ? kOl : p < 40 ? -1e6 : static_cast<double>(pick(run.rng)) / 100;
        const MeasurementData d = reading(v, mode, step);
        if (mode != sentMode) {
            sent.clear();
            sentTimes.clear();
            sentMode = mode;
        }
        const bool taken = historyTakesReading(mode, v);
        if (taken) {
            sent.push_back(v);
            sentTimes.push_back(static_cast<double>(step) / 1000);
            if (sent.size() > GraphHistory::kHistoryLimit) {
                sent.pop_front();
                sentTimes.pop_front();
            }
        }
        ASSERT_EQ(h.takeReading(d, kStart), taken) << step;
        ASSERT_EQ(h.historyValues, sent) << step;
    }
    EXPECT_EQ(h.historyTimes, sentTimes);
}

TEST(GraphHistory, SupplySamplesHoldOnlyWhatTheSupplySent) {
    MeterState model;
    GraphHistory h;
    constexpr int64_t kPeriod = 16 * kMs;
    int64_t now = kStart;
    auto refresh = [&](int64_t ms) {
        now += ms * kMs;
        h.sampleSupply(model, now, kPeriod, kStart);
    };
    // A kind without a supply history samples nothing, even with values.
    model.deviceType = DeviceType::Multimeter;
    model.storePower(5.0, 1.0, 5.0);
    refresh(16);
    EXPECT_TRUE(h.psuVoltageHistory.empty());
    // A supply: nothing before its first reading.
    model.deviceType = DeviceType::Psu;
    refresh(16);
    refresh(16);
    EXPECT_TRUE(h.psuVoltageHistory.empty());
    model.storePower(12.0, 1.5, 18.0);
    refresh(16);
    refresh(16);
    ASSERT_EQ(h.psuVoltageHistory.size(), 2u);
    EXPECT_EQ(h.psuCurrentHistory.back(), 1.5);
    EXPECT_EQ(h.psuPowerHistory.back(), 18.0);
    EXPECT_DOUBLE_EQ(h.psuTimeHistory.back(), static_cast<double>(now - kStart) / 1e9);
    // An idle pause of six refreshes is filled in, one refresh apart.
    refresh(96);
    ASSERT_EQ(h.psuTimeHistory.size(), 8u);
    for (size_t k = 2; k < 8; ++k) EXPECT_NEAR(h.psuTimeHistory[k] - h.psuTimeHistory[k - 1], 0.016, 1e-9) << k;
    EXPECT_DOUBLE_EQ(h.psuTimeHistory.back(), static_cast<double>(now - kStart) / 1e9);
    // A pause past the whole history fills the bound and no more.
    refresh(16 * 20000);
    EXPECT_EQ(h.psuVoltageHistory.size(), GraphHistory::kHistoryLimit);
    EXPECT_EQ(h.psuTimeHistory.size(), GraphHistory::kHistoryLimit);
    EXPECT_EQ(h.psuPowerHistory.size(), GraphHistory::kHistoryLimit);
    // Starting over: nothing until the supply's next reading.
    h.startOver(model);
    EXPECT_TRUE(h.psuVoltageHistory.empty());
    refresh(16);
    EXPECT_TRUE(h.psuVoltageHistory.empty());
    model.storePower(11.0, 1.0, 11.0);
    refresh(16);
    ASSERT_EQ(h.psuVoltageHistory.size(), 1u);
    EXPECT_EQ(h.psuVoltageHistory.back(), 11.0);
    // A kind that leaves: the next supply starts after what came so far.
    model.deviceType = DeviceType::Unknown;
    refresh(16);
    model.deviceType = DeviceType::Psu;
    refresh(16);
    EXPECT_EQ(h.psuVoltageHistory.size(), 1u);
}
