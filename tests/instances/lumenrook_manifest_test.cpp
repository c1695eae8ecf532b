/*
 * Checks the text side of the update check without a network: strings and objects picked out of
 * JSON by key, versions parsed and compared, texts filtered before publication, and opt-outs read
 * from the config file and environment. The tests climb from the small helpers to read_manifest,
 * which turns a manifest body into an outcome and, for a release, a version, an address and a
 * newer flag. Most are tables whose loop streams the input or case name into the failure message.
 * The tests that read a config file point USERPROFILE at a temporary folder, and scoped objects
 * undo that at the end.
 */
#include "instances/lumenrook_config.h"
#include "instances/lumenrook_manifest.h"
#include "instances/lumenrook_telemetry.h"

#include <gtest/gtest.h>

#include <climits>

#include "common/log.h"
#include "tests/testkit/testkit.h"

using namespace lumenrook;

namespace {

// One lookup. An empty want covers a missing key, a missing colon and a value that is no string
// alike; the result does not tell them apart.
struct LookupCase {
    const char* text;
    const char* key;
    const char* want;
};

// The lookup scans text for the quoted key and does not parse the document. With key url,
// {"label":"url","other":"y"} matches the value "url", and the next colon is the one after
// "other", so the result is y. In the note row the inner text is \"url\", where a backslash stands
// before the closing quote, so the scan passes it and finds the real key.
TEST(LumenrookManifest, StringValueLookup) {
    const LookupCase cases[] = {
        {R"({"version":"2.3.0"})", "version", "2.3.0"},
        {R"({ "version" :   "2.3.0" })", "version", "2.3.0"},
        {"{\"version\":\n\t\"2.3\"}", "version", "2.3"},
        {R"({"version":2.3})", "version", ""},            // a number
        {R"({"version":true})", "version", ""},
        {R"({"version":null,"version":"9"})", "version", ""},  // later keys are not tried
        {R"({"version":{"a":"b"}})", "version", ""},
        {R"({"v":"a\"b"})", "v", "a\"b"},                 // escaped quote kept
        {R"({"v":"a\\b"})", "v", "a\\b"},                 // two backslashes give one
        {R"({"v":"https:\/\/x"})", "v", "https://x"},     // escaped slash
        {R"({"v":"a\nb"})", "v", "anb"},                  // no escape decoding
        {R"({"v":"\u0041"})", "v", "u0041"},
        {R"({"v":"open)", "v", "open"},                   // unterminated
        {"{\"v\":\"end\\", "v", "end\\"},                 // trailing backslash stays
        {R"({"note":"see \"url\" below", "url": "https://a"})", "url", "https://a"},
        {R"({"label":"url","other":"y"})", "url", "y"},  // found as a value
        {R"({"url" "https://a"})", "url", ""},            // no colon
        {R"({"url"})", "url", ""},
        {R"({"other":"x"})", "url", ""},
        {"", "url", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_string_value_after(c.text, c.key), c.want) << c.text;
    }
}

// The object runs from the first opening brace after the key to the brace that balances it.
// Without such a pair the result is empty.
TEST(LumenrookManifest, PlatformObject) {
    EXPECT_EQ(json_object_after(R"({"linux":{"version":"1"},"x":2})", "linux"), R"({"version":"1"})");
    // The value 5 is no object, yet the search goes on to the next brace, which belongs to "b",
    // and returns that object.
    EXPECT_EQ(json_object_after(R"({"linux": 5, "b": {"c":{}}})", "linux"), R"({"c":{}})");
    // Braces inside strings count.
    EXPECT_EQ(json_object_after(R"({"linux":{"n":"}"},"y":1})", "linux"), R"({"n":"})");
    // Counted from the brace after "linux" the depth goes 1, 2, 1 and the text ends there, so
    // nothing is returned, not even the inner object.
    EXPECT_EQ(json_object_after(R"({"linux":{"a":{"b":1})", "linux"), "");  // unbalanced
    EXPECT_EQ(json_object_after(R"({"linux":"x"})", "linux"), "");
    EXPECT_EQ(json_object_after(R"({"windows":{"version":"9"}})", "linux"), "");
    EXPECT_EQ(json_object_after("\"linux\"", "linux"), "");
}

// The numeric parts and the leftover text expected for one input; parts is empty for blank text,
// which differs from {0}.
struct VersionCase {
    const char* text;
    std::vector<int32_t> parts;
    const char* suffix;
};

