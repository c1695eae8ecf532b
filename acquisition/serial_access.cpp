/*
 * Remembers which ports could not be opened, for lack of permission or because they were busy, and
 * words the advice for the user. noteOpenResult is the one writer, fed with the errno of an
 * attempt; the other port queries return copies taken under the same mutex, so callers hold no
 * reference into the shared containers.
 */
#include "acquisition/serial_access.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include "platform/serial_port.h"

namespace gp::serial {
namespace {

std::mutex g_deniedMutex;
std::map<std::string, std::string> g_denied;  // path -> what gives access; guarded by g_deniedMutex
std::set<std::string> g_busy;    // the same

bool isPermissionError(int err) { return err == EACCES || err == EPERM; }

// openFailureLines compares advice with this text to choose the longer help, and accessFixFor
// builds the same words for a group named dialout, so the two must be reworded together.
constexpr const char* kDialoutFix = "add your user to the dialout group";

}  // namespace

std::string accessFixFor(const std::string& owner, const std::string& group, unsigned mode) {
    // Joining the group helps only if it may both read and write: 0660 passes, 0640 does not.
    if ((mode & 0060) == 0060 && !group.empty()) return "add your user to the " + group + " group";
    char bits[8];
    // The mask drops the file type bits, so 020600 prints as "0600" and always fits the buffer.
    std::snprintf(bits, sizeof bits, "%04o", mode & 07777);
    return "only " + owner + " may open it (mode " + bits + ")";
}

std::string accessFix(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return kDialoutFix;
    // The reentrant lookups: the worker and the window ask at once.
    char buf[4096];
    passwd pw{};
    passwd* pwFound = nullptr;
    std::string owner = std::to_string(st.st_uid);
    // pw_name points into buf, which the group lookup reuses, so the name is copied first. Without
    // an entry the numeric id stays.
    if (::getpwuid_r(st.st_uid, &pw, buf, sizeof buf, &pwFound) == 0 && pwFound) owner = pw.pw_name;
    group gr{};
    group* grFound = nullptr;
    std::string groupName;
    if (::getgrgid_r(st.st_gid, &gr, buf, sizeof buf, &grFound) == 0 && grFound) groupName = gr.gr_name;
    return accessFixFor(owner, groupName, st.st_mode);
}

std::string errorText(int err) { return std::to_string(err) + ": " + std::strerror(err); }

std::vector<std::string> openFailureLines(const std::string& portName, int err) {
    std::vector<std::string> lines{"Failed to open " + portName + " (error " + errorText(err) + ")"};
    if (isPermissionError(err)) {
        const std::string path = devicePath(portName);
        const std::string fix = accessFix(path);
        lines.push_back("  No permission for " + path +
                        (fix == kDialoutFix
                             ? ": serial ports need your user in the dialout group (sudo usermod -aG dialout $USER, "
                               "then log in again); USB and HID instruments need the udev rules (see the README)"
                             : ": " + fix));
    }
    return lines;
}

void noteOpenResult(const std::string& portName, int err) {
    const std::string path = devicePath(portName);
    // Worked out before locking, so file and account lookups do not hold up the readers.
    const std::string fix = isPermissionError(err) ? accessFix(path) : std::string();
    std::lock_guard<std::mutex> lock(g_deniedMutex);
    // Each attempt replaces the port's earlier state; an err of 0 clears it from both records.
    if (isPermissionError(err)) g_denied[path] = fix;
    else g_denied.erase(path);
    if (err == EBUSY) g_busy.insert(path);
    else g_busy.erase(path);
}

std::vector<std::string> deniedPorts() {
    std::lock_guard<std::mutex> lock(g_deniedMutex);
    std::vector<std::string> ports;
    for (const auto& entry : g_denied) ports.push_back(entry.first);
    return ports;
}

std::string deniedPortFix(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_deniedMutex);
    const auto it = g_denied.find(path);
    return it == g_denied.end() ? std::string() : it->second;
}

std::vector<std::string> busyPorts() {
    std::lock_guard<std::mutex> lock(g_deniedMutex);
    return {g_busy.begin(), g_busy.end()};
}

}  // namespace gp::serial
