#pragma once
// PanelState: the panel library's process-wide variables.
//
// Three threads share them without locks: the host thread that calls the
// transfer exports, the dialog thread (tick, buttons, show and hide) and the
// device loop that runs the screen programs. Every field that crosses
// threads is one atomic of its own width, relaxed; `running` is sequentially
// consistent. A field the intake writes in pieces (the "OPEN" text, the
// shared flag byte) is still one atomic, so a reader never sees half of it.
//
// The measurement block is what ApplyPanelDefaults zeroes on every show; the
// rest keeps its value across shows.
#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

#include "panel/q7gui.h"
#include "panel/runtime/relaxed_atomic.h"

namespace gp::panel {

using u8 = RelaxedAtomic<uint8_t>;
using u16 = RelaxedAtomic<uint16_t>;
using u32 = RelaxedAtomic<uint32_t>;
using f32 = RelaxedAtomic<float>;

// Up to 7 characters and the terminating zero, stored as one 64-bit atomic.
class ShortText {
public:
    void set(std::string_view text);
    std::array<char, 8> get() const;

private:
    RelaxedAtomic<uint64_t> bits_;
};

// One channel of the power layout.
struct PanelChannel {
    u16 milliVolts, milliAmps;
    u16 stateA;
    u32 stateB;
    u32 counterA, counterB;
};

// The resettable measurement block: record-derived values zeroed on show.
struct MeasurementBlock {
    // ElectricalFrame
    u16 statusA;
    u8 statusFlag;
    u16 meterMode;
    f32 value1;
    RelaxedAtomic<char> value1Sign;
    ShortText openText;
    f32 value2;
    u16 outputState;
    u16 rangeCode;
    f32 readingMagnitude;
    u16 subMode;
    u16 readingAlarm;
    u32 busMilliVolts;
    u32 busCurrent;  // 0.1 uA units
    u8 microRange;
    u32 peakCurrent;  // 0.1 uA units
    u16 vmMilliVolts, vnMilliVolts;
    u16 display4;
    u8 display5;
    u16 display6, display7;
    u8 display8;
    u16 inputMilliVolts, inputMilliAmps;
    std::array<u8, 5> pairA, pairB;
    u8 flagsBit5, flagsBit6, flagsBit7;
    u8 settings5;
    u16 settings6;
    // AuxFrame, waveform layout
    u16 waveStateA;
    std::array<f32, 20> samplesA;
    u16 waveStateB;
    std::array<f32, 20> samplesB;
    // AuxFrame, series layout (the settings live outside: one entry is kept)
    f32 auxReadingMagnitude;
    u16 auxReadingNegative;
    std::array<u32, 10> series0, series1;
    std::array<u32, 5> series2;
    // AuxFrame, soldering layout
    u16 solderState;
    u16 solderValue1, solderValue2, solderValue3, solderValue4, solderValue5;
    u32 solderByte14;
    u8 solderByte15;
    u16 solderByte15Copy;
    u16 solderByte16, solderByte17, solderByte18, solderByte19;
    // AuxFrame, power layout
    std::array<u16, 4> portStatus;
    u32 elapsedSeconds;
    u32 energyMilliWattSeconds;
    std::array<PanelChannel, 4> channels;
    std::array<u32, 4> channelPower;

    // Zeroes every field above, each with one store.
    void clear();
};

class MainWindow;

struct PanelState : MeasurementBlock {
    // Export side.
    RelaxedAtomic<Q7GUIEventCallback> eventCallback{nullptr};
    RelaxedAtomic<Q7SwitchCallback> switchCallback{nullptr};
    RelaxedAtomic<int> transfersBlocked{2};  // non-zero: transfers return at once
    RelaxedAtomic<MainWindow*> panelWindow{nullptr};

