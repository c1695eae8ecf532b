/*
 * Turns the update server's reply into something the UI can act on, and builds the heartbeat's
 * body. read_manifest drives the work: it cuts out the platform's object, picks the version and an
 * address by text search, checks them, and compares the version with kOwnVersion through
 * parse_version and version_is_newer. The functions share no state, so they need no lock, and
 * read_manifest fills `out` only when it returns Release.
 */
#include "instances/lumenrook_manifest.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace lumenrook {
namespace {

// The cast is needed because std::isspace is undefined for negative values other than EOF, and
// bytes above 0x7F are negative where char is signed.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Position just past the first quoted `key`, or npos.
size_t afterQuotedKey(std::string_view text, std::string_view key) {
    // The quotes are part of the search, so "url" is not found inside "installer_url".
    std::string quoted;
    quoted.reserve(key.size() + 2);
    quoted.push_back('"');
    quoted.append(key);
    quoted.push_back('"');
    size_t at = text.find(quoted);
    return at == std::string_view::npos ? at : at + quoted.size();
}

}  // namespace

void trim_inplace(std::string& s) {
    size_t b = 0;
    while (b < s.size() && isSpace(s[b])) ++b;
    size_t e = s.size();
    while (e > b && isSpace(s[e - 1])) --e;
    s = s.substr(b, e - b);
}

std::string json_string_value_after(std::string_view text, std::string_view key) {
    size_t i = afterQuotedKey(text, key);
    if (i == std::string_view::npos) return {};
    i = text.find(':', i);
    if (i == std::string_view::npos) return {};
    ++i;
    while (i < text.size() && isSpace(text[i])) ++i;
    if (i >= text.size() || text[i] != '"') return {};
    ++i;
    std::string value;
    while (i < text.size() && text[i] != '"') {
        // An escaped slash thus becomes a plain one, and an escaped quote does not end the value.
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        value.push_back(text[i]);
        ++i;
    }
    return value;
}

std::string_view json_object_after(std::string_view text, std::string_view key) {
    size_t i = afterQuotedKey(text, key);
    if (i == std::string_view::npos) return {};
    size_t open = text.find('{', i);
    if (open == std::string_view::npos) return {};
    size_t depth = 0;
    // The scan starts on the opening brace, so depth is 1 before a closing brace can lower it. For
    // {"a":{}} it runs 1, 2, 1, 0. The result is a view into the caller's buffer and must not
    // outlive it.
    for (size_t j = open; j < text.size(); ++j) {
        if (text[j] == '{') {
            ++depth;
        } else if (text[j] == '}') {
            if (--depth == 0) return text.substr(open, j - open + 1);
        }
    }
    return {};
}

void parse_version(std::string_view text, VersionTuple& out) {
    out.parts.clear();
    out.suffix.clear();
    std::string s(text);
    trim_inplace(s);
    size_t pos = 0;
    // "2.3-beta" gives the parts 2 and 3 and the suffix "-beta".
    while (pos < s.size()) {
        size_t dot = s.find('.', pos);
        std::string comp = s.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
        trim_inplace(comp);
        int32_t value = 0;
        size_t k = 0;
        for (; k < comp.size() && isDigit(comp[k]); ++k) {
            const int32_t digit = comp[k] - '0';
            // Tested before multiplying, since signed overflow is undefined: 214748364 followed by
            // 7 still fits, followed by 8 it becomes INT32_MAX and stays there.
            value = value > (INT32_MAX - digit) / 10 ? INT32_MAX : value * 10 + digit;
        }
        out.parts.push_back(value);
        if (k < comp.size()) {
            out.suffix = comp.substr(k);
            return;
        }
        if (dot == std::string::npos) return;
        pos = dot + 1;
    }
}

bool version_is_newer(const VersionTuple& server, const VersionTuple& own) {
    const size_t n = std::max(server.parts.size(), own.parts.size());
    for (size_t i = 0; i < n; ++i) {
        // Missing parts count as 0, so 2.3 equals 2.3.0. Parts are compared as numbers, so 2.10 is
        // newer than 2.9.
        const int32_t s = i < server.parts.size() ? server.parts[i] : 0;
        const int32_t o = i < own.parts.size() ? own.parts[i] : 0;
        if (s != o) return s > o;
    }
    // With equal numbers, a version without a suffix beats one with a suffix: 2.2.6 is newer than
    // 2.2.6-rc1. Two without a suffix are equal, hence not newer.
    if (server.suffix.empty() || own.suffix.empty()) {
        return server.suffix.empty() && !own.suffix.empty();
    }
    // std::string compares as unsigned bytes, a longer text after its prefix.
    return server.suffix > own.suffix;
}

bool version_text_publishable(std::string_view v) {
    if (v.empty() || v.size() > 32) return false;
    for (char c : v) {
        const bool ok = isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        c == '.' || c == '+' || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool download_url_publishable(std::string_view url) {
    constexpr std::string_view kScheme = "https://";
    if (url.substr(0, kScheme.size()) != kScheme) return false;
    // The size test comes first so that the index after it stays in range.
    if (url.size() == kScheme.size() || url[kScheme.size()] == '/') return false;
    for (char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f) return false;
    }
    return true;
}

ManifestOutcome read_manifest(std::string_view body, std::string_view serverBase,
                              ManifestRelease& out) {
    const std::string_view object = json_object_after(body, kPlatformManifestKey);
    if (object.empty()) return ManifestOutcome::NoRelease;
    std::string version = json_string_value_after(object, "version");
    if (version.empty()) return ManifestOutcome::NoRelease;
    if (!version_text_publishable(version)) return ManifestOutcome::BadVersion;

    // An unusable address counts as missing, so the next choice applies.
    std::string url;
    for (const char* key : {"installer_url", "pkg_url", "url"}) {
        url = json_string_value_after(object, key);
        if (download_url_publishable(url)) break;
        url.clear();
    }
    if (url.empty()) {
        // Searched in the whole body, not just in the platform's object.
        url = json_string_value_after(body, "downloads_page");
        if (!download_url_publishable(url)) url.clear();
    }
    if (url.empty()) {
        url.append(serverBase).append(kFallbackReleasePagePath);
    }

    VersionTuple server, own;
    parse_version(version, server);
    parse_version(kOwnVersion, own);
    // Release is returned for an equal or older version too; only `newer` tells them apart.
    out.newer = version_is_newer(server, own);
    out.version = std::move(version);
    out.downloadUrl = std::move(url);
    return ManifestOutcome::Release;
}

std::string heartbeat_body() {
    std::string b = "{\"app_version\":\"";
    // Neither constant is escaped, so neither may hold a quote or a backslash.
    b.append(kOwnVersion).append("\",\"os\":\"").append(kPlatformName).append("\"}");
    return b;
}

}  // namespace lumenrook
