// Every kind gaugepost-sim offers behind a line that damages what it sends:
// junk bytes, a chunk cut short, one byte changed, a chunk repeated, a digit
// run made 9999, a hold of 3 s then a burst, and an extra line split across
// reads, in turn. Every reading that
// reaches the queue is one the simulator sent, in its mode: nothing shifted,
// mixed or half read; and it reads on once the line is clean. A digit run
// made 9999 can form a well-made number that no grammar can tell from a
// real one; such a reading carries the fault's 9999.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "sim/line_faults.h"
#include "sim/sim_kinds.h"
#include "tests/acquisition/serial_fixture.h"
#include "tests/testkit/fault_digits.h"
#include "tests/testkit/random_run.h"
#include "tests/testkit/testkit.h"

using gp::sim::LineFault;
using gp::test::waitUntil;
using namespace std::chrono_literals;

namespace {

struct KindCase {
    const char* kind;
    MeterMode mode;
    double value;  // NaN: an overload
    // How far a reading may lie from the one sent. The AVHzY CT-2's legacy
    // reply is five bare floats, without a check: a float's low byte changed
    // leaves its power agreeing with its voltage times its current, a
    // reading nothing can tell from the one sent within the meter's
    // resolution; every other damage makes it implausible.
    double within = 1e-6;
};

const KindCase kCases[] = {
    {"xdm", MeterMode::VoltsDC, 1.23456},        {"xdm-overload", MeterMode::Cap, NAN},
    {"xdm-slow", MeterMode::Cap, 4.7e-6},        {"ut880", MeterMode::VoltsDC, 1.23456},
    {"psu", MeterMode::VoltsDC, 12.0},           {"psu-meter", MeterMode::VoltsDC, 1.2345},
    {"json", MeterMode::VoltsDC, 5.02},          {"pld", MeterMode::VoltsDC, 0.9375},
    {"mbm", MeterMode::VoltsDC, 12.5},           {"ibridge", MeterMode::VoltsDC, 5.1},
    {"riden", MeterMode::VoltsDC, 11.99},        {"riden-6006p", MeterMode::VoltsDC, 11.99},
    {"riden-6012p", MeterMode::VoltsDC, 11.99},  {"riden-6012p-12a", MeterMode::VoltsDC, 11.99},
    {"avhzy-c3", MeterMode::VoltsDC, 5.08f},     {"avhzy-ct2", MeterMode::VoltsDC, 12.1f, 2e-3},
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.kind; }

class LineFaults : public SerialFixture, public ::testing::WithParamInterface<KindCase> {};

}  // namespace

TEST_P(LineFaults, OnlyReadingsTheSimulatorSentReachTheQueue) {
    const KindCase& c = GetParam();
    gp::test::RandomRun run(0);
    SCOPED_TRACE(run.label());
    std::unique_ptr<gp::sim::PtyDevice> sim = gp::sim::makeSimulator(c.kind);
    ASSERT_TRUE(sim && sim->ok());
    ASSERT_TRUE(serial.start(sim->slavePath(), 115200));
    // The identification chain reaches the Riden after about 17 s.
    ASSERT_TRUE(waitUntil([&] { return capture.contains("[serial] Identified: "); }, 60s));
    ASSERT_TRUE(waitUntil([&] { return queue.size_approx() > 0; }, 10s));

    std::vector<MeasurementData> got;
    auto take = [&] {
        for (const MeasurementData& r : drain()) got.push_back(r);
    };
    for (LineFault f : gp::sim::kDamagingLineFaults) {
        SCOPED_TRACE(gp::sim::lineFaultName(f));
        sim->setLineFault(f, static_cast<uint32_t>(run.rng()));
        const auto until = std::chrono::steady_clock::now() +
                           (f == LineFault::HeldThenBurst ? 4s : 1500ms);
        while (std::chrono::steady_clock::now() < until) {
            take();
            std::this_thread::sleep_for(20ms);
        }
    }
    sim->setLineFault(LineFault::None, 0);
    // It reads on once the line is clean. A family that ended the
    // connection under the damage (its silence limit, on a loaded machine)
    // finds the instrument again.
    if (!serial.isRunning()) {
        take();
        serial.stop();
        capture.clear();
        ASSERT_TRUE(serial.start(sim->slavePath(), 115200));
        ASSERT_TRUE(waitUntil([&] { return capture.contains("[serial] Identified: "); }, 60s));
    }
    const size_t before = got.size();
    ASSERT_TRUE(waitUntil([&] {
        take();
        return got.size() >= before + 3;
    }, 30s));
    serial.stop();

    size_t faultsOwn = 0;
    for (const MeasurementData& r : got) {
        ASSERT_TRUE(r.valid);
        EXPECT_EQ(r.mode, c.mode) << r.value;
        if (std::isnan(c.value) ? std::fabs(r.value) == kScpiOverloadValue
                                : std::fabs(r.value - c.value) < c.within) {
            continue;
        }
        EXPECT_TRUE(gp::test::valueCarries9999(r.value)) << "a reading the simulator never sent: " << r.value;
        ++faultsOwn;
    }
    EXPECT_LT(faultsOwn, got.size() / 2 + 1);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, LineFaults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<KindCase>& info) {
                             std::string name = info.param.kind;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

// The table names every kind gaugepost-sim offers.
TEST(LineFaultsTable, CoversEverySimulatorKind) {
    for (const auto& k : gp::sim::simKinds()) {
        bool found = false;
        for (const KindCase& c : kCases) found = found || std::string(c.kind) == k.name;
        EXPECT_TRUE(found) << k.name;
    }
    EXPECT_EQ(std::size(kCases), gp::sim::simKinds().size());
}

// The extra line goes out in two writes: its head after the chunk it
// repeats, its tail ahead of the next chunk; nothing else changes.
TEST(LineFaultKit, ExtraLineSplitSendsALineAgainAcrossTwoWrites) {
    gp::test::RandomRun run(0);
    SCOPED_TRACE(run.label());
    gp::sim::LineFaults faults;
    faults.set(LineFault::ExtraLineSplit, static_cast<uint32_t>(run.rng()), 0);
    const std::string chunk = "OK\r\n+1.23456E+00\r\n";
    const std::string line = "+1.23456E+00\r\n";
    std::string all, want;
    int split = 0;
    for (int k = 0; k < 60; ++k) {
        const std::string out = faults.apply(chunk, 0);
        all += out;
        if (out.back() != '\n') ++split;
    }
    faults.set(LineFault::None, 0, 0);
    all += faults.apply("", 0);
    // Every write of a chunk is the chunk with at most one extra line.
    size_t at = 0, extra = 0;
    while (at < all.size()) {
        ASSERT_EQ(all.compare(at, chunk.size(), chunk), 0) << at;
        at += chunk.size();
        if (all.compare(at, line.size(), line) == 0) {
            at += line.size();
            ++extra;
        }
    }
    EXPECT_EQ(static_cast<int>(extra), split);
    EXPECT_GT(split, 5);
}
