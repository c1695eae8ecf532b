#pragma once
// The address the update prompt's "Download installer" opens: the release's
// own when it is an https address, else the downloads page when that is one,
// else nothing (empty). Both come from outside (the manifest, a setting).
#include <future>
#include <string>

std::string updatePromptTarget(const std::string& releaseUrl, const std::string& downloadsPage);

// The "Download installer" request in flight (the opener may wait for the
// browser a while, so it runs off the UI thread) and the address of the last
// one that opened no browser; empty when none failed.
struct UpdatePromptState {
    std::future<bool> opening;
    std::string openingTarget;
    std::string failedTarget;
};

// What the prompt says under its button when no browser opened.
inline constexpr const char* kNoBrowserNote =
    "No browser could be opened here (xdg-open and a web browser are needed). The download address:";
