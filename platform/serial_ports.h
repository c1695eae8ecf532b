#pragma once
// The serial ports present on this machine, as full device paths
// ("/dev/ttyUSB0", "/dev/ttyACM0"), CH340/CH341 bridges (USB vendor 1A86)
// first, then the others, each group in discovery order (natural name order).
#include <functional>
#include <string>
#include <vector>

namespace gp::serial {

struct PortScanSetup {
    std::string sysfsRoot = "/sys";
    std::string devRoot = "/dev";
    // Open test for ports that are not USB devices (a ttyS placeholder with
    // no UART behind it fails it). Default: a non-blocking open of the path.
    std::function<bool(const std::string& path)> canOpen;
};

std::vector<std::string> enumerateSerialPorts(const PortScanSetup& setup = {});

// Whether `path` names a character device now (symlinks followed); for ports
// the sysfs walk does not list, such as pseudo-terminals.
bool serialDevicePresent(const std::string& path);

// The default open test.
bool serialPortOpens(const std::string& path);

}  // namespace gp::serial
