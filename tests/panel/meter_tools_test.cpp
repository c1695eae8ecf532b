// The meter tools screen (screen 10, and screen 3 in the tool modes) and its
// pages, driven by meter records through the panel driver: function-bar
// variants, readings, diode classes, continuity, alarm, data log, capacitor
// discharge, temperature, and golden pictures of every page.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "panel/artwork/panel_texts.h"
#include "panel/screens/auto_range_format.h"
#include "panel/runtime/key_queue.h"
#include "panel/lcd/lcd_canvas.h"
#include "panel/screens/meter_tools_screen.h"
#include "panel/runtime/panel_state.h"
#include "panel/runtime/screen_table.h"
#include "tests/panel/measure_records.h"
#include "tests/panel/panel_driver.h"

using namespace gp::panel;
using namespace gp::panel::test;

namespace {

constexpr uint16_t kWhite = 0xFFFF, kBlack = 0x0000, kRed = 0xF800, kOrange = 0xFB20, kGreen = 0x3DA6,
                   kHighlight = 0x5FBB;

// The series layout of the AuxFrame the tools read.
struct ToolsAux {
    // Tells which part of the data log the ten values fill: 0 for cells 1 to 10, 1 for cells 11 to
    // 20, 2 for cells 21 to 25.
    uint8_t kind = 0;
    float reading = 0.0f;  // auxiliary reading
    std::array<uint8_t, 7> settings{};  // unit, probe, cursor, page, discharge state, seconds, percent
    std::array<float, 10> values{};

    // The layout is packed: the kind at byte 3, the reading at 4 to 7, the settings at 8 to 14,
    // and the ten floats from 15 to 54. The floats do not start on aligned offsets, so they go
    // through `putF32`.
    Record aux() const {
        Record r = auxRecord();
        r[3] = kind;
        putF32(r, 4, reading);
        for (int k = 0; k < 7; ++k) r[8 + k] = settings[k];
        for (int k = 0; k < 10; ++k) putF32(r, 15 + 4 * k, values[k]);
        return r;
    }
};

// Builds a valid record for screen 10. `function` travels in `byte7` and `subMode` selects the
// unit. A test for another screen overwrites `screen` afterwards.
MeterReading tools(uint8_t meterMode, uint8_t function, uint8_t rangeCode, float reading, uint8_t subMode,
                   bool chinese = false) {
    MeterReading m;
    m.screen = 10;
    m.meterMode = meterMode;
    m.statusFlag = 1;
    m.byte7 = function;
    m.rangeCode = rangeCode;
    m.reading = reading;
    m.subMode = subMode;
    m.chinese = chinese;
    return m;
}

// The page number is the fourth setting; the others stay zero until a test sets them.
ToolsAux page(uint8_t p) {
    ToolsAux a;
    a.settings[3] = p;
    return a;
}

// Both records every 100 ms from `from` to `to`.
void feed(PanelDriver& d, uint64_t from, uint64_t to, const MeterReading& m, const ToolsAux& a) {
    // The end is excluded, so a second call can start at the time where the first one stopped.
    for (uint64_t t = from; t < to; t += 100) {
        d.electricalAt(t, m.electrical());
        d.auxAt(t, a.aux());
    }
}

const TextDrawn* lastTextAt(const PanelDriver& d, uint16_t x, uint16_t y) {
    const TextDrawn* found = nullptr;
    for (const TextDrawn& t : d.texts())
        if (t.x == x && t.y == y) found = &t;
    return found;
}

std::string textAt(const PanelDriver& d, uint16_t x, uint16_t y) {
    const TextDrawn* t = lastTextAt(d, x, y);
    return t ? t->bytes : "<none>";
}

uint16_t colourAt(const PanelDriver& d, uint16_t x, uint16_t y) {
    const TextDrawn* t = lastTextAt(d, x, y);
    // 0x1234 is not a colour that the tests expect, so a missing text fails the comparison instead
    // of passing by chance.
    return t ? t->colour : 0x1234;
}

// `after` is inclusive and lets a test ask for a redraw instead of being satisfied by an earlier
// drawing of the same image.
bool drewImage(const PanelDriver& d, const std::string& name, uint16_t x, uint16_t y, uint64_t after = 0) {
    for (const ImageDrawn& i : d.images())
        if (i.name == name && i.x == x && i.y == y && i.ms >= after) return true;
    return false;
}

// Whether an icon in the box is tinted in the highlight colour (0x5FBB, far
// more green than red) rather than white.
bool highlighted(const PanelDriver& d, int x, int y, int w, int h) {
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) {
            const pui::ColorRef c = d.canvas().pixel(i, j);
            // The highlight holds 11 of 31 in red and 61 of 63 in green, roughly 90 against 247 in
            // 8 bits, so it clears the margin of 100. White has equal channels and never does.
            if (pui::greenOf(c) > pui::redOf(c) + 100) return true;
        }
    return false;
}

// The tables interleave languages: entry k has its English text at 2k and its Chinese text at 2k +
// 1, so entry 4 in Chinese is element 9.
const char* text(const char* const* table, int k, bool chinese) { return table[2 * k + (chinese ? 1 : 0)]; }

// One screen of the tools shown for a second with the same records.
struct Shown {
    // The whole run happens in the constructor, so the results can be read at once. Tests wrap
    // each `Shown` in a block, which ends one driver before the next one starts.
    PanelDriver d;
    Shown(const MeterReading& m, const ToolsAux& a, uint64_t ms = 1000) {
        feed(d, 0, ms, m, a);
        d.show(ms);
    }
};

}  // namespace

// ---- program and dispatch

TEST(MeterTools, RunsForScreenTenAndScreenThreeInToolModes) {
    const ScreenPrograms& t = ScreenDispatchTable();
    // Screen 10 runs the tools even in mode 0, while screen 3 is checked only with the four tool
    // modes. The table lookup comes first, then one real run through screen 3.
    for (uint16_t mode : {0, 10, 12, 13, 14}) EXPECT_EQ(t.programFor(10, mode), &MeterToolsScreen) << mode;
    for (uint16_t mode : {10, 12, 13, 14}) EXPECT_EQ(t.programFor(3, mode), &MeterToolsScreen) << mode;

    MeterReading m = tools(12, 4, 2, 5.0f, 4);
    m.screen = 3;
    {
        Shown s(m, page(0));
        EXPECT_EQ(textAt(s.d, 140, 12), "DC Voltage   ");
    }
}

