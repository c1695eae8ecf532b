#pragma once
// BrowserLauncher over xdg-open.
//
// Only http and https addresses are handed on: xdg-open would open a file,
// run a desktop entry or take an address starting with '-' as an option. The
// address is one argv element of a detached child (no shell); the request
// counts as accepted once the child has started. The code in the failure
// line is errno-style: ENOENT when xdg-open is not on PATH, EINVAL for an
// address that is not http(s), else what starting the child failed with.
#include "app/update/browser_launcher.h"

class BrowserLauncherLinux final : public BrowserLauncher {
public:
    bool openURL(const std::string& url) override;
};
