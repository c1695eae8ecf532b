// Which configuration file is active: the main file for instance 0, an
// instance file for instance N, a device profile once the window is bound to
// or meets its device.
#include "app/settings/config_file.h"
#include "app/sources/device_ids.h"
#include "app/settings/device_profiles.h"
#include "app/ui_renderer.h"
#include "common/paths.h"

void UIRenderer::setInstanceId(int id) {
    instanceId = id;
    if (id <= 0) return;
    configPath = gp::profilePath(".gaugepost-" + std::to_string(id) + ".conf");
    source(SourceKind::Ble).requested = false;
    supervision.serialConnected = false;  // an auto-connected serial worker keeps running
    settings.startInObsMode = false;
    // The last port is the window's own: one taken over from the main file
    // would be the primary window's.
    settings.lastSerialPort.clear();
    loadConfig();
}

std::string UIRenderer::deviceConfigPath(const std::string& deviceId) const {
    return gp::profilePath(deviceProfileFileName(deviceId));
}

void UIRenderer::loadDeviceProfileForBindIfPresent(const std::string& bindDeviceId) {
    const std::string id = sanitizeConfigOneLineValue(bindDeviceId);
    if (id.empty()) return;
    const std::string path = deviceConfigPath(id);
    if (path == configPath || !readConfigFile(path)) return;
    configPath = path;
    loadConfig();
}

void UIRenderer::applyUulPowerMaxFactoryDefaults() { applyUulPowerMaxDefaults(settings); }

void UIRenderer::applyPldUsbcFactoryDefaults() { applyPldUsbcDefaults(settings); }
