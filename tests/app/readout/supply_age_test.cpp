// A supply's lines age as the meter readout does: every kind with a supply
// readout shows its values while its newest reading is younger than the
// kind's age limit and dashes after it, the state line with them; a supply
// found again shows no state it has not sent. Judged against what the test
// stored and when, frame by frame on a clock of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "tests/app/headless_renderer.h"
#include "tests/testkit/random_run.h"

namespace {

struct Kind {
    const char* name;
    DeviceType type;
    int64_t limitMs;  // readings younger than this are shown
    const char* liveBottom;   // the bottom line of a current reading
    const char* staleBottom;  // ... and of a stale one ("": none)
};
const Kind kKinds[] = {
    {"psu-meter", DeviceType::PsuWithMeter, 5001, "CV | OUTPUT ON", "--- | OUTPUT ---"},
    {"psu", DeviceType::Psu, 501, "CV | OUTPUT ON", "--- | OUTPUT ---"},
    {"fnirsi", DeviceType::FnirsiUsbMeter, 3001, "D+ 0.60V | D- 0.60V | 31.5\xC2\xB0" "C",
     "D+ ---V | D- ---V | ---\xC2\xB0" "C"},
    {"avhzy", DeviceType::AvhzyUsbMeter, 3001, "", ""},
    {"json", DeviceType::JsonPowerMeter, 3001, "", ""},
    {"pld", DeviceType::PldUsbcMeter, 3001, "", ""},
    {"mbm", DeviceType::MbmMeter, 3001, "", ""},
    {"ibridge", DeviceType::IbridgeA3, 3001, "D+ 0.60V  D- 0.60V", "D+ 0.60V  D- 0.60V"},
};

void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

constexpr int64_t kMs = 1'000'000;

// A connected supply's readout, headless, on the test's clock.
class SupplyReadout : public gp::test::HeadlessRenderer {
protected:
    void start(DeviceType type) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60;
        io.DisplaySize = ImVec2(1200, 800);
        RendererHooks h;
        h.wallClockNs = [this] { return wall; };
        h.enumeratePorts = [] { return std::vector<std::string>{}; };
        ui = std::make_unique<UIRenderer>(state, queue, DeviceWorkers{}, connected, io, h);
        ui->settings.show_graph = false;
        // The supply section alone, for a supply with a meter.
        ui->settings.dmm_section_visible = false;
        state.connected = true;
        state.deviceType = type;
        state.busVoltageSeen = true;
        state.dataPlusVolts = state.dataMinusVolts = 0.6;
        state.temperatureC = 31.5;
        state.lineDataPlus = state.lineDataMinus = 0.6;
        state.lineDataPlusValid = state.lineDataMinusValid = true;
    }

    // The supply's worker storing a reading now.
    void reading(double volts) {
        state.psuState = 1;
        state.outputOn = true;
        state.storePower(volts, 1.25, volts * 1.25);
        sentAt = wall;
    }

    void frame() { bakedFrame(); }

    // Every value line a number, or every one dashes.
    bool valuesShown() const {
        EXPECT_EQ(ui->drawn.psuLines.size(), 3u);
        const auto dashed = [](const std::string& l) { return l.find("------") != std::string::npos; };
        const auto& lines = ui->drawn.psuLines;
        const bool anyDashed = std::any_of(lines.begin(), lines.end(), dashed);
        EXPECT_TRUE(!anyDashed || std::all_of(lines.begin(), lines.end(), dashed)) << lines.front();
        return !anyDashed;
    }

    int64_t wall = 1'700'000'000'000'000'000;
    int64_t sentAt = 0;
};

class SupplyAge : public SupplyReadout, public ::testing::WithParamInterface<Kind> {
protected:
    void SetUp() override { start(GetParam().type); }
};

