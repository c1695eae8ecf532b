// The measurement screen program, driven by meter records through the
// panel driver: pages, trend plots, readouts, gauge, port strip, banner,
// insets, and golden pictures of the three pages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "panel/artwork/panel_texts.h"
#include "panel/lcd_canvas.h"
#include "panel/lcd_trace.h"
#include "panel/measure_readouts.h"
#include "panel/measure_screen.h"
#include "panel/measure_state.h"
#include "panel/meter_insets.h"
#include "panel/panel_state.h"
#include "panel/trend_plot.h"
#include "tests/panel/capture_kit.h"
#include "tests/panel/measure_records.h"
#include "tests/panel/panel_driver.h"

using namespace gp::panel;
using namespace gp::panel::test;

namespace {

constexpr uint64_t kRecordEvery = 100;

// Feeds `m` (and `ports`) every 100 ms from `from` to `to`.
[[maybe_unused]] void feed(PanelDriver& d, uint64_t from, uint64_t to, const MeterReading& m, const PortReading* ports = nullptr) {
    for (uint64_t t = from; t < to; t += kRecordEvery) {
        d.electricalAt(t, m.electrical());
        if (ports) d.auxAt(t, ports->aux());
    }
}

[[maybe_unused]] bool sawText(const PanelDriver& d, const std::string& bytes, uint64_t after = 0) {
    for (const TextDrawn& t : d.texts())
        if (t.ms >= after && t.bytes == bytes) return true;
    return false;
}

[[maybe_unused]] const TextDrawn* lastTextAt(const PanelDriver& d, uint16_t x, uint16_t y) {
    const TextDrawn* found = nullptr;
    for (const TextDrawn& t : d.texts())
        if (t.x == x && t.y == y) found = &t;
    return found;
}

[[maybe_unused]] uint16_t rgb565Of(pui::ColorRef c) {
    return static_cast<uint16_t>((pui::redOf(c) >> 3) << 11 | (pui::greenOf(c) >> 2) << 5 | (pui::blueOf(c) >> 3));
}

void expectGolden(const PanelDriver& d, const std::string& name) {
    d.canvas().dump(name);
    const std::string diff = gp::test::compareWithGolden(*LcdCanvas::dc.bitmap(), name);
    EXPECT_TRUE(diff.empty()) << diff;
}

MeterReading busyMeter() {
    MeterReading m;
    m.busMilliVolts = 5123;
    m.busCurrent = 1234567;  // 123.4567 mA
    m.peakCurrent = 2345678;
    m.vm = 612;
    m.vn = 598;
    m.settings1 = 0;
    m.settings2 = 0;
    m.display[3] = 1;
    m.portStrip = true;
    return m;
}

PortReading busyPorts() {
    PortReading p;
    p.status = {1, 0, 0, 0};
    p.milliVolts = {5012, 0, 0, 0};
    p.milliAmps = {987, 0, 0, 0};
    return p;
}

}  // namespace

TEST(MeasureScreen, PagesLookAsDesigned) {
    struct Case {
        const char* name;
        uint8_t page;
        bool chinese, inverted;
    };
    const Case cases[] = {
        {"measure_page0_en", 0, false, false}, {"measure_page0_zh", 0, true, false},
        {"measure_page0_en_inverted", 0, false, true}, {"measure_page0_zh_inverted", 0, true, true},
        {"measure_page1_en", 1, false, false}, {"measure_page1_zh", 1, true, false},
        {"measure_page1_en_inverted", 1, false, true}, {"measure_page1_zh_inverted", 1, true, true},
        {"measure_page2_en", 2, false, false}, {"measure_page2_zh", 2, true, false},
        {"measure_page2_en_inverted", 2, false, true}, {"measure_page2_zh_inverted", 2, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelDriver d;
        MeterReading m = busyMeter();
        m.subPage = c.page;
        m.chinese = c.chinese;
        m.inverted = c.inverted;
        const PortReading ports = busyPorts();
        // A ramp of current so the plots have a shape.
        for (uint64_t t = 0; t < 6000; t += kRecordEvery) {
            MeterReading r = m;
            r.busCurrent = 200000 + static_cast<uint32_t>(t % 2000) * 500;
            r.busMilliVolts = static_cast<uint16_t>(5000 + (t / 100 % 7) * 40);
            d.electricalAt(t, r.electrical());
            d.auxAt(t, ports.aux());
        }
        d.show(6000);
        expectGolden(d, c.name);
    }
}
