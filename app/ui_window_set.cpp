// This window's side of the window set: its transport snapshot and the
// runtime heartbeat file kept fresh about every 2 s.
#include "app/ui_renderer.h"

TransportSnapshot UIRenderer::getTransportSnapshotForSave() {
    TransportSnapshot s;
    s.port = forcedPort;
    if (s.port.empty() && workers.serial.isRunning()) s.port = meterState.portNameCopy();
    if (!s.port.empty()) lastSerialPort = s.port;
    else s.port = lastSerialPort;
    auto connected = [](const DeviceWorkerHandle& w) {
        return w.isRunning() && w.currentStatus() == WorkerStatus::Connected;
    };
    s.ble = forcedBle || (bleRequested && connected(workers.ble));
    s.fnirsi = forcedFnirsi || (fnirsiRequested && connected(workers.fnirsi));
    s.q7 = forcedQ7 || (q7Requested && connected(workers.q7));
    s.siglent = forcedSiglent || (usbtmcRequested && connected(workers.usbtmc));
    return s;
}

void UIRenderer::updateRuntimeHeartbeatIfDue() {
    const uint64_t now = static_cast<uint64_t>(steadyNow() / 1'000'000);
    if (lastHeartbeatTick != 0 && now - lastHeartbeatTick <= 1999) return;
    lastHeartbeatTick = now;
    if (hooks.refreshHeartbeat) hooks.refreshHeartbeat(instanceId, getTransportSnapshotForSave());
}