TEST(MeterTools, MeterModeChangeAloneRedrawsTheBarWithoutLeaving) {
    PanelDriver d;
    feed(d, 0, 1000, tools(10, 4, 2, 5.0f, 4), page(0));
    // Only the meter mode differs between the two feeds, so a second screen-change key could come
    // from nothing else.
    feed(d, 1000, 2000, tools(13, 4, 2, 5.0f, 4), page(0));
    d.show(2000);
    int changes = 0;
    for (const KeyEvent& k : d.keys())
        if (k.kind == KeyEvent::Pushed && k.key == ScreenChangedKey) ++changes;
    EXPECT_EQ(changes, 1);  // only the first screen start
    // Both titles can still be found afterwards because the variants draw them at different x
    // positions, 150 and 140.
    EXPECT_EQ(textAt(d, 150, 12), "DC Voltage  ");   // variant A's title
    EXPECT_EQ(textAt(d, 140, 12), "DC Voltage   ");  // then variant C's
}

// ---- function index and bar

TEST(MeterTools, FunctionIndexIsNormalisedPerVariant) {
    struct Case {
        uint8_t meterMode, outputState;
        uint16_t normalised, slot;
        const char* title;
        uint16_t titleX;
    };
    // In mode 13 the states 3 and 0 both become function 4, and in mode 12 the state 9 becomes 6.
    // Functions 1 and 2 share one slot in modes 12 and 13, whereas in modes 10 and 11 the slot
    // equals the function.
    const Case cases[] = {
        {13, 3, 4, 1, "DC Voltage   ", 140},       {13, 1, 1, 0, " Diode TEST  ", 140},
        {13, 2, 2, 0, "  On-off mode    ", 140},   {13, 0, 4, 1, "DC Voltage   ", 140},
        {12, 9, 6, 5, "Capacitance    ", 140},     {12, 2, 2, 1, "  On-off mode    ", 140},
        {14, 3, 3, 2, "   Resistance     ", 140},  {12, 0, 0, 0, "   AUTO      ", 140},
        {10, 7, 5, 5, "   Capacitance    ", 150},  {10, 3, 3, 3, "AC Voltage  ", 150},
        {11, 1, 1, 1, "Diode TEST ", 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.meterMode) << " state " << int(c.outputState));
        Shown s(tools(c.meterMode, c.outputState, 2, 1.0f, 4), page(0), 300);
        // The normalised index is written back over the reported state, so code that reads either
        // field afterwards sees the same function.
        EXPECT_EQ(g_panel.outputState, c.normalised);
        EXPECT_EQ(g_panel.toolFunction, c.normalised);
        EXPECT_EQ(g_panel.toolBarSlot, c.slot);
        EXPECT_EQ(textAt(s.d, c.titleX, 12), c.title);
    }
}

TEST(MeterTools, VariantCInChineseHighlightsTheDcSlot) {
    {
        // State 3 is passed on purpose: the title, the label and the stored state must all follow
        // the normalised function 4.
        Shown s(tools(13, 3, 2, 5.0f, 4, true), page(0), 300);
        EXPECT_EQ(textAt(s.d, 140, 12), text(art::kTextToolsTitlesBC, 4, true));
        EXPECT_EQ(g_panel.outputState, 4);
        EXPECT_EQ(colourAt(s.d, 96, 298), kHighlight);  // slot 1, " 直流 "
        EXPECT_EQ(textAt(s.d, 96, 298), text(art::kTextToolsSlotLabels, 4, true));
        EXPECT_EQ(colourAt(s.d, 16, 298), kWhite);       // slot 0, " 自动 "
        EXPECT_EQ(textAt(s.d, 16, 298), text(art::kTextToolsSlotLabels, 0, true));
        // Labels sit 80 pixels apart, so these are x = 176 to 416. They are drawn in grey, unlike
        // the white of slot 0, which is available but not selected.
        for (uint16_t slot = 2; slot < 6; ++slot) EXPECT_EQ(colourAt(s.d, 16 + 80 * slot, 298), 0x632C) << slot;
    }
}

TEST(MeterTools, SharedSlotTintsItsFunctionAndEnglishLabelsAreImages) {
    {
        Shown diode(tools(12, 1, 2, 0.6f, 6), page(0), 300);
        EXPECT_TRUE(drewImage(diode.d, "SlotShared", 90, 253));
        EXPECT_TRUE(drewImage(diode.d, "LabelDiode", 100, 301));
        // Both icons live in the same slot image, so only the tint tells which function is active.
        // The boxes are scanned separately for that reason. In mode 13 the slot moves from x = 90
        // to x = 10, and the boxes move by the same 80 pixels.
        EXPECT_TRUE(highlighted(diode.d, 95, 256, 24, 16));   // diode icon
        EXPECT_FALSE(highlighted(diode.d, 127, 260, 20, 12));  // continuity icon
        EXPECT_EQ(textAt(diode.d, 16, 298), "<none>");  // English B draws no label text
    }
    {
        Shown cont(tools(13, 2, 2, 0.0f, 11), page(0), 300);
        EXPECT_TRUE(drewImage(cont.d, "SlotShared", 10, 253));
        EXPECT_FALSE(highlighted(cont.d, 15, 256, 24, 16));
        EXPECT_TRUE(highlighted(cont.d, 47, 260, 20, 12));
    }
}

// ---- the meter reading

