#include "acquisition/serial_access.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/serial_port.h"

namespace gp::serial {
namespace {

std::mutex g_deniedMutex;
std::set<std::string> g_denied;  // guarded by g_deniedMutex
std::set<std::string> g_busy;    // the same

bool isPermissionError(int err) { return err == EACCES || err == EPERM; }

}  // namespace

std::string errorText(int err) { return std::to_string(err) + ": " + std::strerror(err); }

std::vector<std::string> openFailureLines(const std::string& portName, int err) {
    std::vector<std::string> lines{"Failed to open " + portName + " (error " + errorText(err) + ")"};
    if (isPermissionError(err)) {
        lines.push_back("  No permission for " + devicePath(portName) +
                        ": serial ports need your user in the dialout group (sudo usermod -aG dialout $USER, "
                        "then log in again); USB and HID instruments need the udev rules (see the README)");
    }
    return lines;
}

void noteOpenResult(const std::string& portName, int err) {
    const std::string path = devicePath(portName);
    std::lock_guard<std::mutex> lock(g_deniedMutex);
    if (isPermissionError(err)) g_denied.insert(path);
    else g_denied.erase(path);
    if (err == EBUSY) g_busy.insert(path);
    else g_busy.erase(path);
}

std::vector<std::string> deniedPorts() {
    std::lock_guard<std::mutex> lock(g_deniedMutex);
    return {g_denied.begin(), g_denied.end()};
}

std::vector<std::string> busyPorts() {
    std::lock_guard<std::mutex> lock(g_deniedMutex);
    return {g_busy.begin(), g_busy.end()};
}

}  // namespace gp::serial
