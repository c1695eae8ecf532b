/*
 * Turns the measured values in g_panel and g_measure into numbers, units and captions on the
 * canvas. MeasureDrawWidget picks a widget by id; the widget chooses a unit row from the size of
 * the value, formats with integer division, which truncates, and draws at fixed coordinates.
 * g_measure remembers the last unit layout, strip visibility and strip digits, so that old images
 * are erased only on a change. A cached layout of 0xFF means that nothing is known to be on the
 * screen, and the caches must be set so whenever the page beneath is repainted.
 */
#include "panel/screens/measure_readouts.h"

#include <algorithm>
#include <cstdio>

#include "panel/artwork/panel_artwork.h"
#include "panel/artwork/panel_texts.h"
#include "panel/lcd/lcd_canvas.h"
#include "panel/lcd/lcd_image.h"
#include "panel/screens/measure_colours.h"
#include "panel/lcd/lcd_text.h"
#include "panel/screens/measure_state.h"
#include "panel/lcd/number_fonts.h"
#include "panel/runtime/panel_state.h"

namespace gp::panel {

namespace {

using namespace measure_colour;
constexpr uint16_t kOrange = 0xFCC0;
constexpr uint16_t kGreyText = 0x94B2;

bool micro() { return g_panel.microRange == 1; }

// Passing the same colour for fg and bg paints the image invisible, which is how the widgets below
// erase or hide one.
void image(uint32_t x, uint32_t y, const uint8_t* img, uint16_t fg, uint16_t bg = kBlack) {
    LcdDrawMask(x, y, img, fg, bg, 0);
}

// Widget 0: bus voltage above the gauge's hub.
void widgetVoltageSmall() {
    LcdFillRect(207, 68, 62, 24, kBox);
    char buf[32];
    FormatAutoRange4(buf, sizeof buf, g_panel.busMilliVolts, nullptr);
    LcdNumber12x14A(212, 73, buf, 0x56A7, kBox);
    const uint16_t bg = VisibleBackground();
    // The V stands right of the box, so it uses the page's own colours. Below 500 mV it is drawn
    // in the background colour and disappears.
    LcdNumber12x14A(272, 73, "V", g_panel.busMilliVolts >= 500 ? VisibleForeground() : bg, bg);
}

// Widget 2: bus current in the readout box, unit letters right of it.
void widgetCurrentSmall() {
    // While statusFlag is set, this part of the screen is left untouched.
    if (g_panel.statusFlag != 0) return;
    const uint32_t c = g_panel.busCurrent;
    LcdFillRect(180, 112, 120, 41, kBox);
    LcdNumber28x41(180, 112, FormatCurrent(c, micro()).text, 0xEF46, kBox);
    const uint16_t fg = VisibleForeground(), bg = VisibleBackground();
    const auto row = static_cast<uint8_t>(CurrentRowFor(c, micro()));
    // The rows place their letters at overlapping spots, so on a change all five are erased before
    // the new ones are drawn. The 0xFF from a page start differs from each row and forces this
    // once.
    if (row != g_measure.unitLayout2) {
        image(341, 116, art::kImgReadoutU, bg, bg);
        image(356, 113, art::kImgReadoutA, bg, bg);
        image(341, 119, art::kImgReadoutM, bg, bg);
        image(364, 113, art::kImgReadoutA, bg, bg);
        image(341, 113, art::kImgReadoutA, bg, bg);
        g_measure.unitLayout2 = row;
    }
    switch (static_cast<CurrentRow>(row)) {
        case CurrentRow::MicroAmps: {
            // Currents are in 0.1 uA, so the unit is hidden below 1.0 uA.
            const uint16_t u = c <= 9 ? bg : fg;
            image(341, 116, art::kImgReadoutU, u, bg);
            image(356, 113, art::kImgReadoutA, u, bg);
            break;
        }
        case CurrentRow::MilliAmps: {
            // Outside the micro range a value up to 999 is under 0.1 mA and reads 000.0, so its
            // unit is hidden.
            const uint16_t u = !micro() && c <= 999 ? bg : fg;
            image(341, 119, art::kImgReadoutM, u, bg);
            image(364, 113, art::kImgReadoutA, u, bg);
            break;
        }
        case CurrentRow::Amps: image(341, 113, art::kImgReadoutA, fg, bg); break;
    }
}

// The table has one row per status with a column per language. A hold of 1 picks the second row;
// the third, from element 4, is the caption that widgetStatusSmall draws.
const char* trendStatus(uint16_t hold) { return art::kTextTrendStatus[2 * (hold == 1 ? 1 : 0) + g_panel.languageColumn()]; }

// Widget 3: page-0 status line.
void widgetStatusSmall() {
    const uint16_t bg = VisibleBackground();
    const bool held = g_measure.smallHold == 1;
    MeasureText(5, 130, trendStatus(g_measure.smallHold), 1, 0, held ? kRed : kGreyText, bg);
    MeasureText(405, 130, art::kTextTrendStatus[4 + g_panel.languageColumn()], 1, 0, kGreyText, bg);
    MeasureText(445, 130, FormatInteger(":%3lld", g_panel.settings1).text, 1, 0, kGreyText, bg);
    // A scroll of 47 is 100%; 23 gives 2300 / 47, shown as 48%.
    MeasureText(445, 110, FormatInteger("%3lld%%", g_measure.smallScroll * 100 / 47).text, 1, 0, kGreyText, bg);
}

// Widget 4: page-1 status line and sampling period.
void widgetStatusLarge() {
    const bool held = g_measure.largeHold == 1;
    MeasureText(50, 258, trendStatus(g_measure.largeHold), 1, 0, held ? kRed : kOrange, kBlack);
    MeasureText(115, 258, FormatInteger(":%3lld%%", g_measure.largeScroll * 100 / 47).text, 1, 0, kOrange, kBlack);
    MeasureText(228, 296, ":", 4, 2, kMeterBlue, kBlack);
    MeasureText(240, 296, FormatInteger("%.2lld", g_panel.settings2).text, 4, 2, kMeterBlue, kBlack);
}

// Widget 5: peak current and the two data-line voltages.
void widgetPeakLarge() {
    MeasureText(164, 258, "Max", 1, 0, kOrange, kBlack);
    std::string peak = ":";
    // The blanks after the units cover what a longer text left behind: "1.234A" is one character
    // shorter than "123.4mA", and opaque text paints its blanks too.
    peak += FormatCurrent(g_panel.peakCurrent, micro(), {"uA  ", "mA  ", "A  "}).text;
    MeasureText(188, 258, peak.c_str(), 1, 0, kOrange, kBlack, false);
    char buf[32];
    MeasureText(270, 258, "Vm:", 1, 0, kOrange, kBlack);
    FormatAutoRange4(buf, sizeof buf, g_panel.vmMilliVolts, "v");
    MeasureText(295, 258, buf, 1, 0, kOrange, kBlack);
    MeasureText(360, 258, "Vn:", 1, 0, kOrange, kBlack);
    FormatAutoRange4(buf, sizeof buf, g_panel.vnMilliVolts, "v");
    MeasureText(388, 258, buf, 1, 0, kOrange, kBlack);
}

// Widgets 6 and 7: page-1 bottom readouts.
void widgetVoltageLarge() {
    char buf[32];
    FormatAutoRange4(buf, sizeof buf, g_panel.busMilliVolts, "V");
    LcdNumber24x31(61, 280, buf, kVoltage, kBlack);
}

void widgetCurrentLarge() {
    const uint32_t c = g_panel.busCurrent;
    // An ampere text such as "1.234A" is one character shorter than "123.4mA", so the right end of
    // the field is cleared before drawing.
    if (CurrentRowFor(c, micro()) == CurrentRow::Amps) LcdFillRect(452, 280, 28, 31, kBlack);
    LcdNumber24x31(320, 280, FormatCurrent(c, micro(), {"uA ", "mA", "A"}).text, kCurrent, kBlack);
}

// Widget 10: page-2 voltage.
void widgetVoltageReadout() {
    char buf[32];
    FormatAutoRange5(buf, sizeof buf, g_panel.busMilliVolts, nullptr);
    LcdNumber48x71(90, 16, buf, g_measure.overVoltage == 1 ? kRed : kVoltage, kBlack);
}

// Shows the unit image of `layout` at its place, erasing the images of the
// other layouts when the layout changed.
struct UnitImage {
    uint32_t x, y;
    const uint8_t* img;
};

// `layout` indexes `images` and must be below `count`. With `drawn` at 0xFF all the other images
// are erased, which also removes a unit the page start has drawn. The current unit is painted on
// each call.
void unitLayout(uint8_t& drawn, uint8_t layout, const UnitImage* images, size_t count, uint16_t colour) {
    if (drawn != layout)
        for (size_t k = 0; k < count; ++k)
            if (k != layout) image(images[k].x, images[k].y, images[k].img, kBlack);
    drawn = layout;
    image(images[layout].x, images[layout].y, images[layout].img, colour);
}

// Widget 11: page-2 current with hundredths of a mA.
void widgetCurrentReadout() {
    // The order must match the `layout` values set below: 0 for uA, 1 for mA, 2 for A.
    static const UnitImage kUnits[] = {
        {411, 131, art::kImgUnitUA}, {395, 131, art::kImgUnitMA}, {431, 131, art::kImgUnitA}};
    const uint32_t c = g_panel.busCurrent;
    NumberText t;
    uint8_t layout;
    if (c <= 9999 && micro()) {
        // The input resolves only tenths of a uA, so the second decimal is a literal 0: 1234
        // becomes "123" and ".40".
        t = FormatInteger("%.3lld", c / 10);
        const NumberText f = FormatInteger(".%.1lld0", c % 10);
        std::snprintf(t.text + t.length(), NumberText::kCapacity - t.length(), "%s", f.text);
        layout = 0;
    } else if (c <= 99999) {
        // Below 10 mA only tenths are shown, again with a literal 0: 54321 is 5.4321 mA and reads
        // 005.40. Outside the micro range, values up to 9999 come here as well.
        t = FormatInteger("%.3lld", c / 10000);
        const NumberText f = FormatInteger(".%.1lld0", (c / 1000) % 10);
        std::snprintf(t.text + t.length(), NumberText::kCapacity - t.length(), "%s", f.text);
        layout = 1;
    } else if (c <= 9999999) {
        // From 10 mA on, the hundredths are real digits: 1234567 gives 123 and 12345 % 100, so
        // 123.45.
        t = FormatInteger("%.3lld", c / 10000);
        const NumberText f = FormatInteger(".%.2lld", (c / 100) % 100);
        std::snprintf(t.text + t.length(), NumberText::kCapacity - t.length(), "%s", f.text);
        layout = 1;
    } else {
        // One ampere is 10000000 units: 12345678 gives 1 and 12345 % 10000, so 1.2345.
        t = FormatInteger("%.1lld", c / 10000000);
        const NumberText f = FormatInteger(".%.4lld", (c / 1000) % 10000);
        std::snprintf(t.text + t.length(), NumberText::kCapacity - t.length(), "%s", f.text);
        layout = 2;
    }
    LcdNumber48x71(90, 110, t.text, kCurrent, kBlack);
    unitLayout(g_measure.unitLayout11, layout, kUnits, 3, kCurrent);
}

// "%.Nd.%.Md" of two integer parts.
NumberText twoParts(const char* whole, uint64_t a, const char* frac, uint64_t b) {
    // The caller splits the number, and `frac` must pad with zeros to its full width, or 5
    // thousandths would read as 5 tenths. The second part is appended within the capacity left by
    // the first.
    NumberText t = FormatInteger(whole, static_cast<long long>(a));
    const NumberText f = FormatInteger(frac, static_cast<long long>(b));
    std::snprintf(t.text + t.length(), NumberText::kCapacity - t.length(), ".%s", f.text);
    return t;
}

// Widget 12: page-2 power.
void widgetPowerReadout() {
    static const UnitImage kUnits[] = {
        {405, 226, art::kImgUnitUW}, {395, 226, art::kImgUnitMW}, {425, 226, art::kImgUnitW}};
    const double volts = static_cast<float>(g_panel.busMilliVolts / 1000.0);
    const uint32_t c = g_panel.busCurrent;
    NumberText t;
    uint8_t layout;
    if (micro()) {
        // Volts times 0.1 uA gives 0.1 uW. At 5 V, 1234 gives 6170 and reads 617.00 uW, while
        // 200000 (20 mA) gives 1000000 and reads 100.00 mW. Ten million units are one watt.
        const uint32_t p = ClampToU32(static_cast<float>(volts * c));
        if (p <= 9999) {
            t = twoParts("%.3lld", p / 10, "%.1lld0", p % 10);
            layout = 0;
        } else if (p <= 9999999) {
            t = twoParts("%.3lld", p / 10000, "%.2lld", (p % 10000) / 100);
            layout = 1;
        } else {
            t = twoParts("%.3lld", p / 10000000, "%.2lld", (p % 10000000) / 100000);
            layout = 2;
        }
    } else {
        // Dividing by 1000 makes the unit 0.1 mW, so this branch starts at mW and has no uW row.
        // At 5 V and 1 A, p is 50000 and reads 005.00 W.
        const uint32_t p = ClampToU32(static_cast<float>(volts * c / 1000.0));
        if (p <= 9999) {
            t = twoParts("%.3lld", p / 10, "%.1lld0", p % 10);
            layout = 1;
        } else {
            t = twoParts("%.3lld", p / 10000, "%.2lld", (p % 10000) / 100);
            layout = 2;
        }
    }
    LcdNumber48x71(90, 205, t.text, kRed, kBlack);
    unitLayout(g_measure.unitLayout12, layout, kUnits, 3, kRed);
}

bool anyPortActive() {
    for (int k = 0; k < 4; ++k)
        if (g_panel.portStatus[k] == 1) return true;
    return false;
}

bool stripShown() { return anyPortActive() || g_panel.flagsBit6 == 1 || g_panel.flagsBit7 == 1; }

NumberText stripCaption() {
    // Both pairs merged is tested first, since either flag alone would also match. The single-port
    // caption counts from 1, so activePort 0 reads CH1.
    const bool b6 = g_panel.flagsBit6 == 1, b7 = g_panel.flagsBit7 == 1;
    if (b6 && b7) return FormatInteger("CH 1-2-3-4", 0);
    if (b6) return FormatInteger("  CH 1-2  ", 0);
    if (b7) return FormatInteger("  CH 3-4  ", 0);
    return FormatInteger("   CH%1lld   ", g_measure.activePort + 1);
}

// The port power blinks while the active port belongs to a merged pair.
bool stripPowerHidden() {
    const uint8_t p = g_measure.activePort;
    const bool merged = (g_panel.flagsBit6 == 1 && p <= 1) || (g_panel.flagsBit7 == 1 && (p == 2 || p == 3));
    // MeasureRefresh advances blinkCounter just before it draws a strip, so the power is hidden on
    // every second strip update.
    return merged && g_measure.blinkCounter % 2 == 0;
}

// Volts times milliamps gives mW: 5000 mV at 2000 mA is 10000.
uint32_t stripPower() { return ClampToU32(g_measure.portMilliVolts / 1000.0 * g_measure.portMilliAmps); }

// Widget 8: the port strip of page 0, along y 270.
void widgetStripSmall() {
    if (!stripShown()) {
        // The strip is erased once when it goes away; the flag then keeps later calls from
        // painting black again.
        if (g_measure.stripShown0) {
            LcdFillRect(50, 270, 390, 18, kBlack);
            image(115, 273, art::kImgPortV, kBlack);
            image(300, 273, art::kImgPortW, kBlack);
            image(416, 273, art::kImgPortA, kBlack);
            image(412, 273, art::kImgPortMA, kBlack);
            g_measure.stripShown0 = false;
        }
        return;
    }
    g_measure.stripShown0 = true;
    MeasureText(135, 273, stripCaption().text, 2, 5, kRed, kBlack);
    DrawChangedDigits6(50, 270, g_measure.portMilliVolts, 0);
    image(115, 273, art::kImgPortV, kVoltage);
    // Blanking leaves the digit cache as it was. The value still comes back in the next phase
    // because repaintDigit draws the current digit even when it has not changed.
    if (stripPowerHidden())
        LcdFillRect(230, 270, 50, 18, kBlack);
    else
        DrawChangedDigits6(230, 270, stripPower(), 1);
    image(300, 273, art::kImgPortW, kRed);
    const uint16_t ma = g_measure.portMilliAmps;
    const uint8_t layout = ma > 999 ? 1 : 0;
    if (layout != g_measure.unitLayout8) {
        // Amps and milliamps are drawn by different functions with separate caches, and neither
        // erases the other's digits, so the field is cleared here.
        LcdFillRect(345, 270, 50, 18, kBlack);
        if (layout == 1)
            image(412, 273, art::kImgPortMA, kBlack);
        else
            image(416, 273, art::kImgPortA, kBlack);
        g_measure.unitLayout8 = layout;
    }
    if (layout == 1) {
        // In amps 1500 mA reads 1.500, because values below 10000 put the point after the first
        // digit. Up to 999 mA the other branch draws three plain digits.
        DrawChangedDigits6(345, 270, ma, 2);
        image(416, 273, art::kImgPortA, kCurrent);
    } else {
        DrawChangedDigits5(345, 270, ma, 0);
        image(412, 273, art::kImgPortMA, kCurrent);
    }
}

// Widget 9: the port strip of page 1, along the top.
void widgetStripLarge() {
    if (!stripShown()) {
        if (g_measure.stripShown1) {
            // Blank characters erase the number cells, black on black.
            for (uint32_t x : {50u, 180u, 315u}) LcdNumber16x21B(x, 20, "     ", kBlack, kBlack);
            image(135, 23, art::kImgPortV, kBlack);
            image(265, 25, art::kImgPortW, kBlack);
            image(396, 25, art::kImgPortA, kBlack);
            image(392, 25, art::kImgPortMA, kBlack);
            g_measure.stripShown1 = false;
        }
        return;
    }
    g_measure.stripShown1 = true;
    MeasureText(200, 2, stripCaption().text, 2, 5, kRed, kBlack);
    char buf[32];
    FormatAutoRange4(buf, sizeof buf, g_measure.portMilliVolts, nullptr);
    LcdNumber16x21B(50, 20, buf, kVoltage, kBlack);
    image(135, 23, art::kImgPortV, kVoltage);
    const uint32_t w = stripPower();
    // The text stays five characters wide up to 99999 mW: 4567 reads 4.567 and 12345 reads 12.34,
    // with the last digit cut off.
    const NumberText power = w <= 9999 ? twoParts("%.1lld", w / 1000, "%.3lld", w % 1000)
                                       : twoParts("%.2lld", w / 1000, "%.2lld", (w % 1000) / 10);
    // The hidden phase draws the same text in black, which overwrites its own cells without a
    // separate fill.
    LcdNumber16x21B(180, 20, power.text, stripPowerHidden() ? kBlack : kRed, kBlack);
    image(265, 25, art::kImgPortW, kRed);
    const uint16_t ma = g_measure.portMilliAmps;
    const uint8_t layout = ma > 999 ? 1 : 0;
    if (layout != g_measure.unitLayout9) {
        if (layout == 1)
            image(392, 25, art::kImgPortMA, kBlack);
        else
            image(396, 25, art::kImgPortA, kBlack);
        g_measure.unitLayout9 = layout;
    }
    if (layout == 1) {
        LcdNumber16x21B(315, 20, twoParts("%.1lld", ma / 1000, "%.3lld", ma % 1000).text, kCurrent, kBlack);
        image(396, 25, art::kImgPortA, kCurrent);
    } else {
        LcdNumber16x21B(315, 20, FormatInteger("%.4lld", ma).text, kCurrent, kBlack);
        image(392, 25, art::kImgPortMA, kCurrent);
    }
}

// Repaints one digit of a strip value: the old digit in black when it
// changed, then the new one in its colour.
void repaintDigit(uint32_t x, uint32_t y, char& cached, char now, uint16_t colour) {
    const char old[2] = {cached, 0};
    const char cur[2] = {now, 0};
    // Transparent text leaves the old glyph's pixels in place, so the old digit is painted over in
    // black first.
    if (cached != now) MeasureText(x, y, old, 4, 2, kBlack, kBlack, true);
    MeasureText(x, y, cur, 4, 2, colour, kBlack, true);
    cached = now;
}

// Digits `first`.. of the six decimal digits of `value`.
void decimalDigits(uint32_t value, char (&d)[6]) {
    // Filled from the last digit, with leading zeros: 1234 becomes 0 0 1 2 3 4. Digits above the
    // sixth are lost.
    for (int k = 5; k >= 0; --k) {
        d[k] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

}  // namespace

uint16_t VisibleForeground() { return g_panel.invertedColours == 1 ? 0xFFFF : 0x0000; }
uint16_t VisibleBackground() { return g_panel.invertedColours == 1 ? 0x0000 : 0xFFFF; }

void MeasureText(uint32_t x, uint32_t y, const char* text, uint8_t asciiFont, uint8_t gbkSize, uint16_t fg, uint16_t bg,
                 bool transparent) {
    // The text calls read their style from g_panel, and it remains set afterwards. Code that draws
    // text without this helper must set its own.
    g_panel.asciiFont = asciiFont;
    g_panel.gbkFontSize = gbkSize;
    g_panel.fgColor = fg;
    g_panel.bgColor = bg;
    if (transparent)
        LcdDrawTextTransparent(x, y, text);
    else
        LcdDrawText(x, y, text);
}

uint32_t ClampToU32(double v) {
    // Written as a negated comparison because NaN fails every comparison and so lands here too.
    // The upper bound is tested before the cast, since converting an out-of-range value is
    // undefined.
    if (!(v > 0.0)) return 0;
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(v);
}

CurrentRow CurrentRowFor(uint32_t c, bool microRange) {
    // The micro row ends at 999.9 uA. From 10000 on, a micro-range value also uses the mA row and
    // reads 001.0.
    if (microRange && c <= 9999) return CurrentRow::MicroAmps;
    if (c <= 9999999) return CurrentRow::MilliAmps;
    return CurrentRow::Amps;
}

NumberText FormatCurrent(uint32_t c, bool microRange, const CurrentSuffixes& suffix) {
    NumberText t;
    switch (CurrentRowFor(c, microRange)) {
        // Examples for the three rows: 1234 gives 123.4 uA, 1234567 gives 123.4 mA and 12345678
        // gives 1.234 A. The digits below the last one shown are cut off, not rounded.
        case CurrentRow::MicroAmps: t = twoParts("%.3lld", c / 10, "%.1lld", c % 10); break;
        case CurrentRow::MilliAmps: t = twoParts("%.3lld", c / 10000, "%.1lld", (c / 1000) % 10); break;
        case CurrentRow::Amps: t = twoParts("%.1lld", c / 10000000, "%.3lld", (c / 10000) % 1000); break;
    }
    const CurrentRow row = CurrentRowFor(c, microRange);
    const char* s = row == CurrentRow::MicroAmps ? suffix.microAmps : row == CurrentRow::MilliAmps ? suffix.milliAmps
                                                                                                  : suffix.amps;
    std::snprintf(t.text + t.length(), NumberText::kCapacity - t.length(), "%s", s ? s : "");
    return t;
}

void MeasureDrawWidget(uint8_t id) {
    switch (id) {
        case 0: widgetVoltageSmall(); break;
        case 2: widgetCurrentSmall(); break;
        case 3: widgetStatusSmall(); break;
        case 4: widgetStatusLarge(); break;
        case 5: widgetPeakLarge(); break;
        case 6: widgetVoltageLarge(); break;
        case 7: widgetCurrentLarge(); break;
        case 8: widgetStripSmall(); break;
        case 9: widgetStripLarge(); break;
        case 10: widgetVoltageReadout(); break;
        case 11: widgetCurrentReadout(); break;
        case 12: widgetPowerReadout(); break;
        default: break;
    }
}

// The slot selects both the colour and the cache, so one slot must belong to one place on the
// screen. Two values sharing a slot would erase each other's digits at the wrong spot.
void DrawChangedDigits6(uint32_t x, uint32_t y, uint32_t value, uint8_t slot) {
    static constexpr uint16_t kColours[4] = {kVoltage, kRed, kCurrent, kCurrent};
    DigitSlot& s = g_measure.digits6[slot & 3];
    const uint16_t colour = kColours[slot & 3];
    char d[6];
    decimalDigits(value, d);
    // Four digits are shown, and the point moves with the size: 5012 reads 5.012, 12345 reads
    // 12.34 and 123456 reads 123.4.
    const uint8_t layout = value < 10000 ? 0 : value < 100000 ? 1 : 2;
    // Layout L: digits d[2 - L] .. d[5 - L], the point after digit L.
    auto place = [x](uint8_t l, int k) { return x + 10u * k + (k > l ? 10u : 0u); };
    // A new layout shifts the point and the digits around it, so the old glyphs are erased at
    // their old places. The cache becomes blanks so that repaintDigit does not erase them again at
    // the new places.
    if (s.layout != layout && s.layout != 0xFF) {
        for (int k = 0; k < 4; ++k) {
            const char old[2] = {s.digits[k], 0};
            MeasureText(place(s.layout, k), y, old, 4, 2, kBlack, kBlack, true);
            s.digits[k] = ' ';
        }
        MeasureText(x + 10u * (s.layout + 1), y, ".", 4, 2, kBlack, kBlack, true);
        // The rectangle is fixed to the power field of widget 8, whatever x and y are, so slot 1
        // belongs to that field alone.
        if ((slot & 3) == 1) LcdFillRect(230, 270, 50, 18, kBlack);
    }
    for (int k = 0; k < 4; ++k) repaintDigit(place(layout, k), y, s.digits[k], d[2 - layout + k], colour);
    MeasureText(x + 10u * (layout + 1), y, ".", 4, 2, colour, kBlack, true);
    s.layout = layout;
}

void DrawChangedDigits5(uint32_t x, uint32_t y, uint32_t value, uint8_t slot) {
    DigitSlot& s = g_measure.digits5[slot & 3];
    char d[6];
    // The value is reduced to five digits first. Below 10000 only the last three are drawn, so a
    // value of 1000 to 9999 would lose its thousands; widgetStripSmall passes at most 999.
    decimalDigits(value % 100000, d);  // d[1..5] are e0..e4
    const uint8_t layout = value < 10000 ? 0 : 1;
    const int count = layout == 0 ? 3 : 4;
    // The three-digit form starts one cell further right, so both forms end in the same column.
    auto place = [x](uint8_t l, int k) { return x + 10u * k + (l == 0 ? 10u : 0u); };
    if (s.layout != layout && s.layout != 0xFF) {
        for (int k = 0; k < (s.layout == 0 ? 3 : 4); ++k) {
            const char old[2] = {s.digits[k], 0};
            MeasureText(place(s.layout, k), y, old, 4, 2, kBlack, kBlack, true);
            s.digits[k] = ' ';
        }
    }
    for (int k = 0; k < count; ++k) repaintDigit(place(layout, k), y, s.digits[k], d[(layout == 0 ? 3 : 1) + k], kCurrent);
    s.layout = layout;
}

// The corners are 8 pixels wide and high, so w and h must be at least 16: the lengths are
// unsigned, and w - 16 would wrap to a huge value.
void DrawRoundedFrame(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t colour, uint16_t background, bool filled) {
    const uint8_t* corner = filled ? art::kImgCornerFilled : art::kImgCornerOutline;
    if (filled) {
        LcdFillRect(x, y, w, h, colour);
    } else {
        LcdHLine(x + 8, y, w - 16, colour);
        LcdHLine(x + 8, y + h - 1, w - 16, colour);
    }
    // The corners follow the fill or the edges because they blend `background` into the square
    // ends. The last argument picks the orientation of the one corner image.
    LcdDrawMask(x, y, corner, colour, background, 0);
    LcdDrawMask(x + w - 8, y, corner, colour, background, 2);
    // The vertical edges start below the upper corners but run down to the bottom row, so the
    // lower corners must be drawn after them.
    LcdVLine(x, y + 8, h - 8, colour);
    LcdVLine(x + w - 1, y + 8, h - 8, colour);
    LcdDrawMask(x, y + h - 8, corner, colour, background, 1);
    LcdDrawMask(x + w - 8, y + h - 8, corner, colour, background, 3);
}

}  // namespace gp::panel
