/*
 * Runs the three pages of the measurement screen: 0 with the gauge, 1 with the large trend, 2 with
 * large numbers. MeasureScreen prepares a page through MeasureInitPage, then loops over
 * MeasureRefresh, the key queue and the blit. MeasureRefresh takes the tick flags in g_panel one
 * by one, and each flag drives the parts that are due at its pace. The measured values come from
 * g_panel, while g_measure holds the derived values, blink phases and memory of what is drawn,
 * shared with the widgets. A page must forget that memory before it draws its first content.
 */
#include "panel/screens/measure_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "panel/artwork/panel_artwork.h"
#include "panel/artwork/panel_texts.h"
#include "panel/runtime/key_queue.h"
#include "panel/lcd/lcd_canvas.h"
#include "panel/lcd/lcd_image.h"
#include "panel/lcd/lcd_text.h"
#include "panel/screens/measure_colours.h"
#include "panel/screens/measure_readouts.h"
#include "panel/screens/measure_state.h"
#include "panel/screens/meter_insets.h"
#include "panel/lcd/number_fonts.h"
#include "panel/runtime/panel_state.h"
#include "panel/runtime/process_wide.h"
#include "panel/runtime/screen_runtime.h"
#include "panel/screens/trend_plot.h"

namespace gp::panel {

MeasureState g_measure;

namespace {

using namespace measure_colour;
// Rebuilds the whole state on a Load reset, so a field added to MeasureState returns to its
// initial value without being listed here.
const ResetHook g_measureReset(ResetAt::Load, [] { reconstruct(g_measure); });

constexpr uint16_t kGreen = 0x07E0;
constexpr uint16_t kHighlightedKey = 0x87FF;
constexpr uint16_t kNeedle = 0x07FF;

// Set by MeasureInitPage and read by the refresh and the banner, which choose their coordinates by
// it.
uint8_t g_page = 0;

bool micro() { return g_panel.microRange == 1; }

bool toolsMode() {
    const uint16_t m = GetMeterMode();
    return m == 10 || (m >= 12 && m <= 14);
}
bool companionMode() { return GetMeterMode() == 3; }

// Tests and clears one tick flag.
template <class Flag>
bool takeFlag(Flag& f) {
    // The flag is cleared before the work starts, and several ticks that arrived since the last
    // pass count as one.
    if (f == 0) return false;
    f = 0;
    return true;
}

void text(uint32_t x, uint32_t y, const char* s, uint8_t font, uint8_t gbk, uint16_t fg, uint16_t bg = kBlack,
          bool transparent = false) {
    MeasureText(x, y, s, font, gbk, fg, bg, transparent);
}

const char* measureCaption(int k) { return PanelText(art::kTextMeasureCaptions, k); }

void rangeLockIcon() {
    // When not shown, the icon is still drawn, in the background colour, so a lock that has just
    // been released disappears without a separate erase.
    const bool shown = g_panel.display1 == 1 && !micro();
    const uint16_t bg = VisibleBackground();
    LcdDrawMask(445, 11, art::kImgRangeLock, shown ? VisibleForeground() : bg, bg, 0);
}

void rangeIcon(uint16_t colour) {
    const uint16_t bg = VisibleBackground();
    if (micro())
        LcdDrawMask(10, 4, art::kImgRangeMicro, colour, bg, 0);
    else
        LcdDrawMask(17, 11, art::kImgRangeNormal, colour, bg, 0);
}

// The record-field writes every page makes when it starts.
void startWrites() {
    // functionIcon reads these same fields, so a page starts with the icon that belongs to
    // function 1.
    if (toolsMode())
        g_panel.outputState = 1;
    else
        g_panel.runState = 1;
}

// The meter-function icon of the function on the meter.
const uint8_t* functionIcon(bool large) {
    static const uint8_t* const kIcons[6] = {art::kImgMeterFunction0, art::kImgMeterFunction1, art::kImgMeterFunction2,
                                             art::kImgMeterFunction3, art::kImgMeterFunction4, art::kImgMeterFunction5};
    if (toolsMode()) {
        const uint16_t f = g_panel.outputState;
        if (large && f == 1) return art::kImgDiodeLarge;
        // Only function 1 has a large icon here; the others use the small one on both pages. A
        // value above 5 falls back to icon 1, which keeps the index inside the table.
        return kIcons[f <= 5 ? f : 1];
    }
    if (g_panel.runState == 1) return large ? art::kImgDiodeLarge : art::kImgMeterFunction1;
    return large ? art::kImgVoltmeterLarge : art::kImgVoltmeter;
}

// Sets each memory to a value that forces a redraw, such as 0xFF for the unit layouts, or 99 for
// the range, whose code is at most 31. A cache left out here would make its widget believe the old
// page is still on the screen.
void forgetPageCaches(uint8_t page) {
    g_measure.cachedCurrent = 0xFFFFFFFF;
    g_measure.cachedVoltage = 0xFFFF;
    g_measure.drawnRange = 99;
    g_measure.drawnUnitSet = 0xFF;
    g_measure.unitLayout2 = g_measure.unitLayout8 = g_measure.unitLayout9 = 0xFF;
    g_measure.unitLayout11 = g_measure.unitLayout12 = 0xFF;
    g_measure.stripShown0 = g_measure.stripShown1 = false;
    g_measure.digits6 = {};
    g_measure.digits5 = {};
    g_measure.page1Icon = 0xFF;
    g_measure.radioShown = false;
    g_measure.receiveCaptionShown = false;
    g_measure.drawnSettings6 = 0xFFFF;
    // The page beneath the inset is new: it draws everything again.
    InsetState& inset = g_measure.insets[page];
    inset.layout = 3;
    inset.cleared = false;
    inset.drawnOutputState = 0xFFFF;
    inset.drawnRunState = 0xFFFF;
    inset.lineKind = 0xFF;
    inset.drawn.fill("\x01");
}

void initOverview() {
    LcdFillRect(0, 0, 480, 320, kBlack);
    // The upper 148 rows become white unless the colours are inverted. This must agree with
    // VisibleBackground, or erased icons would leave patches.
    if (g_panel.invertedColours != 1) {
        LcdFillRect(0, 0, 480, 148, kWhite);
        LcdFillRect(0, 148, 480, 141, kBlack);
    }
    LcdHLine(0, 289, 480, kGrey);
    for (uint32_t x : {120u, 240u, 360u}) LcdVLine(x, 289, 31, kGrey);
    MeasureDrawSoftKeys();
    GaugeShowRange(g_panel.display2);
    // The needle comes after the segments so that it lies on top of them.
    for (uint8_t s = 0; s < 52; ++s) GaugeDrawSegment(s);
    GaugeDrawNeedle(63, 22, g_measure.gaugePosition, kNeedle);
    text(g_panel.chinese() ? 86 : 80, g_panel.chinese() ? 151 : 149, measureCaption(0), 4, 2, 0x4E66, kBlack, true);
    text(g_panel.chinese() ? 367 : 360, g_panel.chinese() ? 151 : 149, measureCaption(1), 4, 2, 0xCE65, kBlack, true);
    LcdDrawMaskTinted(122, 153, art::kImgCircleMarker, 0x4E66);
    LcdDrawMaskTinted(345, 153, art::kImgCircleMarker, 0xCE65);
    rangeIcon(kGreen);
    SmallAxisLabels(0, 0);
    SmallTrendReset();
    // The readout box is drawn over the gauge. The inner rectangle leaves a three-pixel white
    // border at the left, right and bottom and none at the top; the unit and the readouts need the
    // box beneath them.
    LcdFillRect(145, 103, 193, 62, kWhite);
    LcdFillRect(148, 103, 187, 59, 0x3A8B);
    MeasureDrawCurrentUnit();
    MeasureDrawWidget(0);
    MeasureDrawWidget(2);
    rangeLockIcon();
    startWrites();
}

void initTrend() {
    LcdFillRect(0, 0, 480, 320, kBlack);
    // The colons first: the captions' cells reach into theirs.
    text(48, 284, ":", 5, 14, kVoltage);
    text(2, 285, measureCaption(0), 5, 14, kVoltage);
    text(308, 284, ":", 5, 14, kCurrent);
    text(264, 285, measureCaption(1), 5, 14, kCurrent);
    text(g_panel.chinese() ? 199 : 198, 297, measureCaption(3), 4, 2, kMeterBlue);
    LargeTrendReset();
    for (uint8_t w : {4, 5, 6, 7}) MeasureDrawWidget(w);
    startWrites();
}

void initReadout() {
    LcdFillRect(0, 0, 480, 320, kBlack);
    LcdHLine(0, 288, 480, kGrey);
    LcdVLine(160, 288, 32, kGrey);
    LcdVLine(320, 288, 32, kGrey);
    const uint32_t cx = g_panel.chinese() ? 11 : 4;
    text(cx, 38, measureCaption(0), 6, 17, kVoltage);
    text(cx, 132, measureCaption(1), 6, 17, kCurrent);
    text(cx, 227, measureCaption(2), 6, 17, kRed);
    LcdDrawMask(431, 37, art::kImgUnitV, kVoltage, kBlack, 0);
    // The A and the W have the same image and place as the last entry in the unit tables of
    // widgets 11 and 12. Those widgets start with an unknown layout, so their first draw erases
    // these letters when a smaller unit applies.
    LcdDrawMask(431, 131, art::kImgUnitA, kCurrent, kBlack, 0);
    LcdDrawMask(425, 226, art::kImgUnitW, kRed, kBlack, 0);
    startWrites();
    LcdDrawMaskTinted(329, 295, art::kImgVoltmeter, kMeterBlue);
    LcdDrawMaskTinted(349, 295, art::kImgMeterFunction1, kMeterBlue);
    text(374, g_panel.chinese() ? 293 : 295, PanelText(art::kTextInsetCaptions, 5), 4, 2, kMeterBlue);
    LcdNumber20x27(24, 291, "----", kMeterBlue, kBlack);
    LcdNumber20x27(191, 291, "----", kMeterBlue, kBlack);
    LcdDrawMask(126, toolsMode() ? 295 : 297, art::kImgDiodeSymbol, kMeterBlue, kBlack, 0);
    for (uint8_t w : {10, 11, 12}) MeasureDrawWidget(w);
}

// Page 0 meter-function icon: red while statusA is set, else invisible.
void overviewIcon() {
    const uint16_t bg = VisibleBackground();
    const uint16_t fg = g_panel.statusA != 0 ? kRed : bg;
    LcdDrawMask(micro() ? 60 : 45, 11, functionIcon(false), fg, bg, 0);
}

// Page 1 meter-function icon: green while statusA is set, else black.
void trendIcon() {
    const uint8_t* img = functionIcon(true);
    uint8_t kind;
    uint32_t x, y;
    // The icons differ in position, so the kind is remembered and the whole area is cleared when
    // it changes; otherwise parts of the old icon would remain.
    if (img == art::kImgDiodeLarge) {
        kind = 0, x = 215, y = 272;
    } else if (img == art::kImgVoltmeterLarge) {
        kind = 1, x = 222, y = 274;
    } else {
        kind = 2, x = 215, y = 274;
    }
    if (g_measure.page1Icon != kind) {
        LcdFillRect(215, 272, 32, 23, kBlack);
        g_measure.page1Icon = kind;
    }
    LcdDrawMask(x, y, img, g_panel.statusA != 0 ? kGreen : kBlack, kBlack, 0);
}

// The over-voltage banner on the current page, in `colour` (black erases).
void drawBanner(uint16_t colour, bool red) {
    // The limit is in whole volts, and each of the two ranges has its own.
    const uint16_t limit = micro() ? g_panel.stateC : g_panel.stateD;
    char english[40];
    std::snprintf(english, sizeof english, "V Over %1.dV", static_cast<int>(limit));
    const NumberText value = FormatInteger("%1.lldV", limit);
    // Page 2 gets only an outline around its voltage. It must return here because kPlaces has
    // entries for pages 0 and 1 only.
    if (g_page == 2) {
        LcdDrawRect(86, 12, 303, 80, colour);
        return;
    }
    // Pages 0 and 1: frame image, text, limit (Chinese), outline.
    struct Place {
        uint32_t frameX, frameY, textX, textY;
        uint8_t font, gbk;
        uint32_t limitX, limitY, boxX, boxY, boxWZh, boxWEn, boxH;
    };
    static constexpr Place kPlaces[2] = {{170, 226, 200, 230, 4, 2, 264, 228, 165, 222, 130, 130, 32},
                                         {160, 111, 200, 115, 6, 14, 296, 116, 155, 107, 180, 195, 40}};
    if (g_page == 0 && g_panel.statusFlag != 0) return;
    const Place& p = kPlaces[g_page];
    LcdDrawMask(p.frameX, p.frameY, art::kImgWarningFrame, colour, kBlack, 0);
    if (g_panel.chinese()) {
        text(p.textX, p.textY, art::kTextMeasureWarning[1], p.font, p.gbk, colour);
        text(p.limitX, p.limitY, value.text, p.font, p.gbk, colour);
    } else {
        text(p.textX, p.textY, english, p.font, p.gbk, colour);
    }
    LcdDrawRect(p.boxX, p.boxY, g_panel.chinese() ? p.boxWZh : p.boxWEn, p.boxH, colour);
    // The range icon on page 0 changes together with the banner and turns green again when the
    // banner is erased.
    if (g_page == 0 && !micro()) rangeIcon(red ? kRed : kGreen);
}

}  // namespace

uint8_t MeasurePage() { return g_page; }

void MeasureDrawSoftKeys() {
    rangeLockIcon();
    static const uint8_t* const kIcons[4] = {art::kImgSoftKeyDisplay, art::kImgSoftKeyReset, art::kImgSoftKeyRange,
                                             art::kImgSoftKeyReturn};
    for (uint32_t k = 0; k < 4; ++k) {
        // With the range locked outside the micro range, the third key shows caption 4 instead of
        // its own; the icon stays the same.
        const uint32_t entry = k == 2 && !micro() && g_panel.display1 == 1 ? 4 : k;
        const char* caption = PanelText(art::kTextMeasureSoftKeys, entry);
        const uint16_t colour = k == 0 ? kHighlightedKey : kWhite;
        LcdDrawMask(120 * k + (g_panel.chinese() ? 10 : 8), 298, kIcons[k], colour, kBlack, 0);
        // Centres the caption at 8 pixels per byte: an English caption of 6 bytes on key 1 starts
        // at 120 + 76 - 24 = 172.
        const uint32_t x = 120 * k + (g_panel.chinese() ? 75 : 76) - 4 * static_cast<uint32_t>(std::strlen(caption));
        text(x, g_panel.chinese() ? 298 : 300, caption, 2, 5, colour);
    }
}

// The order matters: display2 is cleared before initOverview passes it to GaugeShowRange, and the
// caches are forgotten before the first widget is drawn. `page` also indexes the insets, so it
// must be 0 to 2, which MeasureScreen makes sure of.
void MeasureInitPage(uint8_t page) {
    g_page = page;
    g_panel.display2 = 0;
    forgetPageCaches(page);
    switch (page) {
        case 1: initTrend(); break;
        case 2: initReadout(); break;
        default: initOverview(); break;
    }
}

void SelectActivePort() {
    uint32_t sum = 0;
    for (int k = 0; k < 4; ++k) sum += g_panel.portStatus[k];
    // Rotation starts once the status values add up to 2, for instance with two ports at 1. The
    // active port then moves on at every 16th call.
    if (sum < 2) {
        g_measure.rotationCounter = 0;
    } else if (++g_measure.rotationCounter >= 16) {
        g_measure.rotationCounter = 0;
        // At most one look at each port: with no port at status 1 the
        // active port stays as it was.
        const uint8_t start = static_cast<uint8_t>((g_measure.activePort + 1) % 4);
        // The search begins behind the active port and wraps: with port 1 active and ports 0 and 1
        // on, it looks at 2 and 3 and stops at 0.
        for (uint8_t k = 0; k < 4; ++k) {
            const uint8_t p = static_cast<uint8_t>((start + k) % 4);
            if (g_panel.portStatus[p] == 1) {
                g_measure.activePort = p;
                break;
            }
        }
    }
    // A merged pair overrides the rotation and shows its first port. Forgetting the remembered
    // states makes the ports that are on count as newly switched on when the pair separates.
    if (g_panel.flagsBit6 == 1) {
        g_measure.activePort = 0;
        g_measure.rememberedPorts = {};
    } else if (g_panel.flagsBit7 == 1) {
        g_measure.activePort = 2;
        g_measure.rememberedPorts = {};
    } else {
        for (uint8_t p = 0; p < 4; ++p) {
            const uint8_t status = static_cast<uint8_t>(g_panel.portStatus[p]);
            // Only a change of status acts here, so a steady port does not undo the rotation. If
            // several ports come on in one call, the highest one wins.
            if (status == g_measure.rememberedPorts[p]) continue;
            g_measure.rememberedPorts[p] = status;
            if (status == 1) {
                g_measure.activePort = p;
            } else {
                // When a port leaves status 1, the others are forgotten so that one still on is
                // picked up again. With ports 0 and 2 on, switching 2 off clears the memory of 0,
                // and the next call makes port 0 active.
                for (uint8_t q = 0; q < 4; ++q)
                    if (q != p) g_measure.rememberedPorts[q] = 0;
            }
        }
    }
    // The values of the chosen port are copied so that the strip widgets work from one selection.
    const uint8_t a = g_measure.activePort & 3;
    g_measure.portMilliVolts = g_panel.channels[a].milliVolts;
    g_measure.portMilliAmps = g_panel.channels[a].milliAmps;
    g_measure.portMilliWatts = g_panel.channelPower[a];
}

void ComputeLoadPower() {
    // Integer division drops the fraction before multiplying: 4999 mV counts as 4 V, and anything
    // below 1 V gives zero power. The product is formed in 64 bits, but only its low 16 bits are
    // stored.
    const uint64_t volts = g_panel.busMilliVolts / 1000u;
    const uint64_t p = volts * g_panel.busCurrent / (micro() ? 9u : 1000u);
    g_measure.loadPower = static_cast<uint16_t>(p);
}

void OverVoltageBanner() {
    const uint32_t limit = micro() ? g_panel.stateC : g_panel.stateD;
    auto erase = [](uint8_t state) {
        g_measure.overVoltage = 0;
        // The state tells which reason erased the banner last, so it is painted black once and not
        // on each pass. Setting the counter to 4 makes the next change from dark to red beep.
        if (g_measure.bannerState == state) return;
        drawBanner(kBlack, false);
        g_measure.bannerState = state;
        g_measure.bannerBeepCounter = 4;
    };
    if (limit == 2) return erase(100);
    // Both sides are in tenths of a volt. With a limit of 12, 12050 mV gives 120 and is still
    // allowed, while 12100 mV gives 121 and is over.
    if (limit * 10 >= g_panel.busMilliVolts / 100) return erase(99);
    bool red;
    // With load power, or from 1 mA on, the banner stays dark and overVoltage is 2. Without a load
    // it is 1, which turns the page 2 voltage red, and the banner blinks with blinkPhase.
    if (g_measure.loadPower != 0 || g_panel.busCurrent >= 10000) {
        g_measure.overVoltage = 2;
        red = false;
    } else {
        g_measure.overVoltage = 1;
        red = g_measure.blinkPhase;
    }
    if (!red) {
        g_measure.bannerState = 1;
        if (g_measure.bannerPhaseDrawn == 2) return;
        drawBanner(kBlack, false);
        g_measure.bannerPhaseDrawn = 2;
        return;
    }
    g_measure.bannerState = 2;
    // Only the step from dark to red counts here, not each pass in red. After a beep the counter
    // climbs from 0 to 4 over four red phases, so every fifth one beeps.
    if (g_measure.bannerPhaseDrawn != 1) {
        if (g_measure.bannerBeepCounter > 3) {
            BeepOnce(7);
            g_measure.bannerBeepCounter = 0;
        } else {
            ++g_measure.bannerBeepCounter;
        }
    }
    // Drawn on every pass of the red phase, because the page content beneath it is redrawn during
    // that time and would cover it.
    drawBanner(kRed, true);
    g_measure.bannerPhaseDrawn = 1;
}

void RadioInfoDraw() {
    if (g_panel.flagsBit2 != 1) return;
    if (g_panel.settings5 == 0) {
        if (g_measure.radioShown) {
            LcdFillRect(43, 14, 394, 260, kBlack);
            g_measure.radioShown = false;
        }
        return;
    }
    if (!g_measure.radioShown) {
        g_measure.radioShown = true;
        g_panel.statusFlag = 0;
        LcdFillRect(43, 14, 394, 260, kBlack);
        // The area has just been cleared, so the band is marked as not drawn and the caption flag
        // is set to match the first caption drawn here. Otherwise the comparisons below would skip
        // a needed repaint.
        g_measure.drawnSettings6 = 0xFFFF;
        g_measure.receiveCaptionShown = false;
        text(300, 150, art::kTextMeasureReceive[0], 5, 14, kMeterBlue);
    }
    const uint16_t band = g_panel.settings6;
    const bool receive = band == 12;
    if (receive != g_measure.receiveCaptionShown) {
        // The old caption is painted black before the new one, since the two texts can differ in
        // shape and length.
        text(300, 150, art::kTextMeasureReceive[receive ? 0 : 1], 5, 14, kBlack);
        text(300, 150, art::kTextMeasureReceive[receive ? 1 : 0], 5, 14, kMeterBlue);
        g_measure.receiveCaptionShown = receive;
    }
    if (band == g_measure.drawnSettings6) return;
    g_measure.drawnSettings6 = band;
    // Other band values are remembered but draw nothing, so the previous picture stays.
    const char* mhz = band == 1 ? "315" : band == 2 ? "433" : band == 4 ? "868" : band == 8 ? "902" : nullptr;
    if (mhz) {
        LcdNumber60x88(111, 94, mhz, kMeterBlue, kBlack);
    } else if (receive) {
        // The two images begin ten pixels further right than the digits, so the columns at both
        // ends are cleared of what a number left there.
        LcdFillRect(111, 94, 10, 88, kBlack);
        LcdFillRect(281, 94, 10, 88, kBlack);
        LcdDrawMask(121, 94, art::kImgReceive0, kMeterBlue, kBlack, 0);
        LcdDrawMask(201, 94, art::kImgReceive1, kMeterBlue, kBlack, 0);
    }
}

void MeasureRefresh() {
    const uint8_t page = g_page;
    if (takeFlag(g_panel.tickFlag2)) {
        if (page == 0) MeasureUpdateGauge();
        if (page == 1) MeasureDrawWidget(5);
    }
    if (page == 0) {
        TrendRefresh(0);
        if (toolsMode())
            ToolsInsetSmall();
        else if (companionMode())
            CompanionInsetSmall(g_panel.runState);
    } else if (page == 1) {
        // The radio panel lies over the trend, so it is looked at only after TrendRefresh reports
        // true.
        if (TrendRefresh(1)) RadioInfoDraw();
        // While the large trend is held, its inset is not updated either.
        if (g_measure.largeHold == 0) {
            if (toolsMode())
                ToolsInsetLarge();
            else if (companionMode())
                CompanionInsetLarge(g_panel.runState);
        }
    }
    // The flag is taken before the page is compared, so it is cleared on every page and no old
    // tick waits for page 0.
    if (takeFlag(g_panel.tickFlag10) && page == 0) {
        // Bit 4 carries the micro range and the low bits the range, limited to 15: range 3 in the
        // micro range is 19. Switching only the micro range therefore changes the code as well.
        const uint8_t code = static_cast<uint8_t>((micro() ? 16 : 0) | std::min<uint8_t>(g_panel.display2, 15));
        if (code != g_measure.drawnRange) GaugeShowRange(g_panel.display2);
    }
    if (takeFlag(g_panel.tickFlag20)) {
        // Counting and port selection come before the strip widgets, which use the new blink phase
        // and the new port's values in the same pass.
        ++g_measure.blinkCounter;
        if (page != 2) SelectActivePort();
        if (page == 0) {
            overviewIcon();
            MeasureDrawSoftKeys();
            MeasureDrawWidget(3);
            if (g_panel.flagsBit0 == 1) MeasureDrawWidget(8);
        } else if (page == 1) {
            trendIcon();
            MeasureDrawWidget(4);
            if (g_panel.statusFlag == 0 && g_panel.flagsBit0 == 1) MeasureDrawWidget(9);
        } else if (toolsMode()) {
            ToolsStrip();
        } else if (companionMode()) {
            CompanionStrip();
        }
    }
    if (takeFlag(g_panel.tickFlag30) && page == 0) g_measure.gaugeCurrent = g_panel.busCurrent;
    // Runs on every pass, after the trend and the insets, so the red banner ends up on top of
    // them. It works with the load power and blink phase from the last 100 tick.
    OverVoltageBanner();
    if (takeFlag(g_panel.tickFlag100)) {
        g_measure.blinkPhase = !g_measure.blinkPhase;
        ComputeLoadPower();
        if (page == 0) g_measure.gaugeVoltage = g_panel.busMilliVolts;
        if (page == 1)
            for (uint8_t w : {6, 7}) MeasureDrawWidget(w);
        if (page == 2)
            for (uint8_t w : {10, 11, 12}) MeasureDrawWidget(w);
    }
}

int MeasureScreen() {
    uint8_t page = g_panel.subPage;
    // An unknown sub-page is replaced by 0 and written back, so g_panel agrees with the page
    // shown.
    if (page > 2) {
        page = 0;
        g_panel.subPage = 0;
    }
    MeasureInitPage(page);
    while (g_panel.running.load()) {
        PanelSleep(2);
        MeasureRefresh();
        // The return comes before BlitCanvas, so the last refresh of a page being left does not
        // reach the display.
        if (KeyQueuePop() == ScreenChangedKey) return g_panel.screenIndex;
        BlitCanvas();
        // Tested after the blit, so with loopEnable at 0 one complete pass is still drawn and
        // shown.
        if (g_panel.loopEnable == 0) return 0;
    }
    return 0;
}

}  // namespace gp::panel
