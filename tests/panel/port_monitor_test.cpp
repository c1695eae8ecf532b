// The port monitor screen (screen 4) and its waveform page through the panel
// driver: selection by port activity and display7 (also a port byte past
// the four ports), combined groups, header, detail page, the waveform's
// ladders, hold, scroll and sampling with empty and full histories, and
// golden pictures of every page.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "panel/lcd/lcd_canvas.h"
#include "panel/screens/measure_state.h"
#include "panel/runtime/panel_state.h"
#include "panel/screens/port_monitor_screen.h"
#include "panel/screens/port_monitor_waveform.h"
#include "tests/panel/drawn_texts.h"
#include "tests/panel/measure_records.h"
#include "tests/panel/panel_driver.h"

using namespace gp::panel;
using namespace gp::panel::test;

namespace {

constexpr uint16_t kFrame = 0x1B96;

MeterReading portMonitor(uint8_t page, uint8_t port = 0, bool chinese = false) {
    MeterReading m;
    m.screen = 4;
    m.display[6] = page;
    m.display[7] = port;
    m.display[5] = port;  // the port a page entered with display4 takes
    m.chinese = chinese;
    m.inputMilliVolts = 20150;
    m.inputMilliAmps = 3120;
    m.settings4 = 0;
    return m;
}

PortReading busyPorts() {
    PortReading p;
    p.status = {1, 0, 1, 0};
    p.milliVolts = {5123, 0, 9012, 0};
    p.milliAmps = {2500, 0, 1500, 0};
    p.elapsedSeconds = {3661, 0, 100000, 0};
    p.energy = {36000000, 0, 360000000, 0};
    p.protocol = {18, 0, 20, 255};
    p.temperature = {31, 25, 47, 0};
    return p;
}

// Feeds the pair of records every `every` ms over [from, to); `vary` may
// change them per time.
template <class Vary>
void feed(PanelDriver& d, uint64_t from, uint64_t to, MeterReading m, PortReading p, Vary vary, uint64_t every = 100) {
    for (uint64_t t = from; t < to; t += every) {
        vary(t, m, p);
        d.electricalAt(t, m.electrical());
        d.auxAt(t, p.aux());
    }
}
void feed(PanelDriver& d, uint64_t from, uint64_t to, const MeterReading& m, const PortReading& p) {
    feed(d, from, to, m, p, [](uint64_t, MeterReading&, PortReading&) {});
}

uint16_t rgb565(int x, int y) {
    const pui::ColorRef c = LcdCanvas::dc.bitmap()->pixel(x, y);
    return static_cast<uint16_t>((pui::redOf(c) >> 3) << 11 | (pui::greenOf(c) >> 2) << 5 | (pui::blueOf(c) >> 3));
}

// A pixel of the top bar of the selection frame around each port (the
// only bar there: ports 1 and 3 share rows 174 and 175).
bool frameAround(int port) {
    static constexpr int kX[4] = {103, 342, 103, 342}, kY[4] = {40, 40, 176, 176};
    return rgb565(kX[port], kY[port]) == kFrame;
}

bool noFrame() {
    for (int p = 0; p < 4; ++p)
        if (frameAround(p)) return false;
    return true;
}

}  // namespace

struct PageCase {
    const char* name;
    uint8_t page, port;
    bool chinese;
    uint8_t settings4;
    bool held;  // from 11 s, scrolled back by 10 steps
};

class PortMonitorPages : public ::testing::TestWithParam<PageCase> {};

