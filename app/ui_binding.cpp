// Forced transports and device binding from the command line. The
// constructor's automatic USBTMC or UNI-T request is withdrawn by any forced
// choice that selects something else, so an automatic pick never displaces a
// forced transport.
#include "app/device_ids.h"
#include "app/ui_renderer.h"
#include "common/log.h"

namespace {

// Pairs the start of a bind id with the device name a probe reports for that family.
// findSerialPortForBindDeviceId falls back on it when no probed id matches.
struct PrefixName {
    const char* prefix;
    const char* probedName;
};

// Each prefix keeps its trailing comma, so "MBM,1" matches the MBM family but "MBMX,1" does not.
constexpr PrefixName kBindFamilyNames[] = {
    {"PLD,", "PLD USB-C Meter"},
    {"MBM,", "MBM Meter"},
    {"2UUL,", "POWER-MAC"},
    {"AVHzY,", "AVHzY C3"},
};

}  // namespace

// The requests are withdrawn and the old serial worker stopped before the new one starts. An empty
// port clears the forced choice but leaves lastSerialPort as it was.
void UIRenderer::setForcedPort(const std::string& port) {
    forcedPort = port;
    if (!port.empty()) lastSerialPort = port;
    serialConnected = false;
    bleRequested = false;
    usbtmcRequested = false;
    unitRequested = false;
    stopSerialWorker();
    // When the worker does not start, serialConnected stays false while forcedPort keeps the
    // choice.
    if (!workers.serial.startOn(forcedPort, 115200)) return;
    serialConnected = true;
    deviceConnected.store(true);
    gp::log::status("Forced connect to: " + port);
}

void UIRenderer::setForcedBLE() {
    forcedBle = bleRequested = true;
    usbtmcRequested = unitRequested = false;
    stopSerialWorker();
    deviceConnected.store(false);
}

void UIRenderer::setForcedFnirsi() {
    forcedFnirsi = fnirsiRequested = true;
    usbtmcRequested = unitRequested = false;
    stopSerialWorker();
    deviceConnected.store(false);
}

void UIRenderer::setForcedQ7() {
    forcedQ7 = q7Requested = true;
    usbtmcRequested = unitRequested = false;
    // The device type is set here at once, before a reading has come from the meter.
    meterState.deviceType.store(DeviceType::Q7Meter);
    stopSerialWorker();
    deviceConnected.store(false);
}

// Siglent runs over USBTMC, so that request is raised here where the other forced choices withdraw
// it.
void UIRenderer::setForcedSiglent() {
    forcedSiglent = usbtmcRequested = true;
    unitRequested = false;
    stopSerialWorker();
    deviceConnected.store(false);
}

// Besides withdrawing the other requests, this stops the FNIRSI and Q7 workers if they run, and
// clears their started flags with them.
void UIRenderer::setForcedUnit() {
    forcedUnit = unitRequested = true;
    fnirsiRequested = false;
    if (workers.fnirsi.isRunning()) {
        workers.fnirsi.askToStop();
        workers.fnirsi.stopNow();
        fnirsiStarted = false;
    }
    q7Requested = false;
    if (workers.q7.isRunning()) {
        workers.q7.askToStop();
        workers.q7.stopNow();
        q7Started = false;
    }
    bleRequested = false;
    usbtmcRequested = false;
    usbtmcStarted = false;
    workers.usbtmc.stopNow();
    stopSerialWorker();
    deviceConnected.store(false);
}

// The id is cleaned to a single line before it is kept. A forced Siglent choice is dropped too,
// since the binding replaces it.
void UIRenderer::setForcedBindDeviceId(const std::string& id) {
    forcedBindDeviceId = sanitizeConfigOneLineValue(id);
    serialConnected = false;
    usbtmcRequested = usbtmcStarted = false;
    forcedSiglent = false;
    bleRequested = false;
    unitRequested = false;
    workers.usbtmc.stopNow();
    if (workers.ble.isRunning()) {
        workers.ble.stopNow();
        bleStarted = false;
    }
    stopSerialWorker();
    deviceConnected.store(false);
}

// Ids are compared first, IDN lines before device ids, and only then the family name. It takes
// probeMutex, under which runProbePass publishes the maps, so a caller must not already hold it.
std::string UIRenderer::findSerialPortForBindDeviceId(const std::string& bindId) {
    if (bindId.empty()) return {};
    std::lock_guard<std::mutex> lock(probeMutex);
    for (const auto* map : {&probedIdnLines, &probedDeviceIds}) {
        for (const auto& [port, id] : *map) {
            if (deviceIdBindMatch(bindId, id)) return port;
        }
    }
    for (const PrefixName& f : kBindFamilyNames) {
        if (bindId.rfind(f.prefix, 0) != 0) continue;
        std::string found;
        // A family name does not tell two units apart: with "MBM Meter" on two ports the result is
        // empty, with one it is that port.
        for (const auto& [port, name] : probedDeviceNames) {
            if (name != f.probedName) continue;
            if (!found.empty()) return {};  // ambiguous
            found = port;
        }
        return found;
    }
    return {};
}