TEST_P(SupplyAge, ValuesAndStateAreDashedOnceTheNewestReadingIsAsOldAsTheKindsLimit) {
    const Kind& k = GetParam();
    reading(12.0);
    frame();
    EXPECT_TRUE(valuesShown());
    EXPECT_EQ(ui->drawn.psuLines.front(), "   12.00 V");
    EXPECT_EQ(ui->drawn.psuBottomLine, k.liveBottom);

    wall = sentAt + (k.limitMs - 1) * kMs;
    frame();
    EXPECT_TRUE(valuesShown()) << "just under the limit";

    wall = sentAt + k.limitMs * kMs;
    frame();
    EXPECT_FALSE(valuesShown()) << "at the limit";
    EXPECT_EQ(ui->drawn.psuBottomLine, k.staleBottom);

    // The next reading brings them back.
    reading(12.5);
    frame();
    EXPECT_TRUE(valuesShown());
    EXPECT_EQ(ui->drawn.psuLines.front(), "   12.50 V");
    EXPECT_EQ(ui->drawn.psuBottomLine, k.liveBottom);
}

// A seeded run of readings and silences of random lengths: each frame shows
// values exactly while the newest reading the test stored is younger than
// the limit.
TEST_P(SupplyAge, ARandomRunOfReadingsAndSilencesShowsValuesOnlyWhileTheNewestIsCurrent) {
    const Kind& k = GetParam();
    gp::test::RandomRun run(300);
    SCOPED_TRACE(run.label());
    std::uniform_int_distribution<int64_t> step(1, k.limitMs / 2);
    std::bernoulli_distribution arrives(0.3);
    bool sent = false;
    for (int i = 0; i < run.steps; ++i) {
        wall += step(run.rng) * kMs;
        if (arrives(run.rng)) {
            reading(10.0 + i % 7);
            sent = true;
        }
        frame();
        const bool current = sent && wall - sentAt < k.limitMs * kMs;
        ASSERT_EQ(valuesShown(), current) << "step " << i << ", " << (wall - sentAt) / kMs << " ms after a reading";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SupplyAge, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

class SupplyFoundAgain : public SupplyReadout {
protected:
    void SetUp() override { start(DeviceType::Psu); }
};

// A Riden found again: its model holds the last connection's zeros and no
// state until the first status; neither shows as "OUTPUT OFF".
TEST_F(SupplyFoundAgain, ARidenShowsNoStateBeforeItsFirstStatus) {
    state.deviceType = DeviceType::Psu;
    state.setDeviceId("Riden,RD6006,00012345,1.36");
    state.supplyReadingSeen = false;
    state.psuState = -1;
    state.outputOn = false;
    frame();
    EXPECT_FALSE(valuesShown());
    EXPECT_EQ(ui->drawn.psuBottomLine.find("OUTPUT OFF"), std::string::npos) << ui->drawn.psuBottomLine;
    EXPECT_EQ(ui->drawn.psuBottomLine, "--- | OUTPUT ---");
    reading(11.99);
    frame();
    EXPECT_TRUE(valuesShown());
    EXPECT_EQ(ui->drawn.psuBottomLine, "CV | OUTPUT ON");
}

// A supply with a meter shown split: its supply lines and its meter reading
// go to dashes together once both are as old as the kind's limit.
TEST_F(SupplyFoundAgain, TheSplitViewsSupplyAndMeterAgeTogether) {
    state.deviceType = DeviceType::PsuWithMeter;
    state.mode = MeterMode::VoltsDC;
    ui->settings.dmm_section_visible = true;
    reading(12.0);
    ui->lastReading = MeasurementData{1.5, wall, MeterMode::VoltsDC, true};
    ui->lastReadingReceivedAt = wall;
    frame();
    auto meterDashed = [&] {
        return std::any_of(ui->drawn.texts.begin(), ui->drawn.texts.end(),
                           [](const DrawnText& t) { return t.dmm && t.text.find("------") == 0; });
    };
    wall += 5000 * kMs;
    frame();
    EXPECT_EQ(ui->drawn.view, ReadoutView::PsuDmmSplit);
    EXPECT_TRUE(valuesShown());
    EXPECT_FALSE(meterDashed());
    wall += 1 * kMs;
    frame();
    EXPECT_FALSE(valuesShown());
    EXPECT_TRUE(meterDashed());
}

}  // namespace
