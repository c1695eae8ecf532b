#include "panel/device_loop.h"

#include <atomic>
#include <chrono>

#include "panel/runtime/key_queue.h"
#include "panel/lcd/lcd_canvas.h"
#include "panel/runtime/panel_state.h"
#include "panel/runtime/runtime_platform.h"
#include "panel/runtime/screen_runtime.h"

namespace gp::panel {

namespace {
// The frame of the current run; touched only by the device loop's thread.
ScreenFrame* g_blitFrame = nullptr;

// The flags of a starting worker, set by its starter: a stop request made
// right after the start then reaches the worker, and a wait for the end
// never sees the previous run's "ended". The run's first pass is due at
// once, without waiting for a tick.
void markLoopStarting() {
    g_panel.loopEnded = 0;
    g_panel.loopEnable = 1;
    WakeDeviceLoop();
}

void runMarked(ScreenFrame& frame, const ScreenPrograms& programs) {
    DeviceLoop(frame, programs);
    g_panel.loopEnded = 1;
}

// The worker of the run going now. A close leaves it to end by itself and
// the panel that owns it is never freed, so the process may exit (or unload
// the library) while it still draws through the canvas and the window
// layer's records; the exit stops and joins it before those are destroyed.
std::atomic<DeviceLoopThread*> g_runningLoop{nullptr};

struct StopRunningLoopAtExit {
    ~StopRunningLoopAtExit() {
        if (DeviceLoopThread* loop = g_runningLoop.load()) loop->stop();
    }
};
}  // namespace

void DeviceLoop(ScreenFrame& frame, const ScreenPrograms& programs) {
    KeyQueueReset();
    frame.open();
    g_blitFrame = &frame;
    LcdCanvas::target = &LcdCanvas::dc;
    LcdCanvas::width = kLcdWidth;
    LcdCanvas::height = kLcdHeight;
    g_panel.soundOn = 1;
    g_panel.language = 1;
    g_panel.solderSetPoint = 100;
    g_panel.solderViewMode = 1;
    g_panel.screenIndex = 0;
    runtimePlatform().sleepMs(10);
    while (g_panel.running.load()) {
        PanelSleep(2);
        if (g_panel.loopEnable == 0) break;
        const uint16_t screen = g_panel.screenIndex;
        const uint16_t run = programs.indexToRun(screen);
        if (run != screen) g_panel.screenIndex = run;
        if (ScreenProgram program = programs.programFor(run, g_panel.meterMode)) program();
    }
    g_blitFrame = nullptr;
    frame.close();
}

bool BlitCanvas() { return g_blitFrame != nullptr && g_blitFrame->blit(); }

bool TransparentBlitCanvas(pui::Dc& frame) {
    const int w = LcdCanvas::lcdRect.width(), h = LcdCanvas::lcdRect.height();
    return frame.transparentBlt(20, 10, kLcdWidth, kLcdHeight, LcdCanvas::dc, 0, 0, w, h, kLcdTransparentKey);
}

void RunDeviceLoopInline(ScreenFrame& frame, const ScreenPrograms& programs) {
    markLoopStarting();
    runMarked(frame, programs);
}

DeviceLoopThread::~DeviceLoopThread() { stop(); }

void DeviceLoopThread::start(ScreenFrame& frame, const ScreenPrograms& programs) {
    stop();
    // Made at the first start, after the windows, canvas and tables a run
    // uses, so destroyed before them.
    static const StopRunningLoopAtExit stopAtExit;
    markLoopStarting();
    thread_ = std::thread(runMarked, std::ref(frame), std::cref(programs));
    g_runningLoop = this;
}

void DeviceLoopThread::stop() {
    g_panel.loopEnable = 0;
    WakeDeviceLoop();
    while (g_panel.loopEnded == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (thread_.joinable()) thread_.join();
    DeviceLoopThread* self = this;
    g_runningLoop.compare_exchange_strong(self, nullptr);
}

}  // namespace gp::panel
