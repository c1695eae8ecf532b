#include "app/update/browser_launcher_linux.h"

#include <sys/wait.h>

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
    gp::proc::Spawned child = gp::proc::spawn({opener, url});
    if (!child) return refuse(child.error);
    // xdg-open ends at once when it handed the address on or found no
    // browser; one that runs the browser itself stays until that ends, so
    // still running after a while counts as opened.
    int status = 0;
    if (!gp::proc::waitExit(child.pid, kSettleMs, &status)) {
        gp::proc::collectInBackground(child.pid);
        return true;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    return refuse(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}
