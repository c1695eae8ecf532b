/*
 * Runs the companion's pages in a loop: a pass sleeps, lets refresh() update the canvas, pops one
 * key and blits. refresh() compares the page in g_panel with the one last drawn and repaints the
 * whole layout when they differ, so the readouts that follow overwrite only their own areas. Four
 * tick flags then pace the readouts, soft keys, record values and status countdown. Readings come
 * from g_panel and g_companion keeps what is on screen, but the capture rule also writes a settled
 * voltage back into g_panel. Page 2 is handed to the curve functions.
 */
#include "panel/screens/meter_companion_screen.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "panel/artwork/panel_artwork.h"
#include "panel/artwork/panel_texts.h"
#include "panel/screens/companion_curve.h"
#include "panel/runtime/key_queue.h"
#include "panel/lcd/lcd_canvas.h"
#include "panel/lcd/lcd_image.h"
#include "panel/lcd/lcd_text.h"
#include "panel/screens/log_cell_colour.h"
#include "panel/screens/measure_readouts.h"
#include "panel/screens/meter_companion_state.h"
#include "panel/lcd/number_fonts.h"
#include "panel/runtime/panel_state.h"
#include "panel/runtime/process_wide.h"
#include "panel/runtime/screen_runtime.h"

namespace gp::panel {

MeterCompanionState g_companion;

namespace {

const ResetHook g_companionLoad(ResetAt::Load, [] { reconstruct(g_companion); });
const ResetHook g_companionShow(ResetAt::Show, [] {
    g_companion.drawnPage = 0;
    g_companion.previousValue = 0.0f;
    g_companion.savedSound = 0;
});

// Colours are RGB565, with 5 bits of red, 6 of green and 5 of blue: 0xF800 is full red with no
// green or blue.
constexpr uint16_t kBlack = 0x0000;
constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kRed = 0xF800;
constexpr uint16_t kVoltGreen = 0x0FE0;
constexpr uint16_t kDiodeOrange = 0xFB20;
constexpr uint16_t kTitleLine = 0x1B96;
constexpr uint16_t kKeyLine = 0x7BEF;
constexpr uint16_t kGrid = 0x7BCF;
constexpr uint16_t kHighlightedKey = 0x87FF;
constexpr const char* kNoData = "  ---- ";

uint32_t textLength(const char* s) { return static_cast<uint32_t>(std::strlen(s)); }

void text(uint32_t x, uint32_t y, const char* s, uint8_t font, uint8_t gbk, uint16_t fg) {
    MeasureText(x, y, s, font, gbk, fg, kBlack);
}

// Tests and clears one tick flag.
template <class Flag>
bool takeFlag(Flag& f) {
    // The flag says only that a tick came, not how many: ticks that pile up during one pass merge
    // into a single update.
    if (f == 0) return false;
    f = 0;
    return true;
}

// The match is exact, so padding around the word would make it fail. The local copy keeps the
// characters alive while strcmp reads them.
bool openShown() {
    const auto t = g_panel.openText.get();
    return std::strcmp(t.data(), "OPEN") == 0;
}

// The page of runState: a code above 2 is the DC page, as on entry.
uint16_t currentPage() {
    // The correction is written back to the shared state, so other readers of runState see page 0
    // as well.
    if (g_panel.runState > 2) g_panel.runState = 0;
    return g_panel.runState;
}

void drawFrame() {
    LcdFillRect(0, 0, 480, 38, kBlack);
    LcdFillRect(0, 38, 480, 217, kBlack);
    LcdFillRect(0, 255, 480, 34, kBlack);
    // The soft-key strip too, as the curve page does: no caption of the
    // previous page or screen stays between the new ones.
    LcdFillRect(0, 290, 480, 30, kBlack);
    for (uint32_t x : {120u, 240u, 360u}) LcdVLine(x, 255, 34, kBlack);
    LcdHLine(0, 38, 480, kTitleLine);
    const char* title = PanelText(art::kTextCompanionTitle, 0);
    // strlen counts bytes, and 6 pixels per byte is half of a 12-pixel advance: a 10-byte title
    // starts at x 180 and ends at x 300.
    text(240 - 6 * textLength(title), 6, title, 5, 16, kWhite);
    CompanionSoftKeyFrame();
}

void drawHeading(uint16_t page) {
    const char* heading = PanelText(art::kTextCompanionHeadings, page);
    if (page == 0) {
        if (g_panel.chinese()) {
            text(145, 52, " DC", 6, 17, kVoltGreen);
            text(201, 44, heading, 6, 17, kVoltGreen);
        } else {
            text(240 - 8 * textLength(heading), 44, heading, 6, 17, kVoltGreen);
        }
        LcdNumber60x88(0, 100, kNoData, kVoltGreen, kBlack);
        return;
    }
    if (g_panel.chinese())
        text(240 - 11 * textLength(heading), 40, heading, 6, 17, kDiodeOrange);
    else
        text(110, 50, heading, 6, 17, kDiodeOrange);
    LcdDrawMask(300, 44, art::kImgCompanionDiode, kDiodeOrange, kBlack, 0);
    LcdNumber60x88(0, 100, kNoData, kDiodeOrange, kBlack);
}

// The record values of the DC page (voltages) or the diode page.
void drawRecordValues(uint16_t page) {
    // Both lists are copied whichever page is showing, so the list of the other page is current
    // too.
    g_companion.voltageCount = g_panel.waveStateB;
    g_companion.diodeCount = g_panel.waveStateA;
    for (size_t k = 0; k < 20; ++k) {
        g_companion.voltageList[k] = g_panel.samplesB[k];
        g_companion.diodeList[k] = g_panel.samplesA[k];
    }
    const bool volts = page == 0;
    const auto& list = volts ? g_companion.voltageList : g_companion.diodeList;
    const uint32_t count = volts ? g_companion.voltageCount : g_companion.diodeCount;
    for (uint32_t c = 0; c < 5; ++c)
        for (uint32_t i = 0; i < 4; ++i) {
            // Records run down the columns, four to each. Column 2, row 1 gives r = 9, drawn at x
            // 221, y 231 beside the label 10. The cell colour takes the same one-based number as
            // the label.
            const uint32_t r = i + 4 * c;
            const NumberText t = FormatNumber(volts ? "%.3fV " : "%.4f ", list[r]);
            text(29 + 96 * c, 211 + 20 * i, t.text, 2, 5, LogCellColour(r + 1, count));
        }
}

void drawRecordTable(uint16_t page) {
    for (uint32_t c = 0; c < 5; ++c)
        for (uint32_t i = 0; i < 4; ++i)
            text(4 + 96 * c, 211 + 20 * i, FormatInteger("%.2lld", 4 * c + i + 1).text, 2, 5, kVoltGreen);
    for (uint32_t i = 0; i < 4; ++i) LcdHLine(0, 207 + 20 * i, 480, kGrid);
    for (uint32_t c = 0; c < 5; ++c) LcdVLine(24 + 96 * c, 207, 80, kGrid);
    for (uint32_t x : {96u, 192u, 288u, 384u}) LcdVLine(x, 207, 80, kGrid);
    drawRecordValues(page);
}

void drawPage(uint16_t page) {
    // The curve page paints its own layout, so none of the frame, heading or table steps below
    // apply to it.
    if (page == 2) {
        CurveDrawPage();
        return;
    }
    drawFrame();
    drawHeading(page);
    // The heading left dashes in the readout: the next reading is a change,
    // also when it equals the one shown before the page changed.
    g_companion.shownVoltage = 0.999f;
    drawRecordTable(page);
    g_companion.diodeReadoutFresh = true;
}

void noData(uint16_t colour) {
    LcdNumber60x88(0, 100, kNoData, colour, kBlack);
    g_companion.shownVoltage = 0.999f;
}

void voltageReadout() {
    // A zero status means there is no current reading. The dashes also put shownVoltage back to
    // 0.999, so the next reading is compared with that and not with the last voltage.
    if (g_panel.statusFlag == 0) return noData(kVoltGreen);
    const float v = g_panel.value1;
    float& s = g_companion.shownVoltage;
    // An unchanged reading needs no repaint but still counts as a stable update. Zero is kept out
    // of this path, so it restarts the count and is repainted each time.
    if (v == s && v != 0.0f) {
        if (v > 0.01f) CompanionCapture();
        return;
    }
    if (v == 0.0f || CompanionLargeChange(v, s)) {
        s = v;
        g_companion.stableCount = 0;
        g_companion.captured = 0;
    } else if (v > 0.01f) {
        CompanionCapture();
    }
    // value1 is read again because CompanionCapture may just have replaced it. With 5.000 shown
    // and 5.003 arriving as the third stable update, value1 returns to 5.000 and the display stays
    // there. Without a capture, the small change is shown and becomes the new reference.
    s = g_panel.value1;
    const NumberText t = CompanionVoltsText(s, g_panel.value1Sign, true, true, true, 9);
    LcdNumber60x88(0, 100, t.text, kVoltGreen, kBlack);
}

void diodeReadout() {
    if (g_panel.statusFlag == 0) return noData(kDiodeOrange);
    // The first update after a page draw wipes the dashes, since OPEN and the number start further
    // right and need not cover them.
    if (g_companion.diodeReadoutFresh) {
        g_companion.diodeReadoutFresh = false;
        LcdFillRect(94, 100, 356, 88, kBlack);
    }
    LcdDrawMask(300, 44, art::kImgCompanionDiode, kDiodeOrange, kBlack, 0);
    if (openShown()) {
        LcdNumber60x88(10, 100, " OPEN ", kDiodeOrange, kBlack);
        return;
    }
    // Twenty updates are skipped and the next one draws, which slows the changing digits. Updates
    // without data or showing OPEN return earlier and do not advance the divider.
    if (g_companion.diodeDivider < 20) {
        ++g_companion.diodeDivider;
        return;
    }
    g_companion.diodeDivider = 0;
    LcdNumber60x88(30, 100, FormatNumber(" %.4f ", g_panel.value2).text, kDiodeOrange, kBlack);
}

void refresh() {
    const uint16_t page = currentPage();
    if (page != g_companion.drawnPage) {
        drawPage(page);
        g_companion.drawnPage = page;
    }
    if (page == 2) CurveHoldScrollSample();
    // takeFlag comes first in the condition so that the flag is cleared on the other pages too;
    // otherwise a stale tick would wait for the diode page.
    if (takeFlag(g_panel.tickFlag1) && page == 1) diodeReadout();
    if (takeFlag(g_panel.tickFlag10)) {
        if (page == 2) CurveReadouts();
        CompanionDrawSoftKeys(page);
        g_companion.previousValue = page == 2 ? CurveAdjustAndCapture() : g_panel.value1.load();
    }
    if (takeFlag(g_panel.tickFlag20)) {
        if (page == 0) voltageReadout();
        if (page != 2) drawRecordValues(page);
    }
    if (takeFlag(g_panel.tickFlag100)) {
        // The countdown makes a reading expire: from 3, three of these ticks bring it to 0 and the
        // readouts turn to dashes unless it is set again. Read as signed, values from 128 up are
        // negative and are left as they are, so they do not expire here.
        const auto status = static_cast<int8_t>(g_panel.statusFlag.load());
        if (status > 0) g_panel.statusFlag = static_cast<uint8_t>(status - 1);
    }
}

void restoreSound() { g_panel.soundOn = static_cast<uint8_t>(g_companion.savedSound); }

}  // namespace

NumberText CompanionVoltsText(float v, char sign, bool lead, bool trail, bool forceSign, size_t maxChars) {
    // The magnitude alone picks the layout, so the text keeps its width: with both spaces, 3.3,
    // 5.25 and 12.5 with sign '+' give " +3.300V ", " +05.25V " and " +12.50V ", nine characters
    // each.
    const float a = std::fabs(v);
    const char* digits = a < 4.0f ? "%1.3f" : a < 10.0f ? "0%2.2f" : "%2.2f";
    char format[24];
    // The format is built first: the doubled percent sign leaves a plain %c for the second
    // snprintf to fill with the sign.
    std::snprintf(format, sizeof format, "%s%%c%sV%s", lead ? " " : "", digits, trail ? " " : "");
    NumberText t;
    std::snprintf(t.text, sizeof t.text, format, sign, static_cast<double>(v));
    // A sign of 0 has put a terminator here with the number already written behind it; overwriting
    // it makes the whole text visible again.
    if (forceSign) t.text[lead ? 1 : 0] = sign == '-' ? '-' : '+';
    t.cut(maxChars);
    return t;
}

bool CompanionCapture() {
    // The count before the increment is tested, so the third stable update in a row captures.
    // Later ones do nothing until a caller clears captured, as voltageReadout does on zero or a
    // large change.
    const uint32_t before = g_companion.stableCount++;
    if (before < 2 || g_companion.captured != 0) return false;
    g_panel.value1 = g_companion.shownVoltage;
    g_companion.captured = 1;
    return true;
}

bool CompanionLargeChange(float v, float shown) {
    // The limit lies halfway between 5 and 6 mV, so float error cannot turn a 5 mV step into a
    // large change, while 6 mV counts as one.
    return std::fabs(static_cast<double>(v) - static_cast<double>(shown)) > 0.0055;
}

void CompanionSoftKeyFrame() {
    LcdHLine(0, 289, 480, kKeyLine);
    for (uint32_t x : {120u, 240u, 360u}) LcdVLine(x, 289, 31, kRed);
}

void CompanionDrawSoftKeys(uint16_t page) {
    static const uint8_t* const kIcons[4] = {art::kImgCompanionKey0, art::kImgCompanionKey1, art::kImgCompanionKey2,
                                             art::kImgCompanionKey3};
    static const char* const* const kCaptions[3] = {art::kTextCompanionSoftKeys0, art::kTextCompanionSoftKeys1,
                                                    art::kTextCompanionSoftKeys2};
    // The page indexes kCaptions, which has three entries, so a larger value falls back to page 0.
    if (page > 2) page = 0;
    const bool zh = g_panel.chinese();
    for (uint32_t k = 0; k < 4; ++k) {
        // The curve page's third key reads "stop" while the curve is held.
        const int entry = page == 2 && k == 3 ? 4 : page == 2 && k == 2 && g_companion.hold == 1 ? 3 : k;
        const char* caption = PanelText(kCaptions[page], entry);
        const uint16_t colour = k == 0 ? kHighlightedKey : kWhite;
        LcdDrawMask(120 * k + (zh ? 10 : 8), 298, kIcons[k], colour, kBlack, 0);
        uint32_t base = zh ? 75 : 79;
        // Captions are centred on base at 4 pixels per byte. The second key of the English curve
        // page is centred further left, at x 180, to leave room for the period drawn at x 200.
        if (!zh && page == 2) base = k == 1 ? 60 : 78;
        text(120 * k + base - 4 * textLength(caption), zh ? 298 : 300, caption, 2, 5, colour);
    }
    if (page == 2) text(200, 300, FormatInteger(":%3lld", g_panel.settings3).text, 2, 5, kWhite);
}

int MeterCompanionScreen() {
    // Every entry starts on the diode page, whatever page was showing before.
    g_panel.runState = 1;
    // The period is held within 1 to 500, which also fits the three digits the soft-key bar gives
    // it.
    if (g_panel.settings3 > 500)
        g_panel.settings3 = 500;
    else if (g_panel.settings3 == 0)
        g_panel.settings3 = 1;
    // The flag must be saved before it is cleared, and both ways out of the loop call
    // restoreSound; a new exit has to do the same or the beeper stays off.
    g_companion.savedSound = g_panel.soundOn;
    g_panel.soundOn = 0;
    const uint16_t page = currentPage();
    drawPage(page);
    CompanionDrawSoftKeys(page);
    while (g_panel.running.load()) {
        PanelSleep(2);
        refresh();
        // One key is popped per pass, and keys other than ScreenChangedKey have no effect here.
        // The return comes before the blit, so the last changes to the canvas are not sent.
        if (KeyQueuePop() == ScreenChangedKey) {
            restoreSound();
            return g_panel.screenIndex;
        }
        BlitCanvas();
        // Tested at the end, so with loopEnable at 0 the screen still completes one refresh and
        // blit before it returns 0.
        if (g_panel.loopEnable == 0) break;
    }
    restoreSound();
    return 0;
}

}  // namespace gp::panel
