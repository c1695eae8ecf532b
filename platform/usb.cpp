#include "platform/usb.h"

#include <cstdio>

#include "platform/usb_libusb.h"

namespace gp::usb {
namespace {

std::atomic<Transport*> g_transport_override{nullptr};

}  // namespace

Transport& transport() {
    if (Transport* t = g_transport_override.load()) return *t;
    static LibusbTransport backend;
    return backend;
}

ScopedTransport::ScopedTransport(Transport& t) : previous_(g_transport_override.exchange(&t)) {}

ScopedTransport::~ScopedTransport() { g_transport_override.store(previous_); }

std::string hardwareIdText(uint16_t vendorId, uint16_t productId, uint16_t revision) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "USB\\VID_%04X&PID_%04X&REV_%04X", vendorId, productId, revision);
    return buf;
}

}  // namespace gp::usb
