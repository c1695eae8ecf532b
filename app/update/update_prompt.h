#pragma once
// The address the update prompt's "Download installer" opens: the release's
// own when it is an https address, else the downloads page when that is one,
// else nothing (empty). Both come from outside (the manifest, a setting).
#include <string>

std::string updatePromptTarget(const std::string& releaseUrl, const std::string& downloadsPage);
