/*
 * Sends the heartbeat and checks for updates on a detached thread, then hands the result to the UI
 * through shared variables. The start function tests the opt-outs, loads the update flag, sets up
 * libcurl once and gives the thread its own copy of the settings. publish fills the strings under
 * g_mutex and raises g_updates_ready last; lumenrook_update_available tests the flags first and
 * takes the lock only when there may be something to copy. At process exit g_exiting silences the
 * log and abort_transfers ends the transfers.
 */
#include "instances/lumenrook_telemetry.h"

#include <atomic>
#include <cstdlib>
#include <curl/curl.h>
#include <mutex>
#include <openssl/crypto.h>
#include <string_view>
#include <system_error>
#include <thread>

#include "common/log.h"
#include "instances/lumenrook_background.h"
#include "instances/lumenrook_config.h"
#include "instances/lumenrook_manifest.h"

namespace {

// The published result. The detached thread may still run while the process
// exits, so nothing it touches is ever destroyed: the strings are never freed
// and the rest is trivially destructible.
std::mutex g_mutex;
std::string& g_server_version = *new std::string;
std::string& g_download_url = *new std::string;
std::atomic<bool> g_update_is_newer{false};
std::atomic<bool> g_updates_ready{false};
// Tested before the fetch and again on every poll, so a result that arrives after the user
// switched checks off stays hidden.
std::atomic<bool> g_check_updates_disabled{false};

// Keeps repeated starts from setting up libcurl again or registering a second exit handler.
std::once_flag g_curl_global_once;

// Set at process exit; from then on the thread neither logs nor transfers.
std::mutex g_exit_mutex;
// Guarded by g_exit_mutex; once true it is never reset.
bool g_exiting = false;

void telemetry_log(std::string_view text) {
    // Held while the line is written, so on_process_exit waits for a line in progress and no other
    // can follow it. The mutex is not recursive: a caller must not hold it already.
    std::lock_guard<std::mutex> lk(g_exit_mutex);
    if (g_exiting) return;
    std::string line = "[telemetry] ";
    line.append(text);
    gp::log::status(line);
}

void on_process_exit() {
    {
        // The flag is set before the transfers are aborted, so the errors this causes are not
        // logged. The inner block releases the lock before abort_transfers runs.
        std::lock_guard<std::mutex> lk(g_exit_mutex);
        g_exiting = true;
    }
    lumenrook::abort_transfers();
}

void withdraw_published_result() {
    g_updates_ready.store(false);
    g_update_is_newer.store(false);
}

void publish(const lumenrook::ManifestRelease& release) {
    {
        // Both strings change under one lock, so a reader cannot pair the version of one release
        // with the address of another.
        std::lock_guard<std::mutex> lk(g_mutex);
        g_server_version = release.version;
        g_download_url = release.downloadUrl;
    }
    g_update_is_newer.store(release.newer);
    // Raised last, so a reader that sees it finds the strings and g_update_is_newer already
    // filled.
    g_updates_ready.store(true);
}

void init_http_library() {
    // A transfer may be in flight while the process exits: OpenSSL must not
    // free its state under it, so it skips its exit-time clean-up.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    // Must follow the OpenSSL call above, because libcurl may initialise OpenSSL itself. A failure
    // is only logged, and the exit handler is still registered.
    const CURLcode rc = curl_global_init(CURL_GLOBAL_ALL);
    if (rc != CURLE_OK) {
        telemetry_log(std::string("curl_global_init failed: ") + curl_easy_strerror(rc));
    }
    std::atexit(on_process_exit);
}

}  // namespace

