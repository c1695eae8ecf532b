#pragma once
// The host's rule for the mouse input the main program sends. A click is a
// press and its release: a press stays held through the moves that follow
// it until its release or its cancel, and moves never end it. Input made
// more than kStaleInputMs before the host reads it (or stamped ahead of the
// shared clock) waited behind a stall and is not applied: a stale press is
// dropped, a stale move is dropped. A release ends its press as a click
// only where releaseMakesClick holds (fresh, and within kClickBoundMs of
// its press); any other cancels the press. The panel gets no release of a
// press it did not get. Each press that does not become a whole click on
// the panel this way (dropped, or cancelled) is a click not taken, which
// the host reports to the main program.
#include <cstdint>
#include <optional>

#include "panel/ui/host_view.h"

namespace gp::q7host {

struct HostPress {
    bool held = false;   // a press went to the panel and its release has not
    int64_t madeNs = 0;  // when that press was made
};

struct HostMouseStep {
    std::optional<pui::MouseAction> apply;  // what the panel gets
    bool stale = false;                     // the frame was not applied for its age
    bool clickNotTaken = false;             // a press dropped or cancelled
};

// One mouse frame of `kind` (a MouseKind; others are ignored) made at
// `madeNs`, read by the host at `readNs` (both on pipeClockNs).
HostMouseStep hostMouseStep(HostPress& press, int32_t kind, int64_t madeNs, int64_t readNs);

}  // namespace gp::q7host
