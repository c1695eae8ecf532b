#pragma once
// The screen runtime's services to the screen programs: the tick with its
// period flags, screen changes, the pause and the blit between passes, the
// beeper, the show-time defaults and two queries. The device loop that runs
// the programs is in device_loop.h.
#include <cstdint>

namespace gp::panel {

// Sets the screen index and queues ScreenChangedKey.
void SetScreen(uint16_t index);
// At the start of every tick: a new screen index or sub-page since the last
// check is copied to the last-seen fields and reported through SetScreen.
void CheckScreenChange();
// The firmware time base, run by the dialog's timer 1 (every 10 ms at the
// shortest): screen change check, +10 ms on the accumulator, the tick count
// and its period flags, and the UTC clock; then it wakes the worker.
void TickTimer();

// A program's pause between passes: at least `ms`, then until the next tick
// or stop request (RuntimePlatform::passPause).
void PanelSleep(uint32_t ms);
// Ends the worker's pending pause: a stop request (loopEnable 0, running
// false) is seen at once.
void WakeDeviceLoop();
// The running program's blit onto the frame of the current run of the device
// loop, which defines it; false when no run has a frame open.
bool BlitCanvas();
// One 1500 Hz tone of `ms`.
void BeepOnce(uint32_t ms);
// `count` times: a tone of `ms`, then a pause of ms + pauseMs.
void BeepRepeat(uint32_t ms, uint32_t pauseMs, uint32_t count);

// Before every show's device loop: language 1, screen-off 0, the measurement
// block and the programs' show-time values reset.
void ApplyPanelDefaults();
uint16_t GetMeterMode();
// The bit of MenuEnableMask for the dispatch table's screens; true for a
// screen without a bit.
bool IsMenuEntryEnabled(uint16_t screen);

}  // namespace gp::panel
