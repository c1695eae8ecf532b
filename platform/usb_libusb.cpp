// libusb backend of the USB bulk service.
//
// Implements: device listing with sysfs product strings, open with interface
// choice and kernel-driver detach/re-attach, bulk writes with a time-out, bulk
// reads in running-aware slices. Not implemented: isochronous and interrupt
// transfers, control requests (USBTMC aborts), alternate settings.
// libusb opens its usbfs descriptors with O_CLOEXEC.
#include "platform/usb_libusb.h"

#include <libusb.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "common/clock.h"
#include "common/device_text.h"
#include "common/file_util.h"

namespace gp::usb {
namespace {

// Longest single wait in bulkRead. The running flag is read only between slices, so a stop request
// goes unnoticed for about this long at most.
constexpr int kSliceMs = 100;
constexpr uint8_t kClassTestMeasurement = 0xFE;
constexpr uint8_t kSubclassUsbtmc = 3;

// All callers share one context, set up by whichever thread comes first and kept until the process
// ends. A failed libusb_init is not tried again: rc stays stored, and each later call reports the
// same error.
libusb_context* context(std::string& error) {
    static std::once_flag once;
    static libusb_context* ctx = nullptr;
    static int rc = 0;
    std::call_once(once, [] {
        rc = libusb_init(&ctx);
        if (rc != 0) ctx = nullptr;
    });
    if (!ctx) error = std::string("libusb_init: ") + libusb_error_name(rc);
    return ctx;
}

// The path is also the key between listing and opening: enumerate hands it out and open compares
// against it. Bus 1, address 5 gives /dev/bus/usb/001/005. A replugged device usually gets a new
// address, so an old path may then match nothing.
std::string nodePath(libusb_device* dev) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "/dev/bus/usb/%03u/%03u", libusb_get_bus_number(dev),
                  libusb_get_device_address(dev));
    return buf;
}

// The product string the kernel read from the device, from sysfs.
std::string sysfsProduct(libusb_device* dev) {
    // USB allows at most seven tiers, so eight entries hold any port path.
    uint8_t ports[8];
    const int n = libusb_get_port_numbers(dev, ports, sizeof ports);
    std::string name = std::to_string(libusb_get_bus_number(dev));
    // A root hub has no port path, and sysfs calls it "usb1" for bus 1. A device on port 4 of a
    // hub on port 2 of that bus is "1-2.4".
    if (n <= 0) {
        name = "usb" + name;
    } else {
        for (int i = 0; i < n; ++i) {
            name += i == 0 ? '-' : '.';
            name += std::to_string(ports[i]);
        }
    }
    std::string text = readFile("/sys/bus/usb/devices/" + name + "/product", 256).value_or("");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return gp::sanitizeDeviceText(text);
}

// Owns the list and one reference to each device in it. A device pointer taken from it is good
// only while the list lives, unless libusb_open has taken its own reference. Copying is deleted
// because two owners would free the list twice.
class DeviceList {
public:
    explicit DeviceList(libusb_context* ctx) : count_(libusb_get_device_list(ctx, &list_)) {}
    ~DeviceList() {
        if (count_ >= 0) libusb_free_device_list(list_, 1);
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;
    ssize_t count() const { return count_; }
    libusb_device* operator[](ssize_t i) const { return list_[i]; }

private:
    // Must stay declared before count_: members are initialised in this order, and the initialiser
    // of count_ fills list_ through its address. The other way round, the nullptr here would
    // overwrite the list.
    libusb_device** list_ = nullptr;
    ssize_t count_;
};

// Takes over an open handle whose interface is already claimed, and gives both back in the
// destructor. lastError_ keeps the latest failure; a later success does not clear it.
class LibusbDevice : public Device {
public:
    LibusbDevice(libusb_device_handle* h, int interfaceNumber, std::vector<Endpoint> endpoints)
        : h_(h), interface_(interfaceNumber), endpoints_(std::move(endpoints)) {}
    ~LibusbDevice() override {
        // Releasing re-attaches the kernel driver that the claim detached.
        libusb_release_interface(h_, interface_);
        // Comes last, since the release needs the open handle.
        libusb_close(h_);
    }

    std::vector<Endpoint> bulkEndpoints() const override { return endpoints_; }
    std::string lastError() const override { return lastError_; }

    // True only when the whole buffer went out. After a false, part of the data may already have
    // reached the device. libusb takes a time-out of 0 as no limit.
    bool bulkWrite(uint8_t endpoint, const uint8_t* data, size_t length, int timeoutMs) override {
        int done = 0;
        // libusb has one non-const buffer parameter for both directions; an OUT transfer only
        // reads from it.
        const int rc = libusb_bulk_transfer(h_, endpoint, const_cast<uint8_t*>(data),
                                            static_cast<int>(length), &done, timeoutMs);
        // A stalled endpoint refuses transfers until its halt is cleared. This call still fails,
        // but the next one can get through.
        if (rc == LIBUSB_ERROR_PIPE) libusb_clear_halt(h_, endpoint);
        if (rc != 0) {
            lastError_ = libusb_error_name(rc);
            return false;
        }
        if (static_cast<size_t>(done) != length) {
            lastError_ = "wrote " + std::to_string(done) + " of " + std::to_string(length) + " bytes";
            return false;
        }
        return true;
    }

