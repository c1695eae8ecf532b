// This window's side of the window set: its transport snapshot, the runtime
// heartbeat file kept fresh about every 2 s, saving the whole window set and
// starting a further window.
#include "app/sources/device_ids.h"
#include "app/ui_renderer.h"
#include "instances/instance_discovery.h"
#include "instances/launch_spec.h"
#include "instances/window_set_save.h"
#include "platform/process_table.h"

namespace {

constexpr uint64_t kHeartbeatPeriodMs = 2000;

}  // namespace

TransportSnapshot UIRenderer::transportSnapshot() {
    TransportSnapshot s;
    s.port = supervision.forcedPort;
    // Only an instrument the window takes counts: a window that never found
    // one keeps no port, and one that is leaving another instrument keeps
    // its own.
    const std::string id = meterState.deviceIdCopy();
    const bool serial = workers.serial.isRunning();
    const std::string livePort = serial ? meterState.portNameCopy() : std::string();
    const bool hasInstrument =
        meterState.connected.load() && !id.empty() && (!serial || takesSerialInstrument(id, livePort));
    s.openPort = livePort;
    s.namedPort = supervision.launchPort;
    if (s.port.empty() && serial && hasInstrument) s.port = livePort;
    if (!s.port.empty()) settings.lastSerialPort = s.port;
    else s.port = settings.lastSerialPort;
    s.bindDeviceId = hasInstrument ? sanitizeConfigOneLineValue(id) : boundDeviceId();
    if (serial && hasInstrument && hasAcceptedSerialInstrument()) s.heldId = s.bindDeviceId;
    auto chosen = [this](SourceKind kind) {
        const SourceRow& r = source(kind);
        return r.forced || (r.requested && r.running() && r.status() == WorkerStatus::Connected);
    };
    s.ble = chosen(SourceKind::Ble);
    s.fnirsi = chosen(SourceKind::Fnirsi);
    s.q7 = chosen(SourceKind::Q7);
    s.siglent = chosen(SourceKind::Usbtmc);
    // Only a forced UNI-T source comes back at the next start: one the
    // window picked up by itself is found again the same way.
    s.unit = source(SourceKind::Unit).forced;
    s.freeMeters = windowDecisions(serial ? id : std::string()).freeMeters;
    return s;
}

void UIRenderer::getTransportSnapshotForSave(std::string& port, bool& ble, bool& fnirsi, bool& q7, bool& siglent) {
    TransportSnapshot s = transportSnapshot();
    port = std::move(s.port);
    ble = s.ble;
    fnirsi = s.fnirsi;
    q7 = s.q7;
    siglent = s.siglent;
}

// A port the window opens or closes is written at once: other windows keep
// off the ports it holds, whatever answers there.
void UIRenderer::updateRuntimeHeartbeatIfDue() {
    const uint64_t now = static_cast<uint64_t>(steadyNow() / 1'000'000);
    const std::string open = workers.serial.isRunning() ? meterState.portNameCopy() : std::string();
    const uint64_t last = supervision.lastHeartbeatTick;
    if (last != 0 && now - last < kHeartbeatPeriodMs && open == supervision.heartbeatOpenPort) return;
    supervision.lastHeartbeatTick = now;
    supervision.heartbeatOpenPort = open;
    if (hooks.refreshHeartbeat) hooks.refreshHeartbeat(instanceId, transportSnapshot());
}

bool UIRenderer::saveStartupWindowSet(std::string& message) {
    const TransportSnapshot s = transportSnapshot();
    // The service gathers the live windows from their heartbeat files.
    if (hooks.refreshHeartbeat) hooks.refreshHeartbeat(instanceId, s);
    saveConfig();
    return gp::saveRunningInstancesSnapshot(instanceId, s.port, s.ble, s.fnirsi, s.q7, s.siglent, &s.bindDeviceId, message,
                                            s.unit);
}

void UIRenderer::launchInstance(const std::string& extraArgs) {
    const int id = gp::nextUnusedInstanceId();
    const std::string exe = gp::proc::ownExecutable();
    if (exe.empty() || !hooks.launchWindow) return;
    std::vector<std::string> argv{exe, "--instance", std::to_string(id)};
    for (std::string& word : gp::tokenizeOptionText(extraArgs)) argv.push_back(std::move(word));
    const size_t slash = exe.find_last_of('/');
    if (!hooks.launchWindow(argv, slash == std::string::npos ? exe : exe.substr(0, slash))) return;
    if (!extraArgs.empty()) {
        WindowPicture::Opening o{extraArgs, {}, {}, id, steadyNow()};
        const std::vector<std::string> words = gp::tokenizeOptionText(extraArgs);
        for (size_t i = 0; i + 1 < words.size(); ++i) {
            if (words[i] == "--port") o.port = words[i + 1];
            if (words[i] == "--bind-device") o.deviceId = words[i + 1];
        }
        std::erase_if(supervision.pendingLaunches,
                      [&extraArgs](const WindowPicture::Opening& p) { return p.args == extraArgs; });
        supervision.pendingLaunches.push_back(std::move(o));
    }
    // The next look at the other windows sees the new one.
    supervision.otherWindowsAt = 0;
}
