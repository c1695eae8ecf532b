// libFuzzer target: the update manifest reader and the configuration flag
// lines. What the reader publishes must always be safe to show and to open.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "instances/lumenrook_config.h"
#include "instances/lumenrook_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    lumenrook::ManifestRelease release;
    if (lumenrook::read_manifest(text, "https://updates.example", release) ==
        lumenrook::ManifestOutcome::Release) {
        if (!lumenrook::version_text_publishable(release.version)) std::abort();
        if (!lumenrook::download_url_publishable(release.downloadUrl)) std::abort();
    }
    lumenrook::VersionTuple v;
    lumenrook::parse_version(text, v);
    lumenrook::config_text_sets_flag(text, "check_updates_disabled");
    return 0;
}
