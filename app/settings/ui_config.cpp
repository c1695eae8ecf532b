// The configuration file: load, save and reset. Everything here reads and
// writes stored values only, so saveConfig also runs from the destructor,
// after the window is gone.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/settings/config_file.h"
#include "app/settings/device_profiles.h"
#include "app/ui_renderer.h"
#include "common/user_file.h"
#include "common/log.h"
#include "common/paths.h"
#include "instances/lumenrook_config.h"
#include "instances/lumenrook_telemetry.h"

void UIRenderer::loadConfig() {
    // A file that is there but refused keeps the settings too; its reader
    // said why.
    const gp::UserFileRead file = readConfigFileChecked(configPath);
    if (file.state == gp::UserFileState::Read) {
        const ConfigLoadResult seen = applyConfigText(file.text, settings, {configPath, fonts.fontList.size()});
        const GeometryRequests req = windowGeometryOnLoad(settings, seen, obsFrame(), monitorLayoutNow());
        if (req.resize) {
            geometry.pendingWidth = req.width;
            geometry.pendingHeight = req.height;
        }
        if (req.move) {
            geometry.pendingMove = true;
            geometry.pendingX = req.x;
            geometry.pendingY = req.y;
        }
        geometry.obsStartPending = req.obsFromNormal;
        geometry.obsStartNormal = req.normal;
        std::snprintf(column.windowWidthText, sizeof column.windowWidthText, "%d", settings.windowWidth);
        std::snprintf(column.windowHeightText, sizeof column.windowHeightText, "%d", settings.windowHeight);
        // Every other setting is read where it is drawn; the typeface is
        // baked into the atlas.
        followSavedTypeface();
        gp::log::console("Configuration loaded from " + configPath);
    } else if (file.state == gp::UserFileState::Missing) {
        gp::log::console("No config file found at " + configPath + ", using defaults");
    }
    lumenrook_reload_check_updates_flag_from_disk();
    settings.checkUpdatesDisabled = lumenrook_check_updates_disabled_get();
}

namespace {

// A save that fails again every 2 s (a read-only or missing profile folder)
// is one line with its reason, its repeats counted.
void logSaveFailed(const std::string& path, int err) {
    gp::log::statusLimited("Failed to save config to " + path + " (error " + std::to_string(err) + ": " +
                           std::strerror(err) + ")");
}

}  // namespace

bool UIRenderer::saveConfig() {
    if (configPath.empty()) {
        gp::log::statusOnce("no profile folder", "Settings are not saved: neither USERPROFILE nor HOME is set");
        return false;
    }
    // A file that cannot be read is never written over (its reader said why).
    const gp::UserFileRead old = readConfigFileChecked(configPath);
    if (old.state == gp::UserFileState::Refused) return false;
    ConfigSaveInputs in;
    in.instanceId = instanceId;
    if (meterState.connected.load()) in.liveDeviceId = meterState.deviceIdCopy();
    in.forcedBindDeviceId = supervision.forcedBindDeviceId;
    in.frame = obsFrame();
    const std::string text = configText(settings, in, old.text);
    // An unchanged file is not rewritten (the autosave runs every 2 s).
    bool written = false;
    if (text != old.text || old.state == gp::UserFileState::Missing) {
        if (!gp::writeUserFile(configPath, text)) {
            logSaveFailed(configPath, errno);
            return false;
        }
        written = true;
    }
    // The update module reads check_updates_disabled from the main file
    // only: keep it in step while a device profile is instance 0's file.
    const std::string mainPath = gp::profilePath(".gaugepost.conf");
    if (instanceId == 0 && configPath != mainPath) {
        const gp::UserFileRead mainFile = readConfigFileChecked(mainPath);
        if (mainFile.state != gp::UserFileState::Refused &&
            lumenrook::config_text_sets_flag(mainFile.text, "check_updates_disabled") !=
                settings.checkUpdatesDisabled) {
            if (gp::writeUserFile(mainPath, withCheckUpdatesLine(mainFile.text, settings.checkUpdatesDisabled)))
                gp::log::console("Configuration saved to " + mainPath);
            else
                logSaveFailed(mainPath, errno);
        }
    }
    if (written) gp::log::console("Configuration saved to " + configPath);
    return true;
}

bool UIRenderer::saveConfigNow() { return saveConfig(); }

void UIRenderer::resetDefaults() {
    resetSettingsToDefaults(settings);
    const DeviceType type = meterState.deviceType.load();
    if (type == DeviceType::JsonPowerMeter) applyUulPowerMaxFactoryDefaults();
    else if (type == DeviceType::PldUsbcMeter) applyPldUsbcFactoryDefaults();
    source(SourceKind::Ble).requested = false;
    source(SourceKind::Fnirsi).requested = false;
    requestFontReload("");
    saveConfig();
}
