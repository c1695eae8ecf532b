/*
 * Builds one libusb backend on the first request, offers it as the default behind any scoped
 * replacement, and formats hardware ids.
 */
#include "platform/usb.h"

#include <cstdio>

#include "platform/usb_libusb.h"

namespace gp::usb {
Transport& transport() {
    static LibusbTransport backend;
    return ScopedTransport::inForce(backend);
}

std::string hardwareIdText(uint16_t vendorId, uint16_t productId, uint16_t revision) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "USB\\VID_%04X&PID_%04X&REV_%04X", vendorId, productId, revision);
    return buf;
}

}  // namespace gp::usb
