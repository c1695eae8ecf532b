#pragma once
// BrowserLauncher over xdg-open.
//
// Only http and https addresses are handed on: xdg-open would open a file,
// run a desktop entry or take an address starting with '-' as an option. The
// address is one argv element of a detached child (no shell); the request
// counts as accepted once xdg-open ended with status 0, or still runs after
// kSettleMs (it then runs the browser itself). openURL blocks that long at
// most: call it off the UI thread. The code in the failure line is
// errno-style, ENOENT when xdg-open is not on PATH, EINVAL for an address that
// is not http(s), what starting the child failed with; or xdg-open's own
// non-zero exit status (3: no browser or handler found, 4: it failed).
#include "app/update/browser_launcher.h"

class BrowserLauncherLinux final : public BrowserLauncher {
public:
    static constexpr int kSettleMs = 3000;
    bool openURL(const std::string& url) override;
};
