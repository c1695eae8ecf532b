#pragma once
// The port monitor screen (screen 4): the meter's charge monitor for four
// charging ports, on the page the meter picks (display6):
//   0 ports: a quadrant per port (time, energy, voltage, current, large
//     power, temperature, charge protocol) and a frame around the
//     selected port;
//   1 detail: the selected port alone in large digits;
//   2 waveform: a plot of the selected port's voltage and current over
//     time (port_monitor_waveform.h).
// Pages 0 and 1 carry a title and a header line with the input voltage and
// the total power. Ports 1-2 and 3-4 can be combined groups; a combined
// port's power blinks. It only draws.
//
// Selection follows display7 and the ports' activity: a port that becomes
// active is selected; one that becomes inactive hands the selection on to
// the still active ports. A selected port outside 0..3 (a record byte)
// selects no quadrant: no frame, no header picture, no copies.
#include <array>
#include <cstdint>

namespace gp::panel {

// The selected port's values, copied every 10 ticks on pages 1 and 2.
struct PortSelection {
    uint32_t elapsedSeconds = 0, energy = 0;
    uint16_t milliVolts = 0, milliAmps = 0;
    uint32_t power = 0;
    uint16_t protocol = 0;
    uint32_t temperature = 0;
};

// The program's own values; they live for the whole process.
struct PortMonitorState {
    uint16_t page = 0;
    uint16_t selectedPort = 0;
    uint16_t previousPort = 0;  // whose frame the next frame redraw erases
    uint8_t lastFlagBit5 = 0;
    std::array<uint8_t, 4> seenStatus{};
    uint8_t detailRemembered = 0;  // display4 was set for a page other than 0
    uint8_t blinkCounter = 0;      // +1 at the start of every block
    uint8_t frameHoldOff = 3;      // seconds on page 0 before the frame goes
    PortSelection selection;

    // The waveform page.
    uint16_t voltageIndex = 0, currentIndex = 0;
    uint16_t hold = 0, scroll = 0;
    uint16_t voltageLevel = 0, currentLevel = 0;
    float voltageScale = 1000.0f / 27, currentScale = 1.0f / 27;
    uint16_t drawnVoltageLevel = 99, drawnCurrentLevel = 99;
};

extern PortMonitorState g_portMonitor;

int PortMonitorScreen();

// Blocks 0..3 the quadrants of ports 1..4, 4 the header line, 5 the detail
// page, 6 the waveform readouts, 7 its status line; each first advances
// the blink counter.
void PortMonitorBlock(uint8_t block);
void PortMonitorDrawPage(uint16_t page);
void PortMonitorFrameRedraw();
void PortMonitorCopySelection();
void PortMonitorRefresh();

// The page as drawn: a page byte other than 1 or 2 shows page 0.
uint16_t PortMonitorShownPage();

// The header's total power text, ":%3dW" from 100 W, else ":%2d.%.1dW".
// P = whole input volts x input mA (mW).
uint32_t PortMonitorTotalPower(uint16_t inputMilliVolts, uint16_t inputMilliAmps);

}  // namespace gp::panel
