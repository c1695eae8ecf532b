// This window's side of the window set: its transport snapshot and the
// runtime heartbeat file kept fresh about every 2 s.
#include "app/ui_renderer.h"

namespace {

constexpr uint64_t kHeartbeatPeriodMs = 2000;

}  // namespace

// The port is the forced one, else the name the running serial worker reports, else the last one
// kept in settings. A port found by the first two steps is written to settings.lastSerialPort, so
// this call also changes settings.
TransportSnapshot UIRenderer::getTransportSnapshotForSave() {
    TransportSnapshot s;
    s.port = forcedPort;
    if (s.port.empty() && workers.serial.isRunning()) s.port = meterState.portNameCopy();
    if (!s.port.empty()) settings.lastSerialPort = s.port;
    else s.port = settings.lastSerialPort;
    auto chosen = [this](SourceKind kind) {
        const SourceRow& r = source(kind);
        // A forced source counts even while disconnected; another must be requested, running and
        // connected.
        return r.forced || (r.requested && r.running() && r.status() == WorkerStatus::Connected);
    };
    s.ble = chosen(SourceKind::Ble);
    s.fnirsi = chosen(SourceKind::Fnirsi);
    s.q7 = chosen(SourceKind::Q7);
    s.siglent = chosen(SourceKind::Usbtmc);
    return s;
}

void UIRenderer::updateRuntimeHeartbeatIfDue() {
    const uint64_t now = static_cast<uint64_t>(steadyNow() / 1'000'000);
    // Zero means no heartbeat yet, so the first call passes.
    if (lastHeartbeatTick != 0 && now - lastHeartbeatTick < kHeartbeatPeriodMs) return;
    lastHeartbeatTick = now;
    if (hooks.refreshHeartbeat) hooks.refreshHeartbeat(instanceId, getTransportSnapshotForSave());
}