TEST(MeterTools, LargeNumberFormats) {
    struct Case {
        const char* name;
        uint8_t meterMode, function, rangeCode;
        float reading;
        uint8_t subMode;
        const char* text;
        uint16_t x, colour;
    };
    // The x position belongs to the format: 47 for signed and diode numbers, 24 for the padded
    // ones, 75 for words. Digits are cut, not rounded, so -1.2345 shows -01.234. Range codes 0 and
    // 4 replace the digits altogether, even when a reading of 3.0 is present.
    const Case cases[] = {
        {"negative below 10", 10, 0, 2, -1.2345f, 6, "-01.234", 47, kOrange},
        {"negative from 10", 10, 0, 2, -12.3456f, 6, "-12.345", 47, kOrange},
        {"DC function", 10, 4, 2, 5.5f, 4, "+05.500", 47, kGreen},
        {"DC sub-mode", 10, 2, 2, 12.25f, 4, "+12.250", 47, kOrange},
        {"diode", 10, 1, 2, 0.6f, 6, " 0.600  ", 47, kOrange},
        {"other below 10", 10, 2, 2, 1.2345f, 11, " 01.234 ", 24, kOrange},
        {"other from 10", 12, 3, 2, 47.5f, 11, " 47.500 ", 24, kOrange},
        {"green in B", 12, 6, 2, 2.2f, 2, " 02.200 ", 24, kGreen},
        {"other range code", 10, 0, 7, 3.0f, 6, " 03.000 ", 24, kOrange},
        {"no reading", 10, 0, 0, 3.0f, 6, "A", 75, kOrange},
        {"open, green", 10, 3, 4, 0.0f, 5, "OPEN", 75, kGreen},
        {"open", 10, 2, 4, 0.0f, 11, "OPEN", 75, kOrange},
        {"alarm", 10, 4, 2, 48.0f, 4, "+48.000", 47, kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shown s(tools(c.meterMode, c.function, c.rangeCode, c.reading, c.subMode), page(0), 300);
        const TextDrawn* t = lastTextAt(s.d, c.x, 77);
        // The text must exist before its fields are read, so this check ends the test instead of
        // following a null pointer.
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->bytes, c.text);
        EXPECT_EQ(t->colour, c.colour);
    }
}

TEST(MeterTools, RangeLabelsAndUnits) {
    {
        Shown farad(tools(10, 5, 2, 4.7f, 2), page(0), 300);
        EXPECT_EQ(textAt(farad.d, 15, 198), " 61.0F");
        EXPECT_TRUE(drewImage(farad.d, "UnitWordMicrofarad", 300, 199));
    }
    {
        Shown volt(tools(10, 4, 2, 4.7f, 4), page(0), 300);
        EXPECT_EQ(textAt(volt.d, 15, 198), " 1010V");
        EXPECT_TRUE(drewImage(volt.d, "UnitWordVolt", 384, 199));
    }
    {
        Shown zh(tools(10, 4, 2, 4.7f, 9, true), page(0), 300);
        EXPECT_TRUE(drewImage(zh.d, "Unit9Large", 390, 198));
    }
    {
        ToolsAux probe = page(0);
        // For the diode test the lower-left label comes from the probe setting and not from the
        // sub-mode: code 5 shows 2.74V.
        probe.settings[1] = 5;
        Shown diode(tools(10, 1, 2, 0.6f, 6), probe, 300);
        EXPECT_EQ(textAt(diode.d, 15, 198), " 2.74V");
    }
}

TEST(MeterTools, CodesPastTheTablesShowBlanks) {
    ToolsAux a = page(0);
    a.settings[0] = 200;  // auxiliary unit
    a.settings[1] = 99;   // probe voltage
    a.reading = 1.5f;
    {
        // Sub-mode 250 lies past the unit table and must fall back to image 13, the same one that
        // sub-mode 13 draws below.
        Shown diode(tools(10, 1, 2, 0.6f, 250, true), a, 300);
        EXPECT_TRUE(drewImage(diode.d, "Unit13Large", 390, 198));
        EXPECT_EQ(textAt(diode.d, 15, 198), "<none>");
        // The missing text only shows that nothing was written there; the black pixel also shows
        // that the label area was cleared.
        EXPECT_EQ(diode.d.canvas().pixel(20, 210), LcdDeviceColour(kBlack));
    }
    {
        Shown aux(tools(10, 0, 2, 1.0f, 250, true), a, 300);
        // An unknown auxiliary unit is drawn as four spaces and not skipped, which wipes whatever
        // unit stood there before.
        EXPECT_EQ(textAt(aux.d, 307, 199), "    ");
        EXPECT_TRUE(drewImage(aux.d, "Unit13Large", 390, 198));
    }
    {
        Shown english(tools(10, 0, 2, 1.0f, 13), a, 300);
        EXPECT_TRUE(drewImage(english.d, "Unit13Large", 300, 199));
    }
}

TEST(MeterTools, AuxiliaryReadingAndItsUnitOnTheLowerLine) {
    ToolsAux a = page(0);
    a.settings[0] = 9;
    a.reading = -2.5f;
    {
        Shown zh(tools(10, 2, 2, 1.0f, 9, true), a, 300);
        // The lower line starts at x = 190 in Chinese and at 180 in English, and the later tests
        // of this line rely on the same pair.
        EXPECT_EQ(textAt(zh.d, 190, 198), "-2.500");
        EXPECT_EQ(textAt(zh.d, 307, 199), text(art::kTextToolsUnitWords, 9, true));
        EXPECT_TRUE(drewImage(zh.d, "AutoTrigger", 370, 14));
    }
    {
        Shown en(tools(10, 2, 2, 1.0f, 9), a, 300);
        EXPECT_EQ(textAt(en.d, 180, 198), "-2.500");
    }
}

TEST(MeterTools, FunctionChangeZeroesTheAuxiliaryReading) {
    PanelDriver d;
    ToolsAux a = page(0);
    a.settings[0] = 9;
    a.reading = 2.5f;
    d.electricalAt(0, tools(10, 2, 2, 1.0f, 9).electrical());
    // The auxiliary record is sent only once. With `feed`, a record after the function change
    // would bring 2.5 back and hide the zeroing.
    d.auxAt(0, a.aux());
    d.electricalAt(500, tools(10, 0, 2, 1.0f, 9).electrical());
    d.show(700);
    EXPECT_EQ(g_panel.auxReadingMagnitude, 0.0f);
    EXPECT_EQ(g_panel.seriesSettings[0], 0);
    EXPECT_EQ(textAt(d, 180, 198), " 0.000");
}

