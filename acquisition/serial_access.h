#pragma once
// Why a serial port did not open, for the log and for the window: the
// system's code and reason, and what gives access when permission is what
// is missing.
#include <string>
#include <vector>

namespace gp::serial {

// "Failed to open <name> (error <code>: <reason>)"; for EACCES or EPERM a
// second line names the dialout group and the udev rules.
std::vector<std::string> openFailureLines(const std::string& portName, int err);

// "<code>: <reason>" for an errno value, as the serial log lines show it.
std::string errorText(int err);

// Records how an open of the port ended (err 0: it opened), process-wide.
void noteOpenResult(const std::string& portName, int err);
// Device paths whose last open was refused for want of permission, in order.
std::vector<std::string> deniedPorts();
// Device paths whose last open found them held by another program (EBUSY:
// its exclusive mode, TIOCEXCL, or its lock), in order.
std::vector<std::string> busyPorts();

}  // namespace gp::serial
