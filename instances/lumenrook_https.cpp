/*
 * Runs one HTTPS request through libcurl and turns its outcome into an HttpsResponse.
 * https_transfer sets up a fresh handle and blocks until the transfer ends. Meanwhile curl calls
 * back into curl_write_string, which bounds and collects the body, and curl_progress, which polls
 * the abort flag; add_extra_ca joins in when a CA file is set. abort_transfers may come from
 * another thread, and its flag is not cleared here, so later transfers stop as well.
 */
#include "instances/lumenrook_https.h"

#include <atomic>
#include <cstdlib>
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "instances/lumenrook_manifest.h"

// GP_UPDATE_BASE_URL is the build setting of the same name (may be empty).

namespace lumenrook {
namespace {

std::atomic<bool> g_abort_transfers{false};

struct BodySink {
    std::string* body;  // null: drop the bytes
    size_t received = 0;
    bool overflow = false;
};

size_t curl_write_string(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const size_t n = size * count;
    // Compared by subtraction because `received` never passes the limit, so the difference cannot
    // wrap. Dropped bytes count as well, so the limit also holds without a kept body.
    if (n > kMaxResponseBytes - sink->received) {
        sink->overflow = true;
        return 0;  // aborts the transfer
    }
    sink->received += n;
    if (sink->body) sink->body->append(data, n);
    return n;
}

int curl_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero result makes curl end the transfer with an error.
    return g_abort_transfers.load() ? 1 : 0;
}

struct ExtraCa {
    const std::string* file;
    bool failed = false;
};

// Adds the extra CA file to the store curl has already filled from the
// system's certificates.
CURLcode add_extra_ca(CURL*, void* sslCtx, void* user) {
    auto* ca = static_cast<ExtraCa*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslCtx));
    if (!store || X509_STORE_load_file(store, ca->file->c_str()) != 1) {
        // Noted apart from the curl code, so https_transfer can name the file as the cause.
        ca->failed = true;
        return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
}

std::string stripTrailingSlashes(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

ServerSettings server_settings_from_environment() {
    ServerSettings s;
    const char* base = std::getenv("VOLTMIRROR_UPDATE_BASE_URL");
    // A variable that is set but empty still replaces the build setting.
    s.baseUrl = stripTrailingSlashes(base ? base : GP_UPDATE_BASE_URL);
    if (const char* ca = std::getenv("VOLTMIRROR_CA_FILE")) s.caFile = ca;
    return s;
}

HttpsResponse https_transfer(const ServerSettings& server, const HttpsRequest& request) {
    HttpsResponse r;
    CURL* curl = curl_easy_init();
    if (!curl) return r;

    // curl keeps plain pointers to this buffer, the sink and the CA record, so they must outlive
    // the transfer.
    char errbuf[CURL_ERROR_SIZE] = {};
    BodySink sink{request.keepBody ? &r.body : nullptr};
    const std::string userAgent(kUserAgent);
    curl_slist* headers = nullptr;
    ExtraCa extraCa{&server.caFile};

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // A redirect is not followed: its 3xx code comes back as the response.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, server.timeoutMs);
    // Keeps curl from using signals for timeouts, which matters when transfers run on a background
    // thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!server.caFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, add_extra_ca);
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &extraCa);
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, curl_write_string);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // Stops a body whose announced length is too large; the write callback catches one that
    // announces none.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxResponseBytes));
    // Without this curl would not call curl_progress, and an abort would go unnoticed.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, curl_progress);
    if (request.postJson) {
        headers = curl_slist_append(headers, "Content-Type: application/json");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        // curl does not copy this data: the request's text must stay alive and unchanged during
        // the transfer.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.postJson->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.postJson->size()));
    }

    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.code);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    // Done means that HTTP completed, not that the server agreed: a 404 ends here too, so callers
    // have to look at the code.
    if (rc == CURLE_OK) {
        r.status = TransferStatus::Done;
        return r;
    }
    r.status = TransferStatus::TransportError;
    // The specific causes go first, since curl's own text for them would only tell of a failed
    // callback or certificate.
    if (extraCa.failed) {
        r.error = "extra CA file not loaded: " + server.caFile;
    } else if (sink.overflow || rc == CURLE_FILESIZE_EXCEEDED) {
        r.error = "response body larger than " + std::to_string(kMaxResponseBytes) + " bytes";
    } else {
        r.error = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    }
    // Part of a body may have arrived before the failure; it is not handed out.
    r.body.clear();
    return r;
}

void abort_transfers() { g_abort_transfers.store(true); }

}  // namespace lumenrook
