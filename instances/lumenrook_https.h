#pragma once
// One HTTPS request to the update server, with the module's fixed safety
// settings: HTTPS only, no redirects, certificate checks always on, bodies
// capped, a total time-out, and an abort switch for process exit.
#include <optional>
#include <string>

namespace lumenrook {

struct ServerSettings {
    // "https://host[:port]" without a trailing '/'; empty: no update server.
    std::string baseUrl;
    // A CA certificate file trusted besides the system store; may be empty.
    std::string caFile;
    long timeoutMs = 15000;
};

// The build's GP_UPDATE_BASE_URL, replaced by VOLTMIRROR_UPDATE_BASE_URL when
// that is set (an empty value then means no server); VOLTMIRROR_CA_FILE.
ServerSettings server_settings_from_environment();

enum class TransferStatus { InitFailed, TransportError, Done };

struct HttpsResponse {
    TransferStatus status = TransferStatus::InitFailed;
    std::string error;  // the transport error text
    long code = 0;      // HTTP status, 0 when none came
    std::string body;   // only when the request keeps it
};

struct HttpsRequest {
    std::string url;
    // POST this JSON text when set, else GET.
    std::optional<std::string> postJson;
    // Collect the response body; otherwise it is read and dropped.
    bool keepBody = false;
};

HttpsResponse https_transfer(const ServerSettings& server, const HttpsRequest& request);

// Ends every transfer in flight at its next progress report, and every later
// one at its start. Called when the process exits.
void abort_transfers();

}  // namespace lumenrook