    // Record-derived, kept across shows.
    u16 screenIndex;
    u16 runState;
    u8 outputIndicator;
    u16 statusB;
    u32 settings1, settings2;
    u16 settings3;
    u32 settings4;
    u8 subPage;
    u16 display1;
    u8 display2, display3;
    u16 stateC, stateD;
    u8 flagsBit0;
    u16 language;  // 0 English, 1 Chinese
    bool chinese() const { return language == 1; }
    // The column of a bilingual text table: 0 English, 1 Chinese.
    int languageColumn() const { return chinese() ? 1 : 0; }
    u16 flagsBit2;
    u8 flagsBit3;
    u16 invertedColours;
    u8 stateCNotTwo;
    u16 stateDNotTwo;
    u8 microRangeOn;
    u8 seriesKind;
    std::array<u16, 7> seriesSettings;  // entry 1 is kept across shows
    u16 solderSetPoint;
    u32 solderByte22;
    std::array<u32, 3> solderWords23;
    u32 solderByte29;

    // The flag byte the intake shares with the runtime: bit 4 is the sign
    // of the last standard reading. Changed bit by bit, never overwritten.
    u8 panelFlags;
    static constexpr uint8_t kReadingNegativeBit = 0x10;
    bool readingNegative() const { return (panelFlags & kReadingNegativeBit) != 0; }

    // Runtime.
    std::atomic<bool> running{true};
    u8 loopEnable;
    // The end-of-run handshake: sequentially consistent like `running`, so
    // a waiter that sees 1 may touch what the ended run used.
    std::atomic<uint8_t> loopEnded{1};
    u16 lastScreenIndex{99};
    u16 lastSubPage{99};
    u32 tickCount;
    u16 msAccumulator;  // +10 per tick; 16 bits, so every 8-bit period is reached
    u8 tickFlag1;
    u16 tickFlag2;
    u16 tickFlag4;
    u8 tickFlag10, tickFlag20, tickFlag30, tickFlag100;
    u8 secondFlag;
    u8 clockSecondFlag;
    u8 clockHour, clockMinute, clockSecond;  // UTC
    u8 soundOn;
    u8 screenOffMinutes;
    u32 solderViewMode;

    // The main menu's own: the highlighted entry and the blink count.
    u16 menuSelection;
    u32 menuBlinkCount;
    // The system settings kept in the library.
    RelaxedAtomic<int32_t> settingsItem;
    u8 soundVolume;  // steps of 5 %, 0 off
    u16 lcdBrightness, dimBrightness;  // percent

    // The soldering settings kept in the library (station and setup page).
    u16 fahrenheit;                      // shown unit: 0 C, 1 F
    u8 solderSound;                      // the station's beeper setting, 0 off
    RelaxedAtomic<int32_t> tempCalibration;  // 128 + offset
    u16 dormantTemp;                     // degrees C, 50..200
    u16 closeMinutes;                    // 0 off, at most 30
    // The soldering station's own; only the device loop touches them.
    RelaxedAtomic<int16_t> solderView;     // the view on screen: 0 station, else curve
    RelaxedAtomic<int16_t> solderShowSet;  // non-zero: the large number shows the set point
    RelaxedAtomic<int16_t> savedSoundOn;
    u32 solderLastPreset;                  // the preset index last seen
    u16 solderLastSetPoint;                // the set point last seen
    u16 chartPaused, chartScroll;
    static constexpr uint16_t kSolderHistorySlots = 2760;
    std::array<int32_t, kSolderHistorySlots> powerHistory{};  // percent
    std::array<int32_t, kSolderHistorySlots> tempHistory{};   // degrees C
    u16 powerHistoryPos, tempHistoryPos;   // last written slots
    // The soldering setup page's highlighted row.
    u16 setupRow;

    // The meter tools screen's own (function bar and tab bar).
    u16 toolFunction;     // the function whose title is shown
    u16 toolBarSlot;      // highlighted slot of the function bar, 0..5
    u16 toolBarScroll;    // first function shown in the bar; stays 0
    u32 toolBarDirty{1};  // the bar's icons must be redrawn
    u16 toolTab;          // highlighted tab of the pages' tab bar, 0..3

    // Text state: set by the screen programs before each text call and read
    // by the text and bitmap operations; only the device loop touches it.
    uint8_t asciiFont = 0;      // ASCII font id: 0, 4, 5, 6, 8, else the 8 x 16 font
    uint8_t gbkFontSize = 0;    // GBK size key
    uint16_t fgColor = 0x0000;  // glyph colour (RGB565), black at load
    uint16_t bgColor = 0xFFFF;  // cell colour of opaque text, white at load
};

extern PanelState g_panel;

}  // namespace gp::panel
