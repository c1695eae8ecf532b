#pragma once
// Frames of a test window until a condition holds, paced as the program
// paces its passes: a frame that drew nothing new is followed by the
// program's idle period, as the program would wait for its next idle pass;
// any other by the usual poll pause.
#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "app/window/frame_pacer.h"
#include "tests/app/gui_window.h"
#include "tests/testkit/testkit.h"

namespace gp::test {

inline bool framesUntil(const GuiWindow& win, const std::function<void()>& frame, const std::function<bool()>& cond,
                        std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + timeout;
    for (;;) {
        const auto started = Clock::now();
        frame();
        if (cond()) return true;
        const auto now = Clock::now();
        if (now >= end) return false;
        Clock::duration pause = pollPause(now - started, std::chrono::milliseconds(2));
        if (!win.lastFrameChanged())
            pause = std::max<Clock::duration>(pause, std::chrono::nanoseconds(FramePacer::kIdlePeriodNs));
        std::this_thread::sleep_for(pause);
    }
}

}  // namespace gp::test