    int bulkRead(uint8_t endpoint, uint8_t* buffer, size_t capacity, int timeoutMs,
                 const std::atomic<bool>& running) override {
        const int64_t start = steadyMs();
        size_t total = 0;
        for (;;) {
            if (!running.load()) return kReadStopped;
            const int64_t left = timeoutMs - (steadyMs() - start);
            // With a time-out of 250 ms and a silent device the slices are about 100, 100 and 50
            // ms. Returning at zero also keeps 0 from reaching libusb, where it would mean an
            // endless wait. Bytes gathered by the deadline count as a successful, shorter read.
            if (left <= 0) return total > 0 ? static_cast<int>(total) : kReadTimeout;
            int got = 0;
            // A sliced wait keeps the packets that arrived before the slice
            // ended; the next slice continues the same transfer.
            const int rc = libusb_bulk_transfer(h_, endpoint, buffer + total,
                                                static_cast<int>(capacity - total), &got,
                                                static_cast<unsigned>(std::min<int64_t>(left, kSliceMs)));
            total += static_cast<size_t>(std::max(got, 0));
            // A result of 0 means that the device ended the transfer with a short packet or filled
            // the space left. A zero-length packet alone therefore gives 0 bytes. A full buffer is
            // a success even if the slice timed out.
            if (rc == 0 || total == capacity) return static_cast<int>(total);
            if (rc == LIBUSB_ERROR_TIMEOUT) continue;
            if (rc == LIBUSB_ERROR_PIPE) libusb_clear_halt(h_, endpoint);
            lastError_ = libusb_error_name(rc);
            return kReadError;
        }
    }

private:
    libusb_device_handle* h_;
    int interface_;
    std::vector<Endpoint> endpoints_;
    std::string lastError_ = "no error";
};

// The USBTMC interface, else the first one; its bulk endpoints.
bool chooseInterface(libusb_device* dev, int& number, std::vector<Endpoint>& endpoints,
                     std::string& error) {
    libusb_config_descriptor* config = nullptr;
    const int rc = libusb_get_active_config_descriptor(dev, &config);
    if (rc != 0 || !config) {
        error = std::string("configuration descriptor: ") + libusb_error_name(rc);
        return false;
    }
    const libusb_interface_descriptor* chosen = nullptr;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& itf = config->interface[i];
        if (itf.num_altsetting < 1) continue;
        const libusb_interface_descriptor& alt = itf.altsetting[0];
        // Only the fallback: the search goes on, so a USBTMC interface found later, say number 1,
        // still replaces interface 0.
        if (!chosen && alt.bInterfaceNumber == 0) chosen = &alt;
        if (alt.bInterfaceClass == kClassTestMeasurement && alt.bInterfaceSubClass == kSubclassUsbtmc) {
            chosen = &alt;
            break;
        }
    }
    if (chosen) {
        number = chosen->bInterfaceNumber;
        for (int e = 0; e < chosen->bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& ep = chosen->endpoint[e];
            // The low two bits of bmAttributes hold the transfer type; interrupt endpoints, which
            // USBTMC devices may have, are left out.
            if ((ep.bmAttributes & 0x03) == LIBUSB_TRANSFER_TYPE_BULK)
                endpoints.push_back({ep.bEndpointAddress, ep.wMaxPacketSize});
        }
    } else {
        error = "no interface 0";
    }
    // The chosen descriptor lies inside config, so its number and endpoints were copied out above.
    // After this only the pointer's nullness is used.
    libusb_free_config_descriptor(config);
    return chosen != nullptr;
}

}  // namespace

bool LibusbTransport::enumerate(std::vector<DeviceInfo>& out, std::string& error) {
    out.clear();
    libusb_context* ctx = context(error);
    if (!ctx) return false;
    DeviceList list(ctx);
    if (list.count() < 0) {
        // A negative count is itself the libusb error code.
        error = std::string("libusb_get_device_list: ") + libusb_error_name(static_cast<int>(list.count()));
        return false;
    }
    for (ssize_t i = 0; i < list.count(); ++i) {
        libusb_device_descriptor desc{};
        if (libusb_get_device_descriptor(list[i], &desc) != 0) continue;
        DeviceInfo info;
        info.vendorId = desc.idVendor;
        info.productId = desc.idProduct;
        info.hardwareId = hardwareIdText(desc.idVendor, desc.idProduct, desc.bcdDevice);
        info.description = sysfsProduct(list[i]);
        info.path = nodePath(list[i]);
        // Tests access without opening the device. One we may not use is still listed, with the
        // errno, such as EACCES, as its problem.
        info.problem = access(info.path.c_str(), R_OK | W_OK) == 0 ? 0 : errno;
        out.push_back(std::move(info));
    }
    return true;
}

std::unique_ptr<Device> LibusbTransport::open(const std::string& path, std::string& error) {
    libusb_context* ctx = context(error);
    if (!ctx) return nullptr;
    // This list must outlive libusb_open below, because it holds the reference that keeps dev
    // alive. If listing fails, the count is negative, the loop does not run and the result is "no
    // such device".
    DeviceList list(ctx);
    libusb_device* dev = nullptr;
    for (ssize_t i = 0; i < list.count() && !dev; ++i)
        if (nodePath(list[i]) == path) dev = list[i];
    if (!dev) {
        error = "no such device";
        return nullptr;
    }
    int number = 0;
    std::vector<Endpoint> endpoints;
    if (!chooseInterface(dev, number, endpoints, error)) return nullptr;

    libusb_device_handle* h = nullptr;
    int rc = libusb_open(dev, &h);
    if (rc != 0) {
        error = std::string("libusb_open: ") + libusb_error_name(rc);
        return nullptr;
    }
    // Detach on claim, re-attach on release (not supported off Linux: ignored).
    libusb_set_auto_detach_kernel_driver(h, 1);
    rc = libusb_claim_interface(h, number);
    if (rc != 0) {
        error = "claim interface " + std::to_string(number) + ": " + libusb_error_name(rc);
        // No LibusbDevice owns the handle yet, so it is closed by hand.
        libusb_close(h);
        return nullptr;
    }
    return std::make_unique<LibusbDevice>(h, number, std::move(endpoints));
}

}  // namespace gp::usb