TEST(LumenrookManifest, ParseVersion) {
    const VersionCase cases[] = {
        {"2.2.5", {2, 2, 5}, ""},
        {"2.10", {2, 10}, ""},
        {"2.2.5-beta.1", {2, 2, 5}, "-beta"},
        {"v2.3", {0}, "v2"},
        {"1..2", {1, 0, 2}, ""},
        {"3.", {3}, ""},
        {"  2 . 3 ", {2, 3}, ""},
        {"", {}, ""},
        {"   ", {}, ""},
        {".5", {0, 5}, ""},
        {"99999999999.1", {INT32_MAX, 1}, ""},  // saturates
        {"2147483647.2147483648", {INT32_MAX, INT32_MAX}, ""},
    };
    for (const auto& c : cases) {
        // Start from a filled tuple: a parse that appended, or left blank input alone, would show
        // up as a 7 or "stale".
        VersionTuple v{{7}, "stale"};
        parse_version(c.text, v);
        EXPECT_EQ(v.parts, c.parts) << c.text;
        EXPECT_EQ(v.suffix, c.suffix) << c.text;
    }
}

TEST(LumenrookManifest, NewerThanOwnVersion) {
    const std::pair<const char*, bool> cases[] = {
        {"2.2.10", true}, {"2.3", true},       {"2.2.5.1", true}, {"3", true},
        {"2.2.5", false}, {"2.2.5.0", false},  {"2.2.4", false},  {"2.2.5-beta", false},
        {"v2.3.0", false}, {"", false},        {"99999999999", true},
    };
    VersionTuple own;
    parse_version(kOwnVersion, own);
    for (const auto& [text, newer] : cases) {
        VersionTuple s;
        parse_version(text, s);
        EXPECT_EQ(version_is_newer(s, own), newer) << text;
    }
    // Tells whether the first version is newer than the second. The pairs below have equal
    // numbers, so the suffix decides.
    auto newer = [](const char* a, const char* b) {
        VersionTuple x, y;
        parse_version(a, x);
        parse_version(b, y);
        return version_is_newer(x, y);
    };
    // A version without a suffix ranks above the same numbers with one.
    EXPECT_TRUE(newer("2.2.5", "2.2.5-rc"));
    EXPECT_TRUE(newer("2.2.5-rc", "2.2.5-beta"));
    EXPECT_TRUE(newer("2.2.5-rc1", "2.2.5-rc"));  // longer after its prefix
    // The comparison is strict; equal versions must not be offered as an update.
    EXPECT_FALSE(newer("2.2.5-rc", "2.2.5-rc"));
    EXPECT_TRUE(newer("1.0-\xc3", "1.0-z"));      // bytes compare unsigned
}

TEST(LumenrookManifest, PublishableTexts) {
    for (const char* v : {"2.3.0", "2.3.0-rc.1+build7", "A", "12345678901234567890123456789012"}) {
        EXPECT_TRUE(version_text_publishable(v)) << v;
    }
    // The percent sign is outside the accepted set, so no format directive gets through as a
    // version.
    for (const char* v : {"", "2.3 beta", "%s%n", "2.3\n", "123456789012345678901234567890123", "2/3"}) {
        EXPECT_FALSE(version_text_publishable(v)) << v;
    }
    for (const char* u : {"https://example.com/a.exe", "https://h:8443/x?y=1#z"}) {
        EXPECT_TRUE(download_url_publishable(u)) << u;
    }
    for (const char* u : {"", "http://example.com/", "file:///etc/passwd", "HTTPS://x", "https://",
                          "https:///path", "https://a b", "https://a\tb", "https://a\x7f",
                          "javascript:alert(1)", "/downloads/x.exe", " https://x"}) {
        EXPECT_FALSE(download_url_publishable(u)) << u;
    }
}

// What read_manifest should give for one body; version, url and newer are compared just for the
// Release outcome.
struct ManifestCase {
    const char* name;
    const char* body;
    ManifestOutcome outcome;
    const char* version;
    const char* url;
    bool newer;
};

