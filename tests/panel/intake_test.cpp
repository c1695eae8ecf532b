// Record intake, the transfer block and the host's callbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "panel/runtime/panel_state.h"
#include "panel/runtime/process_wide.h"
#include "panel/q7gui.h"
#include "panel/runtime/record_intake.h"
#include "panel/runtime/screen_runtime.h"
#include "tests/panel/panel_records.h"

using namespace gp::panel;
using namespace gp::panel::test;

namespace {

// The callbacks are plain function pointers with no context argument, so what they report goes
// into globals that SetUp empties.
std::vector<int> g_events;
std::vector<std::pair<int, int>> g_switches;

int recordEvent(int code) {
    g_events.push_back(code);
    return 0;
}
int recordSwitch(int a, int b) {
    g_switches.emplace_back(a, b);
    return 0;
}

class PanelIntake : public ::testing::Test {
protected:
    void SetUp() override {
        // g_panel and the callbacks live for the whole process. The reset brings back the state
        // before the first show: transfersBlocked at 2 and no callbacks set.
        resetProcessWideState();
        g_events.clear();
        g_switches.clear();
    }
    void TearDown() override { resetProcessWideState(); }

    // What a host does before records are taken: callbacks, then a show.
    void open() {
        // The order matters to the event lists: the callback is set before event 1, so tests that
        // call open find a 1 at the head of g_events.
        InitQ7GUIEvent(recordEvent);
        InitQ7Switch(recordSwitch);
        onPanelEvent(1);
    }
    void electrical(const Record& r) { Q7TransferElectrical(r.data()); }
    void aux(const Record& r) { Q7TransferTemperature(r.data()); }
};

}  // namespace

TEST_F(PanelIntake, RecordsWaitForTheFirstShowAndStopAtClose) {
    // 2 means no show yet, 0 open, and 1 closed by event 2; records are dropped at both nonzero
    // values.
    EXPECT_EQ(g_panel.transfersBlocked, 2);
    electrical(electricalRecord(5));
    EXPECT_EQ(g_panel.screenIndex, 0);

    open();
    electrical(electricalRecord(5));
    EXPECT_EQ(g_panel.screenIndex, 5);

    onPanelEvent(2);
    electrical(electricalRecord(7));
    // Screen 5 is still current, so this record would set portStatus[0] to 1 if it got through.
    Record a = auxRecord();
    a[3] = 1;
    aux(a);
    EXPECT_EQ(g_panel.screenIndex, 5);
    EXPECT_EQ(g_panel.portStatus[0], 0);

    onPanelEvent(1);  // a hide notification opens them again
    electrical(electricalRecord(7));
    EXPECT_EQ(g_panel.screenIndex, 7);
    EXPECT_EQ(g_events, (std::vector<int>{1, 0, 1}));
}

TEST_F(PanelIntake, PanelEventsAndSwitchReachOnlySetCallbacks) {
    onPanelEvent(1);  // no callbacks yet: nothing called, transfers open
    forwardSwitch(3, 0);
    EXPECT_EQ(g_panel.transfersBlocked, 0);
    EXPECT_EQ(InitQ7GUIEvent(recordEvent), recordEvent);
    EXPECT_EQ(InitQ7Switch(recordSwitch), recordSwitch);
    // Events 3 and 0 neither reach the host nor change the block.
    onPanelEvent(3);
    onPanelEvent(0);
    EXPECT_EQ(g_panel.transfersBlocked, 0);
    onPanelEvent(2);
    EXPECT_EQ(g_panel.transfersBlocked, 1);
    onPanelEvent(2);
    forwardSwitch(4, 1);
    // The two entries are the two events 2, each passed on as 0. The first event 1 and the switch
    // (3, 0) came before the callbacks were set and are lost, not kept for later.
    EXPECT_EQ(g_events, (std::vector<int>{0, 0}));
    EXPECT_EQ(g_switches, (std::vector<std::pair<int, int>>{{4, 1}}));
}

