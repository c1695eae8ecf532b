/*
 * Decodes the host's records into g_panel and passes panel events and switch pairs back through
 * the registered callbacks. Q7TransferElectrical stores the screen index, meter mode and run
 * state, and Q7TransferTemperature uses them to decide how an auxiliary record is laid out, so the
 * electrical record has to come first. Both transfers return 0 and store nothing while
 * transfersBlocked is non-zero, as it is from load until onPanelEvent(1). Fields are stored one at
 * a time, so a drawing thread can see a mix of two records.
 */
#include "panel/runtime/record_intake.h"

#include "panel/runtime/panel_state.h"
#include "panel/runtime/screen_table.h"
#include "q7/q7_records.h"

using gp::q7::AuxChannel;
using gp::q7::AuxFrame;
using gp::q7::ElectricalFrame;

namespace gp::panel {

namespace {

// The magnitude of a record float as the firmware kept it: scaled to
// thousandths in single precision, then back through double.
float readingMagnitude(float r) {
    // The sign is dropped here, so callers that need it must take it from r: -1.5 becomes 1.5,
    // then 1500, then 1.5 again.
    const float m = r < 0.0f ? -r : r;
    const float milli = m * 1000.0f;
    return static_cast<float>(static_cast<double>(milli) / 1000.0);
}

// Does not touch the fields of takeStandard, which keep their last values. runState is taken in
// only here, so a standard record leaves the earlier one in place.
void takeModeThree(const ElectricalFrame& e) {
    g_panel.runState = e.runState();
    // Dividing by 1000.0 works in double and keeps the fraction: 1234 thousandths give 1.234.
    g_panel.value1 = static_cast<float>(e.value1Milli() / 1000.0);
    g_panel.value1Sign = e.value1Negative() == 1 ? '-' : '+';
    g_panel.openText.set(e.openFlag() == 1 ? "OPEN" : "");
    g_panel.value2 = static_cast<float>(e.value2Milli() / 1000.0);
}

void takeStandard(const ElectricalFrame& e) {
    g_panel.outputState = e.outputState();
    g_panel.rangeCode = e.rangeCode();
    const float r = e.reading();
    // The byte is shared, so the sign bit is set or cleared by an atomic OR or AND; a plain store
    // would wipe the other bits. A reading of zero clears it.
    if (r < 0.0f)
        g_panel.panelFlags.fetchOr(PanelState::kReadingNegativeBit);
    else
        g_panel.panelFlags.fetchAnd(static_cast<uint8_t>(~PanelState::kReadingNegativeBit));
    const float magnitude = readingMagnitude(r);
    g_panel.readingMagnitude = magnitude;
    const uint16_t subMode = e.subMode();
    g_panel.subMode = subMode;
    uint16_t alarm = 0;
    // The limit applies to the magnitude, so -50 counts like 50: sub-mode 4 gives alarm 1,
    // sub-mode 5 gives 2. Below 48, or in another sub-mode, the alarm returns to 0.
    if (magnitude >= 48.0f) alarm = subMode == 4 ? 1 : subMode == 5 ? 2 : 0;
    g_panel.readingAlarm = alarm;
    // Relies on the caller having stored this record's screen index already. On other screens, and
    // for output states other than 0, 4 and 5, the indicator keeps its previous value.
    if (g_panel.screenIndex == 0) {
        switch (g_panel.outputState) {
            case 0: g_panel.outputIndicator = 0; break;
            case 4: g_panel.outputIndicator = 1; break;
            case 5: g_panel.outputIndicator = 2; break;
            default: break;
        }
    }
}

// Run state 1 fills set A from unsigned ten-thousandths, so 12345 becomes 1.2345; any other run
// state fills set B from signed thousandths, so -1500 becomes -1.5. The set not chosen keeps its
// older samples.
void takeWaveform(const AuxFrame& a) {
    if (g_panel.runState == 1) {
        g_panel.waveStateA = a.waveState();
        for (int i = 0; i < 20; ++i) g_panel.samplesA[i] = static_cast<float>(a.sampleUnsigned(i) / 10000.0);
    } else {
        g_panel.waveStateB = a.waveState();
        for (int i = 0; i < 20; ++i) g_panel.samplesB[i] = static_cast<float>(a.sampleSigned(i) / 1000.0);
    }
}

// N comes from the destination array, so 10 entries are read for series0 and series1 but 5 for
// series2, and the copy cannot run past the end.
template <size_t N>
void takeSeries(std::array<u32, N>& series, const AuxFrame& a) {
    for (size_t i = 0; i < N; ++i) series[i] = a.series(static_cast<int>(i));
}

void takeSeries(const AuxFrame& a) {
    const uint8_t kind = a.seriesKind();
    g_panel.seriesKind = kind;
    const float r = a.reading();
    g_panel.auxReadingMagnitude = readingMagnitude(r);
    g_panel.auxReadingNegative = r < 0.0f ? 1 : 0;
    for (int k = 0; k < 7; ++k) g_panel.seriesSettings[k] = a.seriesSetting(k);
    // An unknown kind leaves all three series as they were, though the kind, reading and settings
    // above have already been replaced.
    switch (kind) {
        case 0: takeSeries(g_panel.series0, a); break;
        case 1: takeSeries(g_panel.series1, a); break;
        case 2: takeSeries(g_panel.series2, a); break;
        default: break;
    }
}

void takeSoldering(const AuxFrame& a) {
    g_panel.solderState = a.solderState();
    g_panel.solderValue1 = a.solderValue1();
    g_panel.solderValue2 = a.solderValue(2);
    g_panel.solderValue3 = a.solderValue(3);
    g_panel.solderValue4 = a.solderValue(4);
    g_panel.solderValue5 = a.solderValue(5);
    g_panel.solderByte14 = a.solderByte(14);
    g_panel.solderByte15 = a.solderByte(15);
    g_panel.solderByte15Copy = a.solderByte(15);
    g_panel.solderByte16 = a.solderByte(16);
    g_panel.solderByte17 = a.solderByte(17);
    g_panel.solderByte18 = a.solderByte(18);
    g_panel.solderByte19 = a.solderByte(19);
    // From here on the fields lie outside the measurement block, so clear() does not reset them
    // and they outlast a new show.
    g_panel.solderSetPoint = a.solderWord20();
    g_panel.solderByte22 = a.solderByte(22);
    for (int k = 0; k < 3; ++k) g_panel.solderWords23[k] = a.solderWords23(k);
    g_panel.solderByte29 = a.solderByte(29);
}

void takePower(const AuxFrame& a) {
    for (int k = 0; k < 4; ++k) g_panel.portStatus[k] = a.portStatus(k);
    g_panel.elapsedSeconds = a.elapsedSeconds();
    g_panel.energyMilliWattSeconds = a.energyMilliWattSeconds();
    for (int k = 0; k < AuxChannel::kCount; ++k) {
        const AuxChannel in = a.channel(k);
        PanelChannel& c = g_panel.channels[k];
        c.milliVolts = in.milliVolts();
        c.milliAmps = in.milliAmps();
        c.stateA = in.stateA();
        c.stateB = in.stateB();
        // A channel without counters keeps the values stored last, or the zeros left by clear().
        if (in.hasCounters()) {
            c.counterA = in.counterA();
            c.counterB = in.counterB();
        }
    }
    // Runs after the channels are stored, because it reads them back. Millivolts times milliamps
    // over 1000 gives milliwatts, rounded down: 20000 mV at 5000 mA is 100000 mW. The cast makes
    // the product unsigned 32-bit, which holds even 65535 x 65535; plain 16-bit operands would be
    // promoted to int and could overflow.
    for (int k = 0; k < AuxChannel::kCount; ++k) {
        const PanelChannel& c = g_panel.channels[k];
        g_panel.channelPower[k] = static_cast<uint32_t>(c.milliVolts) * c.milliAmps / 1000u;
    }
}

}  // namespace

void onPanelEvent(int type) {
    if (type == 1) {
        // Opened before the callback runs, so a host that sends a record from inside it is not
        // turned away.
        g_panel.transfersBlocked = 0;
        // The pointer is read once into cb, so a callback cleared by another thread between the
        // test and the call cannot lead to a null call.
        if (Q7GUIEventCallback cb = g_panel.eventCallback) cb(1);
    } else if (type == 2) {
        // Blocks new transfers only; one that has already passed its check still runs to its end.
        g_panel.transfersBlocked = 1;
        if (Q7GUIEventCallback cb = g_panel.eventCallback) cb(0);
    }
}

void forwardSwitch(int a, int b) {
    if (Q7SwitchCallback cb = g_panel.switchCallback) cb(a, b);
}

}  // namespace gp::panel