// An address that is empty or refused is passed over. When the platform object yields none,
// downloads_page from the top level is tried, and last the base address plus /downloads/. Release
// does not mean newer: 2.2.5 is a Release with newer false. A version that is missing or no string
// gives NoRelease, while a string with refused characters gives BadVersion.
TEST(LumenrookManifest, ReadManifest) {
    // No trailing slash, because /downloads/ is appended as it stands.
    const std::string base = "https://up.example";
    const ManifestCase cases[] = {
        {"installer", R"({"linux":{"version":"2.3.0","installer_url":"https://cdn/x.exe"}})",
         ManifestOutcome::Release, "2.3.0", "https://cdn/x.exe", true},
        {"pkg then url", R"({"linux":{"version":"2.3","installer_url":"","pkg_url":"","url":"https://u"}})",
         ManifestOutcome::Release, "2.3", "https://u", true},
        {"pkg", R"({"linux":{"version":"2.3","installer_url":"","pkg_url":"https://p"}})",
         ManifestOutcome::Release, "2.3", "https://p", true},
        {"downloads page", R"({"downloads_page":"https://d/page","linux":{"version":"2.2.5"}})",
         ManifestOutcome::Release, "2.2.5", "https://d/page", false},
        {"fallback", R"({"linux":{"version":"2.4"}})", ManifestOutcome::Release, "2.4",
         "https://up.example/downloads/", true},
        {"other platform ignored", R"({"windows":{"version":"9.0","url":"https://w"},"linux":{"version":"2.1"}})",
         ManifestOutcome::Release, "2.1", "https://up.example/downloads/", false},
        {"unsafe installer skipped", R"({"downloads_page":"https://d","linux":{"version":"3","installer_url":"file:///bin/sh"}})",
         ManifestOutcome::Release, "3", "https://d", true},
        {"unsafe everywhere", R"({"downloads_page":"http://d","linux":{"version":"3","url":"https://a b"}})",
         ManifestOutcome::Release, "3", "https://up.example/downloads/", true},
        {"number version", R"({"linux":{"version":2.3}})", ManifestOutcome::NoRelease, "", "", false},
        {"no version", R"({"linux":{"url":"https://x"}})", ManifestOutcome::NoRelease, "", "", false},
        {"no platform", R"({"windows":{"version":"9"}})", ManifestOutcome::NoRelease, "", "", false},
        {"unbalanced", R"({"linux":{"version":"9")", ManifestOutcome::NoRelease, "", "", false},
        {"format text", R"({"linux":{"version":"%s%s%n"}})", ManifestOutcome::BadVersion, "", "", false},
        {"control char", "{\"linux\":{\"version\":\"2.3\n\"}}", ManifestOutcome::BadVersion, "", "", false},
    };
    for (const auto& c : cases) {
        ManifestRelease r;
        EXPECT_EQ(read_manifest(c.body, base, r), c.outcome) << c.name;
        if (c.outcome != ManifestOutcome::Release) continue;
        EXPECT_EQ(r.version, c.version) << c.name;
        EXPECT_EQ(r.downloadUrl, c.url) << c.name;
        EXPECT_EQ(r.newer, c.newer) << c.name;
    }
}

// The body is compared byte for byte. The same text and version are repeated in
// lumenrook_net_test.cpp, so a new own version has to be changed there too.
TEST(LumenrookManifest, HeartbeatBodyNamesVersionAndPlatform) {
    EXPECT_EQ(heartbeat_body(), R"({"app_version":"2.2.5","os":"Linux"})");
}

// A line counts when it is exactly the key, an equals sign and 1, true or yes in lower case.
// Trailing blanks, tabs and carriage returns are dropped, leading ones are not. The value starts
// after the first equals sign, so 1=1 is no match. An earlier 0 does not block a later yes.
TEST(LumenrookConfig, FlagLines) {
    const std::pair<const char*, bool> cases[] = {
        {"check_updates_disabled=1\n", true},
        {"check_updates_disabled=true", true},
        {"check_updates_disabled=yes \t\r\n", true},
        {"a=b\r\ncheck_updates_disabled=0\r\ncheck_updates_disabled=yes\r\n", true},
        {"check_updates_disabled=Yes\n", false},
        {"check_updates_disabled= 1\n", false},   // leading blank stays
        {"check_updates_disabled =1\n", false},   // key ends with the blank
        {" check_updates_disabled=1\n", false},
        {"check_updates_disabled\n", false},
        {"check_updates_disabled=1=1\n", false},
        {"x_check_updates_disabled=1\n", false},
        {"", false},
    };
    for (const auto& [text, want] : cases) {
        EXPECT_EQ(config_text_sets_flag(text, "check_updates_disabled"), want) << text;
    }
    EXPECT_TRUE(config_text_sets_flag("telemetry_disabled=yes", "telemetry_disabled"));
}

TEST(LumenrookConfig, MainFileOnlyAndEnvironmentExactlyOne) {
    gp::test::TempDir home;
    gp::test::ScopedEnv profile("USERPROFILE", home.path());
    // Takes the variable out of play, so that a setting in the environment of the test run cannot
    // decide the result.
    gp::test::ScopedEnv noTelemetry("VOLTMIRROR_NO_TELEMETRY", std::nullopt);
    EXPECT_FALSE(config_telemetry_disabled());  // no file
    EXPECT_FALSE(telemetry_opted_out());
    // An instance file does not count.
    gp::test::writeText(home.file(".gaugepost-instance-3.conf"), "telemetry_disabled=yes\n");
    EXPECT_FALSE(config_telemetry_disabled());
    gp::test::writeText(home.file(".gaugepost.conf"),
                        "port=/dev/ttyUSB0\ntelemetry_disabled=yes\ncheck_updates_disabled=1\n");
    EXPECT_TRUE(config_telemetry_disabled());
    EXPECT_TRUE(telemetry_opted_out());
    EXPECT_TRUE(read_check_updates_disabled_from_config_file());

    // The file no longer opts out of telemetry, so from here on the variable alone decides.
    gp::test::writeText(home.file(".gaugepost.conf"), "check_updates_disabled=no\n");
    for (const char* v : {"0", "true", "yes", "1 ", " 1", "11", ""}) {
        gp::test::ScopedEnv e("VOLTMIRROR_NO_TELEMETRY", std::string(v));
        EXPECT_FALSE(env_is_exactly_one("VOLTMIRROR_NO_TELEMETRY")) << '"' << v << '"';
        EXPECT_FALSE(telemetry_opted_out()) << '"' << v << '"';
    }
    gp::test::ScopedEnv one("VOLTMIRROR_NO_TELEMETRY", std::string("1"));
    EXPECT_TRUE(telemetry_opted_out());
}

// The opt-outs are read past a UTF-8 byte-order mark, and hold for a main
// file in UTF-16 (with one line naming it) or one that is no text.
TEST(LumenrookConfig, OptOutsInMarkedUtf16AndBinaryMainFiles) {
    gp::test::TempDir home;
    gp::test::ScopedEnv profile("USERPROFILE", home.path());
    gp::test::ScopedEnv noTelemetry("VOLTMIRROR_NO_TELEMETRY", std::nullopt);
    // The refused files hold both opt-outs although their text, where there is any, names neither
    // key. Bytes with embedded zeros are given with their length, since a plain literal would stop
    // at the first zero. Some literals are split because an escape would otherwise swallow the
    // next character: \0 followed by 0, or \xBF followed by c.
    const struct {
        const char* name;
        std::string bytes;
        bool telemetryOff, updatesOff;
        bool refused;
    } cases[] = {
        {"UTF-8 mark, telemetry", "\xEF\xBB\xBFtelemetry_disabled=1\n", true, false, false},
        {"UTF-8 mark, updates", "\xEF\xBB\xBF" "check_updates_disabled=1\r\n", false, true, false},
        {"UTF-8 mark, neither", "\xEF\xBB\xBF" "decimal_places=2\n", false, false, false},
        {"UTF-16LE with a mark", std::string("\xFF\xFEt\0=\0" "0\0\n\0", 10), true, true, true},
        {"UTF-16BE with a mark", std::string("\xFE\xFF\0t\0=\0" "0\0\n", 10), true, true, true},
        {"UTF-16LE without a mark", std::string("x\0=\0" "0\0\n\0", 8), true, true, true},
        {"binary", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10), true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gp::test::TempDir own;
        // Each case gets its own home. The variable is restored before the folder is removed, as
        // locals are destroyed in reverse order.
        gp::test::ScopedEnv ownProfile("USERPROFILE", own.path());
        const std::string path = own.file(".gaugepost.conf");
        gp::test::writeText(path, c.bytes);
        gp::log::Capture capture;
        EXPECT_EQ(config_telemetry_disabled(), c.telemetryOff);
        EXPECT_EQ(telemetry_opted_out(), c.telemetryOff);
        EXPECT_EQ(read_check_updates_disabled_from_config_file(), c.updatesOff);
        EXPECT_EQ(main_config_unreadable(), c.refused);
        // One line in total, although the four calls above all depend on the same file.
        EXPECT_EQ(capture.count("Ignoring " + path + ": "), c.refused ? 1u : 0u);
        // Reading must leave the user's file as it was, even when it is refused.
        EXPECT_EQ(gp::test::readText(path), c.bytes);
    }
}

TEST(LumenrookConfig, ReloadAndSetTheCheckFlag) {
    gp::test::TempDir home;
    gp::test::ScopedEnv profile("USERPROFILE", home.path());
    // With no file the reload gives false, which also clears whatever an earlier test left in the
    // flag.
    lumenrook_reload_check_updates_flag_from_disk();
    EXPECT_FALSE(lumenrook_check_updates_disabled_get());
    gp::test::writeText(home.file(".gaugepost.conf"), "check_updates_disabled=true\n");
    lumenrook_reload_check_updates_flag_from_disk();
    EXPECT_TRUE(lumenrook_check_updates_disabled_get());
    lumenrook_set_check_updates_disabled(false);
    EXPECT_FALSE(lumenrook_check_updates_disabled_get());
    {
        gp::test::ScopedEnv noProfile("USERPROFILE", std::nullopt);
        gp::test::ScopedEnv noHome("HOME", std::nullopt);
        // Set to true first, so that the false below shows that a reload without a home folder
        // resets the flag and does not just keep it.
        lumenrook_set_check_updates_disabled(true);
        lumenrook_reload_check_updates_flag_from_disk();
        EXPECT_FALSE(lumenrook_check_updates_disabled_get());
    }
}

}  // namespace
