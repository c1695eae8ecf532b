#pragma once
// MeasureState: the measurement screen's own variables, plain process-wide
// values in the firmware's style. Only the device loop's worker touches them.
// They live for the whole process (a new show keeps them); the page
// initialisation resets what each page needs.
//
// The two 2760-slot history rings are shared with the other screens that
// plot over time (each with indices of its own).
#include <array>
#include <cstdint>
#include <string>

namespace gp::panel {

constexpr uint16_t kHistorySlots = 2760;

// The state of one DrawChangedDigits slot: the digits on screen and their
// layout (0xFF: nothing drawn yet).
struct DigitSlot {
    std::array<char, 6> digits{' ', ' ', ' ', ' ', ' ', ' '};
    uint8_t layout = 0xFF;
};

// The state of one meter inset (one per page and family).
struct InsetState {
    uint8_t layout = 3;  // which layout is on screen; 3 = cleared
    bool cleared = false;
    float shownValue1 = 0.999f;
    float shownValue2 = 0.999f;
    uint8_t settle = 0;
    bool openShown = false;
    uint16_t drawnOutputState = 0xFFFF;
    uint16_t drawnRunState = 0xFFFF;
    uint8_t lineKind = 0xFF;  // second line of the large tools inset
    bool kiloShown = false;
    // Texts on screen, to repaint only what changed.
    std::array<std::string, 3> drawn{"\x01", "\x01", "\x01"};
};

struct MeasureState {
    // Port strip source.
    uint8_t activePort = 0;
    uint16_t portMilliVolts = 0, portMilliAmps = 0;
    uint32_t portMilliWatts = 0;
    uint8_t rotationCounter = 0;
    std::array<uint8_t, 4> rememberedPorts{};

    bool blinkPhase = false;
    uint32_t blinkCounter = 0;
    uint16_t loadPower = 0;

    // Over-voltage banner.
    uint8_t bannerState = 0;  // 99 within the limit, 100 limit off, 1 dark, 2 red
    uint8_t bannerPhaseDrawn = 0;  // 1 red, 2 dark
    uint8_t bannerBeepCounter = 4;
    uint8_t overVoltage = 0;

    bool radioShown = false;
    bool receiveCaptionShown = false;
    uint16_t drawnSettings6 = 0xFFFF;

    // Gauge.
    uint32_t gaugeCurrent = 0, gaugeVoltage = 0;
    uint16_t gaugePosition = 1;
    uint32_t cachedCurrent = 0xFFFFFFFF;  // widget 2
    uint16_t cachedVoltage = 0xFFFF;      // widget 0
    uint8_t drawnRange = 99;              // label set of the gauge scale on screen
    uint8_t drawnUnitSet = 0xFF;

    // Unit layouts of the readout widgets (0xFF: none drawn).
    uint8_t unitLayout2 = 0xFF, unitLayout8 = 0xFF, unitLayout9 = 0xFF, unitLayout11 = 0xFF,
            unitLayout12 = 0xFF;
    bool stripShown0 = false, stripShown1 = false;
    std::array<DigitSlot, 4> digits6{};
    std::array<DigitSlot, 4> digits5{};

    // Meter-function icon of page 1 on screen (0xFF: none).
    uint8_t page1Icon = 0xFF;

    // History rings and their page-0 / page-1 indices.
    std::array<uint32_t, kHistorySlots> voltageHistory{};
    std::array<uint32_t, kHistorySlots> currentHistory{};
    uint16_t smallVoltageIndex = 0, smallCurrentIndex = 0;
    uint16_t largeVoltageIndex = 0, largeCurrentIndex = 0;
    uint16_t smallHold = 0, largeHold = 0;
    uint16_t smallScroll = 0, largeScroll = 0;
    uint16_t smallCurrentLevel = 0, smallVoltageLevel = 0;
    uint16_t largeCurrentLevel = 0, largeVoltageLevel = 0;
    float smallCurrentScale = 0.05f, smallVoltageScale = 100.0f;
    float largeCurrentScale = 10.0f / 26, largeVoltageScale = 600.0f / 26;
    uint16_t drawnSmallCurrentLevel = 99, drawnSmallVoltageLevel = 99;
    uint16_t drawnLargeCurrentLevel = 99, drawnLargeVoltageLevel = 99;

    // Meter insets: page 0, 1, 2 (companion and tools share one per page).
    std::array<InsetState, 3> insets{};
    bool value1WrittenBack = false;
};

extern MeasureState g_measure;

}  // namespace gp::panel
