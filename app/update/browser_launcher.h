#pragma once
// Opens web pages in the user's default browser.
//
// The UI talks to this interface only; each platform supplies one
// implementation, and create() returns the one of the running platform.
#include <memory>
#include <string>

class BrowserLauncher {
public:
    virtual ~BrowserLauncher() = default;
    // Opens `url` (UTF-8) with the platform's default handler. True when the
    // platform accepted the request; otherwise false and one standard-error
    // line "Failed to open URL: <code>".
    virtual bool openURL(const std::string& url) = 0;

    static std::unique_ptr<BrowserLauncher> create();
};

// Whether `url` is an http or https address with something after "://"
// (scheme letters in any case).
bool isWebAddress(const std::string& url);
