/*
 * Supplies the Linux launcher behind the interface, and the address check its openURL makes before
 * starting a program.
 */
#include "app/update/browser_launcher.h"

#include "app/update/browser_launcher_linux.h"
#include "common/ascii.h"

std::unique_ptr<BrowserLauncher> BrowserLauncher::create() {
    return std::make_unique<BrowserLauncherLinux>();
}

bool isWebAddress(const std::string& url) {
    const std::string_view text = url;
    for (std::string_view scheme : {"http://", "https://"}) {
        if (text.size() > scheme.size() && gp::ascii::equalsNoCase(text.substr(0, scheme.size()), scheme)) return true;
    }
    return false;
}
