// Forced transports and device binding from the command line. The
// constructor's automatic USBTMC or UNI-T request is withdrawn by any forced
// choice that selects something else, so an automatic pick never displaces a
// forced transport.
#include <algorithm>
#include <mutex>

#include "app/sources/device_ids.h"
#include "app/ui_renderer.h"
#include "common/log.h"

void UIRenderer::setForcedPort(const std::string& port) {
    supervision.forcedPort = port;
    if (!port.empty()) settings.lastSerialPort = port;
    supervision.serialConnected = false;
    source(SourceKind::Ble).requested = false;
    source(SourceKind::Usbtmc).requested = false;
    source(SourceKind::Unit).requested = false;
    stopSerialWorker();
    if (!workers.serial.startOn(supervision.forcedPort, 115200)) return;
    supervision.serialConnected = true;
    deviceConnected.store(true);
    gp::log::status("Forced connect to: " + port);
}

// BLE, FNIRSI, the Q7 and USBTMC: the row is forced and requested, the
// automatic USBTMC and UNI-T requests are withdrawn and the serial worker
// stops.
void UIRenderer::forceSource(SourceKind kind) {
    SourceRow& row = source(kind);
    row.forced = row.requested = true;
    if (kind != SourceKind::Usbtmc) source(SourceKind::Usbtmc).requested = false;
    source(SourceKind::Unit).requested = false;
    stopSerialWorker();
    deviceConnected.store(false);
}

void UIRenderer::setForcedBLE() { forceSource(SourceKind::Ble); }

void UIRenderer::setForcedFnirsi() { forceSource(SourceKind::Fnirsi); }

void UIRenderer::setForcedQ7() {
    meterState.deviceType.store(DeviceType::Q7Meter);
    forceSource(SourceKind::Q7);
}

void UIRenderer::setForcedSiglent() { forceSource(SourceKind::Usbtmc); }

void UIRenderer::setForcedUnit() {
    SourceRow& unit = source(SourceKind::Unit);
    unit.forced = unit.requested = true;
    withdraw(source(SourceKind::Fnirsi));
    withdraw(source(SourceKind::Q7));
    source(SourceKind::Ble).requested = false;
    stopUsbtmcWorker();
    stopSerialWorker();
    deviceConnected.store(false);
}

void UIRenderer::setForcedBindDeviceId(const std::string& id) {
    supervision.forcedBindDeviceId = sanitizeConfigOneLineValue(id);
    supervision.serialConnected = false;
    stopUsbtmcWorker();
    source(SourceKind::Usbtmc).forced = false;
    SourceRow& ble = source(SourceKind::Ble);
    ble.requested = false;
    source(SourceKind::Unit).requested = false;
    if (ble.running()) {
        ble.worker->stopNow();
        ble.started = false;
    }
    stopSerialWorker();
    deviceConnected.store(false);
}

void UIRenderer::setBindPort(const std::string& port) {
    if (!port.empty()) settings.lastSerialPort = port;
}

std::string UIRenderer::boundDeviceId() const {
    return supervision.forcedBindDeviceId.empty() ? supervision.heldDeviceId : supervision.forcedBindDeviceId;
}

// Only listed ports count: a finding for a port that has left the list may
// name another device by the time that port's name is used again.
std::string UIRenderer::findSerialPortForBindDeviceId(const std::string& bindId) {
    std::string port = portOfProbedId(bindId);
    return port.empty() ? portOfFamilyName(bindId) : port;
}

bool UIRenderer::listedPort(const std::string& port) const {
    return std::ranges::find(supervision.serialPorts, port) != supervision.serialPorts.end();
}

std::string UIRenderer::portOfProbedId(const std::string& bindId) {
    if (bindId.empty()) return {};
    const ProbeResults probed = probe.results();
    for (const auto* map : {&probed.probedIdnLines, &probed.probedDeviceIds}) {
        for (const auto& [port, id] : *map) {
            if (listedPort(port) && deviceIdBindMatch(bindId, id)) return port;
        }
    }
    return {};
}

std::string UIRenderer::portOfFamilyName(const std::string& bindId) {
    const char* name = bindFamilyProbedName(bindId);
    if (!name) return {};
    const ProbeResults results = probe.results();
    std::string found;
    for (const auto& [port, probed] : results.probedDeviceNames) {
        if (probed != name || !listedPort(port)) continue;
        if (!found.empty()) return {};  // ambiguous
        found = port;
    }
    return found;
}
