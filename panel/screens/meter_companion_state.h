#pragma once
// MeterCompanionState: the meter companion screen's own variables (screen 3
// outside the tools modes), process-wide in the firmware's style. Only the
// device loop's worker touches them. drawnPage, previousValue and
// savedSound go back to 0 on every show; the rest keeps its value across
// shows.
#include <array>
#include <cstdint>

namespace gp::panel {

struct MeterCompanionState {
    uint16_t drawnPage = 0;        // page whose layout is on screen
    float shownVoltage = 0.999f;   // pages 0 and 2; 0.999 whenever dashes are shown
    uint32_t stableCount = 0;      // consecutive small changes seen
    uint32_t captured = 0;         // 1 once a settled value was captured
    float previousValue = 0.0f;    // value1 as left by the last 10-tick update
    std::array<float, 20> voltageList{}, diodeList{};
    uint32_t voltageCount = 0, diodeCount = 0;
    uint32_t diodeDivider = 0;     // the diode value is redrawn on every 21st update
    uint16_t savedSound = 0;       // soundOn as found on entry

    // Set by a page draw: the next readout update of that page is its first.
    bool diodeReadoutFresh = false;
    bool capturedReadoutFresh = false;

    // The curve page.
    uint16_t curveIndex = 0;  // newest slot of the ring
    uint16_t hold = 0;        // copy of pairA[2]
    uint16_t scroll = 0;      // copy of pairB[2], used while held
    uint16_t level = 0;       // 0..6
    float scale = 600.0f / 27;  // mV per pixel
    uint16_t drawnLevel = 99;   // level whose labels are on screen
};

extern MeterCompanionState g_companion;

}  // namespace gp::panel
