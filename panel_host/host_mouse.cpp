#include "panel_host/host_mouse.h"

#include "q7/q7_pipe_frames.h"

namespace gp::q7host {

HostMouseStep hostMouseStep(HostPress& press, int32_t kind, int64_t madeNs, int64_t readNs) {
    using gp::q7::MouseKind;
    HostMouseStep step;
    if (kind < static_cast<int32_t>(MouseKind::Move) || kind > static_cast<int32_t>(MouseKind::Up)) return step;
    const auto k = static_cast<MouseKind>(kind);
    step.stale = gp::q7::inputStale(madeNs, readNs);
    const bool ends = k == MouseKind::Up && press.held && !gp::q7::releaseMakesClick(press.madeNs, madeNs, readNs);
    if (step.stale || ends) {
        if (k == MouseKind::Move) return step;
        // A new press ends one held; a release that makes no click ends its own.
        if (press.held) step.apply = pui::MouseAction::Cancel;
        step.clickNotTaken = k == MouseKind::Down || press.held;
        press.held = false;
        return step;
    }
    switch (k) {
        case MouseKind::Move: step.apply = pui::MouseAction::Move; break;
        case MouseKind::Down:
            // The window layer cancels a press still held when the next comes.
            step.apply = pui::MouseAction::Down;
            press = {true, madeNs};
            break;
        case MouseKind::Up:
            if (!press.held) break;
            step.apply = pui::MouseAction::Up;
            press.held = false;
            break;
    }
    return step;
}

}  // namespace gp::q7host
