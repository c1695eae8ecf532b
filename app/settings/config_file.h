#pragma once
// The configuration file: key=value lines, one per setting, in the order of
// one key table (config_file.cpp) that also holds every key's default and
// load rule, so load, save and reset follow the same rows.
//
// Reading accepts LF and CR LF line ends; numbers are read and written in
// the C locale. A value that is no number (or not finite, or out of range)
// where a number belongs is skipped with one status line naming the key and
// the file; the setting keeps its value and loading goes on.
#include <string>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include "app/window/obs_geometry.h"
#include "app/settings/settings.h"
#include "app/column/settings_panel.h"
#include "common/user_file.h"

struct ConfigLoadContext {
    std::string path;      // for the status lines
    size_t fontCount = 1;  // entries of the font list (selected_font_idx)
};

// What a load saw besides the settings themselves.
struct ConfigLoadResult {
    bool posXSeen = false, posYSeen = false, widthSeen = false, heightSeen = false;
    std::optional<bool> savedWithMenuVisible;  // window_saved_with_menu_visible, when the file holds it
};

// Applies every line of `text` to `s`. Unknown keys and lines without "="
// change nothing; a later line with the same key overrides an earlier one.
ConfigLoadResult applyConfigText(std::string_view text, Settings& s, const ConfigLoadContext& ctx);

// The window geometry a load asks for: the frame loop applies the requests.
struct GeometryRequests {
    bool resize = false;
    int width = -1, height = -1;
    bool move = false;
    int x = -1, y = -1;
    // A normal window saved at a position and loaded in OBS mode: the window
    // Ctrl+O switches on from, to keep on its work area and give back.
    bool obsFromNormal = false;
    WindowRect normal;
};
// Converts a geometry saved in the normal layout to OBS mode (when the load
// left obsMode set) as Ctrl+O would, and says which resize and move to
// file. A file in OBS mode without window_saved_with_menu_visible is read
// by savedWithMenuVisibleWhenMissing on these monitors.
GeometryRequests windowGeometryOnLoad(Settings& s, const ConfigLoadResult& seen, const ObsFrame& frame,
                                      const MonitorLayout& monitors);

// window_saved_with_menu_visible for a file in OBS mode that does not say:
// the saved rectangle is read as the right column (false, as a save in OBS
// mode writes it, giving the OBS window col1ToObs makes of it) unless only
// its reading as the whole normal window (true) keeps that window on its
// monitor's work area at the saved size. With no position (`positioned`
// false) a window is judged by its size on the primary monitor; without
// monitors the answer is false.
bool savedWithMenuVisibleWhenMissing(const WindowRect& saved, bool positioned, const ObsFrame& frame,
                                     const MonitorLayout& monitors);

struct ConfigSaveInputs {
    int instanceId = 0;
    std::string liveDeviceId;        // the connected device's id; empty when none
    std::string forcedBindDeviceId;  // the window's bind id
    ObsFrame frame;                  // for the OBS geometry
};

// The whole new file: the key rows in table order, then bind_device_id (live
// id, else forced bind id, else the one `oldText` holds), check_updates_disabled
// (from the settings for instance 0; any other instance writes back the line
// `oldText` holds), then the telemetry_disabled and restore_window_limit
// lines that `oldText` holds.
std::string configText(const Settings& s, const ConfigSaveInputs& in, std::string_view oldText);

// `text` with every check_updates_disabled line replaced by one holding
// `disabled` (appended when there was none); the other lines unchanged.
std::string withCheckUpdatesLine(std::string_view text, bool disabled);

// Restores the rows that "Reset Defaults" covers, and clears start-in-OBS and
// the remembered Riden supply.
void resetSettingsToDefaults(Settings& s);

// Sets keys from (key, value-as-written) pairs through the key table.
void applyKeyValues(Settings& s, std::initializer_list<std::pair<const char*, const char*>> values);
// Sets the named keys to their defaults in the key table.
void applyKeyDefaults(Settings& s, std::initializer_list<const char*> keys);

// A number as the file writes it: at most six significant digits, no
// trailing zeros (0.614673, 13.3, 1536), whatever the locale.
std::string configNumberText(double v);

// Reads a configuration file or device profile (a regular file of bounded
// size); nullopt when there is none to read.
std::optional<std::string> readConfigFile(const std::string& path);
// The same, telling a missing file from one that is refused (and so must not
// be written over).
gp::UserFileRead readConfigFileChecked(const std::string& path);
