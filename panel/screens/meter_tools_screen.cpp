/*
 * Draws the multimeter pages onto the canvas from the values in g_panel and runs the loop that
 * keeps them current. MeterToolsScreen paints the page once, then each pass goes through
 * RefreshMeterTools, which repaints after a page change and otherwise lets the tick flags decide
 * which parts are drawn. g_meterTools remembers what is on the canvas, so areas are wiped when a
 * layout changes rather than at each tick. On page 0 normaliseFunction has to run before the bar
 * and the reading, because both use the function and slot it writes to g_panel.
 */
#include "panel/screens/meter_tools_screen.h"

#include <array>
#include <cmath>

#include "panel/artwork/panel_artwork.h"
#include "panel/artwork/panel_texts.h"
#include "panel/runtime/key_queue.h"
#include "panel/lcd/lcd_canvas.h"
#include "panel/lcd/lcd_image.h"
#include "panel/lcd/lcd_text.h"
#include "panel/screens/measure_readouts.h"
#include "panel/screens/meter_insets.h"
#include "panel/screens/meter_tools_state.h"
#include "panel/lcd/number_fonts.h"
#include "panel/runtime/panel_state.h"
#include "panel/runtime/process_wide.h"
#include "panel/runtime/screen_runtime.h"

namespace gp::panel {

MeterToolsMemory g_meterTools;

namespace {

using namespace tools_colour;
// A fresh object brings back the start values 0xFFFF and 0xFF, so the comparisons with what was
// last drawn see a change. The assignment is made in place, which keeps the reference m below
// valid.
const ResetHook g_meterToolsReset(ResetAt::Load, [] { g_meterTools = MeterToolsMemory{}; });

MeterToolsMemory& m = g_meterTools;

// Reads and clears in one call: a tick raised several times between two passes leads to one draw,
// not several.
template <class Flag>
bool takeFlag(Flag& f) {
    if (f == 0) return false;
    f = 0;
    return true;
}

bool zh() { return g_panel.chinese(); }

// ---- tables by sub-mode and probe index

const char* const kRangeLabels[13] = {" ---K",   " 61.0F", " 61.0F", "  61.0F", " 1010V", " 760V ", " 1010V",
                                      "  10.0A", "  10.0A", " 60.0R", " 60.0R", " 60.0R", " ---K"};
// Indexed by seriesSettings[1] and used for function 1 only; the other functions take kRangeLabels
// by sub-mode.
const char* const kProbeLabels[8] = {" 3.93V", " 3.93V", " 3.67V", " 3.41V", " 3.15V", " 2.74V", " 2.37V", "     K"};
// The widest label of the 20 x 26 font: what a blank label clears.
constexpr uint32_t kRangeLabelW = 172;

// Indexed by sub-mode. Entry 0 is the same image that ToolsUnitSymbol returns for a sub-mode past
// the table.
const uint8_t* const kUnitSymbols[13] = {
    art::kImgUnit13Large,  art::kImgUnit1Large, art::kImgUnit2Large,  art::kImgUnit3Large, art::kImgUnit4Large,
    art::kImgUnit5Large, art::kImgUnit6Large, art::kImgUnit7Large,  art::kImgUnit8Large, art::kImgUnit9Large,
    art::kImgUnit10Large, art::kImgUnit11Large, art::kImgUnit12Large};
// The same index as kUnitSymbols, for the English layout. Sub-modes 4 to 6 share the volt word,
// and 11 is the plain ohm that the continuity test looks for.
const uint8_t* const kUnitWords[13] = {
    art::kImgUnit13Large,         art::kImgUnitWordNanofarad, art::kImgUnitWordMicrofarad, art::kImgUnitWordMillifarad,
    art::kImgUnitWordVolt,      art::kImgUnitWordVolt,      art::kImgUnitWordVolt,       art::kImgUnitWordMilliamp,
    art::kImgUnitWordAmpere,    art::kImgUnitWordKiloohm,   art::kImgUnitWordMegaohm,    art::kImgUnitWordOhm,
    art::kImgUnitWordCelsius};

// ---- function bar

// Entries of the slot-label table.
enum SlotLabel : int8_t { kLabelRange, kLabelDiode, kLabelResistance, kLabelA3, kLabelA4, kLabelCapacitance,
                          kLabelContinuity, kLabelShared = -1 };
// The Chinese "DC" and "AC" labels are entries 4 and 3.
constexpr int8_t kLabelDc = kLabelA4, kLabelAc = kLabelA3;

// The arrays of six run by slot from left to right, while titles runs by function. The two indexes
// differ as soon as two functions share a slot.
struct BarLayout {
    ToolsVariant variant;
    uint32_t titleX;
    const char* const* titles;
    // A function at or above this count has no title, and drawBar then leaves the title area
    // untouched.
    uint16_t titleCount;
    std::array<const uint8_t*, 6> icons;  // null: the shared diode and continuity slot
    std::array<int8_t, 6> labels;         // slot-label entries (Chinese)
    // English label images under the icons: each names its own slot's icon
    // and fits between its neighbours and the screen's edges.
    std::array<const uint8_t*, 6> englishImages;
    std::array<uint16_t, 6> englishX;
};

// Slot and function number are the same here: six functions, six slots and no shared one.
const BarLayout kBarA = {ToolsVariant::A, 150, art::kTextToolsTitlesA, 6,
                         {art::kImgSlotAuto, art::kImgSlotDiode, art::kImgSlotResistance, art::kImgSlotAcVoltage,
                          art::kImgSlotDcVoltage, art::kImgSlotCapacitance},
                         {kLabelRange, kLabelDiode, kLabelResistance, kLabelA3, kLabelA4, kLabelCapacitance},
                         {art::kImgLabelRange, art::kImgLabelDiode, art::kImgLabelResistance, art::kImgLabelAcVoltage,
                          art::kImgLabelDcVoltage, art::kImgLabelCapacitance},
                         {17, 100, 164, 243, 329, 403}};
// Seven functions on six slots: 1 and 2 share slot 1, so functions 3 to 6 sit one slot to the left
// of their number.
const BarLayout kBarB = {ToolsVariant::B, 140, art::kTextToolsTitlesBC, 7,
                         {art::kImgSlotAuto, nullptr, art::kImgSlotResistance, art::kImgSlotDcVoltage,
                          art::kImgSlotAcVoltage, art::kImgSlotCapacitance},
                         {kLabelRange, kLabelShared, kLabelResistance, kLabelDc, kLabelAc, kLabelCapacitance},
                         {art::kImgLabelRange, art::kImgLabelDiode, art::kImgLabelResistance, art::kImgLabelDcVoltage,
                          art::kImgLabelAcVoltage, art::kImgLabelCapacitance},
                         {17, 100, 164, 243, 329, 403}};
// The shared slot comes first and function 4 is in slot 1. normaliseFunction picks no other slot
// for this variant, so slots 2 to 5 are drawn dimmed.
const BarLayout kBarC = {ToolsVariant::C, 140, art::kTextToolsTitlesBC, 7,
                         {nullptr, art::kImgSlotDcVoltage, art::kImgSlotResistance, art::kImgSlotAuto,
                          art::kImgSlotAcVoltage, art::kImgSlotCapacitance},
                         {kLabelShared, kLabelDc, kLabelResistance, kLabelRange, kLabelAc, kLabelCapacitance},
                         {art::kImgLabelDiode, art::kImgLabelDcVoltage, art::kImgLabelResistance, art::kImgLabelRange,
                          art::kImgLabelAcVoltage, art::kImgLabelCapacitance},
                         {21, 87, 171, 263, 329, 403}};

// The shared slot's label: continuity, diode, or (variant C) auto.
int8_t sharedLabel(ToolsVariant v, uint16_t function) {
    // Function 2 is continuity and function 1 diode. In variant C the remaining function, 4,
    // leaves this slot with the range label.
    if (function == 2) return kLabelContinuity;
    if (v == ToolsVariant::C && function != 1) return kLabelRange;
    return kLabelDiode;
}

uint16_t slotColour(const BarLayout& b, uint32_t slot) {
    // The highlight is tested before the dimming, so a selected slot is never dimmed. toolBarSlot
    // must already be set by normaliseFunction.
    if (slot == g_panel.toolBarSlot) return kHighlight;
    return b.variant == ToolsVariant::C && slot >= 2 ? kDimmed : kWhite;
}

void drawBar(const BarLayout& b) {
    const uint16_t function = g_panel.toolFunction;
    // Label images carry the highlight: redrawn when the function changes.
    const bool imageLabels = b.variant != ToolsVariant::A || !zh();
    // Variant A in Chinese is the one case where the images don't depend on the function: it has
    // no shared slot, and its labels are text drawn again on each call below. Elsewhere a function
    // change must repaint them to move the highlight.
    const bool functionChanged = imageLabels && function != m.barFunction;
    if (g_panel.toolBarDirty != 0 || g_panel.toolBarScroll != m.barScroll || functionChanged) {
        g_panel.toolBarDirty = 0;
        m.barScroll = g_panel.toolBarScroll;
        m.barFunction = function;
        for (uint32_t slot = 0; slot < 6; ++slot) {
            // Slots are 80 pixels apart, so slot 0 starts at 10 and slot 5 at 410.
            const uint32_t x = 10 + 80 * slot;
            if (b.icons[slot] != nullptr) {
                LcdDrawImage(x, 253, b.icons[slot]);
                continue;
            }
            // The slot image goes first because it would cover the two icons laid over it. Only
            // the icon of the current function is highlighted; for other functions both stay
            // white.
            LcdDrawImage(x, 253, art::kImgSlotShared);
            LcdDrawMaskTinted(x + 5, 256, art::kImgSlotDiodeIcon, function == 1 ? kHighlight : kWhite);
            LcdDrawMaskTinted(x + 37, 260, art::kImgSlotContinuityIcon, function == 2 ? kHighlight : kWhite);
        }
        if (!zh())
            for (uint32_t slot = 0; slot < 6; ++slot)
                LcdDrawMask(b.englishX[slot], 301, b.englishImages[slot], slotColour(b, slot), kBlack, 0);
    }
    if (function < b.titleCount) ToolsText(b.titleX, 12, PanelText(b.titles, function), 5, 10, kWhite);
    if (!zh()) return;
    for (uint32_t slot = 0; slot < 6; ++slot) {
        // kLabelShared is -1 and no table index, so it has to be resolved before PanelText sees
        // it.
        const int8_t label = b.labels[slot] == kLabelShared ? sharedLabel(b.variant, function) : b.labels[slot];
        ToolsText(16 + 80 * slot, 298, PanelText(art::kTextToolsSlotLabels, label), 2, 2, slotColour(b, slot));
    }
}

// Puts outputState into the variant's functions and picks the slot.
void normaliseFunction() {
    const uint16_t was = g_panel.outputState;
    uint16_t f = was, slot = 0;
    switch (CurrentToolsVariant()) {
        case ToolsVariant::C:
            // Functions 1 and 2 are kept and everything else becomes 4, so an outputState of 0 or
            // 6 ends up as function 4 in slot 1.
            if (f == 1 || f == 2) {
                slot = 0;
            } else {
                f = 4;
                slot = 1;
            }
            break;
        case ToolsVariant::B:
            if (f > 5) f = 6;
            // Functions 1 and 2 share slot 1, and from 3 on the slot is one less: function 3 gives
            // slot 2 and function 6 slot 5. Function 0 stays in slot 0.
            slot = f == 1 || f == 2 ? 1 : f >= 3 ? f - 1 : 0;
            break;
        case ToolsVariant::A:
            // Values past the table fall on the last function: 9 becomes 5, in slot 5.
            if (f > 4) f = 5;
            slot = f;
            break;
    }
    // Written back because drawMeterReading reads outputState itself; bar and reading must agree
    // on the function.
    if (f != was) g_panel.outputState = f;
    g_panel.toolBarSlot = slot;
    g_panel.toolFunction = f;
    g_panel.toolBarScroll = 0;
}

void drawVariantBar() {
    switch (CurrentToolsVariant()) {
        case ToolsVariant::A: DrawFunctionBarGeneral(); break;
        case ToolsVariant::B: DrawFunctionBarMode12(); break;
        case ToolsVariant::C: DrawFunctionBarMode13(); break;
    }
}

void drawMeterPage() {
    normaliseFunction();
    LcdFillRect(0, 0, kLcdWidth, kLcdHeight, kBlack);
    LcdDrawMask(10, 10, art::kImgLogo, kWhite, kBlack, 0);
    LcdHLine(0, 40, kLcdWidth, kLine);
    LcdHLine(0, 41, kLcdWidth, kLine);
    // The fill above has erased the bar. Without this flag drawBar could find scroll and function
    // unchanged and leave the icons out.
    g_panel.toolBarDirty = 1;
    drawVariantBar();
}

// ---- meter reading

// States of the line under the reading.
enum LowerLine : uint8_t {
    // The order matters: kLineClass0 is 6 and the four classes follow it, so adding a DiodeClass
    // result of 0 to 3 gives 6 to 9, and kLineNoClass is 10.
    kLineAlarm, kLineAuxiliary, kLineOpen, kLineShort, kLineContinuity, kLineDiodeShort,
    kLineClass0, kLineNoClass = kLineClass0 + 4
};

// Drawing the mark in black on black erases just its own rectangle.
void clearAutoTrigger() { LcdDrawMask(370, 14, art::kImgAutoTrigger, kBlack, kBlack, 0); }

// The auxiliary unit word of the Chinese layout (blank past the table).
void auxUnitWord(uint16_t colour) {
    const uint16_t code = g_panel.seriesSettings[0];
    // Codes past 12 print four spaces, which overwrite the word drawn before since the text is
    // opaque.
    ToolsText(307, 199, code <= 12 ? PanelText(art::kTextToolsUnitWords, code) : "    ", 5, 14, colour);
}

void auxReading(uint32_t x, uint16_t colour) {
    // The leading space stands where the minus would be, so the digits don't move when the sign
    // changes.
    const char* format = g_panel.auxReadingNegative != 0 ? "-%1.3f" : " %1.3f";
    LcdNumber20x26(x, 198, FormatNumber(format, g_panel.auxReadingMagnitude, 6).text, colour, kBlack);
}

// Prompt or class at the top right, result under the reading.
void prompt(int entry) {
    ToolsText(zh() ? 350 : 310, 14, PanelText(art::kTextToolsPrompts, entry), 2, 2, kOrange);
}
void result(int entry) { ToolsText(190, 199, PanelText(art::kTextToolsResults, entry), 5, 14, kWhite); }

void continuityValues() {
    const float ohms = g_panel.auxReadingMagnitude;
    const float volts = ContinuityTestVoltage(ohms);
    NumberText r = FormatNumber("%1.1f ", ohms);
    // Leaves three characters without a dangling point: 5.3 stays "5.3", while 47.3 is "47.3 "
    // with its point at index 2 and becomes "47 ".
    r.replaceAt(2, '.', ' ');
    r.cut(3);
    LcdNumber20x26(zh() ? 190 : 180, 198, r.text, kWhite, kBlack);
    ToolsText(zh() ? 244 : 234, 199, PanelText(art::kTextToolsResults, 4), 5, 14, kWhite);
    LcdDrawMask(zh() ? 274 : 264, 198, art::kImgContinuityMark, kWhite, kBlack, 0);
    LcdNumber20x26(zh() ? 298 : 288, 198, FormatNumber("%1.3f", volts, 5).text, kWhite, kBlack);
}

void diodeResistance(float volts) {
    const float r = static_cast<float>(ToolsResistance(volts));
    // From 1000 ohms on the value is divided and takes the other unit: 1500 shows 1.500 with entry
    // 3, 999 stays in ohms with entry 2. The negated test also sends a NaN to the kilo side.
    const bool kilo = !(r < 1000.0f);
    LcdNumber20x26(zh() ? 190 : 180, 198, FormatNumber("%1.3f", kilo ? r / 1000.0 : r, 5).text, kWhite, kBlack);
    ToolsText(zh() ? 292 : 282, 198, PanelText(art::kTextToolsResults, kilo ? 3 : 2), 5, 14, kWhite);
}

void diodeAndContinuity() {
    // First reduces the reading to one state, then wipes the line if that state is new, then draws
    // it. The tests run in order, so an open circuit (range code 4) wins over continuity and over
    // the diode classes.
    const uint16_t rc = g_panel.rangeCode;
    const bool continuity = rc == 2 && g_panel.subMode == 11;
    const float v = ToolsSignedReading();
    // The class is taken from the signed value, so a negative reading gives -1 and ends in
    // kLineNoClass.
    const int cls = DiodeClass(v);
    uint8_t state;
    if (rc == 4)
        state = kLineOpen;
    else if (continuity)
        state = g_panel.readingMagnitude == 0.0f ? kLineShort : kLineContinuity;
    else if (rc == 2 && v == 0.0f)
        state = kLineDiodeShort;
    else if (rc == 2 && cls >= 0)
        state = static_cast<uint8_t>(kLineClass0 + cls);
    else
        state = kLineNoClass;
    // Only a new state wipes the line; the same state is drawn over itself at each tick. The wipe
    // also removes the auto-trigger mark that the non-diode functions leave at the top right.
    if (state != m.lowerLine) {
        m.lowerLine = state;
        LcdFillRect(180, 198, 210, 25, kBlack);
        clearAutoTrigger();
    }
    switch (state) {
        case kLineOpen:
            prompt(0);
            result(0);
            return;
        case kLineShort:
            prompt(0);
            result(1);
            return;
        case kLineContinuity:
            prompt(0);
            continuityValues();
            return;
        case kLineDiodeShort:
            prompt(1);
            result(1);
            break;
        case kLineNoClass: break;
        // Takes the four class states: class 2 is state 8, which gives prompt entry 4.
        default: prompt(2 + (state - kLineClass0)); break;
    }
    // Reached by the class states and by kLineNoClass. A shorted diode gets here too, but its
    // reading is 0 and so no resistance is drawn.
    if (v != 0.0f && g_panel.subMode != 11) diodeResistance(v);
}

void lowerLine(bool diode) {
    if (g_panel.readingAlarm != 0) {
        // Recording the alarm as a state of its own makes the first draw after it see a change and
        // wipe the red text.
        m.lowerLine = kLineAlarm;
        LcdFillRect(298, 198, 9, 26, kBlack);
        if (zh()) auxUnitWord(kRed);
        auxReading(190, kRed);
        return;
    }
    if (diode) {
        if (zh()) LcdFillRect(310, 30, 160, 4, kBlack);
        diodeAndContinuity();
        return;
    }
    // The first auxiliary draw after another state removes what the diode or alarm layout left;
    // later ticks just overwrite the number.
    if (m.lowerLine != kLineAuxiliary) {
        m.lowerLine = kLineAuxiliary;
        LcdFillRect(150, 48, 160, 25, kBlack);
        LcdFillRect(180, 198, 210, 25, kBlack);
    }
    LcdFillRect(340, 14, 30, 19, kBlack);
    LcdDrawMask(370, 14, art::kImgAutoTrigger, kWhite, kBlack, 0);
    LcdFillRect(zh() ? 298 : 288, 198, 9, 26, kBlack);
    if (zh()) auxUnitWord(kWhite);
    auxReading(zh() ? 190 : 180, kWhite);
}

NumberText largeNumber(uint16_t function, uint16_t subMode, uint32_t& x) {
    const float mag = g_panel.readingMagnitude;
    // Below 10 a zero is put in front, so the number has two digits before the point: 5.1234
    // starts as 05.1234.
    const bool small = mag < 10.0f;
    NumberText t;
    if (g_panel.readingNegative()) {
        t = FormatNumber(small ? "-0%2.4f " : "-%2.4f ", mag, 7);
        // x tells the caller where the text starts; the layout of the last branch begins further
        // left than the other three.
        x = 47;
    } else if (function == 4 || subMode == 4) {
        t = FormatNumber(small ? "+0%2.4f " : "+%2.4f ", mag, 7);
        x = 47;
    } else if (function == 1) {
        t = FormatNumber(" %2.4f ", mag);
        // Drops the fourth decimal: 0.5123 is formatted as " 0.5123 " and index 6 holds the 3, so
        // 0.512 is shown.
        t.setAt(6, ' ');
        t.setAt(7, ' ');
        t.cut(8);
        x = 47;
    } else {
        t = FormatNumber(small ? " 0%2.4f " : " %2.4f ", mag);
        // Cuts rather than rounds the last decimal: 12.3456 becomes " 12.3456 ", index 7 holds the
        // 6, and 12.345 remains.
        t.setAt(7, ' ');
        t.cut(8);
        x = 24;
    }
    return t;
}

void drawMeterReading() {
    const ToolsVariant variant = CurrentToolsVariant();
    const uint16_t function = g_panel.outputState;
    const uint16_t subMode = g_panel.subMode;
    const bool alarm = g_panel.readingAlarm != 0;
    const bool diode = function == 1;
    // The green functions depend on the variant because the function numbers do: 3 and 4 in
    // variant A, 4 and 6 in the others.
    m.greenDigits = variant == ToolsVariant::A ? function == 3 || function == 4 : function == 4 || function == 6;
    const uint16_t digits = alarm ? kRed : m.greenDigits ? kGreen : kOrange;

    // A new function also zeroes the auxiliary reading and its unit code, so the old function's
    // second value isn't shown under the new one.
    if (function != m.drawnFunction) {
        m.drawnFunction = function;
        LcdFillRect(24, 77, 456, 88, kBlack);
        LcdFillRect(310, 14, 30, 25, kBlack);
        g_panel.auxReadingMagnitude = 0.0f;
        g_panel.auxReadingNegative = 0;
        g_panel.seriesSettings[0] = 0;
    }
    if (subMode != m.drawnSubMode) {
        m.drawnSubMode = subMode;
        LcdFillRect(300, 199, 152, 30, kBlack);
    }

    const uint16_t probe = g_panel.seriesSettings[1];
    // Both indexes come from the panel state and are checked against their table. Past its end
    // there is no label, and the area is blanked at the full width of the widest one.
    const char* label = diode ? (probe < 8 ? kProbeLabels[probe] : nullptr) : (subMode < 13 ? kRangeLabels[subMode] : nullptr);
    if (label != nullptr)
        LcdNumber20x26(15, 198, label, kWhite, kBlack);
    else
        LcdFillRect(15, 198, kRangeLabelW, 26, kBlack);
    if (diode != m.diodeLayout) {
        m.diodeLayout = diode;
        LcdFillRect(24, 77, 456, 88, kBlack);
    }

    const uint16_t rc = g_panel.rangeCode;
    // Range codes 0 and 4 carry no number to show, so a word takes its place.
    if (rc == 0 || rc == 4) {
        DrawToolsNoReading(rc, m.greenDigits ? kGreen : kOrange);
    } else {
        uint32_t x = 0;
        const NumberText t = largeNumber(function, subMode, x);
        LcdNumber60x88(x, 77, t.text, digits, kBlack);
    }

    const uint16_t unitColour = alarm ? kRed : kWhite;
    if (zh()) {
        LcdDrawMask(390, 198, ToolsUnitSymbol(subMode), unitColour, kBlack, 0);
    } else {
        const bool right = subMode == 4 || subMode == 5 || subMode == 6 || subMode == 11;
        // The volt words and the plain ohm (sub-modes 4, 5, 6 and 11) go to x 384, the others to
        // 300.
        LcdDrawMask(right ? 384 : 300, 199, subMode < 13 ? kUnitWords[subMode] : art::kImgUnit13Large, unitColour,
                    kBlack, 0);
    }
    lowerLine(diode);
}

// The high-voltage warning blink of page 0, every 20 ticks.
void alarmBlink() {
    const uint32_t x = zh() ? 395 : 335, w = zh() ? 76 : 136;
    // When the alarm ends the warning is erased once; after that alarmShown is false and the area
    // is left alone.
    if (g_panel.readingAlarm == 0) {
        if (m.alarmShown) {
            m.alarmShown = false;
            LcdFillRect(x, 8, w, 26, kBlack);
        }
        return;
    }
    // Runs once at the start of an alarm, to clear the prompt and auto-trigger remains near the
    // warning.
    if (!m.alarmShown) {
        m.alarmShown = true;
        LcdFillRect(350, 14, 20, 19, kBlack);
        clearAutoTrigger();
    }
    // Odd counts blank and even counts draw. The 8-bit counter wraps from 255 to 0, which keeps
    // the alternation intact.
    if (++m.blinkCounter % 2 == 1)
        LcdFillRect(x, 8, w, 26, kBlack);
    else
        LcdDrawMask(x, 8, zh() ? art::kImgHighVoltageZh : art::kImgHighVoltageEn, kRed, kBlack, 0);
}

}  // namespace

// ---- shared pieces

ToolsVariant CurrentToolsVariant() {
    const uint16_t mode = g_panel.meterMode;
    if (mode == 13) return ToolsVariant::C;
    if (mode == 12 || mode == 14) return ToolsVariant::B;
    return ToolsVariant::A;
}

void DrawToolsNoReading(uint16_t rangeCode, uint16_t openColour) {
    // Blanks the strips to the left and right of the word, where a number drawn from x 24 or 47
    // may have left digits.
    LcdFillRect(24, 77, 51, 88, kBlack);
    LcdFillRect(405, 77, rangeCode == 0 ? 75 : 69, 88, kBlack);
    if (rangeCode == 0)
        LcdNumber60x88(75, 77, "A", kOrange, kBlack);
    else
        LcdNumber60x88(75, 77, "OPEN", openColour, kBlack);
}

const uint8_t* ToolsUnitSymbol(uint16_t subMode) { return subMode < 13 ? kUnitSymbols[subMode] : art::kImgUnit13Large; }

float ToolsSignedReading() {
    const float mag = g_panel.readingMagnitude;
    // A negative sign with magnitude 0 gives -0.0, which still equals 0.0f in the short-circuit
    // test.
    return g_panel.readingNegative() ? -mag : mag;
}

void ToolsText(uint32_t x, uint32_t y, const char* text, uint8_t asciiFont, uint8_t gbkSize, uint16_t fg,
               uint16_t bg) {
    MeasureText(x, y, text, asciiFont, gbkSize, fg, bg);
}

float ContinuityTestVoltage(float ohms) {
    const float denominator = ohms * 1000.0f + 4400000.0f;
    // Written as a negation so that a NaN, for which each comparison is false, also returns 0.
    if (!(denominator > 0.0f) || !std::isfinite(denominator)) return 0.0f;
    // For 100 ohms this is 470000 / 4500000, about 0.104 V.
    const float v = 2350.0f * 2.0f * ohms / denominator;
    return std::isfinite(v) ? v : 0.0f;
}

int DiodeClass(float volts) {
    // The bounds are doubles, so the float's exact value decides. A float 0.3 is really 0.30000001
    // and falls in class 1, a float 0.9 is 0.89999998 and stays in class 1, and 1.5 is exact and
    // gives class 2. A NaN fails all four tests and gives -1.
    const double v = volts;
    if (v > 1.5) return 3;
    if (v > 0.9) return 2;
    if (v > 0.3) return 1;
    if (v > 0.022) return 0;
    return -1;
}

// ---- the program

void DrawFunctionBarGeneral() { drawBar(kBarA); }
void DrawFunctionBarMode12() { drawBar(kBarB); }
void DrawFunctionBarMode13() { drawBar(kBarC); }

void DrawMeterToolsPage() {
    const uint16_t page = g_panel.seriesSettings[3];
    if (page == 0)
        drawMeterPage();
    else if (page <= 5)
        DrawToolsPageFrame(page);
}

void DrawToolsReading(int kind) {
    switch (kind) {
        case 0: drawMeterReading(); break;
        case 1: DrawDataLogHeader(); break;
        case 2: DrawDischargeReading(); break;
        case 3: DrawTemperatureReading(); break;
        default: break;
    }
}

void RefreshMeterTools() {
    const uint16_t page = g_panel.seriesSettings[3];
    // Comes before the ticks, so readings are drawn on the new page's frame and not on the old
    // one.
    if (page != m.page) {
        m.page = page;
        DrawMeterToolsPage();
    }
    if (takeFlag(g_panel.tickFlag2)) {
        switch (page) {
            case 0:
                // Repeated at each tick because outputState can change while the page stays the
                // same.
                normaliseFunction();
                drawVariantBar();
                DrawToolsReading(0);
                break;
            case 1:
            case 2: DrawToolsReading(1); break;
            case 3: DrawToolsReading(2); break;
            case 4: DrawToolsReading(3); break;
            // Page 5 uses the same reading code but has no function bar, so outputState is taken
            // as it stands.
            case 5: DrawToolsReading(0); break;
            default: break;
        }
    }
    if (takeFlag(g_panel.tickFlag20)) {
        if (page == 1 || page == 2) DrawDataLogTable();
        if (page == 0) alarmBlink();
    }
    // Nothing is drawn on these two flags here. They are still consumed, otherwise they would stay
    // set for the next screen that reads them.
    takeFlag(g_panel.secondFlag);
    takeFlag(g_panel.tickFlag100);
}

int MeterToolsScreen() {
    // Set before the first draw so that the first RefreshMeterTools doesn't paint the page a
    // second time.
    m.page = g_panel.seriesSettings[3];
    DrawMeterToolsPage();
    while (g_panel.running.load()) {
        PanelSleep(2);
        RefreshMeterTools();
        // One key is taken per pass, and keys other than the screen change are dropped. On a
        // change the loop leaves at once, without another blit.
        if (KeyQueuePop() == ScreenChangedKey) return g_panel.screenIndex;
        BlitCanvas();
        // Tested after the blit, so the last pass still reaches the display.
        if (g_panel.loopEnable == 0) return 0;
    }
    return 0;
}

}  // namespace gp::panel