// distinctRecord holds offset + 0x10 in the bytes checked here, so a wanted value names its place:
// busMilliVolts 0x201F comes from bytes 15 and 16, low byte first.
TEST_F(PanelIntake, ElectricalFieldsComeFromTheirOffsets) {
    open();
    Record r = distinctRecord();
    r[3] = 2;   // screen
    r[6] = 0;   // standard layout
    r[58] = 2;  // stateC 2: its flag is 0
    r[60] = 0b1010'1010;
    electrical(r);
    const struct {
        const char* name;
        uint32_t got, want;
    } rows[] = {
        {"screenIndex", g_panel.screenIndex, 2},
        {"statusA", g_panel.statusA, 0x14},
        {"statusFlag", g_panel.statusFlag, 0x15},
        {"outputState", g_panel.outputState, 0x17},
        {"rangeCode", g_panel.rangeCode, 0x18},
        {"subMode", g_panel.subMode, 0x1D},
        {"statusB", g_panel.statusB, 0x1E},
        {"busMilliVolts", g_panel.busMilliVolts, 0x201F},
        {"busCurrent", g_panel.busCurrent, 0x24232221},
        {"microRange", g_panel.microRange, 0x26},
        {"settings1", g_panel.settings1, 0x27},
        {"settings2", g_panel.settings2, 0x28},
        {"settings3", g_panel.settings3, 0x29},
        {"settings4", g_panel.settings4, 0x2A},
        {"peakCurrent", g_panel.peakCurrent, 0x2E2D2C2B},
        {"vmMilliVolts", g_panel.vmMilliVolts, 0x302F},
        {"vnMilliVolts", g_panel.vnMilliVolts, 0x3231},
        {"subPage", g_panel.subPage, 0x33},
        {"display1", g_panel.display1, 0x34},
        {"display2", g_panel.display2, 0x35},
        {"display3", g_panel.display3, 0x36},
        {"display4", g_panel.display4, 0x37},
        {"display5", g_panel.display5, 0x38},
        {"display6", g_panel.display6, 0x39},
        {"display7", g_panel.display7, 0x3A},
        {"display8", g_panel.display8, 0x3B},
        {"inputMilliVolts", g_panel.inputMilliVolts, 0x3D3C},
        {"inputMilliAmps", g_panel.inputMilliAmps, 0x3F3E},
        {"pairA[0]", g_panel.pairA[0], 0x40},
        {"pairB[0]", g_panel.pairB[0], 0x41},
        {"pairA[4]", g_panel.pairA[4], 0x48},
        {"pairB[4]", g_panel.pairB[4], 0x49},
        {"stateC", g_panel.stateC, 2},
        {"stateD", g_panel.stateD, 0x4B},
        {"flagsBit0", g_panel.flagsBit0, 0},
        {"language", g_panel.language, 1},
        {"flagsBit2", g_panel.flagsBit2, 0},
        {"flagsBit3", g_panel.flagsBit3, 1},
        {"invertedColours", g_panel.invertedColours, 0},
        {"flagsBit5", g_panel.flagsBit5, 1},
        {"flagsBit6", g_panel.flagsBit6, 0},
        {"flagsBit7", g_panel.flagsBit7, 1},
        {"settings5", g_panel.settings5, 0x4D},
        {"settings6", g_panel.settings6, 0x4E},
        {"stateCNotTwo", g_panel.stateCNotTwo, 0},
        {"stateDNotTwo", g_panel.stateDNotTwo, 1},
        {"microRangeOn", g_panel.microRangeOn, 0},
    };
    for (const auto& row : rows) EXPECT_EQ(row.got, row.want) << row.name;

    // Turns bits 0, 1 and 4 round, so those flags are seen in both states, and gives microRange
    // the value 1 that switches microRangeOn on; 0x26 above did not.
    r[22] = 1;
    r[60] = 0b0001'0001;
    electrical(r);
    EXPECT_EQ(g_panel.microRangeOn, 1);
    EXPECT_EQ(g_panel.flagsBit0, 1);
    EXPECT_EQ(g_panel.language, 0);
    EXPECT_EQ(g_panel.invertedColours, 1);
}