// ---- diode and continuity

TEST(MeterTools, DiodeClassBoundsOnTheWidenedFloat) {
    EXPECT_EQ(DiodeClass(0.25f), 0);
    // The bounds are compared as doubles. If 0.3 were a float bound, the reading 0.3f would equal
    // it and stay in class 0; widened, it is slightly larger and moves to class 1. With 0.9f it is
    // the reverse: widened it is slightly smaller and stays in class 1.
    EXPECT_EQ(DiodeClass(0.3f), 1);  // 0.30000001 > 0.3
    EXPECT_EQ(DiodeClass(std::nextafter(0.3f, 0.0f)), 0);
    EXPECT_EQ(DiodeClass(0.022f), -1);  // 0.021999999
    EXPECT_EQ(DiodeClass(std::nextafter(0.022f, 1.0f)), 0);
    EXPECT_EQ(DiodeClass(0.9f), 1);  // 0.89999998
    EXPECT_EQ(DiodeClass(std::nextafter(0.9f, 1.0f)), 2);
    EXPECT_EQ(DiodeClass(1.5f), 2);  // exactly 1.5
    EXPECT_EQ(DiodeClass(std::nextafter(1.5f, 2.0f)), 3);
    EXPECT_EQ(DiodeClass(0.0f), -1);
    EXPECT_EQ(DiodeClass(-0.5f), -1);
    // NaN fails every ordered comparison, so it must end with no class, just like readings at or
    // below the lowest bound.
    EXPECT_EQ(DiodeClass(std::numeric_limits<float>::quiet_NaN()), -1);
}

