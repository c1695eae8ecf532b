// Every screen program under random records for minutes of simulated time
// on the driver. Run under AddressSanitizer and UndefinedBehaviorSanitizer
// by scripts/test; soak_dialog_test.cpp does the same on the real dialog.
#include <gtest/gtest.h>

#include <random>

#include "panel/runtime/panel_state.h"
#include "tests/panel/panel_driver.h"
#include "tests/panel/panel_records.h"

using namespace gp::panel;
using namespace gp::panel::test;

namespace {

TEST(PanelSoak, EveryScreenAndSubPageWithRandomRecordsThenHide) {
    PanelDriver driver;
    driver.setBlitMs(20);  // fewer blits per simulated second, the same code paths
    std::mt19937 rng(20261215);
    constexpr uint64_t kEndMs = 3 * 60 * 1000;
    uint8_t screen = 0, subPage = 0;
    uint64_t at = 0;
    int visited[16] = {};
    while (at < kEndMs) {
        at += 5 + rng() % 120;
        // About every 2 s the meter moves to another screen or sub-page;
        // every index 0 to 15 comes up.
        if (rng() % 20 == 0) {
            screen = static_cast<uint8_t>(rng() % 16);
            subPage = static_cast<uint8_t>(rng() % 4);
            ++visited[screen];
        }
        driver.electricalAt(at, randomRecord(rng, true, screen, subPage));
        if (rng() % 3 == 0) driver.auxAt(at, randomRecord(rng, false, screen, subPage));
    }
    for (int s = 0; s < 16; ++s) EXPECT_GT(visited[s], 0) << s;
    driver.show(kEndMs);
    EXPECT_GE(driver.nowMs(), kEndMs);
    EXPECT_GT(driver.blits(), 1000);
    EXPECT_EQ(g_panel.loopEnded, 1);
}

// Random records of `screen` every 5 to 84 ms for `endMs` of simulated
// time, each electrical record shaped by `shape`(rng, record), which returns
// the page (0..3) it gave the record, and an auxiliary record beside half of
// them; then one show to the end. Every page must have come up.
template <class Shape>
void soakPages(uint32_t seed, uint8_t screen, uint64_t endMs, Shape shape) {
    PanelDriver driver;
    driver.setBlitMs(10);
    std::mt19937 rng(seed);
    int pages[4] = {};
    for (uint64_t at = 0; at < endMs;) {
        at += 5 + rng() % 80;
        Record r = randomRecord(rng, true, screen, 0);
        ++pages[shape(rng, r) & 3];
        driver.electricalAt(at, r);
        if (rng() % 2 == 0) driver.auxAt(at, randomRecord(rng, false, screen, 0));
    }
    for (int p = 0; p < 4; ++p) EXPECT_GT(pages[p], 0) << p;
    driver.show(endMs);
    EXPECT_GE(driver.nowMs(), endMs);
    EXPECT_EQ(g_panel.loopEnded, 1);
}

}  // namespace

// Screen 3 only comes up in meter mode 3 (its pages) once in 256 random
// records: the meter companion gets a soak of its own, every page, hold,
// scroll and period byte random.
TEST(PanelSoak, MeterCompanionPagesWithRandomModeThreeRecords) {
    soakPages(20261216, 3, 30 * 1000, [](std::mt19937& rng, Record& r) {
        r[6] = 3;
        r[7] = static_cast<uint8_t>(rng() % 4);
        return r[7];
    });
}

// Screen 4's page and port are record bytes that random records rarely
// hold at 0..2 and 0..3: the port monitor gets a soak of its own, each page
// (and a page byte past them) for a while, the port byte at times past the
// four ports, the rest of both records random.
TEST(PanelSoak, PortMonitorPagesWithRandomPowerRecords) {
    uint8_t page = 0, port = 0;
    soakPages(20261217, 4, 20 * 1000, [&](std::mt19937& rng, Record& r) {
        if (rng() % 12 == 0) {
            page = static_cast<uint8_t>(rng() % 4);
            port = static_cast<uint8_t>(rng() % 8 == 0 ? 200 : rng() % 4);
        }
        r[39] = static_cast<uint8_t>(rng() % 3);   // display4
        r[41] = page;                              // display6
        r[42] = port;                              // display7
        r[26] = static_cast<uint8_t>(rng() % 40);  // sampling period
        return page;
    });
}

// The meter tools' pages need the series layout's page byte at 0 to 5 and
// screen 3 needs a tools mode: a soak of their own on screen 10 and screen
// 3 in modes 10, 12, 13 and 14, every page and one past the table, range
// codes mostly 0, 2 and 4, every other byte random.
TEST(PanelSoak, MeterToolsPagesWithRandomRecords) {
    PanelDriver driver;
    driver.setBlitMs(10);
    std::mt19937 rng(20261217);
    constexpr uint64_t kEndMs = 30 * 1000;
    constexpr uint8_t kModes[4] = {10, 12, 13, 14};
    constexpr uint8_t kRangeCodes[3] = {0, 2, 4};
    uint8_t screen = 10, mode = 10, page = 0;
    int pages[7] = {};
    for (uint64_t at = 0; at < kEndMs;) {
        at += 5 + rng() % 80;
        if (rng() % 25 == 0) {
            screen = rng() % 2 ? 10 : 3;
            mode = kModes[rng() % 4];
            page = static_cast<uint8_t>(rng() % 7);
        }
        Record e = randomRecord(rng, true, screen, 0);
        e[6] = mode;
        if (rng() % 4 != 0) e[8] = kRangeCodes[rng() % 3];
        driver.electricalAt(at, e);
        Record a = randomRecord(rng, false, screen, 0);
        a[3] = static_cast<uint8_t>(rng() % 3);  // which series the record carries
        a[11] = page == 6 ? 200 : page;          // seriesSettings[3]: the page
        ++pages[page];
        driver.auxAt(at, a);
    }
    for (int p = 0; p < 7; ++p) EXPECT_GT(pages[p], 0) << p;
    driver.show(kEndMs);
    EXPECT_GE(driver.nowMs(), kEndMs);
    EXPECT_EQ(g_panel.loopEnded, 1);
}