// Byte 6 chooses the layout, and both layouts use the same bytes for different fields. The value
// 1250 is 0x04E2 with its 0x04 in byte 13, where the standard layout has subMode; a parser that
// took both would turn the 5 into 4.
TEST_F(PanelIntake, ModeThreeBytesLeaveTheStandardFieldsAlone) {
    open();
    Record std = electricalRecord(1);
    std[7] = 4;  // outputState
    std[13] = 5;
    putF32(std, 9, 12.5f);
    electrical(std);

    Record m3 = electricalRecord(1, 3);
    m3[7] = 2;
    putU16(m3, 8, 3300);
    m3[10] = 1;
    m3[11] = 1;
    putU16(m3, 12, 1250);
    electrical(m3);
    EXPECT_EQ(g_panel.runState, 2);
    // Values arrive in thousandths, 3300 giving 3.3, with the sign in byte 10 on its own.
    EXPECT_FLOAT_EQ(g_panel.value1, 3.3f);
    EXPECT_EQ(g_panel.value1Sign, '-');
    EXPECT_STREQ(g_panel.openText.get().data(), "OPEN");
    EXPECT_FLOAT_EQ(g_panel.value2, 1.25f);
    EXPECT_EQ(g_panel.outputState, 4);
    EXPECT_EQ(g_panel.subMode, 5);
    EXPECT_FLOAT_EQ(g_panel.readingMagnitude, 12.5f);

    m3[10] = 0;
    m3[11] = 2;
    electrical(m3);
    EXPECT_EQ(g_panel.value1Sign, '+');
    EXPECT_STREQ(g_panel.openText.get().data(), "");
}

TEST_F(PanelIntake, ReadingSignIsOneBitOfTheSharedFlagByte) {
    open();
    // Neither of these bits is the sign: that is 0x10, making 0x21 | 0x10 = 0x31 below, and
    // storing a reading has to leave the rest as it was.
    g_panel.panelFlags = 0x21;  // the runtime's bits
    Record r = electricalRecord(1);
    putF32(r, 9, -3.5f);
    electrical(r);
    EXPECT_FLOAT_EQ(g_panel.readingMagnitude, 3.5f);
    EXPECT_TRUE(g_panel.readingNegative());
    EXPECT_EQ(g_panel.panelFlags, 0x31);
    putF32(r, 9, 0.0f);
    electrical(r);
    EXPECT_FALSE(g_panel.readingNegative());
    EXPECT_EQ(g_panel.panelFlags, 0x21);
    putF32(r, 9, -NAN);
    electrical(r);
    EXPECT_FALSE(g_panel.readingNegative());  // only values below 0 set it
}

// The alarm needs a magnitude of at least 48, of either sign: subMode 5 gives 2, subMode 4 gives
// 1, subMode 3 none. Each record decides it anew, so 47.99 takes the 1 before it back to 0.
TEST_F(PanelIntake, AlarmFromSubModeAndMagnitude) {
    open();
    const struct {
        uint8_t subMode;
        float reading;
        uint16_t alarm;
    } rows[] = {{5, 48.0f, 2}, {5, -48.0f, 2}, {4, 48.0f, 1}, {4, 47.99f, 0}, {3, 60.0f, 0}, {4, 1e30f, 1}};
    for (const auto& row : rows) {
        Record r = electricalRecord(1);
        r[13] = row.subMode;
        putF32(r, 9, row.reading);
        electrical(r);
        EXPECT_EQ(g_panel.readingAlarm, row.alarm) << int(row.subMode) << " " << row.reading;
    }
}

TEST_F(PanelIntake, OutputIndicatorOnlyOnScreenZero) {
    open();
    const struct {
        uint8_t screen, outputState, indicator;
    } rows[] = {{0, 4, 1}, {0, 1, 1}, {0, 5, 2}, {0, 7, 2}, {0, 0, 0}, {1, 4, 0}, {0, 4, 1}, {2, 5, 1}};
    // The rows share one state and must run in this order. Screen 2 with output state 5 leaves the
    // 1 of the row before it, where screen 0 would give 2: other screens keep the indicator, they
    // do not clear it.
    for (const auto& row : rows) {
        Record r = electricalRecord(row.screen);
        r[7] = row.outputState;
        electrical(r);
        EXPECT_EQ(g_panel.outputIndicator, row.indicator) << int(row.screen) << " " << int(row.outputState);
    }
}

