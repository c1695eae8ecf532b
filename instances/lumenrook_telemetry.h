#pragma once
// Update check and usage heartbeat.
//
// Once per process a detached background thread posts the usage heartbeat
// (instance 0 only) and fetches the update manifest; the result is published
// for the UI, which polls lumenrook_update_available every frame. Both are
// switched off by VOLTMIRROR_NO_TELEMETRY=1 or a telemetry_disabled line in
// the main configuration file; the update check alone by
// VOLTMIRROR_NO_UPDATES=1 or check_updates_disabled. Every log line starts
// with "[telemetry] ".
#include <string>

// Starts the background thread unless telemetry is switched off; returns at
// once. Called once per process with the process's instance id.
void lumenrook_start_background_telemetry(int instanceId);

// True, with the published version text and download address copied out,
// when a release newer than this one was published and no opt-out is in
// force; otherwise false and both arguments untouched. Any thread, any rate.
bool lumenrook_update_available(std::string& version, std::string& url);

// Stores the user's choice; true also withdraws a published result for the
// rest of the process.
void lumenrook_set_check_updates_disabled(bool disabled);
// Re-reads check_updates_disabled from the main configuration file, as the
// setter does.
void lumenrook_reload_check_updates_flag_from_disk();
bool lumenrook_check_updates_disabled_get();
