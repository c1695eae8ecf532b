#pragma once
// The update module's opt-outs: two keys of the main configuration file and
// two environment variables.
#include <string_view>

namespace lumenrook {

// Whether `text` (configuration file lines, key=value) has a line whose key,
// the exact text before the first '=', is `key`, and whose value, with
// trailing TAB, CR and blanks removed, is "1", "true" or "yes".
bool config_text_sets_flag(std::string_view text, std::string_view key);

// The same test on the main configuration file of the profile folder; false
// without a profile folder or file, true when the file is there but refused
// (an opt-out that cannot be read holds). Read on every call.
bool config_telemetry_disabled();
bool read_check_updates_disabled_from_config_file();

// Whether the environment variable's value is exactly "1".
bool env_is_exactly_one(const char* name);

// Whether the main configuration file is there but refused.
bool main_config_unreadable();

// VOLTMIRROR_NO_TELEMETRY=1 or telemetry_disabled in the main file (or a
// main file that cannot be read).
bool telemetry_opted_out();

}  // namespace lumenrook
