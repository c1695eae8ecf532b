#pragma once
// The device loop: the worker that runs the screen program of the current
// screen index, program after program, and the blit that copies the canvas
// to the panel window.
//
// Screen program contract: draw the page once; then, while
// g_panel.running: PanelSleep(2) (the main menu and the system settings
// page pause after their blit instead), refresh what changed, pop one key,
// BlitCanvas() (declared with the runtime's other services to the
// programs, in panel/runtime/screen_runtime.h);
// return when loopEnable is 0 or the popped key is ScreenChangedKey.
// PanelSleep waits for the next tick or stop request, so the worker runs a
// pass per tick and sleeps while no tick comes.
#include <thread>

#include "panel/runtime/screen_table.h"
#include "panel/ui/gdi.h"

namespace gp::panel {

// The surface the canvas is copied to: the panel dialog's screen frame.
class ScreenFrame {
public:
    virtual ~ScreenFrame() = default;
    // For one run of the device loop, on its thread.
    virtual void open() = 0;
    // The canvas onto the frame at (20, 10), 480 x 320, without the pixels
    // of the transparent key colour.
    virtual bool blit() = 0;
    virtual void close() = 0;
};

// One run: empties the key queue, opens the frame, makes the canvas the
// target of all pixel writes, sets the start values and dispatches programs
// until loopEnable is 0 or running is false.
void DeviceLoop(ScreenFrame& frame, const ScreenPrograms& programs);

// The blit itself: the canvas, from (0, 0) with the LCD rectangle's size,
// onto `frame` at (20, 10) with size 480 x 320, skipping the transparent key.
bool TransparentBlitCanvas(pui::Dc& frame);

// A run of the device loop on the caller's thread, with the flags a
// starting and ending worker sets: for the test driver.
void RunDeviceLoopInline(ScreenFrame& frame, const ScreenPrograms& programs);

// The device loop's worker thread, owned by the panel dialog. A run still
// going when the process exits or the library is unloaded is stopped and
// joined before the statics it draws through are destroyed.
class DeviceLoopThread {
public:
    DeviceLoopThread() = default;
    ~DeviceLoopThread();
    DeviceLoopThread(const DeviceLoopThread&) = delete;
    DeviceLoopThread& operator=(const DeviceLoopThread&) = delete;

    // Starts a new run. A run still going (a close leaves the worker to end
    // by itself) is stopped and joined first, so two workers never draw
    // into the canvas at once.
    void start(ScreenFrame& frame, const ScreenPrograms& programs);
    // Asks the run to leave and waits, in 20 ms steps, until it has ended;
    // returns at once when no run is going.
    void stop();

private:
    std::thread thread_;
};

}  // namespace gp::panel
