/*
 * Opens and sets up a port for one probe; when a step after the open fails, the unique_ptr closes
 * the port again.
 */
#include "acquisition/serial_probe_port.h"

#include "acquisition/serial_access.h"

namespace gp {

std::unique_ptr<serial::SerialPort> openProbePort(const std::string& portName, int baud, bool dtr) {
    int err = 0;
    std::unique_ptr<serial::SerialPort> port =
        serial::SerialPort::open(serial::devicePath(portName), err);
    // Comes before the null test so that successes are recorded as well as refusals.
    serial::noteOpenResult(portName, err);
    if (!port) return nullptr;
    serial::LineSettings settings;
    if (!port->readLineSettings(settings, err)) return nullptr;
    settings.baud = baud;
    settings.dtr = dtr;
    settings.rts = true;
    if (!port->applyLineSettings(settings, err)) return nullptr;
    port->purge(true, true);
    return port;
}

}  // namespace gp