TEST(MeterTools, DiodeTestThroughRecords) {
    struct Case {
        const char* name;
        uint8_t rangeCode;
        float reading;
        bool chinese;
        int prompt;             // -1: no class drawn
        const char* resistance;  // at (190 / 180, 198), null: none
        int unit;               // ToolsResults entry beside it
    };
    // Resistances follow 3231 * V / (3.995 - V), cut to four digits: 0.6 V gives 1938.6 / 3.395 =
    // 571.0. At 1.2 V the result is 1387, so it shows 1.387 with the next unit. The prompt entry
    // is the diode class plus 2. At 0.022 V and with range code 1 no class is drawn, yet the
    // resistance still appears.
    const Case cases[] = {
        {"extremely low drop", 2, 0.25f, false, 2, "215.6", 2},
        {"float nearest 0.3", 2, 0.3f, false, 3, "262.3", 2},
        {"float nearest 0.022", 2, 0.022f, false, -1, "17.89", 2},
        {"0.6 V", 2, 0.6f, false, 3, "571.0", 2},
        {"LED", 2, 1.2f, true, 4, "1.387", 3},
        {"2.0 V", 2, 2.0f, false, 5, "3.239", 3},
        {"past the formula", 2, 4.5f, false, 5, "0.000", 2},
        {"no reading code", 1, 0.6f, false, -1, "571.0", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shown s(tools(10, 1, c.rangeCode, c.reading, 6, c.chinese), page(0), 300);
        const uint16_t px = c.chinese ? 350 : 310;
        if (c.prompt >= 0) {
            EXPECT_EQ(textAt(s.d, px, 14), text(art::kTextToolsPrompts, c.prompt, c.chinese));
            EXPECT_EQ(colourAt(s.d, px, 14), kOrange);
        } else {
            EXPECT_EQ(textAt(s.d, px, 14), "<none>");
        }
        EXPECT_EQ(textAt(s.d, c.chinese ? 190 : 180, 198), c.resistance);
        EXPECT_EQ(textAt(s.d, c.chinese ? 292 : 282, 198), text(art::kTextToolsResults, c.unit, c.chinese));
    }
}

TEST(MeterTools, DiodeShortAndOpen) {
    {
        // A reading of exactly 0 with a valid range code means a short circuit, while an open
        // probe is told by range code 4 and not by the reading.
        Shown shorted(tools(10, 1, 2, 0.0f, 6), page(0), 300);
        EXPECT_EQ(textAt(shorted.d, 310, 14), "   Red Probe to GND   ");
        EXPECT_EQ(textAt(shorted.d, 190, 199), "Short Circuit   ");
        EXPECT_EQ(textAt(shorted.d, 180, 198), "<none>");  // no resistance for 0 V
    }
    {
        Shown open(tools(10, 1, 4, 0.0f, 6, true), page(0), 300);
        EXPECT_EQ(textAt(open.d, 350, 14), text(art::kTextToolsPrompts, 0, true));
        EXPECT_EQ(textAt(open.d, 190, 199), text(art::kTextToolsResults, 0, true));
    }
}

TEST(MeterTools, ContinuityTest) {
    // The formula amounts to 4.7 * R / (R + 4400): for 10 it gives 47 / 4410, about 0.01066. The
    // screen rounds this to 0.011 below.
    EXPECT_NEAR(ContinuityTestVoltage(10.0f), 47000.0 / 4410000.0, 1e-7);
    EXPECT_EQ(ContinuityTestVoltage(0.0f), 0.0f);
    EXPECT_EQ(ContinuityTestVoltage(-4400.0f), 0.0f);  // denominator 0
    // Here numerator and denominator are both negative, so the quotient would be a plausible
    // positive voltage. Looking at the sign of the result would not catch it.
    EXPECT_EQ(ContinuityTestVoltage(-5000.0f), 0.0f);  // below 0
    EXPECT_EQ(ContinuityTestVoltage(std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(ContinuityTestVoltage(std::numeric_limits<float>::quiet_NaN()), 0.0f);

    ToolsAux a = page(0);
    a.reading = 10.0f;
    {
        Shown en(tools(10, 1, 2, 0.01f, 11), a, 300);
        EXPECT_EQ(textAt(en.d, 310, 14), "   Red Probe to GND  ");
        // The resistance field is three characters wide: 10 is padded with a blank, while 5 gets a
        // decimal and shows 5.0.
        EXPECT_EQ(textAt(en.d, 180, 198), "10 ");
        EXPECT_EQ(textAt(en.d, 234, 199), "R");
        EXPECT_EQ(textAt(en.d, 288, 198), "0.011");
        EXPECT_TRUE(drewImage(en.d, "ContinuityMark", 264, 198));

        a.reading = 5.0f;
    }
    {
        Shown zh(tools(10, 1, 2, 0.01f, 11, true), a, 300);
        EXPECT_EQ(textAt(zh.d, 190, 198), "5.0");
        EXPECT_EQ(textAt(zh.d, 244, 199), text(art::kTextToolsResults, 4, true));
        EXPECT_TRUE(drewImage(zh.d, "ContinuityMark", 274, 198));

        // The sign-0 case: a main reading of 0 is a short circuit.
    }
    {
        // Negative zero compares equal to zero, so it must take the short-circuit path, and the
        // test voltage must not be drawn.
        Shown shorted(tools(10, 1, 2, -0.0f, 11), a, 300);
        EXPECT_EQ(textAt(shorted.d, 190, 199), "Short Circuit   ");
        EXPECT_EQ(textAt(shorted.d, 288, 198), "<none>");
    }
}

// ---- high-voltage alarm

TEST(MeterTools, AlarmFromFortyEightVolts) {
    {
        // 1500 ms is long enough for the banner to blink more than once. The other tests of single
        // screens mostly stop at 300 ms.
        Shown alarm(tools(10, 4, 2, 48.0f, 4), page(0), 1500);
        EXPECT_EQ(colourAt(alarm.d, 47, 77), kRed);
        EXPECT_EQ(colourAt(alarm.d, 190, 198), kRed);
        int banners = 0;
        for (const ImageDrawn& i : alarm.d.images())
            if (i.name == "HighVoltageEn" && i.x == 335 && i.y == 8) ++banners;
        EXPECT_GE(banners, 2);
        // The blink: banner and dark area take turns every 20 ticks.
        EXPECT_LE(banners, 1500 / 400 + 1);
    }
    {
        // The alarm also covers the AC function, and the Chinese banner has its own image and
        // position.
        Shown ac(tools(10, 3, 2, 48.0f, 5, true), page(0), 1500);
        EXPECT_TRUE(drewImage(ac.d, "HighVoltageZh", 395, 8));
    }
    {
        Shown below(tools(10, 4, 2, 47.99f, 4), page(0), 1500);
        EXPECT_EQ(colourAt(below.d, 47, 77), kGreen);
        // Just below the limit both effects must be absent: the number keeps its green colour and
        // no banner was drawn during the whole run.
        for (const ImageDrawn& i : below.d.images()) EXPECT_NE(i.name, "HighVoltageEn");
    }
}

TEST(MeterTools, AlarmEndClearsTheWarning) {
    PanelDriver d;
    // The first second must raise the alarm, so that the second one has something to clear.
    feed(d, 0, 1000, tools(10, 4, 2, 60.0f, 4), page(0));
    feed(d, 1000, 2000, tools(10, 4, 2, 5.0f, 4), page(0));
    d.show(2000);
    // The banner's area is dark again and the Auto Trigger label is back.
    for (int y = 8; y < 14; ++y)
        for (int x = 335; x < 471; ++x) ASSERT_EQ(d.canvas().pixel(x, y), LcdDeviceColour(kBlack)) << x << "," << y;
    // The label counts only if drawn from 1100 ms on. The alarm ends with the record at 1000 ms,
    // so an earlier drawing would prove nothing about the restored state. The pixel rows checked
    // above stop at 13 because this label starts at y = 14.
    EXPECT_TRUE(drewImage(d, "AutoTrigger", 370, 14, 1100));
    EXPECT_EQ(colourAt(d, 47, 77), kGreen);
}

// ---- data log

TEST(MeterTools, DataLogCellsByCursor) {
    ToolsAux a = page(1);
    a.settings[2] = 7;
    for (int k = 0; k < 10; ++k) a.values[k] = 1.0f + k;
    PanelDriver d;
    a.kind = 0;
    d.electricalAt(0, tools(10, 4, 2, 5.0f, 4).electrical());
    d.auxAt(0, a.aux());
    // The same record is reused for each series and only its kind and values change. The three are
    // sent 10 ms apart, so the screen can take each one before the next arrives.
    a.kind = 1;
    for (int k = 0; k < 10; ++k) a.values[k] = -(11.0f + k);
    d.auxAt(10, a.aux());
    a.kind = 2;
    for (int k = 0; k < 5; ++k) a.values[k] = 12345.678f;
    d.auxAt(20, a.aux());
    d.show(600);
    for (uint16_t n = 1; n <= 25; ++n) {
        // Cells run down a column of five before moving right: cell 7 is column 1, row 1, at (111,
        // 99).
        const uint16_t c = (n - 1) / 5, r = (n - 1) % 5;
        // Cells past the cursor are still drawn, but in black on the black page, so moving the
        // cursor back hides them without a separate erase.
        const uint16_t want = n < 7 ? kWhite : n == 7 ? kRed : kBlack;
        EXPECT_EQ(colourAt(d, 15 + 96 * c, 64 + 35 * r), want) << n;
    }
    EXPECT_EQ(textAt(d, 15, 64), "1.000 ");
    // Entries are six characters wide: cell 10 fills them with 10.000, cell 1 and cell 21 are
    // padded with a blank, and -11 loses a decimal to its sign.
    EXPECT_EQ(textAt(d, 111, 64 + 35 * 4), "10.000");
    EXPECT_EQ(textAt(d, 207, 64), "-11.00");
    EXPECT_EQ(textAt(d, 399, 64), "12345 ");
}

TEST(MeterTools, SignedDataLogAndItsHeader) {
    ToolsAux a = page(2);
    // With the cursor on the last cell no entry is hidden, and cell 25 itself is red.
    a.settings[2] = 25;
    a.values = {1.5f, -1.5f, 0.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                3.4e38f, 0.0005f, -0.0f, 99.9f, 100.0f};
    {
        Shown s(tools(12, 4, 2, 3.3f, 4), a, 600);
        EXPECT_EQ(textAt(s.d, 15, 64), "+1.500");
        EXPECT_EQ(textAt(s.d, 15, 99), "-1.500");
        // Zero carries no sign on the signed page, while the positive values around it get a plus.
        EXPECT_EQ(textAt(s.d, 15, 134), "0.000 ");
        EXPECT_EQ(textAt(s.d, 15, 169), "+inf");
        // The nearest float to 3.4e38 is slightly smaller, about 3.39999995e38, and the text keeps
        // only its first six characters.
        EXPECT_EQ(textAt(s.d, 111, 64), "+33999");
        EXPECT_EQ(textAt(s.d, 111, 169), "+99.90");
        EXPECT_EQ(colourAt(s.d, 399, 204), kRed);  // cell 25
        // Header: green for function 4 in meter mode 12.
        EXPECT_EQ(textAt(s.d, 166, 9), " 3.300");
        EXPECT_EQ(colourAt(s.d, 166, 9), kGreen);
        EXPECT_TRUE(drewImage(s.d, "Unit4Large", 350, 22));
        EXPECT_TRUE(drewImage(s.d, "LogModeMarkB", 22, 20));
    }
    {
        // In the log header too, range codes 0 and 4 show a word in place of the number, but here
        // the words are images.
        Shown autoWord(tools(10, 0, 0, 3.3f, 0), page(1), 300);
        EXPECT_TRUE(drewImage(autoWord.d, "AutoWord", 194, 9));
        EXPECT_TRUE(drewImage(autoWord.d, "Unit13Large", 350, 22));
    }
    {
        Shown openWord(tools(10, 1, 4, 0.0f, 6), page(1), 300);
        EXPECT_TRUE(drewImage(openWord.d, "OpenWord", 194, 9));
    }
    {
        // Range code 3 marks the reading as not valid, so -7.5 must vanish from the shared state
        // as well as from the header.
        Shown zeroed(tools(10, 2, 3, -7.5f, 11), page(1), 300);
        EXPECT_EQ(textAt(zeroed.d, 166, 9), " 0.000");
        EXPECT_EQ(g_panel.readingMagnitude, 0.0f);
        EXPECT_EQ(colourAt(zeroed.d, 166, 9), 0xFA60);
    }
}

// ---- capacitor discharge

TEST(MeterTools, DischargeStates) {
    struct Case {
        const char* name;
        uint8_t state, seconds, percent;
        bool chinese;
        uint16_t x, y;
        const char* const* table;
        int entry;
        const char* percentText;  // null: no progress
    };
    // Completion needs a percentage of exactly 100: the case with 150 is shown as 100% but keeps
    // the discharging label. Completion also outranks state 3, which would otherwise show the tip
    // without any progress.
    const Case cases[] = {
        {"ready", 0, 9, 40, false, 60, 195, art::kTextDischargeLabels, 5, "00%"},
        {"discharging", 1, 12, 45, false, 60, 195, art::kTextDischargeLabels, 4, "45%"},
        {"over 100 clamps", 2, 12, 150, true, 60, 195, art::kTextDischargeLabels, 4, "100%"},
        {"tip", 3, 0, 0, false, 80, 178, art::kTextDischargeWarning, 0, nullptr},
        {"tip, Chinese", 3, 0, 0, true, 91, 195, art::kTextDischargeWarning, 0, nullptr},
        {"completed wins over the tip", 3, 30, 100, false, 40, 195, art::kTextDischargeLabels, 2, "100%"},
        {"completed, Chinese", 0, 30, 100, true, 40, 195, art::kTextDischargeLabels, 2, "100%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolsAux a = page(3);
        a.settings[4] = c.state;
        a.settings[5] = c.seconds;
        a.settings[6] = c.percent;
        PanelDriver d;
        d.electricalAt(0, tools(10, 5, 2, 3.14159f, 2, c.chinese).electrical());
        d.auxAt(0, a.aux());
        d.show(300);
        EXPECT_EQ(textAt(d, c.x, c.y), text(c.table, c.entry, c.chinese));
        if (c.percentText) {
            EXPECT_EQ(textAt(d, 416, 188), c.percentText);
            EXPECT_EQ(textAt(d, c.chinese ? 334 : 255, 195), text(art::kTextDischargeLabels, 3, c.chinese));
        } else {
            EXPECT_EQ(textAt(d, 416, 188), "<none>");
        }
        // In state 0 the seconds and the percentage are cleared in the shared state, so 9 s and
        // 40% show as zero. A finished discharge is exempt and keeps its 30 s.
        if (c.state == 0 && c.percent != 100) {
            EXPECT_EQ(g_panel.seriesSettings[5], 0);
            EXPECT_EQ(g_panel.seriesSettings[6], 0);
            EXPECT_EQ(textAt(d, 394, 122), " 0s");
        } else {
            EXPECT_EQ(textAt(d, 394, 122), FormatInteger("%2llds", c.seconds).text);
        }
    }
}

TEST(MeterTools, DischargeVoltageTexts) {
    struct Case {
        float reading;
        uint8_t rangeCode;
        const char* large;
        const char* small;
    };
    // The two texts treat digits differently: 3.14159 is cut to 3.141 in the large number and
    // rounded to 3.142 in the small one. Range code 1 forces both to zero whatever the reading
    // says.
    const Case cases[] = {
        {3.14159f, 2, " 3.141", "3.142V"},
        {1234.5f, 2, " 1234 ", "1234 V"},
        {-2.5f, 2, "-2.500", "-2.50V"},
        {12.0f, 1, " 0.000", "0.000V"},  // no valid reading: 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reading);
        Shown s(tools(10, 5, c.rangeCode, c.reading, 2), page(3), 300);
        EXPECT_EQ(textAt(s.d, 113, 77), c.large);
        EXPECT_EQ(textAt(s.d, 34, 122), c.small);
    }
}

TEST(MeterTools, ProgressBarGeometry) {
    constexpr uint16_t kFill = 0x2D9F, kTrack = 0x2965;
    struct Case {
        uint32_t percent;
        uint32_t filled;  // columns in the fill colour from x = 15
    };
    // The filled width is 455 * percent / 100, rounded down: 37 gives 168 and 99 gives 450. At 1
    // percent that would be 4 columns, but none are drawn. Values over 100 stop at the full width.
    const Case cases[] = {{0, 0}, {1, 0}, {2, 9}, {37, 168}, {50, 227}, {99, 450}, {100, 455}, {250, 455}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        gp::test::CanvasScope canvas;
        // The black ground lets the checks below see pixels that the bar wrongly paints outside
        // its box.
        LcdFillRect(0, 0, 480, 320, kBlack);
        DrawProgressBar(15, 215, 455, 13, kFill, kTrack, c.percent);
        // This is the middle of the 13 rows from 215 to 227, clear of the rounded corners, so the
        // filled columns can be counted one by one.
        const int mid = 221;
        for (int x = 15; x < 470; ++x) {
            const uint16_t want = static_cast<uint32_t>(x - 15) < c.filled ? kFill : kTrack;
            ASSERT_EQ(canvas.pixel(x, mid), LcdDeviceColour(want)) << x;
        }
        EXPECT_EQ(canvas.pixel(14, mid), LcdDeviceColour(kBlack));
        EXPECT_EQ(canvas.pixel(470, mid), LcdDeviceColour(kBlack));
        EXPECT_EQ(canvas.pixel(15, 214), LcdDeviceColour(kBlack));
        EXPECT_EQ(canvas.pixel(15, 228), LcdDeviceColour(kBlack));
        // Rounded ends: the outer corner pixels are not the bar's colour.
        const uint16_t left = c.filled > 0 ? kFill : kTrack, right = c.filled >= 455 ? kFill : kTrack;
        EXPECT_NE(canvas.pixel(15, 215), LcdDeviceColour(left));
        EXPECT_NE(canvas.pixel(469, 227), LcdDeviceColour(right));
        // The rounding is small: the pixel two columns and two rows in from the corner is solid
        // again, and so is the fifth pixel of the top row.
        EXPECT_EQ(canvas.pixel(17, 217), LcdDeviceColour(left));
        EXPECT_EQ(canvas.pixel(19, 215), LcdDeviceColour(left));
    }
}

// ---- temperature and current

TEST(MeterTools, TemperatureInCelsiusAndFahrenheit) {
    {
        Shown s(tools(10, 0, 2, 23.456f, 12), page(4), 300);
        EXPECT_EQ(textAt(s.d, 104, 77), "23.45");
        EXPECT_EQ(colourAt(s.d, 104, 77), kOrange);
        EXPECT_EQ(textAt(s.d, 113, 194), "23.45");
        // 23.456 * 1.8 + 32 is 74.2208, which is cut to five characters.
        EXPECT_EQ(textAt(s.d, 353, 194), "74.22");
        EXPECT_TRUE(drewImage(s.d, "DegreeLarge", 385, 76));
        EXPECT_EQ(textAt(s.d, 25, 198), "Celsius:");
        EXPECT_EQ(textAt(s.d, 240, 198), "Fahrenheit:");
    }
    {
        Shown hot(tools(10, 0, 2, 1234.5f, 12), page(4), 300);
        EXPECT_EQ(textAt(hot.d, 104, 77), "1234 ");
    }
    {
        // -40 is the same in both scales, so this case checks the sign and the width of both
        // numbers with one value.
        Shown cold(tools(10, 0, 2, -40.0f, 12, true), page(4), 300);
        EXPECT_EQ(textAt(cold.d, 104, 77), "-40.0");
        EXPECT_EQ(textAt(cold.d, 353, 194), "-40.0");
        EXPECT_EQ(textAt(cold.d, 29, 195), text(art::kTextTemperatureLabels, 0, true));
    }
}

TEST(MeterTools, TemperatureProbeOpenLeavesNoStaleReading) {
    PanelDriver d;
    // A valid reading has to be on screen first, because the test is about its remains after the
    // probe opens.
    feed(d, 0, 500, tools(10, 0, 2, 23.456f, 12), page(4));
    feed(d, 500, 1000, tools(10, 0, 4, 0.0f, 12), page(4));
    d.show(1000);
    EXPECT_EQ(textAt(d, 75, 77), "OPEN");
    // The small numbers are gone.
    for (int x = 113; x < 213; x += 3) EXPECT_EQ(d.canvas().pixel(x, 205), LcdDeviceColour(kBlack)) << x;
    // Pixels are read because `textAt` would still return the old numbers. Every third column of
    // one row inside each number is sampled, which is enough to hit leftover strokes.
    for (int x = 353; x < 453; x += 3) EXPECT_EQ(d.canvas().pixel(x, 205), LcdDeviceColour(kBlack)) << x;
}

TEST(MeterTools, TabBarFollowsThePage) {
    struct Case {
        uint8_t page;
        int tab;
        const char* icon;
        uint16_t x, y;
    };
    // Pages 1 and 2 share the log tab and differ only in its icon, so pages 3 to 5 map to the tab
    // two below their number.
    const Case cases[] = {{1, 0, "TabLogIcon", 38, 256},
                          {2, 0, "TabLogIcon2", 71, 260},
                          {3, 1, "TabDischargeIcon", 168, 256},
                          {4, 2, "TabTemperatureIcon", 291, 256},
                          {5, 3, "TabCurrentIcon", 413, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.page));
        Shown s(tools(10, 0, 2, 1.0f, 7), page(c.page), 300);
        EXPECT_EQ(g_panel.toolTab, c.tab);
        // Each label is checked on each page, which also catches two tabs being highlighted at
        // once.
        for (int tab = 0; tab < 4; ++tab)
            EXPECT_EQ(colourAt(s.d, 20 + 120 * tab, 294), tab == c.tab ? kHighlight : kWhite) << tab;
        EXPECT_TRUE(drewImage(s.d, c.icon, c.x, c.y));
    }
}

TEST(MeterTools, CurrentPageShowsTheMeterReading) {
    {
        Shown s(tools(10, 0, 2, 1.25f, 7), page(5), 300);
        EXPECT_EQ(textAt(s.d, 199, 8), "Current    ");
        // The number takes the same place and padded format as on the meter page, and the range
        // label follows from sub-mode 7.
        EXPECT_EQ(textAt(s.d, 24, 77), " 01.250 ");
        EXPECT_EQ(textAt(s.d, 15, 198), "  10.0A");
    }
}

TEST(MeterTools, UnknownPageLeavesTheCanvas) {
    PanelDriver d;
    feed(d, 0, 500, tools(10, 0, 2, 1.0f, 7), page(0));
    // Page 0 is drawn first, so the unknown page has a picture to leave alone.
    feed(d, 500, 1000, tools(10, 0, 2, 1.0f, 7), page(9));
    uint64_t lastDraw = 0;
    d.show(1000);
    for (const TextDrawn& t : d.texts()) lastDraw = std::max(lastDraw, t.ms);
    for (const ImageDrawn& i : d.images()) lastDraw = std::max(lastDraw, i.ms);
    // The page changes at 500 ms. The 100 ms of slack covers drawing still under way, and after
    // that neither texts nor images may appear.
    EXPECT_LT(lastDraw, 600u);
}

// ---- golden pictures

TEST(MeterTools, PagesLookAsDesigned) {
    struct Case {
        const char* name;
        MeterReading meter;
        ToolsAux aux;
    };
    // Takes a page and a small edit and returns the finished record by value, so each entry of the
    // case table can be written in place and stay constant.
    auto withAux = [](uint8_t p, auto&& edit) {
        ToolsAux a = page(p);
        edit(a);
        return a;
    };
    auto logValues = [](ToolsAux& a) {
        a.settings[2] = 7;
        // Signs alternate and the size grows by 1.5 per cell: 0.125, -1.625, 3.125 and so on. The
        // pictures therefore show both signs and different digits in each row.
        for (int k = 0; k < 10; ++k) a.values[k] = (k % 2 ? -1.0f : 1.0f) * (0.125f + 1.5f * k);
    };
    const Case cases[] = {
        {"tools_meter_a_en", tools(10, 4, 2, 12.345f, 4), withAux(0, [](ToolsAux& a) { a.reading = 0.5f; a.settings[0] = 4; })},
        {"tools_meter_a_zh", tools(10, 2, 2, 1.234f, 9, true), withAux(0, [](ToolsAux& a) { a.reading = 0.5f; a.settings[0] = 9; })},
        {"tools_meter_b_en", tools(12, 1, 2, 0.6f, 6), page(0)},
        {"tools_meter_b_zh", tools(12, 1, 2, 1.2f, 6, true), page(0)},
        {"tools_meter_c_en", tools(13, 1, 2, 0.01f, 11), withAux(0, [](ToolsAux& a) { a.reading = 10.0f; })},
        {"tools_meter_c_zh", tools(13, 4, 2, 230.5f, 5, true), page(0)},
        {"tools_meter_alarm_en", tools(10, 4, 2, 60.0f, 4), page(0)},
        {"tools_meter_open_en", tools(10, 1, 4, 0.0f, 6), page(0)},
        {"tools_log_en", tools(10, 4, 2, 3.3f, 4), withAux(1, logValues)},
        {"tools_log_signed_zh", tools(12, 4, 2, 3.3f, 4, true), withAux(2, logValues)},
        {"tools_discharge_ready_en", tools(10, 5, 2, 0.0f, 2), page(3)},
        {"tools_discharge_progress_en", tools(10, 5, 2, 12.5f, 2),
         withAux(3, [](ToolsAux& a) { a.settings[4] = 1; a.settings[5] = 12; a.settings[6] = 45; })},
        {"tools_discharge_progress_zh", tools(10, 5, 2, 12.5f, 2, true),
         withAux(3, [](ToolsAux& a) { a.settings[4] = 1; a.settings[5] = 12; a.settings[6] = 45; })},
        {"tools_discharge_completed_en", tools(10, 5, 2, 0.2f, 2),
         withAux(3, [](ToolsAux& a) { a.settings[4] = 1; a.settings[5] = 30; a.settings[6] = 100; })},
        {"tools_discharge_tip_en", tools(10, 5, 2, 24.0f, 2), withAux(3, [](ToolsAux& a) { a.settings[4] = 3; })},
        {"tools_discharge_tip_zh", tools(10, 5, 2, 24.0f, 2, true), withAux(3, [](ToolsAux& a) { a.settings[4] = 3; })},
        {"tools_temperature_en", tools(10, 0, 2, 23.456f, 12), page(4)},
        {"tools_temperature_zh", tools(10, 0, 2, 23.456f, 12, true), page(4)},
        {"tools_current_en", tools(10, 0, 2, 1.25f, 7), page(5)},
        {"tools_current_zh", tools(10, 0, 2, 1.25f, 7, true), page(5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelDriver d;
        // The data log's three series come in three records.
        for (uint8_t kind = 0; kind < 3; ++kind) {
            // The cases are constant, so a copy takes the kind. The three records put the same ten
            // values into each series, and the log pages then have content in every cell up to the
            // cursor.
            ToolsAux a = c.aux;
            a.kind = kind;
            d.electricalAt(kind, c.meter.electrical());
            d.auxAt(kind, a.aux());
        }
        // Starts at 100 ms, after the three series records, and repeats the case's own record so
        // that the screen settles before the picture is compared.
        feed(d, 100, 1000, c.meter, c.aux);
        d.show(1000);
        gp::test::expectCanvasMatchesGolden(c.name);
    }
}
