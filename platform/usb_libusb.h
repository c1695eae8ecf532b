#pragma once
// The libusb backend of the USB bulk service.
#include "platform/usb.h"

namespace gp::usb {

class LibusbTransport : public Transport {
public:
    const char* name() const override { return "libusb"; }
    bool enumerate(std::vector<DeviceInfo>& out, std::string& error) override;
    std::unique_ptr<Device> open(const std::string& path, std::string& error) override;
};

}  // namespace gp::usb
