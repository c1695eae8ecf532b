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

// What gives this user access to the device node at `path`: joining its
// group where the group may read and write it, else only its owner may open
// it. The dialout group's advice when the node cannot be read.
std::string accessFix(const std::string& path);
// The same over the node's owner, group and permission bits.
std::string accessFixFor(const std::string& owner, const std::string& group, unsigned mode);

// "<code>: <reason>" for an errno value, as the serial log lines show it.
std::string errorText(int err);

// Records how an open of the port ended (err 0: it opened), process-wide.
void noteOpenResult(const std::string& portName, int err);
// Device paths whose last open was refused for want of permission, in order,
// and what gives access to one (accessFix at that open; empty for a path
// not refused).
std::vector<std::string> deniedPorts();
std::string deniedPortFix(const std::string& path);
// Device paths whose last open found them held by another program (EBUSY:
// its exclusive mode, TIOCEXCL, or its lock), in order.
std::vector<std::string> busyPorts();

}  // namespace gp::serial
