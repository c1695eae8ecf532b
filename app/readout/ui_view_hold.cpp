// The view a window keeps while it reconnects to its serial instrument.
#include "app/ui_renderer.h"

void UIRenderer::holdSerialInstrumentView() {
    heldDeviceType = nextHeldDeviceType(heldDeviceType, meterState.deviceType.load(), hasAcceptedSerialInstrument(),
                                        anySourceSelected(),
                                        !lastDeviceId.empty() && (!boundDeviceId().empty() || !forcedPort.empty()));
}

ViewHoldInputs UIRenderer::viewHold() const {
    return {meterState.deviceType.load(), heldDeviceType, hasAcceptedSerialInstrument()};
}
