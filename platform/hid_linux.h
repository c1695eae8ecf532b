#pragma once
// The hidapi (hidraw) implementation of the HID service.
//
// Implements: enumeration (keyboard and mouse collections dropped, paths
// de-duplicated), shared read/write open with the error class taken from the
// open's errno, reads normalised to the Windows form from the sysfs report
// descriptor, writes, feature reports. hidapi's global state is not
// thread-safe, so hid_init, enumerate, open and close run under one mutex.
// Not implemented: "busy" is never seen on hidraw (opens are shared).
#include <string>

#include "platform/hid.h"

namespace gp::hid {

class LinuxTransport : public Transport {
public:
    // `sysfsRoot` is where class/hidraw/<node>/device/report_descriptor lives.
    explicit LinuxTransport(std::string sysfsRoot = "/sys");
    std::vector<DeviceInfo> enumerate(uint16_t vendorId = 0, uint16_t productId = 0) override;
    OpenResult open(const std::string& path) override;

    // Whether reports of the hidraw node at `path` carry ids. An unreadable
    // descriptor counts as numbered: reports are passed on as read.
    bool nodeUsesReportIds(const std::string& path) const;

private:
    std::string sysfsRoot_;
};

// Generic Desktop keyboards (usage 6) and mice (usage 2).
bool isKeyboardOrMouse(uint16_t usagePage, uint16_t usage);
// The error class of a failed open(2).
OpenError classifyOpenErrno(int err);
// Drops keyboard and mouse collections and repeated paths, keeping order.
std::vector<DeviceInfo> filterCollections(std::vector<DeviceInfo> all);

}  // namespace gp::hid
