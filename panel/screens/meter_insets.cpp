/*
 * Draws the meter's reading through six entry points that work on three cached records, so the
 * companion and tools versions of a place share one InsetState. A call deals with statusFlag 0
 * before it picks a layout, clears the area when that layout changes, and then draws the values
 * whose cached text differs. The cache must be forgotten before drawing resumes in a cleared area,
 * or an unchanged value would stay blank. Drawing can also write to the panel state: a settled
 * companion voltage goes back into value1, and an unknown tools function becomes 1.
 */
#include "panel/screens/meter_insets.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "panel/artwork/panel_artwork.h"
#include "panel/artwork/panel_texts.h"
#include "panel/lcd/lcd_canvas.h"
#include "panel/lcd/lcd_image.h"
#include "panel/lcd/lcd_text.h"
#include "panel/screens/measure_colours.h"
#include "panel/screens/measure_readouts.h"
#include "panel/screens/measure_state.h"
#include "panel/screens/meter_companion_screen.h"
#include "panel/lcd/number_fonts.h"
#include "panel/runtime/panel_state.h"

namespace gp::panel {

namespace {

using namespace measure_colour;
constexpr uint16_t kBoxText = kCurrent;
constexpr uint16_t kResistance = 0xFE50;

// Layout codes of an inset.
enum : uint8_t { kVoltageLayout = 0, kDiode = 1, kDiodeOpen = 2, kCleared = 3, kAuto = 4, kOpen = 5, kNumber = 6 };

// The order is significant: each enumerator is passed as the index into kTextInsetCaptions, so a
// caption added or moved here needs the same change in that table.
enum Caption : uint8_t {
    kDcChange, kDcIdle, kAcChange, kAcIdle, kContinuity, kDiodeChange, kDiodeIdle, kAutoCaption, kVolt,
    kShortCircuit, kOhm, kKiloohm, kOhmChar
};

const char* caption(Caption c) { return PanelText(art::kTextInsetCaptions, c); }

bool isOpen() {
    const auto t = g_panel.openText.get();
    return std::strcmp(t.data(), "OPEN") == 0;
}

// True (and remembered) when `text` differs from the text last drawn in
// place `k` of the inset.
bool changed(InsetState& st, int k, const std::string& text) {
    if (st.drawn[k] == text) return false;
    // The text is stored before anything is drawn, so a caller that gets true has to draw it; the
    // next call with the same text returns false.
    st.drawn[k] = text;
    return true;
}

// No caller builds a text equal to "\x01", so after this every slot counts as changed and is drawn
// again.
void forget(InsetState& st) { st.drawn.fill("\x01"); }

// A cache key: the colour and the text drawn.
std::string key(uint16_t colour, const char* text) { return std::to_string(colour) + "|" + text; }

// Runs on every call without a reading, so a new reading is compared with 0.999 and not with the
// last value of the previous session. Clearing openShown lets the next "OPEN" set its 8.888 again.
void resetShown(InsetState& st) {
    st.shownValue1 = 0.999f;
    st.shownValue2 = 0.999f;
    st.openShown = false;
}

double truncated3(float v) {
    // The negated test sends NaN to 0 along with zero and negative values. Otherwise whole
    // thousandths are kept without rounding up: 1.2349 becomes 1234 and then 1.234.
    if (!(v > 0.0f)) return 0.0;
    return ClampToU32(static_cast<double>(v) * 1000.0) / 1000.0;
}

// Same means the shown value was held, Shown that the new reading was taken over, WrittenBack that
// the held value has just been stored in value1. The companion strip chooses its column by this
// result.
enum class Settle { Same, Shown, WrittenBack };

// The companion voltage: small changes (up to 5 mV, in whole millivolts as
// on the companion screen) keep the value shown;
// after three such readings above 10 mV the shown value is written back
// into the panel state, once.
Settle settleValue1(InsetState& st, float v) {
    const float s = st.shownValue1;
    // Zero is taken over at once, however small the step, and is never counted as a settling
    // reading. Taking any value over restarts the count and permits one more write-back.
    if (v == 0.0f || CompanionLargeChange(v, s)) {
        st.shownValue1 = v;
        st.settle = 0;
        g_measure.value1WrittenBack = false;
        return Settle::Shown;
    }
    // The count stops at 3 until the next takeover, so the write-back can happen only on the third
    // held reading. With 1.200 shown, three readings of 1.203 put 1.200 into value1. The count
    // belongs to one inset while value1WrittenBack is shared by all of them, so a second inset
    // reaching 3 returns Same.
    if (v > 0.01f && st.settle < 3 && ++st.settle == 3 && !g_measure.value1WrittenBack) {
        g_panel.value1 = s;
        g_measure.value1WrittenBack = true;
        return Settle::WrittenBack;
    }
    return Settle::Same;
}

// The diode voltage shown: it follows the panel state when it moved by more
// than 15 mV (page 1: on every change); "OPEN" sets it to 8.888 once.
void followValue2(InsetState& st, bool everyChange) {
    if (isOpen()) {
        // Set only on the first call of an open spell. The value lies above 2.35, where
        // DiodeResistance returns 0, so the resistance line reads zero while the input is open.
        if (!st.openShown) st.shownValue2 = 8.888f;
        st.openShown = true;
        return;
    }
    st.openShown = false;
    const float v = g_panel.value2;
    // The tolerance steadies the last digits: with 0.600 shown, 0.612 is ignored and 0.620 is
    // taken. Because the comparison is with the value shown and not the previous reading, a slow
    // drift is still followed once it adds up to more than 15 mV.
    if (everyChange ? v != st.shownValue2 : std::fabs(v - st.shownValue2) > 0.015f) st.shownValue2 = v;
}

void clearBox() { LcdFillRect(160, 105, 160, 50, kBox); }

void clearStrip() {
    // The fill comes first because the three grey lines lie inside the filled area. They divide
    // the strip into columns at x 160 and 320 and close it at the top.
    LcdFillRect(0, 288, 480, 32, kBlack);
    LcdVLine(160, 288, 32, kGrey);
    LcdVLine(320, 288, 32, kGrey);
    LcdHLine(0, 288, 480, kGrey);
}

// Page-0 cleared state: the box back to the bus current.
bool smallCleared(InsetState& st) {
    // A true result tells the caller to draw nothing more. With a reading present the flag is
    // re-armed, so the next loss of the reading clears the box again.
    if (g_panel.statusFlag != 0) {
        st.cleared = false;
        return false;
    }
    if (!st.cleared) {
        clearBox();
        st.cleared = true;
        // kCleared is a layout that no reading selects, so the first call with a reading passes
        // through enterLayout, which wipes the box and forgets the cached texts. That is why the
        // cache needs no reset here.
        st.layout = kCleared;
        MeasureDrawWidget(2);
    }
    resetShown(st);
    return true;
}

// The counterpart of smallCleared for the plot area, without a widget to restore. The caller
// passes the same y and height that its own layout clear uses, so both wipe the same rectangle.
bool largeCleared(InsetState& st, uint32_t y, uint32_t h) {
    if (g_panel.statusFlag != 0) {
        st.cleared = false;
        return false;
    }
    if (!st.cleared) {
        LcdFillRect(43, y, 394, h, kBlack);
        st.cleared = true;
        st.layout = kCleared;
    }
    resetShown(st);
    return true;
}

// Switches the inset to `layout`, clearing its area first when it changes.
bool enterLayout(InsetState& st, uint8_t layout, void (*clear)()) {
    // An unchanged layout leaves both screen and cache alone. The true result lets callers redraw
    // what the clear removed, such as the strip frame, or reset further state that depends on it.
    if (st.layout == layout) return false;
    clear();
    st.layout = layout;
    forget(st);
    return true;
}

// Indexed by sub-mode minus one, with the dashes as the last entry. The small table below keeps
// the same order, since unitImage uses one index for both.
const uint8_t* const kUnitsLarge[13] = {
    art::kImgUnit1Large, art::kImgUnit2Large, art::kImgUnit3Large,  art::kImgUnit4Large, art::kImgUnit5Large,
    art::kImgUnit6Large, art::kImgUnit7Large, art::kImgUnit8Large,  art::kImgUnit9Large, art::kImgUnit10Large,
    art::kImgUnit11Large, art::kImgUnit12Large, art::kImgUnit13Large};
const uint8_t* const kUnitsSmall[13] = {
    art::kImgUnit1Small, art::kImgUnit2Small, art::kImgUnit3Small,  art::kImgUnit4Small, art::kImgUnit5Small,
    art::kImgUnit6Small, art::kImgUnit7Small, art::kImgUnit8Small,  art::kImgUnit9Small, art::kImgUnit10Small,
    art::kImgUnit11Small, art::kImgUnit12Small, art::kImgUnit13Small};

// The unit image of a sub-mode (0 and unknown codes: the two dashes).
const uint8_t* unitImage(uint16_t subMode, bool large) {
    const int k = subMode >= 1 && subMode <= 13 ? subMode - 1 : 12;
    return large ? kUnitsLarge[k] : kUnitsSmall[k];
}

// The tools reading: sign and magnitude, 6 characters.
NumberText readingText() {
    // The sign comes from its own flag, not from the magnitude. A positive value starts with a
    // blank so that the digits keep their place when the sign changes.
    return FormatNumber(g_panel.readingNegative() ? "-%.3f" : " %.3f", g_panel.readingMagnitude, 6);
}

// A tools function outside 0, 1, 2, 4, 5 counts as the diode function; the
// correction is written back into the panel state.
uint16_t toolsFunction() {
    const uint16_t f = g_panel.outputState;
    if (f == 0 || f == 1 || f == 2 || f == 4 || f == 5) return f;
    g_panel.outputState = 1;
    return 1;
}

uint8_t toolsLayout() {
    const uint16_t r = g_panel.rangeCode;
    // Range code 0 shows AUTO and 4 shows OPEN; any other code shows the number.
    return r == 0 ? kAuto : r == 4 ? kOpen : kNumber;
}

uint16_t alarmColour(uint16_t normal) { return g_panel.readingAlarm != 0 ? kRed : normal; }

void text(uint32_t x, uint32_t y, const char* s, uint8_t font, uint8_t gbk, uint16_t fg) {
    MeasureText(x, y, s, font, gbk, fg, kBlack);
}

// The resistance of the diode function in the strip: kilohms from 1000.
NumberText stripResistance(double r, bool& kilo) {
    kilo = r >= 1000.0;
    // Fewer decimals as the value grows keep four digits on screen: 1500 ohms gives "1.500", 12500
    // gives "12.50" and 150000 gives "150.0", all with kilo set. Below 1000 the same steps apply
    // to plain ohms.
    if (kilo) return FormatNumber(r >= 100000 ? "%3.1f" : r >= 10000 ? "%2.2f" : "%1.3f", r / 1000.0, 5);
    return FormatNumber(r > 99 ? "%3.1f" : r > 9 ? "%2.2f" : "%1.3f", r, 5);
}

// The strip's function icons, the caption and the placeholders.
void stripFrame(const char* captionText, uint32_t captionX, uint16_t colour, bool placeholders, bool voltage,
                uint32_t diodeY) {
    LcdDrawMaskTinted(329, 295, art::kImgVoltmeter, colour);
    LcdDrawMaskTinted(349, 295, g_panel.meterMode == 3 ? art::kImgMeterFunction1
                                                       : (voltage ? art::kImgMeterFunction0
                                                                  : art::kImgMeterFunction1),
                      colour);
    MeasureText(captionX, g_panel.languageColumn() == 1 ? 293 : 295, captionText, 4, 2, colour, kBlack);
    // Callers that are about to draw a reading of their own stop here; the dashes stand in the two
    // number columns until a value replaces them.
    if (!placeholders) return;
    if (voltage) {
        LcdNumber20x27(4, 291, " ----- ", colour, kBlack);
        LcdNumber20x27(165, 291, " ----- ", colour, kBlack);
        LcdDrawMask(440, 295, art::kImgRangeIconA, colour, kBlack, 0);
        LcdDrawMask(460, 295, art::kImgRangeIconB, colour, kBlack, 0);
    } else {
        LcdNumber20x27(24, 291, "----", colour, kBlack);
        LcdNumber20x27(191, 291, "----", colour, kBlack);
        LcdDrawMask(126, diodeY, art::kImgDiodeSymbol, colour, kBlack, 0);
    }
}

// The idle captions are for a meter without a reading; continuity and auto have a single caption
// for both cases. The default branch serves function 1, as toolsFunction has already removed
// unknown codes.
Caption toolsCaption(uint16_t function, bool idle) {
    switch (function) {
        case 4: return idle ? kDcIdle : kDcChange;
        case 5: return idle ? kAcIdle : kAcChange;
        case 2: return kContinuity;
        case 0: return kAutoCaption;
        default: return idle ? kDiodeIdle : kDiodeChange;
    }
}

}  // namespace

NumberText CompanionVoltageText(float v, char sign) {
    const char s = sign == '-' ? '-' : '+';
    NumberText t;
    // Each format aims at seven characters: "+1.234V" below 4 V, "+05.67V" with an added zero
    // below 10 V, and "+12.34V" from there on.
    const char* f = (-4.0f < v && v < 4.0f) ? "%c%1.3fV" : (-10.0f < v && v < 10.0f) ? "%c0%2.2fV" : "%c%2.2fV";
    std::snprintf(t.text, sizeof t.text, f, s, static_cast<double>(v));
    // Longer results lose their last decimal and get the V back in the seventh place: "+100.00V"
    // becomes "+100.0V".
    if (t.length() > 7) {
        t.text[6] = 'V';
        t.cut(7);
    }
    return t;
}

double DiodeResistance(float volts) {
    const double d = truncated3(volts);
    // The divisor reaches zero at 2.350 V and is negative above it, and both give 0. At 0.6 V the
    // result is 2640000 / 1750, about 1509 ohms.
    const double denominator = 2350.0 - 1000.0 * d;
    if (!(denominator > 0.0)) return 0.0;
    const double r = 4400000.0 * d / denominator;
    return r > 0.0 ? r : 0.0;
}

double ToolsResistance(float reading) {
    const double r = reading;
    const double denominator = 3.995 - r;
    // NaN fails the first test and so does any reading from 3.995 up; negative infinity passes it
    // and is caught by the second. A reading of 1.0 gives 3231 / 2.995, about 1079 ohms.
    if (!(denominator > 0.0) || !std::isfinite(r)) return 0.0;
    const double v = 3231.0 * r / denominator;
    return v > 0.0 ? v : 0.0;
}

// ---- companion insets (meter mode 3)

void CompanionInsetSmall(uint16_t running) {
    InsetState& st = g_measure.insets[0];
    if (smallCleared(st)) return;
    const bool diode = running == 1;
    const bool open = diode && isOpen();
    // OPEN has a layout of its own, so going between it and a voltage wipes the box and no digits
    // remain beside the image.
    enterLayout(st, diode ? (open ? kDiodeOpen : kDiode) : kVoltageLayout, clearBox);
    if (diode) {
        LcdDrawMask(277, 124, art::kImgDiodeSymbol, kBoxText, kBox, 0);
        // Called before the open branch returns, so that 8.888 is recorded even though only the
        // image is drawn.
        followValue2(st, false);
        if (open) {
            if (changed(st, 0, "OPEN")) LcdDrawMask(175, 118, art::kImgOpenSmall, kBoxText, kBox, 0);
            return;
        }
        const NumberText t = FormatNumber("%1.3f", truncated3(st.shownValue2), 5);
        if (changed(st, 0, t.text)) LcdNumber20x27(175, 118, t.text, kBoxText, kBox);
        return;
    }
    // The result is not needed here: a held value gives the same text, and the cache then skips
    // the drawing.
    settleValue1(st, g_panel.value1);
    const NumberText t = CompanionVoltageText(st.shownValue1, g_panel.value1Sign);
    if (changed(st, 0, t.text)) LcdNumber20x27(170, 118, t.text, kBoxText, kBox);
}

void CompanionInsetLarge(uint16_t running) {
    InsetState& st = g_measure.insets[1];
    if (largeCleared(st, 10, 245)) return;
    const bool diode = running == 1;
    const bool open = diode && isOpen();
    enterLayout(st, diode ? (open ? kDiodeOpen : kDiode) : kVoltageLayout, [] { LcdFillRect(43, 10, 394, 245, kBlack); });
    if (!diode) {
        settleValue1(st, g_panel.value1);
        const NumberText t = CompanionVoltageText(st.shownValue1, g_panel.value1Sign);
        if (changed(st, 0, t.text)) LcdNumber60x88(50, 15, t.text, kMeterBlue, kBlack);
        return;
    }
    // Here every change is followed, without the 15 mV tolerance that the small inset and the
    // strip apply.
    followValue2(st, true);
    if (open) {
        if (changed(st, 0, "OPEN")) LcdNumber60x88(50, 15, "OPEN", kMeterBlue, kBlack);
    } else {
        const NumberText t = FormatNumber("%0.3f ", truncated3(st.shownValue2), 6);
        if (changed(st, 0, t.text)) {
            LcdDrawMask(386, 45, art::kImgInsetMarker, kMeterBlue, kBlack, 0);
            LcdNumber60x88(50, 15, t.text, kMeterBlue, kBlack);
        }
    }
    // This second line is drawn for an open input too and then shows 0.000, since the shown value
    // is 8.888. It uses cache slot 1, so voltage and resistance are redrawn independently.
    const double r = DiodeResistance(st.shownValue2);
    const bool kilo = r >= 1000.0;
    const NumberText rt = kilo ? FormatNumber("%1.3f", r / 1000.0, 5)
                               : FormatNumber(r > 99 ? "%3.1f" : r > 9 ? "%2.2f" : "%1.3f", r, 5);
    if (changed(st, 1, rt.text)) {
        // The kilo sign is not part of the number text, so it has to be erased when the value
        // falls below 1000 ohms.
        if (kilo)
            LcdDrawMask(389, 175, art::kImgKilo, kResistance, kBlack, 0);
        else
            LcdFillRect(389, 175, 32, 35, kBlack);
        LcdNumber60x88(50, 125, rt.text, kResistance, kBlack);
    }
}

void CompanionStrip() {
    InsetState& st = g_measure.insets[2];
    const bool diode = g_panel.runState == 1;
    if (g_panel.statusFlag == 0) {
        resetShown(st);
        // The strip is wiped only when the run state differs from the one last drawn. If the
        // reading stops within the same run state, the placeholders are simply drawn over the old
        // values.
        if (g_panel.runState != st.drawnRunState) {
            clearStrip();
            st.drawnRunState = g_panel.runState;
        }
        if (diode)
            stripFrame(caption(kDiodeIdle), 374, kMeterBlue, true, false, 297);
        else
            stripFrame(caption(kVolt), 368, kAutoGreen, true, true, 297);
        // Makes the next reading enter its layout afresh, which clears the strip, redraws the
        // frame and draws all values.
        st.layout = kCleared;
        forget(st);
        return;
    }
    st.drawnRunState = g_panel.runState;
    if (diode) {
        const bool open = isOpen();
        if (enterLayout(st, open ? kDiodeOpen : kDiode, clearStrip))
            stripFrame(caption(kDiodeIdle), 374, kMeterBlue, true, false, 297);
        followValue2(st, false);
        if (open) {
            if (changed(st, 0, "OPEN")) LcdDrawMask(24, 291, art::kImgOpenSmall, kMeterBlue, kBlack, 0);
            return;
        }
        const NumberText v = FormatNumber("%1.3f", truncated3(st.shownValue2), 5);
        if (changed(st, 0, v.text)) LcdNumber20x27(24, 291, v.text, kMeterBlue, kBlack);
        bool kilo = false;
        const NumberText r = stripResistance(DiodeResistance(st.shownValue2), kilo);
        if (changed(st, 1, r.text)) {
            LcdNumber20x27(191, 291, r.text, kMeterBlue, kBlack);
            // Drawn in black for plain ohms, which erases a kilo sign left from a larger value.
            LcdDrawMask(295, 303, art::kImgKilo, kilo ? kMeterBlue : kBlack, kBlack, 0);
        }
        return;
    }
    if (enterLayout(st, kVoltageLayout, clearStrip)) stripFrame(caption(kVolt), 368, kAutoGreen, true, true, 297);
    const Settle s = settleValue1(st, g_panel.value1);
    const NumberText t = CompanionVoltageText(st.shownValue1, g_panel.value1Sign);
    // The left column follows the readings taken over, while the middle column receives the held
    // value once it has settled. A jump to 5.000 appears on the left, and after three more
    // readings within the tolerance 5.000 is also drawn in the middle.
    if (s == Settle::Shown && changed(st, 0, t.text)) LcdNumber20x27(4, 291, t.text, kAutoGreen, kBlack);
    if (s == Settle::WrittenBack) LcdNumber20x27(165, 291, t.text, kAutoGreen, kBlack);
}

// ---- tools insets (meter modes 10, 12, 13, 14)

void ToolsInsetSmall() {
    InsetState& st = g_measure.insets[0];
    if (smallCleared(st)) return;
    // Called only for its correction of outputState; this inset looks the same for all functions.
    toolsFunction();
    const uint8_t layout = toolsLayout();
    enterLayout(st, layout, clearBox);
    const uint16_t colour = alarmColour(kBoxText);
    if (layout == kAuto) {
        if (changed(st, 0, "AUTO")) LcdDrawMask(182, 118, art::kImgAutoSmall, kBoxText, kBox, 0);
    } else if (layout == kOpen) {
        if (changed(st, 0, "OPEN")) LcdDrawMask(175, 118, art::kImgOpenSmall, kBoxText, kBox, 0);
    } else {
        const NumberText t = readingText();
        // The colour is part of the key, so an alarm that starts or ends redraws the number even
        // when its digits stay the same.
        if (changed(st, 0, key(colour, t.text))) LcdNumber20x27(160, 118, t.text, colour, kBox);
    }
    if (changed(st, 1, key(colour, std::to_string(g_panel.subMode).c_str())))
        LcdDrawMask(290, 128, unitImage(g_panel.subMode, false), colour, kBox, 0);
}

void ToolsInsetLarge() {
    InsetState& st = g_measure.insets[1];
    if (largeCleared(st, 20, 238)) return;
    const uint16_t function = toolsFunction();
    auto clearArea = [] { LcdFillRect(43, 20, 394, 238, kBlack); };
    // A change of function clears everything, even with the same layout, because the second line
    // depends on the function. Setting kCleared also makes enterLayout below start from scratch.
    if (function != st.drawnOutputState) {
        clearArea();
        st.drawnOutputState = function;
        st.layout = kCleared;
        st.lineKind = 0xFF;
        forget(st);
    }
    const uint8_t layout = toolsLayout();
    // 0xFF matches none of the line kinds 0 to 3, so the test further down resets the second line
    // after the area was wiped.
    if (enterLayout(st, layout, clearArea)) st.lineKind = 0xFF;
    const uint16_t colour = alarmColour(kMeterBlue);
    if (layout == kAuto) {
        if (changed(st, 0, "AUTO")) LcdDrawMask(44, 45, art::kImgAutoLarge, kMeterBlue, kBlack, 0);
    } else if (layout == kOpen) {
        if (changed(st, 0, "OPEN")) LcdNumber60x88(44, 45, "OPEN", kMeterBlue, kBlack);
    } else {
        const NumberText t = readingText();
        if (changed(st, 0, key(colour, t.text))) {
            LcdNumber60x88(44, 45, t.text, colour, kBlack);
            LcdFillRect(364, 45, 10, 88, kBlack);
        }
    }
    // Second line: resistance views of the diode function.
    uint8_t kind = 0;  // 0 nothing, 1 ohm range with its voltage, 2 short circuit, 3 resistance
    const float reading = g_panel.readingMagnitude;
    // Only a numeric reading of function 1 has a second line. A zero reading leaves it empty in
    // range 2 with sub-mode 11, and means a short circuit in the other cases.
    if (layout == kNumber && function == 1) {
        if (g_panel.rangeCode == 2 && g_panel.subMode == 11)
            kind = reading == 0.0f ? 0 : 1;
        else
            kind = reading == 0.0f ? 2 : 3;
    }
    if (kind != st.lineKind) {
        LcdFillRect(120, 160, 230, 25, kBlack);
        st.lineKind = kind;
        // Only slot 2 is forgotten, because the fill covers just the second line and the main
        // reading and unit stay on screen.
        st.drawn[2] = '\x01';
    }
    if (kind == 1) {
        const float a = g_panel.auxReadingMagnitude;
        NumberText t = FormatNumber("%1.1f ", a, 3);
        // After the cut to three characters the point can be last, as in "12." from 12.3, and is
        // then blanked; "2.4" is left alone.
        t.replaceAt(2, '.', ' ');
        // The test keeps an infinite or non-positive divisor from reaching the division. An
        // auxiliary reading of 100 gives 470000 / 4500000, shown as 0.104.
        const double denominator = 1000.0 * a + 4400000.0;
        const double v = denominator > 0.0 && std::isfinite(denominator) ? 2350.0 * 2.0 * a / denominator : 0.0;
        const NumberText vt = FormatNumber("%1.3f", v, 5);
        if (changed(st, 2, std::string(t.text) + "|" + vt.text)) {
            LcdNumber20x26(130, 160, t.text, kMeterBlue, kBlack);
            MeasureText(184, 161, caption(kOhmChar), 5, 14, kMeterBlue, kBlack);
            LcdDrawMask(214, 160, art::kImgOhmSymbol, kMeterBlue, kBlack, 0);
            LcdNumber20x26(238, 160, vt.text, kMeterBlue, kBlack);
        }
    } else if (kind == 2) {
        // "short" is only a cache marker; the text on screen is the caption.
        if (changed(st, 2, "short")) text(160, 160, caption(kShortCircuit), 5, 14, kMeterBlue);
    } else if (kind == 3) {
        const double r = ToolsResistance(reading);
        const bool kilo = r >= 1000.0;
        const NumberText t = FormatNumber("%1.3f", kilo ? r / 1000.0 : r, 5);
        if (changed(st, 2, t.text)) {
            const bool zh = g_panel.languageColumn() == 1;
            LcdNumber20x26(zh ? 160 : 150, 160, t.text, kMeterBlue, kBlack);
            text(zh ? 262 : 252, 160, caption(kilo ? kKiloohm : kOhm), 5, 14, kMeterBlue);
        }
    }
    if (changed(st, 1, key(colour, std::to_string(g_panel.subMode).c_str())))
        LcdDrawMask(373, 110, unitImage(g_panel.subMode, true), colour, kBlack, 0);
}

// Slot 0 of the cache holds the main reading, slot 1 its unit and slot 2 the auxiliary reading
// with its unit.
void ToolsStrip() {
    InsetState& st = g_measure.insets[2];
    const uint16_t function = toolsFunction();
    const bool autoFunction = function == 0;
    if (g_panel.statusFlag == 0) {
        if (!st.cleared) {
            clearStrip();
            st.cleared = true;
        }
        const uint16_t colour = autoFunction ? kAutoGreen : kMeterBlue;
        stripFrame(caption(toolsCaption(function, true)), autoFunction ? 368 : 374, colour, true, autoFunction, 295);
        // toolsFunction can't return 0xFFFF, so the first call with a reading clears the strip and
        // redraws the frame without dashes.
        st.drawnOutputState = 0xFFFF;
        forget(st);
        return;
    }
    st.cleared = false;
    const uint16_t colour = alarmColour(autoFunction ? kAutoGreen : kMeterBlue);
    if (function != st.drawnOutputState) {
        clearStrip();
        stripFrame(caption(toolsCaption(function, false)), autoFunction ? 368 : 374,
                   autoFunction ? kAutoGreen : kMeterBlue, false, autoFunction, 295);
        st.drawnOutputState = function;
        forget(st);
    }
    const uint8_t layout = toolsLayout();
    if (layout != st.layout) {
        // Wipes the left column only: it starts just below the grey top line and ends before x
        // 126, where the unit image stands.
        LcdFillRect(4, 289, 122, 31, kBlack);
        st.layout = layout;
        st.drawn[0] = '\x01';
    }
    if (layout == kAuto) {
        if (changed(st, 0, "AUTO")) LcdDrawMask(24, 291, art::kImgAutoSmall, colour, kBlack, 0);
    } else if (layout == kOpen) {
        if (changed(st, 0, "OPEN")) LcdDrawMask(24, 291, art::kImgOpenSmall, colour, kBlack, 0);
    } else {
        const NumberText t = readingText();
        if (changed(st, 0, key(colour, t.text))) LcdNumber20x27(4, 291, t.text, colour, kBlack);
    }
    if (changed(st, 1, key(colour, std::to_string(g_panel.subMode).c_str())))
        LcdDrawMask(126, 297, unitImage(g_panel.subMode, false), colour, kBlack, 0);
    const float aux = g_panel.auxReadingMagnitude;
    // At zero nothing is drawn or erased, so the middle column keeps what it last showed.
    if (aux != 0.0f) {
        const NumberText t = FormatNumber(g_panel.auxReadingNegative != 0 ? "-%.3f" : " %.3f", aux, 6);
        const uint16_t series = g_panel.seriesSettings[0];
        if (changed(st, 2, key(colour, t.text) + "|" + std::to_string(series))) {
            LcdNumber20x27(165, 291, t.text, colour, kBlack);
            if (series != 0) LcdDrawMask(287, 297, unitImage(series, false), colour, kBlack, 0);
        }
    }
}

}  // namespace gp::panel
