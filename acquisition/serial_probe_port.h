#pragma once
// The port of a stand-alone serial probe.
#include <memory>
#include <string>

#include "platform/serial_port.h"

namespace gp {

// Opens the port exclusively at the given baud rate (8N1, RTS on, DTR as
// asked) and purges both directions. nullptr when it does not open or cannot
// be set up. Dropping the pointer closes the port; its old settings are not
// put back.
std::unique_ptr<serial::SerialPort> openProbePort(const std::string& portName, int baud, bool dtr = true);

}  // namespace gp
