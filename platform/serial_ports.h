#pragma once
// The serial ports present on this machine, as full device paths
// ("/dev/ttyUSB0", "/dev/ttyACM0"), CH340/CH341 bridges (USB vendor 1A86)
// first, then the others, each group in discovery order (natural name order).
// The list comes from sysfs alone: listing opens no port.
#include <string>
#include <vector>

namespace gp::serial {

struct PortScanSetup {
    std::string sysfsRoot = "/sys";
    std::string devRoot = "/dev";
};

std::vector<std::string> enumerateSerialPorts(const PortScanSetup& setup = {});

// Whether `path` names a character device now (symlinks followed); for ports
// the sysfs walk does not list, such as pseudo-terminals.
bool serialDevicePresent(const std::string& path);

}  // namespace gp::serial
