#pragma once
// The HID service: enumerating HID interfaces, opening them and exchanging
// reports. The process uses one Transport, reached through hid::transport();
// a test replaces it for its scope with ScopedTransport.
//
// Reports are always in the Windows form: byte 0 is the report id, 0 for a
// device whose report descriptor declares no report ids. Writes and feature
// reports take that form; reads return it, on every backend.
//
// The Linux backend (hidapi over hidraw):
// - lists every top-level collection except keyboards and mice, each path once;
// - opens shared, read and write; access denied is the usual failure (the udev
//   rules in packaging/udev grant the logged-in user access);
// - a write can block in the kernel for about 5 s when the device does not take
//   the report, and cannot be cancelled: callers that wait "up to 1000 ms" for
//   a write get that longer bound there.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/scoped_transport.h"

namespace gp::hid {

// One HID top-level collection.
struct DeviceInfo {
    std::string path;  // what open() takes, e.g. "/dev/hidraw3"
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    int interfaceNumber = -1;  // -1 when not a USB device
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    std::string product;  // product string, may be empty
};

enum class OpenError { None, NotFound, AccessDenied, Busy, Other };

// An open HID interface. One thread uses a device at a time; different devices
// may be used from different threads.
class Device {
public:
    virtual ~Device() = default;
    // Sends one output report (byte 0 the report id). Returns the bytes
    // written, or -1 on error or unplug.
    virtual int write(const uint8_t* report, size_t length) = 0;
    // Waits up to timeoutMs for one input report and copies at most `capacity`
    // bytes of it, report id first. Returns the byte count, 0 on time-out
    // (nothing is lost: the report comes with a later read), -1 on error or
    // unplug.
    virtual int read(uint8_t* buffer, size_t capacity, int timeoutMs) = 0;
    // Feature reports: byte 0 is the report id. Return bytes or -1.
    virtual int sendFeatureReport(const uint8_t* report, size_t length) = 0;
    virtual int getFeatureReport(uint8_t* buffer, size_t capacity) = 0;
    // Why the last call that returned -1 failed, for log lines ("device
    // removed", the backend's own text).
    virtual std::string lastError() const = 0;
};

struct OpenResult {
    std::unique_ptr<Device> device;  // null unless error is None
    OpenError error = OpenError::Other;
};

class Transport {
public:
    virtual ~Transport() = default;
    // Every HID collection present now (keyboards and mice left out), each path
    // once. vendorId/productId 0 match any.
    virtual std::vector<DeviceInfo> enumerate(uint16_t vendorId = 0, uint16_t productId = 0) = 0;
    // Opens `path` shared, for reading and writing.
    virtual OpenResult open(const std::string& path) = 0;
};

// The transport in force: the one a ScopedTransport installed, else the
// process's hidapi backend.
Transport& transport();

// Installs a transport for its scope (common/scoped_transport.h).
using ScopedTransport = gp::ScopedTransportOf<Transport>;

// The first enumerated interface that `accept` takes and that opens, with its
// entry; an empty device when none does.
struct Opened {
    std::unique_ptr<Device> device;
    DeviceInfo info;
};
template <class Accept>
Opened openFirst(Accept&& accept, uint16_t vendorId = 0, uint16_t productId = 0) {
    Opened o;
    for (auto& d : transport().enumerate(vendorId, productId)) {
        if (!accept(d)) continue;
        OpenResult r = transport().open(d.path);
        if (!r.device) continue;
        o.device = std::move(r.device);
        o.info = std::move(d);
        break;
    }
    return o;
}

// True when a report descriptor holds a Report ID item. Walks the short items
// by their sizes and skips long items whole, so data bytes are never read as
// tags. A truncated descriptor is read as far as it goes.
bool reportDescriptorHasIds(const uint8_t* descriptor, size_t length);

// Reads one report through `rawRead` (which returns what the OS delivers:
// hidraw leaves the id byte out for devices without report ids) and returns
// it in the Windows form. `rawRead` has read()'s result convention.
template <class RawRead>
int readInWindowsForm(bool numbered, uint8_t* buffer, size_t capacity, RawRead&& rawRead) {
    if (numbered) return rawRead(buffer, capacity);
    if (capacity == 0) return 0;
    if (capacity == 1) {
        // Room for the id byte only: the report is taken and its data dropped.
        uint8_t scratch[1];
        int n = rawRead(scratch, 1);
        if (n > 0) buffer[0] = 0;
        return n > 0 ? 1 : n;
    }
    int n = rawRead(buffer + 1, capacity - 1);
    if (n <= 0) return n;
    buffer[0] = 0;
    return n + 1;
}

}  // namespace gp::hid