namespace lumenrook {

void do_updates_fetch(const ServerSettings& server) {
    const std::string url = server.baseUrl + std::string(kManifestPath);
    const HttpsResponse r = https_transfer(server, {url, std::nullopt, /*keepBody=*/true});
    if (r.status == TransferStatus::InitFailed) return;
    if (r.status == TransferStatus::TransportError) {
        telemetry_log("updates fetch failed: " + r.error + " GET " + url);
        return;
    }
    // Done only says that the exchange finished, so an error page is stopped here before it
    // reaches read_manifest. Redirects are not followed, so a 3xx status ends here too.
    if (r.body.empty() || r.code < 200 || r.code > 299) {
        telemetry_log("updates fetch bad response HTTP " + std::to_string(r.code) +
                      " body_len=" + std::to_string(r.body.size()));
        return;
    }
    ManifestRelease release;
    switch (read_manifest(r.body, server.baseUrl, release)) {
    case ManifestOutcome::NoRelease:
        return;
    case ManifestOutcome::BadVersion:
        telemetry_log("updates manifest version rejected (not 1 to 32 of 0-9 A-Z a-z . + -)");
        return;
    case ManifestOutcome::Release:
        // A release that is not newer is published as well; g_update_is_newer then keeps the UI
        // from offering it.
        publish(release);
        return;
    }
}

void do_heartbeat(const ServerSettings& server) {
    const std::string body = heartbeat_body();
    const std::string url = server.baseUrl + std::string(kHeartbeatPath);
    const HttpsResponse r = https_transfer(server, {url, body, /*keepBody=*/false});
    switch (r.status) {
    case TransferStatus::InitFailed:
        telemetry_log("heartbeat: curl_easy_init failed");
        return;
    case TransferStatus::TransportError:
        telemetry_log("heartbeat failed: " + r.error + " POST " + url);
        return;
    case TransferStatus::Done:
        if (r.code >= 200 && r.code <= 299) {
            telemetry_log("heartbeat ok HTTP " + std::to_string(r.code) + " POST " + url +
                          " body=" + body);
        } else {
            telemetry_log("heartbeat HTTP " + std::to_string(r.code) + " POST " + url);
        }
        return;
    }
}

// `server` refers to the copy that std::thread keeps for this thread, so it stays valid after the
// starter has returned.
void telemetry_thread_main(int instanceId, const ServerSettings& server) {
    if (telemetry_opted_out()) return;
    if (server.baseUrl.empty()) {
        telemetry_log("no update server configured (GP_UPDATE_BASE_URL or "
                      "VOLTMIRROR_UPDATE_BASE_URL) — nothing sent");
        return;
    }
    // The heartbeat blocks until it is answered, fails or times out, and only then does the fetch
    // start. The flag below is read after that, so a choice made in the meantime counts.
    if (instanceId == 0) do_heartbeat(server);
    if (!env_is_exactly_one("VOLTMIRROR_NO_UPDATES") && !g_check_updates_disabled.load()) {
        do_updates_fetch(server);
    }
}

}  // namespace lumenrook

void lumenrook_start_background_telemetry(int instanceId) {
    if (lumenrook::telemetry_opted_out()) {
        if (lumenrook::main_config_unreadable())
            telemetry_log("telemetry disabled (~/.gaugepost.conf is there but cannot be read) — no heartbeat");
        else
            telemetry_log("telemetry disabled (VOLTMIRROR_NO_TELEMETRY=1 or telemetry_disabled in "
                          "~/.gaugepost.conf) — no heartbeat");
        return;
    }
    g_check_updates_disabled.store(lumenrook::read_check_updates_disabled_from_config_file());
    // Done before the thread exists, so no transfer can start ahead of the library's set-up.
    std::call_once(g_curl_global_once, init_http_library);
    // Read here, on the caller's thread, so the environment is never read
    // while someone else may change it.
    lumenrook::ServerSettings server = lumenrook::server_settings_from_environment();
    // std::thread throws when the system cannot start one; the program then goes on without
    // heartbeat and update check.
    try {
        std::thread(lumenrook::telemetry_thread_main, instanceId, std::move(server)).detach();
    } catch (const std::system_error& e) {
        telemetry_log(std::string("background thread not started: ") + e.what());
    }
}

bool lumenrook_update_available(std::string& version, std::string& url) {
    if (lumenrook::telemetry_opted_out()) return false;
    if (lumenrook::env_is_exactly_one("VOLTMIRROR_NO_UPDATES")) return false;
    if (g_check_updates_disabled.load()) return false;
    if (!g_updates_ready.load()) return false;
    if (!g_update_is_newer.load()) return false;
    std::lock_guard<std::mutex> lk(g_mutex);
    // Tested before either argument is assigned, so a false result leaves both untouched.
    if (g_server_version.empty()) return false;
    version = g_server_version;
    url = g_download_url;
    return true;
}

void lumenrook_set_check_updates_disabled(bool disabled) {
    g_check_updates_disabled.store(disabled);
    // Passing false later brings nothing back and starts no fetch; it only lifts the flag.
    if (disabled) withdraw_published_result();
}

void lumenrook_reload_check_updates_flag_from_disk() {
    lumenrook_set_check_updates_disabled(lumenrook::read_check_updates_disabled_from_config_file());
}

bool lumenrook_check_updates_disabled_get() { return g_check_updates_disabled.load(); }
