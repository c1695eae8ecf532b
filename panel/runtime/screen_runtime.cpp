/*
 * Runs the periodic tick that turns screen changes into queued keys, raises the timing flags and
 * wakes the device loop, and supplies that loop's pause, the beeps and the reset on show.
 */
#include "panel/runtime/screen_runtime.h"

#include "panel/runtime/key_queue.h"
#include "panel/runtime/panel_state.h"
#include "panel/runtime/process_wide.h"
#include "panel/runtime/runtime_platform.h"
#include "panel/runtime/screen_table.h"

namespace gp::panel {

namespace {
constexpr uint32_t kBeepHz = 1500;
}

void SetScreen(uint16_t index) {
    g_panel.screenIndex = index;
    // The result is ignored: with 16 keys pending this one is dropped, but screenIndex is already
    // set.
    KeyQueuePush(ScreenChangedKey);
}

void CheckScreenChange() {
    const uint16_t screen = g_panel.screenIndex;
    const uint16_t subPage = g_panel.subPage;
    // Both last values start at 99, so the first tick after load reports screen 0 as a change.
    if (screen == g_panel.lastScreenIndex && subPage == g_panel.lastSubPage) return;
    g_panel.lastScreenIndex = screen;
    g_panel.lastSubPage = subPage;
    SetScreen(screen);
}

void TickTimer() {
    CheckScreenChange();
    g_panel.msAccumulator = static_cast<uint16_t>(g_panel.msAccumulator + 10);
    const uint32_t count = g_panel.tickCount + 1;
    g_panel.tickCount = count;
    g_panel.tickFlag1 = 1;
    // Flags are only raised here, never cleared. Tick 20 raises those for 1, 2, 4, 10 and 20.
    if (count % 2 == 0) g_panel.tickFlag2 = 1;
    if (count % 4 == 0) g_panel.tickFlag4 = 1;
    if (count % 10 == 0) g_panel.tickFlag10 = 1;
    if (count % 20 == 0) g_panel.tickFlag20 = 1;
    if (count % 30 == 0) g_panel.tickFlag30 = 1;
    if (count % 100 == 0) g_panel.tickFlag100 = 1;
    const UtcTime now = runtimePlatform().utcNow();
    // Must precede the store of clockSecond below, or no change would ever show.
    if (now.second != g_panel.clockSecond) {
        g_panel.secondFlag = 1;
        g_panel.clockSecondFlag = 1;
    }
    g_panel.clockSecond = now.second;
    g_panel.clockMinute = now.minute;
    g_panel.clockHour = now.hour;
    // Comes last, so the woken pass finds this tick's flags and clock.
    WakeDeviceLoop();
}

void PanelSleep(uint32_t ms) {
    runtimePlatform().passPause(ms, [] { return g_panel.loopEnable == 0 || !g_panel.running.load(); });
}

void WakeDeviceLoop() { runtimePlatform().wakePasses(); }

void BeepOnce(uint32_t ms) { runtimePlatform().tone(kBeepHz, ms); }

void BeepRepeat(uint32_t ms, uint32_t pauseMs, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        runtimePlatform().tone(kBeepHz, ms);
        // tone() returns once the sound has ended, so 100 and 50 make each round 250 ms.
        runtimePlatform().sleepMs(ms + pauseMs);
    }
}

void ApplyPanelDefaults() {
    g_panel.language = 1;
    g_panel.screenOffMinutes = 0;
    g_panel.clear();
    for (size_t k = 0; k < g_panel.seriesSettings.size(); ++k)
        if (k != 1) g_panel.seriesSettings[k] = 0;
    runResetHooks(ResetAt::Show);
}

uint16_t GetMeterMode() { return g_panel.meterMode; }

bool IsMenuEntryEnabled(uint16_t screen) {
    const int bit = menuMaskBit(screen);
    // A negative bit means the mask does not govern this screen, and it counts as enabled; testing
    // it first also avoids a negative shift.
    return bit < 0 || ((MenuEnableMask(ScreenDispatchTable()) >> bit) & 1u) != 0;
}

}  // namespace gp::panel