using namespace gp::panel;

// Passing null switches the reports off. The return value is the callback just given, not the one
// it replaces.
extern "C" Q7GUIEventCallback InitQ7GUIEvent(Q7GUIEventCallback callback) {
    g_panel.eventCallback = callback;
    return callback;
}

extern "C" Q7SwitchCallback InitQ7Switch(Q7SwitchCallback callback) {
    g_panel.switchCallback = callback;
    return callback;
}

extern "C" int Q7TransferElectrical(const uint8_t* record) {
    if (g_panel.transfersBlocked != 0) return 0;
    const ElectricalFrame e(record);
    // Stored before the layout is chosen, since takeStandard reads it. No key is queued here: the
    // next tick compares the index with the last one seen and announces the change.
    g_panel.screenIndex = e.screenIndex();
    g_panel.statusA = e.statusA();
    g_panel.statusFlag = e.statusFlag();
    g_panel.meterMode = e.meterMode();
    if (e.modeThreeLayout())
        takeModeThree(e);
    else
        takeStandard(e);

    g_panel.statusB = e.statusB();
    g_panel.busMilliVolts = e.busMilliVolts();
    g_panel.busCurrent = e.busCurrentTenthMicroAmps();
    g_panel.microRange = e.microRange();
    g_panel.settings1 = e.settings(1);
    g_panel.settings2 = e.settings(2);
    g_panel.settings3 = e.settings(3);
    g_panel.settings4 = e.settings(4);
    g_panel.peakCurrent = e.peakCurrent();
    g_panel.vmMilliVolts = e.vmMilliVolts();
    g_panel.vnMilliVolts = e.vnMilliVolts();
    g_panel.subPage = e.subPage();
    g_panel.display1 = e.display(1);
    g_panel.display2 = e.display(2);
    g_panel.display3 = e.display(3);
    g_panel.display4 = e.display(4);
    g_panel.display5 = e.display(5);
    g_panel.display6 = e.display(6);
    g_panel.display7 = e.display(7);
    g_panel.display8 = e.display(8);
    g_panel.inputMilliVolts = e.inputMilliVolts();
    g_panel.inputMilliAmps = e.inputMilliAmps();
    for (int k = 0; k < 5; ++k) {
        g_panel.pairA[k] = e.pairA(k);
        g_panel.pairB[k] = e.pairB(k);
    }
    // Held in locals so that the stored states and the two not-two flags below derive from the
    // same values.
    const uint8_t stateC = e.stateC();
    const uint8_t stateD = e.stateD();
    g_panel.stateC = stateC;
    g_panel.stateD = stateD;
    // Each bit is shifted down to 0 or 1 before it is stored: flags 0x12 set language to 1
    // (Chinese) and invertedColours to 1, and the other six to 0.
    const uint8_t flags = e.flags();
    g_panel.flagsBit0 = flags & 1;
    g_panel.language = (flags >> 1) & 1;
    g_panel.flagsBit2 = (flags >> 2) & 1;
    g_panel.flagsBit3 = (flags >> 3) & 1;
    g_panel.invertedColours = (flags >> 4) & 1;
    g_panel.flagsBit5 = (flags >> 5) & 1;
    g_panel.flagsBit6 = (flags >> 6) & 1;
    g_panel.flagsBit7 = (flags >> 7) & 1;
    g_panel.settings5 = e.settings5();
    g_panel.settings6 = e.settings6();

    g_panel.stateCNotTwo = stateC != 2 ? 1 : 0;
    g_panel.stateDNotTwo = stateD != 2 ? 1 : 0;
    g_panel.microRangeOn = e.microRange() == 1 ? 1 : 0;
    return 0;
}

extern "C" int Q7TransferTemperature(const uint8_t* record) {
    if (g_panel.transfersBlocked != 0) return 0;
    const AuxFrame a(record);
    // The layout follows from the stored screen, not from anything checked in this record. On
    // meter screens, mode 3 means waveform and every other mode means series.
    switch (ScreenDispatchTable().auxIntakeFor(g_panel.screenIndex)) {
        case AuxIntake::MeterWave:
            if (g_panel.meterMode == 3)
                takeWaveform(a);
            else
                takeSeries(a);
            break;
        case AuxIntake::Soldering: takeSoldering(a); break;
        case AuxIntake::Power: takePower(a); break;
    }
    return 0;
}
