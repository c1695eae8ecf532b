/*
 * Shows voltage, current, power, time, energy and charge protocol for four ports, one row each.
 * PowerMeterScreen draws the fixed page and the values once, then redraws only the values whenever
 * tickFlag100 is set. All figures are read straight from g_panel at drawing time, with no copy
 * kept here. The formatting helpers above the screen code also serve the port monitor's waveform
 * page, so a change to their width or padding shows there too.
 */
#include "panel/screens/power_meter_screen.h"

#include <cstdio>
#include <cstring>

#include "panel/artwork/panel_texts.h"
#include "panel/runtime/key_queue.h"
#include "panel/lcd/lcd_canvas.h"
#include "panel/lcd/lcd_text.h"
#include "panel/screens/measure_readouts.h"
#include "panel/lcd/number_fonts.h"
#include "panel/runtime/panel_state.h"
#include "panel/runtime/screen_runtime.h"

namespace gp::panel {

// The position is the protocol code, so 4 selects SFCP. With fewer names than kChargeProtocolCount
// the rest would be null pointers, which ChargeProtocolField would copy from.
const char* const ChargeProtocolNames[kChargeProtocolCount] = {
    "    NONE    ", "   QC2P0    ", "    QC3P0   ", "  QC3PLUS   ", "    SFCP    ", "    AFC     ",
    "    FCP     ", "     SCP    ", "   VOOC1.0  ", "   VOOC4.0  ", "SUPPERVOOC2", "    TFCP    ",
    "    UFCS    ", "   PE1.0    ", "    PE2.0   ", " PD_FIX_5V  ", " PD_FIX_H_V ", " PD_SPR_AVS ",
    "   PD_PPS   ", " PD_EPR_H_V ", "   PD_E_AVS  ",
};

// An unknown code gives blanks, which take the place of the name shown before.
const char* ChargeProtocolName(uint32_t index) {
    return index < kChargeProtocolCount ? ChargeProtocolNames[index] : "            ";
}

// The zeroed field and the size less one keep the text terminated; a longer name is cut.
ProtocolField ChargeProtocolField(uint32_t index) {
    ProtocolField f{};
    std::strncpy(f.text, ChargeProtocolName(index), sizeof f.text - 1);
    return f;
}

uint32_t PortElapsedSeconds(uint8_t port) {
    if (port == 0) return g_panel.elapsedSeconds;
    return port < 4 ? static_cast<uint32_t>(g_panel.channels[port - 1].counterA) : 0;
}

// Same shifted indexing as PortElapsedSeconds, with counterB.
uint32_t PortEnergy(uint8_t port) {
    if (port == 0) return g_panel.energyMilliWattSeconds;
    return port < 4 ? static_cast<uint32_t>(g_panel.channels[port - 1].counterB) : 0;
}

NumberText ElapsedText(uint32_t seconds, const char* prefix) {
    const uint32_t hours = seconds / 3600;
    const uint32_t minutes = (seconds - hours * 3600) / 60;
    NumberText t;
    // Hours are not wrapped into days and may grow past two digits: 3725 s gives 01:02:05, 360000
    // s gives 100:00:00.
    std::snprintf(t.text, sizeof t.text, "%s%02u:%02u:%02u", prefix, hours, minutes, seconds % 60);
    return t;
}

NumberText EnergyText(const char* format, uint32_t milliWattSeconds) {
    NumberText t = FormatInteger(format, milliWattSeconds / 3600);
    // With "%lldmWH  " five characters are fixed, so 99999 just fits in ten and 100000 turns into
    // HHHHH. With "%7lldmWH" the limit is seven digits, which a 32-bit count divided by 3600 never
    // passes.
    if (t.length() > 10) std::snprintf(t.text, sizeof t.text, "HHHHH  ");
    return t;
}

namespace {

constexpr uint16_t kBlack = 0x0000;
constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kCaptionBox = 0x7D7F;
constexpr uint16_t kInfo = 0xFBC0;
constexpr uint32_t kCaptionY[4] = {48, 120, 190, 260};
constexpr uint32_t kReadoutY[4] = {51, 122, 193, 262};
constexpr uint32_t kInfoY[4] = {84, 155, 226, 295};
constexpr uint32_t kProtocolY[4] = {84, 153, 223, 294};

void drawPage() {
    LcdFillRect(0, 0, 480, 38, kBlack);
    LcdFillRect(0, 38, 480, 282, kWhite);
    for (uint32_t y : {109u, 179u, 249u}) LcdHLine(0, y, 480, 0x52AA);
    for (int p = 0; p < 4; ++p) {
        DrawRoundedFrame(16, kCaptionY[p], 65, 25, kCaptionBox, kWhite, true);
        MeasureText(35, kCaptionY[p] + 3, PanelText(art::kTextPowerMeterPorts, p), 4, 10, kWhite, kCaptionBox);
    }
}

void drawReadouts(uint8_t p) {
    char text[16];
    FormatAutoRange4(text, sizeof text, g_panel.channels[p].milliVolts, "V");
    LcdStripText16(116, kReadoutY[p], text, 0x056F, kWhite);
    FormatAutoRange4(text, sizeof text, g_panel.channels[p].milliAmps, "A");
    LcdStripText16(245, kReadoutY[p], text, 0x089E, kWhite);
    FormatAutoRange4(text, sizeof text, g_panel.channelPower[p], "W");
    LcdStripText16(363, kReadoutY[p], text, 0xEA32, kWhite);
}

void drawInfoLine(uint8_t p) {
    NumberText time = ElapsedText(PortElapsedSeconds(p));
    // Port 1's time is always shown whole.
    if (p != 0 && time.length() > 10) std::snprintf(time.text, sizeof time.text, "HHHHH  ");
    LcdNumber12x14B(p == 3 ? 120 : 121, kInfoY[p], time.text, kInfo, kWhite);
    LcdNumber12x14B(250, kInfoY[p], "0mAH  ", kInfo, kWhite);  // the records carry no charge
    // The trailing blanks cover the last digits of a longer text drawn earlier.
    LcdNumber12x14B(368, kInfoY[p], EnergyText("%lldmWH  ", PortEnergy(p)).text, kInfo, kWhite);
}

void drawProtocol(uint8_t p) {
    MeasureText(1, kProtocolY[p], ChargeProtocolField(g_panel.channels[p].stateA).text, 4, 16, kBlack, kWhite);
}

void drawValues() {
    for (uint8_t p = 0; p < 4; ++p) drawReadouts(p);
    for (uint8_t p = 0; p < 4; ++p) drawInfoLine(p);
    for (uint8_t p = 0; p < 4; ++p) drawProtocol(p);
}

void refresh() {
    g_panel.tickFlag2 = 0;
    g_panel.tickFlag10 = 0;
    g_panel.secondFlag = 0;
    if (g_panel.tickFlag100 == 0) return;
    // Cleared before drawing, so a flag raised during the redraw is kept for the next pass.
    g_panel.tickFlag100 = 0;
    drawValues();
}

}  // namespace

int PowerMeterScreen() {
    g_panel.settings2 = 20;
    drawPage();
    // Without this first call the rows would stay empty until tickFlag100 is first set.
    drawValues();
    while (g_panel.running.load()) {
        PanelSleep(2);
        refresh();
        // Checked before the blit, so a screen change returns without showing this pass's canvas.
        if (KeyQueuePop() == ScreenChangedKey) return g_panel.screenIndex;
        BlitCanvas();
        if (g_panel.loopEnable == 0) return 0;
    }
    return 0;
}

}  // namespace gp::panel