TEST_F(PanelIntake, SeriesLayoutFillsTheArrayOfItsKind) {
    open();
    electrical(electricalRecord(10));
    Record a = distinctRecord();
    putF32(a, 4, -2.25f);
    // Byte 3 is the kind, and 0 to 2 pick the array. The records follow one another without a
    // reset, so the arrays checked below also show that kind 3, sent last, does not clear them.
    for (uint8_t kind : {0, 1, 2, 3}) {
        a[3] = kind;
        aux(a);
    }
    EXPECT_EQ(g_panel.seriesKind, 3);
    EXPECT_FLOAT_EQ(g_panel.auxReadingMagnitude, 2.25f);
    EXPECT_EQ(g_panel.auxReadingNegative, 1);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(g_panel.seriesSettings[k], 0x18 + k);
    EXPECT_EQ(g_panel.series0[0], 0x2221201Fu);
    EXPECT_EQ(g_panel.series0[9], 0x46454443u);
    EXPECT_EQ(g_panel.series1[9], 0x46454443u);
    EXPECT_EQ(g_panel.series2[4], 0x3231302Fu);

    // Kind 3 takes settings and reading, no array.
    resetProcessWideState();
    open();
    electrical(electricalRecord(3));
    a[3] = 3;
    aux(a);
    EXPECT_EQ(g_panel.seriesSettings[6], 0x1E);
    EXPECT_FLOAT_EQ(g_panel.auxReadingMagnitude, 2.25f);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(g_panel.series0[k] | g_panel.series1[k], 0u);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(g_panel.series2[k], 0u);
}

TEST_F(PanelIntake, WaveformSamplesByRunState) {
    open();
    Record e = electricalRecord(3, 3);
    e[7] = 1;
    electrical(e);
    Record a = auxRecord();
    a[3] = 9;
    // Twenty 16-bit samples start at byte 4, the last at 4 + 19 * 2 = 42. Run state 1 reads them
    // unsigned in ten-thousandths into samplesA: 40000 is 4.0.
    putU16(a, 4, 40000);
    putU16(a, 42, 1);
    aux(a);
    EXPECT_EQ(g_panel.waveStateA, 9);
    EXPECT_FLOAT_EQ(g_panel.samplesA[0], 4.0f);
    EXPECT_FLOAT_EQ(g_panel.samplesA[19], 0.0001f);
    EXPECT_EQ(g_panel.waveStateB, 0);

    // Run state 0 reads the same bytes into samplesB, signed and in thousandths, and leaves
    // waveStateA at 9.
    e[7] = 0;
    electrical(e);
    a[3] = 7;
    aux(a);  // 40000 read signed is -25536
    EXPECT_EQ(g_panel.waveStateB, 7);
    EXPECT_FLOAT_EQ(g_panel.samplesB[0], -25.536f);
    EXPECT_FLOAT_EQ(g_panel.samplesB[19], 0.001f);
    EXPECT_EQ(g_panel.waveStateA, 9);
}

// The screen of the last electrical record decides how an aux record is read, so that record has
// to come first. Screens 6 and 8 share the solder layout.
TEST_F(PanelIntake, AuxLayoutFollowsTheLastElectricalScreen) {
    open();
    electrical(electricalRecord(6));
    Record a = distinctRecord();
    aux(a);
    EXPECT_EQ(g_panel.solderState, 0x13);
    EXPECT_EQ(g_panel.solderValue1, 0x1514);
    EXPECT_EQ(g_panel.solderValue5, 0x1D1C);
    EXPECT_EQ(g_panel.solderByte14, 0x1E);
    EXPECT_EQ(g_panel.solderByte15, 0x1F);
    EXPECT_EQ(g_panel.solderByte15Copy, 0x1F);
    EXPECT_EQ(g_panel.solderByte19, 0x23);
    EXPECT_EQ(g_panel.solderSetPoint, 0x2524);
    EXPECT_EQ(g_panel.solderByte22, 0x26);
    EXPECT_EQ(g_panel.solderWords23[0], 0x2827);
    EXPECT_EQ(g_panel.solderWords23[2], 0x2C2B);
    EXPECT_EQ(g_panel.solderByte29, 0x2D);
    EXPECT_EQ(g_panel.portStatus[0], 0);  // not the power layout

    electrical(electricalRecord(8));
    a[3] = 0x55;
    aux(a);
    EXPECT_EQ(g_panel.solderState, 0x55);
}

