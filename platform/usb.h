#pragma once
// The USB bulk service: listing USB devices, opening one and exchanging bulk
// transfers on its chosen interface. The process uses one Transport, reached
// through usb::transport(); a test replaces it for its scope with
// ScopedTransport.
//
// The Linux backend (libusb):
// - one libusb context for the process, created on first use;
// - open() claims the USBTMC interface (class 0xFE, subclass 3), else
//   interface 0, detaching a kernel driver bound to it (usbtmc binds to these
//   instruments) and re-attaching it when the device is closed;
// - bulk reads wait in slices of at most 100 ms so a cleared running flag ends
//   them early; bulk writes always have a finite time-out;
// - access denied is the usual open failure (packaging/udev grants the
//   logged-in user access).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/scoped_transport.h"

namespace gp::usb {

// One USB device present now.
struct DeviceInfo {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    // "USB\VID_F4EC&PID_1203&REV_0100": four upper-case hex digits each.
    std::string hardwareId;
    std::string description;  // product string, may be empty
    std::string path;         // what open() takes, e.g. "/dev/bus/usb/001/005"
    // 0 when the device can be opened for reading and writing, else the errno
    // of that check (EACCES without the udev rule).
    int problem = 0;
};

struct Endpoint {
    uint8_t address = 0;  // bit 7 set for IN
    uint16_t maxPacketSize = 0;
};

// Result of a bulk read that moved no data.
enum : int {
    kReadError = -1,    // transfer failed or the device is gone
    kReadTimeout = -2,  // nothing arrived within the time-out
    kReadStopped = -3,  // the running flag was cleared
};

// An open device with its interface claimed. One thread uses a device at a
// time.
class Device {
public:
    virtual ~Device() = default;
    // The bulk endpoints of the claimed interface, in descriptor order.
    virtual std::vector<Endpoint> bulkEndpoints() const = 0;
    // Sends `length` bytes; true only when all of them went out within
    // timeoutMs.
    virtual bool bulkWrite(uint8_t endpoint, const uint8_t* data, size_t length, int timeoutMs) = 0;
    // Reads one transfer (ended by a short packet or a full buffer) of at most
    // `capacity` bytes, which should be a multiple of the packet size. Waits up
    // to timeoutMs in slices of at most 100 ms and ends early once `running` is
    // clear. Returns the byte count or one of the kRead codes.
    virtual int bulkRead(uint8_t endpoint, uint8_t* buffer, size_t capacity, int timeoutMs,
                         const std::atomic<bool>& running) = 0;
    // Why the last failed write or kReadError read failed, for log lines
    // ("LIBUSB_ERROR_NO_DEVICE", "wrote 12 of 64 bytes").
    virtual std::string lastError() const = 0;
};

class Transport {
public:
    virtual ~Transport() = default;
    // Name of the backend for log lines ("libusb").
    virtual const char* name() const = 0;
    // Every USB device present now. False with `error` set when the list
    // cannot be read.
    virtual bool enumerate(std::vector<DeviceInfo>& out, std::string& error) = 0;
    // Opens the device at `path` and claims its interface; null with `error`
    // set on failure.
    virtual std::unique_ptr<Device> open(const std::string& path, std::string& error) = 0;
};

// The transport in force: the one a ScopedTransport installed, else the
// process's libusb backend.
Transport& transport();

// Installs a transport for its scope (common/scoped_transport.h).
using ScopedTransport = gp::ScopedTransportOf<Transport>;

// "USB\VID_%04X&PID_%04X&REV_%04X".
std::string hardwareIdText(uint16_t vendorId, uint16_t productId, uint16_t revision);

}  // namespace gp::usb
