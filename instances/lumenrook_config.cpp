/*
 * Answers whether telemetry or update checks are switched off, from the environment and the
 * profile's main settings file. Both file questions go through mainConfigSetsFlag, which reads the
 * file and leaves the line matching to config_text_sets_flag.
 */
#include "instances/lumenrook_config.h"

#include <cstdlib>
#include <string>

#include "common/paths.h"
#include "common/user_file.h"

namespace lumenrook {
namespace {

// An opt-out fails closed: a main file that is there but cannot be read
// counts as setting it.
bool mainConfigSetsFlag(std::string_view key) {
    const std::string path = gp::profilePath(".gaugepost.conf");
    if (path.empty()) return false;
    const gp::UserFileRead file = gp::readSettingsFileChecked(path);
    if (file.state == gp::UserFileState::Refused) return true;
    return file.state == gp::UserFileState::Read && config_text_sets_flag(file.text, key);
}

}  // namespace

bool config_text_sets_flag(std::string_view text, std::string_view key) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line without a line feed counts too; `pos` then lands past the end and stops the
        // loop.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        const size_t eq = line.find('=');
        // The key is not trimmed, so "key =1" does not match "key".
        if (eq == std::string_view::npos || line.substr(0, eq) != key) continue;
        std::string_view value = line.substr(eq + 1);
        while (!value.empty() && (value.back() == '\t' || value.back() == '\r' || value.back() == ' ')) {
            value.remove_suffix(1);
        }
        // One matching line is enough: a later "key=0" does not undo an earlier "key=1". Case
        // matters, so "True" does not count.
        if (value == "1" || value == "true" || value == "yes") return true;
    }
    return false;
}

bool config_telemetry_disabled() { return mainConfigSetsFlag("telemetry_disabled"); }

bool read_check_updates_disabled_from_config_file() {
    return mainConfigSetsFlag("check_updates_disabled");
}

bool env_is_exactly_one(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] == '1' && v[1] == '\0';
}

bool main_config_unreadable() {
    const std::string path = gp::profilePath(".gaugepost.conf");
    return !path.empty() && gp::readSettingsFileChecked(path).state == gp::UserFileState::Refused;
}

bool telemetry_opted_out() {
    // The environment is asked first; when it opts out, the file is not read.
    return env_is_exactly_one("VOLTMIRROR_NO_TELEMETRY") || config_telemetry_disabled();
}

}  // namespace lumenrook