TEST_F(PanelIntake, PowerLayoutChannelsAndPower) {
    open();
    electrical(electricalRecord(5));
    Record a = auxRecord();
    for (int k = 0; k < 4; ++k) a[3 + k] = static_cast<uint8_t>(k & 1);
    putU32(a, 7, 3600);
    putU32(a, 11, 123456);
    // Four channels, 14 bytes apart, start at byte 15: voltage, current, two state bytes, two
    // 32-bit counters. The fourth has no counters in the record, so the 77 and 78 set below must
    // survive.
    for (int k = 0; k < 4; ++k) {
        const size_t b = 15 + 14 * k;
        putU16(a, b, 5000);
        putU16(a, b + 2, static_cast<uint16_t>(3000 + k));
        a[b + 4] = static_cast<uint8_t>(10 + k);
        a[b + 5] = static_cast<uint8_t>(30 + k);
        if (k < 3) {
            putU32(a, b + 6, 100u + k);
            putU32(a, b + 10, 200u + k);
        }
    }
    g_panel.channels[3].counterA = 77;
    g_panel.channels[3].counterB = 78;
    aux(a);
    EXPECT_EQ(g_panel.portStatus[1], 1);
    EXPECT_EQ(g_panel.elapsedSeconds, 3600u);
    EXPECT_EQ(g_panel.energyMilliWattSeconds, 123456u);
    EXPECT_EQ(g_panel.channelPower[0], 15000u);
    EXPECT_EQ(g_panel.channelPower[3], 15015u);
    EXPECT_EQ(g_panel.channels[2].stateA, 12);
    EXPECT_EQ(g_panel.channels[3].stateB, 33u);
    EXPECT_EQ(g_panel.channels[2].counterA, 102u);
    EXPECT_EQ(g_panel.channels[2].counterB, 202u);
    EXPECT_EQ(g_panel.channels[3].counterA, 77u);
    EXPECT_EQ(g_panel.channels[3].counterB, 78u);

    // 65535 * 65535 = 4294836225 fits an unsigned 32-bit value but not a signed one, so the
    // multiplication has to be unsigned; dividing by 1000 then gives 4294836.
    putU16(a, 15, 65535);
    putU16(a, 17, 65535);
    aux(a);
    EXPECT_EQ(g_panel.channelPower[0], 4294836u);  // the product fits 32 bits
}

TEST_F(PanelIntake, ShowDefaultsClearTheWholeMeasurementBlockOnly) {
    open();
    Record r = distinctRecord();
    // Records in both modes and on screens 10, 6 and 5 fill the block first; zeros found in fields
    // never written would prove nothing.
    r[3] = 10;
    r[60] = 0xFF;
    electrical(r);
    aux(r);
    r[6] = 3;
    electrical(r);
    aux(r);
    for (uint8_t screen : {6, 5}) {
        r[3] = screen;
        electrical(r);
        aux(r);
    }
    r[6] = 0;
    putF32(r, 9, -1.0f);
    electrical(r);
    // Both values differ from their defaults, so the reset has something to undo: flags of 0xFF
    // had already left language at 1.
    g_panel.screenOffMinutes = 5;
    g_panel.language = 0;

    ApplyPanelDefaults();
    // memcmp covers the whole block in one go, so a field added to it later is checked without a
    // new line here.
    const MeasurementBlock& block = g_panel;
    static const MeasurementBlock zero{};
    EXPECT_EQ(std::memcmp(&block, &zero, sizeof zero), 0);
    EXPECT_EQ(g_panel.language, 1);
    EXPECT_EQ(g_panel.screenOffMinutes, 0);
    // Kept across shows.
    EXPECT_EQ(g_panel.screenIndex, 5);
    EXPECT_EQ(g_panel.runState, 0x17);
    EXPECT_TRUE(g_panel.readingNegative());
    EXPECT_EQ(g_panel.seriesSettings[1], 0x19);
    // Elements 0 and 6 are cleared while 1 stays, so the array must not be treated as one piece
    // here.
    EXPECT_EQ(g_panel.seriesSettings[0], 0);
    EXPECT_EQ(g_panel.seriesSettings[6], 0);
    EXPECT_EQ(g_panel.solderSetPoint, 0x2524);
    EXPECT_EQ(g_panel.stateD, 0x4B);
    EXPECT_EQ(g_panel.transfersBlocked, 0);
}
