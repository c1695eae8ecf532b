#pragma once
// The panel dialog's pixel layout by the screen's logical pixels per inch,
// applied once when the dialog is created, and the pair its switch button
// sends.
#include <cstdint>
#include <optional>
#include <utility>

#include "panel/ui/geometry.h"

namespace gp::panel {

// Client rectangles (left, top, right, bottom); the dialog's own rectangle
// moves the window to (0, 0) with that size.
struct PanelLayout {
    pui::Rect dialog;
    std::optional<pui::Rect> screenFrame;  // kept from the template when empty
    pui::Rect logo, title, settings, switchButton, close;
};

// The layout for 96 or 100, 120 and above 120; none (the template's layout
// stays) for any other resolution.
std::optional<PanelLayout> layoutForDpi(int dpi);

// The LCD lies in the screen frame at (20, 10), 480 x 320. The frame of a
// layout that cannot hold it (the template's at most resolutions) grows to
// that size from its top left; a frame that holds it stays as it is.
pui::Rect screenFrameHoldingLcd(const pui::Rect& frame);
// The LCD's place in the dialog for a screen frame there, and the dialog
// grown from its top left to hold `lcd` (unchanged when it does).
pui::Rect lcdInFrame(const pui::Rect& frame);
pui::Rect dialogHolding(const pui::Rect& dialog, const pui::Rect& lcd);

// The switch button's pair: in meter mode 3 (3, 0) while the run state is 1,
// else (3, 1); otherwise (output state, 1 when it is 0, else 0).
std::pair<int, int> switchPair(uint16_t meterMode, uint16_t runState, uint16_t outputState);

}  // namespace gp::panel
