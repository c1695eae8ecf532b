#include "app/update/browser_launcher_linux.h"

#include <cerrno>
#include <string>

#include "common/log.h"
#include "platform/process.h"

namespace {

bool refuse(int code) {
    gp::log::consoleError("Failed to open URL: " + std::to_string(code));
    return false;
}

}  // namespace

bool BrowserLauncherLinux::openURL(const std::string& url) {
    if (!isWebAddress(url)) return refuse(EINVAL);
    std::string opener = gp::proc::findProgram("xdg-open");
    if (opener.empty()) return refuse(ENOENT);
    // xdg-open may stay until the browser ends, so nobody waits for it here.
    gp::proc::Spawned child = gp::proc::spawnDetached({opener, url});
    if (!child) return refuse(child.error);
    return true;
}