TEST_P(PortMonitorPages, LookAsDesigned) {
    const PageCase& c = GetParam();
    PanelDriver d;
    MeterReading m = portMonitor(c.page, c.port, c.chinese);
    m.settings4 = c.settings4;
    feed(d, 0, 12000, m, busyPorts(), [&c](uint64_t t, MeterReading& e, PortReading& p) {
        // A sawtooth of current and a step of voltage for the plot.
        p.milliAmps[0] = static_cast<uint16_t>(500 + t % 3000);
        p.milliVolts[0] = static_cast<uint16_t>(t % 6000 < 3000 ? 5100 : 9000);
        e.hold4 = c.held && t >= 11000 ? 1 : 0;
        e.scroll4 = c.held && t >= 11000 ? 10 : 0;
    });
    // Within the frame's first seconds, so the frame is on screen.
    d.show(c.page == 0 ? 2500 : 12000);
    gp::test::expectCanvasMatchesGolden(c.name);
}

INSTANTIATE_TEST_SUITE_P(Golden, PortMonitorPages,
                         ::testing::Values(PageCase{"port_monitor_ports_en", 0, 0, false, 0, false},
                                           PageCase{"port_monitor_ports_zh", 0, 0, true, 0, false},
                                           PageCase{"port_monitor_detail_en", 1, 2, false, 0, false},
                                           PageCase{"port_monitor_detail_zh", 1, 2, true, 0, false},
                                           PageCase{"port_monitor_waveform_en", 2, 0, false, 30, false},
                                           PageCase{"port_monitor_waveform_zh", 2, 0, true, 30, false},
                                           PageCase{"port_monitor_waveform_slowest_en", 2, 0, false, 255, false},
                                           PageCase{"port_monitor_waveform_held_en", 2, 0, false, 10, true}),
                         [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

TEST(PortMonitorScreen, ActivitySelectsAndHandsOnTheSelection) {
    PanelDriver d;
    PortReading ports = busyPorts();
    ports.status = {1, 0, 0, 0};
    feed(d, 0, 3500, portMonitor(0), ports, [](uint64_t t, MeterReading&, PortReading& p) {
        p.status[2] = t >= 1000 && t < 2000 ? 1 : 0;
    });
    uint16_t selectedWhileActive = 99;
    bool frameOnThree = false, frameOnOne = true;
    d.at(1900, [&] {
        selectedWhileActive = g_portMonitor.selectedPort;
        frameOnThree = frameAround(2);
        frameOnOne = frameAround(0);
    });
    d.show(3000);
    EXPECT_EQ(selectedWhileActive, 2);
    EXPECT_TRUE(frameOnThree);
    EXPECT_FALSE(frameOnOne);
    EXPECT_EQ(g_portMonitor.selectedPort, 0);
    EXPECT_TRUE(frameAround(0));
    EXPECT_FALSE(frameAround(2));
}

TEST(PortMonitorScreen, FrameGoesAtSecondsOnceTheHoldOffRanOut) {
    PanelDriver d;
    feed(d, 0, 6500, portMonitor(0), busyPorts());
    bool framed = false;
    // Ports 1 and 3 are active: the last of them is selected.
    d.at(3500, [&] { framed = frameAround(2); });
    d.show(6500);
    EXPECT_TRUE(framed);
    EXPECT_TRUE(noFrame());
}

TEST(PortMonitorScreen, PortBytePastTheFourPortsSelectsNoQuadrant) {
    for (uint8_t page : {0, 1, 2}) {
        SCOPED_TRACE(page);
        PanelDriver d;
        PortReading ports = busyPorts();
        ports.status = {0, 0, 0, 0};  // nothing takes the selection back
        feed(d, 0, 2500, portMonitor(page, 200), ports);
        d.show(2500);
        EXPECT_EQ(g_portMonitor.selectedPort, 200);
        EXPECT_TRUE(noFrame());
        // Once the selection is taken (the first pass), no header picture.
        for (const ImageDrawn& i : d.images()) {
            if (i.ms > 100) {
                EXPECT_NE(i.name.rfind("PortHeader", 0), 0u) << i.name;
            }
        }
        if (page == 2) {
            EXPECT_EQ(lastTextBytesAt(d, 60, 223), "   201  ");
        }
    }
}

TEST(PortMonitorScreen, CombinedPortsBlinkTogether) {
    PanelDriver d;
    MeterReading m = portMonitor(0);
    m.merged12 = true;
    PortReading ports = busyPorts();
    ports.status = {1, 1, 0, 0};
    ports.milliAmps[1] = 700;
    ports.milliVolts[1] = 5000;
    feed(d, 0, 5000, m, ports);
    d.show(5000);
    // The power of ports 1 and 2 at O + (21, 25).
    std::vector<uint64_t> one, two;
    for (const TextDrawn& t : d.texts()) {
        if (t.x == 24 && t.y == 68) one.push_back(t.ms);
        if (t.x == 263 && t.y == 68) two.push_back(t.ms);
    }
    EXPECT_EQ(one, two);
    // Shown for a second, hidden for the next: the phase turns with block 4.
    auto shownBetween = [&](uint64_t a, uint64_t b) {
        return std::any_of(one.begin(), one.end(), [&](uint64_t t) { return t > a && t < b; });
    };
    EXPECT_NE(shownBetween(1100, 1900), shownBetween(2100, 2900));
    EXPECT_EQ(shownBetween(1100, 1900), shownBetween(3100, 3900));
    // Ports not combined draw every 10 ticks.
    int three = 0;
    for (const TextDrawn& t : d.texts()) three += t.x == 24 && t.y == 204;
    EXPECT_GT(three, 40);
}

TEST(PortMonitorScreen, HeaderQuadrantsAndDetail) {
    struct Input {
        uint16_t mv, ma;
        const char *volts, *power;
    };
    for (const Input& in : {Input{5200, 2000, ": 5.2V", ":10.0W"}, Input{20000, 5000, ":20.0V", ":100W"}}) {
        PanelDriver d;
        MeterReading m = portMonitor(0);
        m.inputMilliVolts = in.mv;
        m.inputMilliAmps = in.ma;
        feed(d, 0, 1500, m, busyPorts());
        d.show(1500);
        EXPECT_EQ(lastTextBytesAt(d, 235, 8), in.volts);
        EXPECT_EQ(lastTextBytesAt(d, 405, 8), in.power);
        // Port 1's quadrant at (3, 43), port 3's at (3, 179).
        EXPECT_EQ(lastTextBytesAt(d, 85, 46), "01:01:01");
        EXPECT_EQ(lastTextBytesAt(d, 148, 46), "  10000mWH");
        // 100000 mWh fills the 7 places: 10 characters, shown.
        EXPECT_EQ(lastTextBytesAt(d, 148, 182), " 100000mWH");
        EXPECT_EQ(lastTextBytesAt(d, 10, 118), "5.123V");
        EXPECT_EQ(lastTextBytesAt(d, 128, 118), "2.500A");
        EXPECT_EQ(lastTextBytesAt(d, 50, 152), "31");
        EXPECT_EQ(lastTextBytesAt(d, 135, 152), "   PD_PPS   ");
        EXPECT_EQ(lastTextBytesAt(d, 135, 288), "   PD_E_AVS ");
        EXPECT_EQ(lastTextBytesAt(d, 374, 288), "            ");  // protocol 255
    }
    PanelDriver d;
    PortReading ports = busyPorts();
    ports.milliVolts[2] = 60000;
    ports.milliAmps[2] = 20576;  // 1234560 mW
    feed(d, 0, 2500, portMonitor(1, 2), ports);
    // The cut power is stored back until the next copy.
    d.at(2050, [] { EXPECT_EQ(g_portMonitor.selection.power, 123456u); });
    d.show(2500);
    EXPECT_EQ(lastTextBytesAt(d, 100, 43), "27:46:40");  // 100000 s
    EXPECT_EQ(lastTextBytesAt(d, 60, 88), "123.5W");
    EXPECT_EQ(lastTextBytesAt(d, 268, 277), "   PD_E_AVS ");
}

TEST(PortMonitorWaveform, LaddersAndLabels) {
    EXPECT_STREQ(WaveLabel(true, 0, 0).text, " 0A ");
    EXPECT_STREQ(WaveLabel(false, 0, 0).text, " 0V ");
    EXPECT_STREQ(WaveLabel(true, 0, 2).text, ".002");
    EXPECT_STREQ(WaveLabel(true, 9, 1).text, "0.01");
    EXPECT_STREQ(WaveLabel(true, 21, 1).text, "0.40");
    EXPECT_STREQ(WaveLabel(true, 21, 7).text, "2.80");
    EXPECT_STREQ(WaveLabel(true, 28, 7).text, "10.5");
    EXPECT_STREQ(WaveLabel(true, 33, 7).text, "28.0");
    EXPECT_STREQ(WaveLabel(false, 1, 1).text, "1.50");
    EXPECT_STREQ(WaveLabel(false, 4, 7).text, "35.0");
    EXPECT_EQ(ChooseLevel(2500, 0, kWaveCurrentTop, WaveCurrentLevel), 21);
    EXPECT_EQ(ChooseLevel(9000, 21, kWaveCurrentTop, WaveCurrentLevel), 28);
    EXPECT_EQ(ChooseLevel(63, 0, kWaveCurrentTop, WaveCurrentLevel), 9);
    EXPECT_EQ(ChooseLevel(9999, 0, kWaveVoltageTop, WaveVoltageLevel), 1);
    EXPECT_EQ(ChooseLevel(60000, 0, kWaveVoltageTop, WaveVoltageLevel), 4);
    EXPECT_EQ(WaveVoltageLevel(1).bound, 10000u);
    EXPECT_FLOAT_EQ(WaveCurrentLevel(21).scale, 400.0f / 27);
}

TEST(PortMonitorWaveform, PortLabels) {
    PanelDriver d;
    struct Case {
        uint8_t a, b;
        uint16_t port;
        const char* label;
    };
    for (const Case& c : {Case{0, 0, 2, "   3  "}, Case{1, 0, 2, "  1-2  "}, Case{0, 1, 0, "  3-4  "},
                          Case{1, 1, 0, "1-2-3-4"}, Case{0, 0, 65535, "   65536  "}}) {
        g_panel.flagsBit6 = c.a;
        g_panel.flagsBit7 = c.b;
        EXPECT_STREQ(WaveformPortLabel(c.port).text, c.label);
    }
}

TEST(PortMonitorWaveform, CurrentRangeFollowsTheNewestSampleAndTheWindow) {
    PanelDriver d;
    // One sample every 100 ms (the accumulator reaches 100 every 10 ticks),
    // read from the selection copies, which follow the records every 10 ticks.
    MeterReading m = portMonitor(2);
    m.settings4 = 20;
    uint16_t levelAfterSpike = 0, levelAtFirstWindow = 0;
    feed(d, 0, 17000, m, busyPorts(), [](uint64_t t, MeterReading&, PortReading& p) {
        p.milliAmps[0] = t >= 1000 && t < 1500 ? 9000 : 2500;
    });
    d.at(900, [] { EXPECT_EQ(g_portMonitor.currentLevel, 21); });
    d.at(3000, [&] { levelAfterSpike = g_portMonitor.currentLevel; });
    // Slot 394: the window before it still holds the spike.
    d.at(9000, [&] {
        EXPECT_GT(g_portMonitor.currentIndex, 394);
        levelAtFirstWindow = g_portMonitor.currentLevel;
    });
    d.show(17000);
    EXPECT_EQ(levelAfterSpike, 28);
    EXPECT_EQ(levelAtFirstWindow, 28);
    // Slot 788: the spike has left the window, which decides afresh.
    EXPECT_GT(g_portMonitor.currentIndex, 788);
    EXPECT_EQ(g_portMonitor.currentLevel, 21);
    for (uint32_t i = 0; i < 8; ++i) {
        const std::string want = WaveLabel(true, 21, i).text;
        const auto x = static_cast<uint16_t>(463 - 6 * want.size()), y = static_cast<uint16_t>(195 - 27 * i);
        EXPECT_EQ(lastTextBytesAt(d, x, y), want);
    }
}

TEST(PortMonitorWaveform, AboveTheTopBoundTheScaleIs160) {
    PanelDriver d;
    PortReading p = busyPorts();
    p.milliAmps[0] = 30000;
    feed(d, 0, 3000, portMonitor(2), p);
    d.show(3000);
    EXPECT_EQ(g_portMonitor.currentLevel, kWaveCurrentTop);
    EXPECT_FLOAT_EQ(g_portMonitor.currentScale, 160.0f);
    EXPECT_EQ(lastTextBytesAt(d, 439, 6), "28.0");
}

TEST(PortMonitorWaveform, EverySettingsZeroPassSamplesAndTheRingsWrap) {
    PanelDriver d;
    feed(d, 0, 12000, portMonitor(2), busyPorts());
    uint16_t index = 0;
    int blits = 0;
    d.at(2000, [&] {
        index = g_portMonitor.voltageIndex;
        blits = d.blits();
    });
    d.at(2500, [&] {
        EXPECT_EQ(g_portMonitor.voltageIndex - index, d.blits() - blits);
        EXPECT_EQ(g_portMonitor.currentIndex, g_portMonitor.voltageIndex);
    });
    d.show(12000);
    // More than 2760 passes: the indices wrapped and every slot holds a sample.
    EXPECT_GT(d.blits(), 2760);
    EXPECT_TRUE(std::all_of(g_measure.voltageHistory.begin(), g_measure.voltageHistory.end(),
                            [](uint32_t v) { return v == 5123; }));
    EXPECT_TRUE(std::all_of(g_measure.currentHistory.begin(), g_measure.currentHistory.end(),
                            [](uint32_t v) { return v == 2500; }));
}

TEST(PortMonitorWaveform, HoldScrollAndRelease) {
    PanelDriver d;
    MeterReading m = portMonitor(2);
    m.settings4 = 20;
    feed(d, 0, 12000, m, busyPorts(), [](uint64_t t, MeterReading& e, PortReading& p) {
        p.milliAmps[0] = static_cast<uint16_t>(t % 4000);
        e.hold4 = t >= 4000 && t < 9000 ? (t < 6000 ? 1 : 2) : 0;
        e.scroll4 = t >= 5000 && t < 9000 ? 47 : 0;
    });
    uint16_t heldIndex = 0;
    d.at(4500, [&] { heldIndex = g_portMonitor.currentIndex; });
    d.at(5800, [&] {
        EXPECT_EQ(g_portMonitor.hold, 1);
        EXPECT_EQ(g_portMonitor.scroll, 47);
        EXPECT_EQ(g_portMonitor.currentIndex, heldIndex);  // no samples while held
        EXPECT_EQ(lastTextBytesAt(d, 280, 207), ": 92%");
    });
    // A hold byte of 2 is taken as 1 and so is taken again on every pass
    // (the scroll reset, then taken again).
    d.at(8000, [&] {
        EXPECT_EQ(g_portMonitor.hold, 1);
        EXPECT_EQ(g_portMonitor.scroll, 47);
        EXPECT_EQ(g_portMonitor.currentIndex, heldIndex);
    });
    // Released: the history is gone, the plot cleared; sampling goes on.
    d.at(9005, [&] {
        EXPECT_EQ(g_portMonitor.hold, 0);
        EXPECT_LE(std::count_if(g_measure.currentHistory.begin(), g_measure.currentHistory.end(),
                                [](uint32_t v) { return v != 0; }),
                  1);
    });
    d.show(9500);
    EXPECT_GT(g_portMonitor.currentIndex, heldIndex);
}
