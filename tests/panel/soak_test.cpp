// Every screen program under random records for minutes of simulated time
// on the driver. Run under AddressSanitizer and UndefinedBehaviorSanitizer
// by scripts/test; soak_dialog_test.cpp does the same on the real dialog.
#include <gtest/gtest.h>

#include <random>

#include "panel/panel_state.h"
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

}  // namespace

// Screen 3 only comes up in meter mode 3 (its pages) once in 256 random
// records: the meter companion gets a soak of its own, every page, hold,
// scroll and period byte random.
TEST(PanelSoak, MeterCompanionPagesWithRandomModeThreeRecords) {
    PanelDriver driver;
    driver.setBlitMs(10);
    std::mt19937 rng(20261216);
    constexpr uint64_t kEndMs = 30 * 1000;
    int pages[4] = {};
    for (uint64_t at = 0; at < kEndMs;) {
        at += 5 + rng() % 80;
        Record r = randomRecord(rng, true, 3, 0);
        r[6] = 3;
        r[7] = static_cast<uint8_t>(rng() % 4);
        ++pages[r[7]];
        driver.electricalAt(at, r);
        if (rng() % 2 == 0) driver.auxAt(at, randomRecord(rng, false, 3, 0));
    }
    for (int p = 0; p < 4; ++p) EXPECT_GT(pages[p], 0) << p;
    driver.show(kEndMs);
    EXPECT_GE(driver.nowMs(), kEndMs);
    EXPECT_EQ(g_panel.loopEnded, 1);
}
