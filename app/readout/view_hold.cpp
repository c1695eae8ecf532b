/*
 * Pure functions of their arguments: one tells waiting from live, one picks the kind shown, one
 * steps the held kind.
 */
#include "app/readout/view_hold.h"

bool showsHeldInstrument(const ViewHoldInputs& in) {
    return !in.heldThere && in.live == DeviceType::Unknown && in.held != DeviceType::Unknown;
}

DeviceType shownDeviceType(const ViewHoldInputs& in) { return showsHeldInstrument(in) ? in.held : in.live; }

DeviceType nextHeldDeviceType(DeviceType held, DeviceType live, bool acceptedSerial, bool otherSourceSelected,
                              bool hasOwnInstrument) {
    if (otherSourceSelected || !hasOwnInstrument) return DeviceType::Unknown;
    // A live Unknown falls through, so a reconnect keeps the held kind.
    if (acceptedSerial && live != DeviceType::Unknown) return live;
    return held;
}
