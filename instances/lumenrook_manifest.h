#pragma once
// The update manifest and version texts: pure functions, no I/O.
//
// The manifest is read leniently, as the update server has always served it:
// keys are found by plain text search, not by a JSON parser. What is taken
// from it is checked before it is published, because the version is shown
// in the UI and the address is opened in the browser.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumenrook {

inline constexpr std::string_view kOwnVersion = "2.2.5";
inline constexpr std::string_view kUserAgent = "Voltmirror/2.2.5";
inline constexpr std::string_view kManifestPath = "/gaugepost/voltmirror/updates.json";
inline constexpr std::string_view kHeartbeatPath = "/gaugepost/voltmirror/heartbeat";
// Where the prompt sends the user when the manifest names no address: the
// server's downloads page (there is no installer for this system to fetch).
inline constexpr std::string_view kFallbackReleasePagePath = "/downloads/";

// The running platform: its key in the manifest and its name in the heartbeat.
inline constexpr std::string_view kPlatformManifestKey = "linux";
inline constexpr std::string_view kPlatformName = "Linux";

// Largest response body taken from the server.
inline constexpr size_t kMaxResponseBytes = 1u << 20;

struct VersionTuple {
    std::vector<int32_t> parts;
    std::string suffix;
};

// Trims C-locale white space at both ends.
void trim_inplace(std::string& s);

// The string value after the first occurrence of "key" (quoted) anywhere in
// `text`, past the next ':'; empty when the key, the colon or an opening
// quote is missing. A backslash takes the next character literally.
std::string json_string_value_after(std::string_view text, std::string_view key);

// The text of the first {...} after the quoted `key`, braces counted without
// regard to strings; empty when the key, the brace or the balance is missing.
std::string_view json_object_after(std::string_view text, std::string_view key);

// Numeric components split at '.', stopping at the first component with a
// non-digit (kept as the suffix). Components saturate at INT32_MAX.
void parse_version(std::string_view text, VersionTuple& out);

// Whether `server` is a newer release than `own`.
bool version_is_newer(const VersionTuple& server, const VersionTuple& own);

// A version text the UI may show: [0-9A-Za-z.+-]{1,32}.
bool version_text_publishable(std::string_view v);
// An address the browser may open: "https://" and a host, no blanks or
// control characters.
bool download_url_publishable(std::string_view url);

struct ManifestRelease {
    std::string version;
    std::string downloadUrl;
    bool newer = false;
};

enum class ManifestOutcome {
    Release,     // `out` holds what to publish
    NoRelease,   // no platform object or no version: nothing to publish
    BadVersion,  // a version text the UI must not show
};

// Reads the platform's release from a manifest body. `serverBase` (no
// trailing '/') builds the fallback address, the downloads page.
ManifestOutcome read_manifest(std::string_view body, std::string_view serverBase,
                              ManifestRelease& out);

// The heartbeat's JSON body: version and platform, compact.
std::string heartbeat_body();

}  // namespace lumenrook
