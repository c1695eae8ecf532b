// The view a window keeps while it reconnects to its serial instrument.
#include "app/ui_renderer.h"

void UIRenderer::holdSerialInstrumentView() {
    const bool ownInstrument = !supervision.lastDeviceId.empty() && (!boundDeviceId().empty() || !supervision.forcedPort.empty());
    supervision.heldDeviceType = nextHeldDeviceType(supervision.heldDeviceType, meterState.deviceType.load(),
                                                    hasAcceptedSerialInstrument(), anySourceSelected(), ownInstrument);
}

ViewHoldInputs UIRenderer::viewHold() const {
    return {meterState.deviceType.load(), supervision.heldDeviceType, hasAcceptedSerialInstrument()};
}
