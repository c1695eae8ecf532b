// The real dialog with its tick and device-loop threads under random records
// from a host thread, shown, hidden, shown and closed. Run under the address,
// undefined-behaviour and thread sanitizers by scripts/test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "panel/runtime/panel_state.h"
#include "panel/q7gui.h"
#include "panel/ui/window.h"
#include "tests/panel/panel_records.h"
#include "tests/testkit/testkit.h"

using namespace gp::panel;
using namespace gp::panel::test;

namespace {

TEST(PanelSoak, RealDialogUnderRandomRecordsEndsOnHideAndOnClose) {
    pui::setScreenDpi(96);
    const Q7ParentWindow parent{0};
    ShowQ7GUI(&parent, 1);
    ASSERT_NE(GetQ7CWnd(), 0);

    std::atomic<bool> feeding{true};
    std::thread host([&] {
        std::mt19937 rng(7);
        uint8_t screen = 0;
        while (feeding) {
            if (rng() % 50 == 0) screen = static_cast<uint8_t>(rng() % 16);
            const Record e = randomRecord(rng, true, screen, static_cast<uint8_t>(rng() % 3));
            Q7TransferElectrical(e.data());
            const Record a = randomRecord(rng, false, screen, 0);
            Q7TransferTemperature(a.data());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const auto pumpFor = [](std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            pui::pumpMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    pumpFor(std::chrono::milliseconds(2500));
    ShowQ7GUI(nullptr, 2);  // hide: the device loop ends
    EXPECT_TRUE(gp::test::waitUntil([] { return g_panel.loopEnded == 1; }));
    ShowQ7GUI(nullptr, 1);
    pumpFor(std::chrono::milliseconds(1500));
    CloseQ7GUI();
    EXPECT_TRUE(gp::test::waitUntil([] { return g_panel.loopEnded == 1; }));
    feeding = false;
    host.join();
    // A close leaves its ended worker to the next show, which joins it.
    ShowQ7GUI(nullptr, 1);
    pumpFor(std::chrono::milliseconds(100));
    ShowQ7GUI(nullptr, 2);
}

}  // namespace
