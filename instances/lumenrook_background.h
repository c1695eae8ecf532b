#pragma once
// The background thread's work, as plain calls: the start operation runs
// them on its detached thread, the tests on their own.
#include "instances/lumenrook_https.h"

namespace lumenrook {

// GET the manifest and publish the release it names. No result; failures
// are logged.
void do_updates_fetch(const ServerSettings& server);
// POST the usage heartbeat and log its outcome.
void do_heartbeat(const ServerSettings& server);
// The opt-outs, then the heartbeat (instance 0) and the update fetch.
void telemetry_thread_main(int instanceId, const ServerSettings& server);

}  // namespace lumenrook
