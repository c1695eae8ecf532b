#pragma once
// Which instrument kind a window's readout and graph show: the live one, or,
// while the window reconnects to the serial instrument it had, that
// instrument's, marked as waiting. So a supply that goes silent keeps its
// supply view and its graph until it is found again.
#include "acquisition/meter_state.h"

struct ViewHoldInputs {
    DeviceType live = DeviceType::Unknown;  // the model's device type now
    // The kind of the serial instrument the window last had, Unknown when it
    // has none to wait for (it takes another source, or left that one).
    DeviceType held = DeviceType::Unknown;
    // That instrument is connected and taken in now.
    bool heldThere = false;
};

// The window shows a held instrument that is not there (no live kind, as
// while the port is opened and asked again): its readout is marked as
// waiting.
bool showsHeldInstrument(const ViewHoldInputs& in);
// The held kind while the window waits for it, else the live kind.
DeviceType shownDeviceType(const ViewHoldInputs& in);

// The held kind after this frame: the accepted serial instrument's kind
// while it is there (`acceptedSerial`, live kind known); Unknown once the
// window takes another source (`otherSourceSelected`) or has no instrument
// of its own left (`hasOwnInstrument` false); else unchanged.
DeviceType nextHeldDeviceType(DeviceType held, DeviceType live, bool acceptedSerial, bool otherSourceSelected,
                              bool hasOwnInstrument);
