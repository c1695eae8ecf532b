/*
 * Shows four ports on three pages: an overview in quadrants, a detail page for the selected port,
 * and a waveform page whose drawing is called from here. PortMonitorScreen picks the first page
 * and then loops over PortMonitorRefresh, which compares g_panel with what g_portMonitor remembers
 * and repaints what differs. The tick flags redraw single blocks through PortMonitorBlock, which
 * also steps the blink counter. The detail page draws from a copy of the selected port's values,
 * so PortMonitorCopySelection has to run before new ones can appear there.
 */
#include "panel/screens/port_monitor_screen.h"

#include <cstdio>
#include <cstdlib>

#include "panel/artwork/panel_artwork.h"
#include "panel/artwork/panel_texts.h"
#include "panel/runtime/key_queue.h"
#include "panel/lcd/lcd_canvas.h"
#include "panel/lcd/lcd_image.h"
#include "panel/lcd/lcd_text.h"
#include "panel/screens/measure_readouts.h"
#include "panel/lcd/number_fonts.h"
#include "panel/runtime/panel_state.h"
#include "panel/screens/port_monitor_waveform.h"
#include "panel/screens/power_meter_screen.h"
#include "panel/runtime/process_wide.h"
#include "panel/runtime/screen_runtime.h"

namespace gp::panel {

PortMonitorState g_portMonitor;

namespace {

const ResetHook g_portMonitorReset(ResetAt::Load, [] { g_portMonitor = PortMonitorState{}; });

constexpr uint16_t kBlack = 0x0000;
constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kRed = 0xF800;
constexpr uint16_t kFrame = 0x1B96;
constexpr uint16_t kActive = 0x18E3;
constexpr uint16_t kInactive = 0x4A69;
constexpr uint16_t kWarm = 0xDB08;  // energy, temperature, protocol
constexpr uint16_t kVolt = 0x5F87;
constexpr uint16_t kCurr = 0xFF80;
constexpr uint16_t kHeader = 0x7D7F;

struct Origin {
    uint32_t x, y;
};
// Indexed by port number: 0 and 1 are the upper pair, 2 and 3 the lower. Text, digits and bars are
// all placed relative to these corners.
constexpr Origin kQuadrant[4] = {{3, 43}, {242, 43}, {3, 179}, {242, 179}};
const uint8_t* const kPortNumbers[4] = {art::kImgPortNumber1, art::kImgPortNumber2, art::kImgPortNumber3,
                                        art::kImgPortNumber4};
const uint8_t* const kPortHeaders[4] = {art::kImgPortHeader1, art::kImgPortHeader2, art::kImgPortHeader3,
                                        art::kImgPortHeader4};

PortMonitorState& state() { return g_portMonitor; }

bool active(uint8_t p) { return g_panel.portStatus[p] != 0; }
// Also used as the background of the quadrant's text; the two must match or boxes would show
// around the characters.
uint16_t background(uint8_t p) { return active(p) ? kActive : kInactive; }
// An inactive port's text colour.
uint16_t dim(uint8_t p) { return p == 0 ? kActive : kBlack; }

const char* caption(int k) { return PanelText(art::kTextPortMonitorCaptions, k); }

template <class Flag>
bool takeFlag(Flag& f) {
    if (f == 0) return false;
    f = 0;
    return true;
}

// Any other value counts as page 0. The state keeps the raw number, so a display6 of 7 shows page
// 0 and still compares equal on the next pass.
uint16_t shownPage(uint16_t page) { return page == 1 || page == 2 ? page : 0; }

// The four bars around a quadrant; nothing for a port outside 0..3.
void frameBars(uint16_t port, uint16_t colour) {
    if (port >= 4) return;
    // The bars lie just outside the 232 x 130 quadrant, so they can be drawn or blacked out
    // without touching what is inside.
    const Origin o = kQuadrant[port];
    LcdFillRect(o.x - 2, o.y - 4, 236, 2, colour);
    LcdFillRect(o.x - 2, o.y - 4, 2, 137, colour);
    LcdFillRect(o.x + 232, o.y - 4, 2, 135, colour);
    LcdFillRect(o.x, o.y + 131, 234, 2, colour);
}

void quadrantFrame(uint8_t p) {
    DrawRoundedFrame(kQuadrant[p].x, kQuadrant[p].y, 232, 130, background(p), kBlack, true);
}

void drawQuadrant(uint8_t p) {
    const Origin o = kQuadrant[p];
    const uint16_t b = background(p);
    const uint16_t warm = active(p) ? kWarm : dim(p);
    const PanelChannel& ch = g_panel.channels[p];
    MeasureText(o.x + 10, o.y + 3, caption(0), 6, 2, kWhite, b);
    LcdDrawMask(o.x + 43, o.y + 1, kPortNumbers[p], kWhite, b, 0);
    MeasureText(o.x + 82, o.y + 3, ElapsedText(PortElapsedSeconds(p)).text, 1, 2, kWhite, b);
    MeasureText(o.x + 145, o.y + 3, EnergyText("%7lldmWH", PortEnergy(p)).text, 1, 2, warm, b);
    char text[16];
    FormatAutoRange4(text, sizeof text, ch.milliVolts, "V");
    MeasureText(o.x + 7, o.y + 75, text, 6, 2, active(p) ? kVolt : dim(p), b);
    FormatAutoRange4(text, sizeof text, ch.milliAmps, "A");
    MeasureText(o.x + 125, o.y + 75, text, 6, 2, active(p) ? kCurr : dim(p), b);
    g_panel.asciiFont = 8;
    FormatAutoRange4(text, sizeof text, g_panel.channelPower[p], "W");
    // Ports 0 and 1 are grouped by flagsBit6, ports 2 and 3 by flagsBit7.
    const bool grouped = (p < 2 ? g_panel.flagsBit6 : g_panel.flagsBit7) == 1;
    if (grouped) {
        // The two ports of a group show on opposite phases of the counter,
        // which every block advances: drawn one after the other they blink
        // together.
        const bool odd = (state().blinkCounter & 1) != 0;
        // With the counter at 0 before a pass, port 0 sees 1 and port 1 sees 2, and both draw.
        // Four quadrants advance it by four and keep the phase; the single step of the header
        // block is what flips it.
        if (odd == (p % 2 == 0))
            LcdNumber32x42(o.x + 21, o.y + 25, text, kRed, kInactive);
        else
            LcdFillRect(o.x + 21, o.y + 25, 196, 42, kInactive);
    } else {
        LcdNumber32x42(o.x + 21, o.y + 25, text, active(p) ? kRed : kBlack, b);
    }
    MeasureText(o.x + 5, o.y + 108, caption(1), 1, 2, kWhite, b);
    MeasureText(o.x + 92, o.y + 108, caption(2), 1, 2, kWhite, b);
    MeasureText(o.x + 47, o.y + 109, FormatInteger("%2lld", ch.stateB).text, 1, 2, warm, b);
    LcdDrawMask(o.x + 64, o.y + 108, art::kImgDegree, warm, b, 0);
    MeasureText(o.x + 132, o.y + 109, ChargeProtocolField(ch.stateA).text, 1, 2, warm, b);
}

void drawHeader() {
    const bool zh = g_panel.chinese();
    const char* const* texts = art::kTextPortMonitorHeader;
    MeasureText(zh ? 157 : 200, zh ? 10 : 8, PanelText(texts, 0), 5, 12, kWhite, kBlack);
    const uint32_t mv = g_panel.inputMilliVolts;
    char text[32];
    // The tenth is cut, not rounded: 20480 mV prints as ":20.4V".
    std::snprintf(text, sizeof text, ":%2u.%.1uV", mv / 1000, mv % 1000 / 100);
    MeasureText(235, 8, text, 5, 12, kWhite, kBlack);
    MeasureText(zh ? 345 : 360, zh ? 10 : 8, PanelText(texts, 1), 5, 12, kWhite, kBlack);
    const uint32_t p = PortMonitorTotalPower(g_panel.inputMilliVolts, g_panel.inputMilliAmps);
    // From 100 W on the decimal is dropped: 65432 mW gives ":65.4W" and 120500 mW gives ":120W".
    if (p >= 100000)
        std::snprintf(text, sizeof text, ":%3uW", p / 1000);
    else
        std::snprintf(text, sizeof text, ":%2u.%.1uW", p / 1000, p % 1000 / 100);
    MeasureText(405, 8, text, 5, 12, kWhite, kBlack);
}

void drawDetail() {
    PortMonitorState& s = state();
    PortSelection& c = s.selection;
    const bool zh = g_panel.chinese();
    // Guards the image table, since selectedPort is taken from the panel state without a range
    // check.
    if (s.selectedPort < 4) LcdDrawMask(21, 40, kPortHeaders[s.selectedPort], kHeader, kBlack, 0);
    MeasureText(100, 43, ElapsedText(c.elapsedSeconds).text, 6, 16, kWhite, kBlack);
    MeasureText(310, 43, EnergyText("%7lldmWH", c.energy).text, 6, 16, kWarm, kBlack);
    char text[16];
    FormatAutoRange4(text, sizeof text, c.milliVolts, "V");
    LcdNumber32x42(24, 199, text, kVolt, kBlack);
    FormatAutoRange4(text, sizeof text, c.milliAmps, "A");
    LcdNumber32x42(257, 199, text, kCurr, kBlack);
    // The large digits hold six: a longer power keeps its first six digits.
    NumberText power = FormatInteger("%lld", c.power);
    // 1234567 becomes 123456. The shortened value is stored back in the copy and stays there until
    // PortMonitorCopySelection writes a new one.
    if (power.length() > 6) {
        power.cut(6);
        c.power = static_cast<uint32_t>(std::strtoul(power.text, nullptr, 10));
    }
    FormatAutoRange4(text, sizeof text, c.power, "W");
    LcdNumber60x83(60, 88, text, kRed, kBlack);
    MeasureText(30, 275, caption(1), 6, 16, kWhite, kBlack);
    MeasureText(zh ? 210 : 205, 275, caption(2), 6, 16, kWhite, kBlack);
    MeasureText(95, 277, FormatInteger("%2lld", c.temperature).text, 6, 16, kWarm, kBlack);
    LcdDrawMask(130, 276, art::kImgDegree, kWarm, kBlack, 0);
    MeasureText(268, 277, ChargeProtocolField(c.protocol).text, 6, 16, kWarm, kBlack);
}

void drawTitle() {
    // Clears the whole canvas, so it has to be the first step of a page draw.
    LcdFillRect(0, 0, 480, 320, kBlack);
    const bool zh = g_panel.chinese();
    MeasureText(zh ? 6 : 8, zh ? 8 : 6, PanelText(art::kTextPortMonitorTitle, 0), 5, 16, kWhite, kBlack);
    LcdHLine(0, 35, 480, kFrame);
}

// A port whose status changed since the last pass (pages 0 and 1).
void takePortStatus(uint8_t p, uint8_t status) {
    PortMonitorState& s = state();
    if (shownPage(s.page) == 0) quadrantFrame(p);
    // PortMonitorFrameRedraw blacks out the bars of previousPort, so the old selection must be
    // saved before a new one is set.
    s.previousPort = s.selectedPort;
    if (p == 0) {
        PortMonitorFrameRedraw();
    } else if (p == 1) {
        s.selectedPort = 1;
        PortMonitorFrameRedraw();
    }
    s.seenStatus[p] = status;
    // Status 1 moves the selection to this port. Other values, 0 included, go to the branch that
    // has the remaining ports taken again.
    if (status == 1) {
        s.selectedPort = p;
        PortMonitorFrameRedraw();
    } else {
        // Every still active port is taken again on the next pass.
        for (uint8_t q = 0; q < 4; ++q)
            if (q != p) s.seenStatus[q] = 0;
    }
}

}  // namespace

uint16_t PortMonitorShownPage() { return shownPage(state().page); }

uint32_t PortMonitorTotalPower(uint16_t inputMilliVolts, uint16_t inputMilliAmps) {
    // Millivolts are first cut to whole volts, so the result in milliwatts is coarse: 20480 mV at
    // 3000 mA gives 20 x 3000 = 60000, and anything below 1000 mV gives 0. The largest result, 65
    // x 65535, fits easily in 32 bits.
    return static_cast<uint32_t>(inputMilliVolts / 1000u) * inputMilliAmps;
}

void PortMonitorBlock(uint8_t block) {
    // Counts each call, even for a block number that draws nothing; the blinking of grouped ports
    // depends on it.
    ++state().blinkCounter;
    if (block < 4)
        drawQuadrant(block);
    else if (block == 4)
        drawHeader();
    else if (block == 5)
        drawDetail();
    else if (block == 6)
        WaveformReadouts();
    else if (block == 7)
        WaveformStatusLine();
}

void PortMonitorFrameRedraw() {
    PortMonitorState& s = state();
    switch (shownPage(s.page)) {
        case 0:
            // Erase first, then draw: when both ports are the same, the frame still ends up
            // visible.
            frameBars(s.previousPort, kBlack);
            frameBars(s.selectedPort, kFrame);
            for (uint8_t b = 0; b < 4; ++b) PortMonitorBlock(b);
            break;
        case 1: PortMonitorBlock(5); break;
        default: break;
    }
}

void PortMonitorDrawPage(uint16_t page) {
    switch (shownPage(page)) {
        case 0:
            drawTitle();
            // The filled frames go first because they would cover the values and bars that
            // PortMonitorFrameRedraw adds. The header values are not drawn here; they follow at
            // the next tickFlag100.
            for (uint8_t p = 0; p < 4; ++p) quadrantFrame(p);
            PortMonitorFrameRedraw();
            break;
        case 1:
            drawTitle();
            PortMonitorBlock(4);
            // Draws whatever the selection copy holds at this moment; fresh values follow once
            // tickFlag10 has renewed the copy and tickFlag100 has redrawn the block.
            PortMonitorBlock(5);
            break;
        default: WaveformPageDraw(); break;
    }
}

void PortMonitorCopySelection() {
    const uint16_t p = state().selectedPort;
    // With no valid port the previous copy is kept unchanged.
    if (p >= 4) return;
    PortSelection& c = state().selection;
    const PanelChannel& ch = g_panel.channels[p];
    c.elapsedSeconds = PortElapsedSeconds(static_cast<uint8_t>(p));
    c.energy = PortEnergy(static_cast<uint8_t>(p));
    c.milliVolts = ch.milliVolts;
    c.milliAmps = ch.milliAmps;
    c.power = g_panel.channelPower[p];
    c.protocol = ch.stateA;
    c.temperature = ch.stateB;
}

void PortMonitorRefresh() {
    PortMonitorState& s = state();
    // The page is settled first, since the steps below choose what to draw from it.
    if (g_panel.display6 != s.page) {
        s.page = g_panel.display6;
        PortMonitorDrawPage(s.page);
    }
    if (g_panel.display7 != s.previousPort) {
        s.selectedPort = g_panel.display7;
        PortMonitorFrameRedraw();
        // Updated only after the redraw, which needs the old port to erase its bars.
        s.previousPort = s.selectedPort;
    }
    // A change of this flag in either direction repaints the whole page.
    if (g_panel.flagsBit5 != s.lastFlagBit5) {
        PortMonitorDrawPage(s.page);
        s.lastFlagBit5 = g_panel.flagsBit5;
    }
    const uint16_t page = shownPage(s.page);
    if (page != 2) {
        for (uint8_t p = 0; p < 4; ++p) {
            const uint8_t status = static_cast<uint8_t>(g_panel.portStatus[p]);
            if (status != s.seenStatus[p]) takePortStatus(p, status);
        }
    }
    // display4 is written only when the overview is left or entered again; detailRemembered keeps
    // the passes in between from overwriting it. PortMonitorScreen reads display4 to choose its
    // first page.
    if (page != 0 && s.detailRemembered == 0) {
        g_panel.display4 = 1;
        s.detailRemembered = 1;
    } else if (page == 0 && s.detailRemembered != 0) {
        g_panel.display4 = 0;
        s.detailRemembered = 0;
    }
    if (page == 2) WaveformRefresh();
    if (takeFlag(g_panel.tickFlag10)) {
        // Comes before the drawing so that blocks relying on the copy get this tick's values.
        if (page != 0) PortMonitorCopySelection();
        if (page == 2) PortMonitorBlock(6);
        if (page == 0)
            for (uint8_t b = 0; b < 4; ++b) PortMonitorBlock(b);
    }
    // The flag is taken before the page is tested, so it is consumed on the other pages too and
    // can't fire late after a page change. The two tests below work the same way.
    if (takeFlag(g_panel.tickFlag20) && page == 2) PortMonitorBlock(7);
    if (takeFlag(g_panel.secondFlag) && page == 0) {
        // Hides the selection frame once the hold-off has run out: from 3 it counts down over
        // three second ticks and the fourth blacks out the bars. The next PortMonitorFrameRedraw
        // on page 0 brings them back.
        if (s.frameHoldOff > 0)
            --s.frameHoldOff;
        else
            frameBars(s.selectedPort, kBlack);
    }
    if (takeFlag(g_panel.tickFlag100) && page != 2) {
        PortMonitorBlock(4);
        if (page == 1) PortMonitorBlock(5);
    }
}

int PortMonitorScreen() {
    PortMonitorState& s = state();
    // 1 opens the detail page and is cleared at once, 2 opens the waveform page and is left set,
    // and anything else opens the overview. If display6 names another page, the first refresh
    // switches to it.
    switch (g_panel.display4) {
        case 1:
            s.page = 1;
            g_panel.display4 = 0;
            s.selectedPort = g_panel.display5;
            break;
        case 2:
            s.page = 2;
            s.selectedPort = g_panel.display5;
            break;
        default: s.page = 0; break;
    }
    PortMonitorDrawPage(s.page);
    // Taken over after the full draw so that the first pass doesn't repaint the page for a flag it
    // already reflects.
    s.lastFlagBit5 = g_panel.flagsBit5;
    while (g_panel.running.load()) {
        PanelSleep(2);
        PortMonitorRefresh();
        // Leaves before the blit when the screen changes; the loopEnable test comes after it, so
        // that exit still shows the last pass.
        if (KeyQueuePop() == ScreenChangedKey) return g_panel.screenIndex;
        BlitCanvas();
        if (g_panel.loopEnable == 0) return 0;
    }
    return 0;
}

}  // namespace gp::panel
