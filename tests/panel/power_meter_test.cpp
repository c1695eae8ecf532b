// The power meter screen (screen 5) through the panel driver: readouts,
// time, charge and energy lines, protocol names (also out of the table),
// the redraw period and golden pictures in both languages.
#include <gtest/gtest.h>

#include <string>

#include "panel/runtime/panel_state.h"
#include "panel/screens/power_meter_screen.h"
#include "tests/panel/drawn_texts.h"
#include "tests/panel/measure_records.h"
#include "tests/panel/panel_driver.h"

using namespace gp::panel;
using namespace gp::panel::test;

namespace {

MeterReading powerMeter(bool chinese = false) {
    MeterReading m;
    m.screen = 5;
    m.chinese = chinese;
    return m;
}

PortReading fourPorts() {
    PortReading p;
    p.status = {1, 1, 0, 1};
    p.milliVolts = {20000, 9012, 0, 5123};
    p.milliAmps = {5000, 1500, 0, 321};
    p.elapsedSeconds = {3661, 36000000, 0, 59};
    p.energy = {7200, 3599, 0, 36000000};
    p.protocol = {18, 20, 255, 10};
    return p;
}

void feed(PanelDriver& d, uint64_t to, const MeterReading& m, const PortReading& p, uint64_t every = 100) {
    for (uint64_t t = 0; t < to; t += every) {
        d.electricalAt(t, m.electrical());
        d.auxAt(t, p.aux());
    }
}

int countAt(const PanelDriver& d, uint16_t x, uint16_t y, uint64_t after) {
    int n = 0;
    for (const TextDrawn& t : d.texts()) n += t.x == x && t.y == y && t.ms > after;
    return n;
}

}  // namespace

TEST(PowerMeterScreen, PageLooksAsDesigned) {
    for (bool chinese : {false, true}) {
        PanelDriver d;
        feed(d, 2500, powerMeter(chinese), fourPorts());
        d.show(2500);
        gp::test::expectCanvasMatchesGolden(chinese ? "power_meter_zh" : "power_meter_en");
    }
}

TEST(PowerMeterScreen, ReadoutsInfoLinesAndProtocols) {
    PanelDriver d;
    feed(d, 1500, powerMeter(), fourPorts());
    d.show(1500);
    EXPECT_EQ(g_panel.settings2, 20u);
    // Port 1: 20 V at 5 A.
    EXPECT_EQ(lastTextBytesAt(d, 116, 51), "20.00V");
    EXPECT_EQ(lastTextBytesAt(d, 245, 51), "5.000A");
    EXPECT_EQ(lastTextBytesAt(d, 363, 51), "100.0W");
    EXPECT_EQ(lastTextBytesAt(d, 363, 122), "13.52W");  // 9012 mV x 1500 mA
    EXPECT_EQ(lastTextBytesAt(d, 121, 84), "01:01:01");
    EXPECT_EQ(lastTextBytesAt(d, 121, 155), "HHHHH  ");  // 10000 hours on port 2
    EXPECT_EQ(lastTextBytesAt(d, 120, 295), "00:00:59");  // port 4's time sits 1 px left
    EXPECT_EQ(lastTextBytesAt(d, 368, 84), "2mWH  ");
    EXPECT_EQ(lastTextBytesAt(d, 368, 155), "0mWH  ");
    EXPECT_EQ(lastTextBytesAt(d, 368, 295), "10000mWH  ");
    for (uint16_t y : {84, 155, 226, 295}) EXPECT_EQ(lastTextBytesAt(d, 250, y), "0mAH  ") << y;
    EXPECT_EQ(lastTextBytesAt(d, 1, 84), "   PD_PPS   ");
    // The 13-character name keeps to its field; 255 is past the table.
    EXPECT_EQ(lastTextBytesAt(d, 1, 153), "   PD_E_AVS ");
    EXPECT_EQ(lastTextBytesAt(d, 1, 223), "            ");
    EXPECT_EQ(lastTextBytesAt(d, 1, 294), "SUPPERVOOC2");
}

TEST(PowerMeterScreen, PortOneShowsItsWholeTime) {
    PanelDriver d;
    PortReading p = fourPorts();
    p.elapsedSeconds[0] = 36000000;
    feed(d, 1500, powerMeter(), p);
    d.show(1500);
    EXPECT_EQ(lastTextBytesAt(d, 121, 84), "10000:00:00");
}

TEST(PowerMeterScreen, ValuesChangeOncePerHundredTicks) {
    PanelDriver d;
    MeterReading m = powerMeter();
    for (uint64_t t = 0; t < 4500; t += 10) {
        PortReading p = fourPorts();
        p.milliVolts[0] = static_cast<uint16_t>(1000 + t);
        d.electricalAt(t, m.electrical());
        d.auxAt(t, p.aux());
    }
    d.show(4500);
    // After the entry the 100-tick flag comes at 1, 2, 3 and 4 s.
    EXPECT_EQ(countAt(d, 116, 51, 100), 4);
    EXPECT_EQ(lastTextBytesAt(d, 116, 51), "5.000V");
}

TEST(PowerMeterTexts, FormatsAndTable) {
    EXPECT_STREQ(ElapsedText(3661).text, "01:01:01");
    EXPECT_STREQ(ElapsedText(0xFFFFFFFFu, ":").text, ":1193046:28:15");
    EXPECT_STREQ(EnergyText("%lldmWH  ", 7200).text, "2mWH  ");
    EXPECT_STREQ(EnergyText("%lldmWH  ", 0xFFFFFFFFu).text, "HHHHH  ");
    EXPECT_STREQ(EnergyText("%7lldmWH", 36000000).text, "  10000mWH");
    for (size_t k = 0; k < kChargeProtocolCount; ++k) EXPECT_STREQ(ChargeProtocolName(k), ChargeProtocolNames[k]);
    EXPECT_STREQ(ChargeProtocolName(21), "            ");
    EXPECT_STREQ(ChargeProtocolName(255), "            ");
}
