// update(): worker supervision by source, the device-connected flag, new
// devices, the window title, the reconnect and hot-plug tick, the supply's
// sample for the graph and the queue drain (the readings handed to the
// readout, the graph history and the CSV recording). At most one source
// runs at a time.
// Sections: sources, update, connection and new device, reconnect and hot
// plug, the instrument the window takes, supply reading, queue drain,
// background probe.
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "app/settings/config_file.h"
#include "app/sources/device_ids.h"
#include "app/settings/device_profiles.h"
#include "app/graph/graph_series.h"
#include "app/ui_renderer.h"
#include "app/window/window_title.h"
#include "common/log.h"

namespace {

constexpr int64_t kMsNs = 1'000'000;
constexpr int64_t kProbePeriodNs = 1000 * kMsNs;     // reconnect probes at most this often
constexpr int64_t kPortScanPeriodNs = 3000 * kMsNs;  // background probe of the port list
// A bound window's own port where nothing answered is tried again after this.
constexpr int64_t kOwnPortRestNs = 10000 * kMsNs;

}  // namespace

// ---- sources ----

SourceRow& UIRenderer::source(SourceKind kind) {
    return const_cast<SourceRow&>(std::as_const(*this).source(kind));
}

const SourceRow& UIRenderer::source(SourceKind kind) const {
    for (const SourceRow& row : supervision.sources) {
        if (row.kind == kind) return row;
    }
    return supervision.sources.front();  // every kind but None and Serial has a row
}

bool UIRenderer::anyWorkerRunning() const {
    return workers.serial.isRunning() ||
           std::ranges::any_of(supervision.sources, [](const SourceRow& r) { return r.running(); });
}

bool UIRenderer::anySourceSelected() const {
    return std::ranges::any_of(supervision.sources, [](const SourceRow& r) { return r.selected(); });
}

bool UIRenderer::anySourceForced() const {
    return std::ranges::any_of(supervision.sources, [](const SourceRow& r) { return r.forced; });
}

bool UIRenderer::searchesSerialPorts() const { return supervision.forcedPort.empty() && !anySourceForced(); }

void UIRenderer::stopSerialWorker() {
    if (workers.serial.isRunning()) workers.serial.stopNow();
}

void UIRenderer::withdraw(SourceRow& row) {
    row.requested = false;
    if (row.running()) {
        row.worker->askToStop();
        row.worker->stopNow();
        row.started = false;
    }
}

// The USBTMC worker is joined whether or not it runs.
void UIRenderer::stopUsbtmcWorker() {
    SourceRow& usbtmc = source(SourceKind::Usbtmc);
    usbtmc.requested = usbtmc.started = false;
    usbtmc.worker->stopNow();
}

// The FNIRSI and USBTMC sources withdraw the UNI-T and serial sources.
void UIRenderer::startInPlaceOfUnitAndSerial(const SourceRow& row) {
    withdraw(source(SourceKind::Unit));
    row.worker->stopNow();
    if (workers.serial.isRunning()) {
        workers.serial.stopNow();
        deviceConnected.store(false);
    }
    row.worker->startWith(deviceConnected);
}

// ---- update ----

void UIRenderer::update() {
    for (SourceRow& row : supervision.sources) supervise(row);
    leaveOtherInstrument();
    serialBookkeeping();
    handleNewDevice();
    holdSerialInstrumentView();
    followSerialPort();
    rememberRidenSupply();
    updateWindowTitle();
    reconnectTick();
    history.sampleSupply(meterState, wallNow(), framePeriodNs, startTime);
    noteSupplyReading(wallNow());
    handleGraphShortcut();
    drainQueue();
    maybeSeedPsuSetpointsFromDevice();
    rescanPortsForProbe();
    updateRuntimeHeartbeatIfDue();
}

void UIRenderer::supervise(SourceRow& row) {
    if (row.requested && !row.started && !row.running()) {
        if (startSource(row)) row.started = true;
    } else if (row.endedByItself()) {
        row.requested = row.started = false;
        sourceEnded(row);
    } else if (!row.requested && row.started) {
        row.worker->askToStop();
        row.started = false;
    }
}

bool UIRenderer::startSource(SourceRow& row) {
    switch (row.kind) {
    case SourceKind::Fnirsi:
    case SourceKind::Usbtmc: startInPlaceOfUnitAndSerial(row); return true;
    case SourceKind::Unit:
        // The UNI-T source withdraws every other one.
        withdraw(source(SourceKind::Ble));
        stopUsbtmcWorker();
        withdraw(source(SourceKind::Fnirsi));
        withdraw(source(SourceKind::Q7));
        if (hooks.q7HostStop) hooks.q7HostStop();
        stopSerialWorker();
        row.worker->stopNow();
        deviceConnected.store(false);
        break;
    case SourceKind::Q7:
        if (anyWorkerRunning()) {
            row.requested = false;  // refused while another source runs
            return false;
        }
        row.worker->stopNow();
        break;
    default: row.worker->stopNow(); break;
    }
    row.worker->startWith(deviceConnected);
    return true;
}

void UIRenderer::sourceEnded(SourceRow& row) {
    switch (row.kind) {
    case SourceKind::Q7:
        if (meterState.deviceType.load() == DeviceType::Q7Meter) {
            meterState.deviceType.store(DeviceType::Unknown);
            meterState.connected.store(false);
            meterState.clearTexts();
        }
        if (hooks.q7HostStop) hooks.q7HostStop();
        break;
    case SourceKind::Usbtmc:
        deviceConnected.store(false);
        meterState.connected.store(false);
        supervision.lastSourceKind = SourceKind::None;
        break;
    default: break;
    }
}

// ---- connection and new device ----

void UIRenderer::serialBookkeeping() {
    if (workers.serial.isRunning()) {
        if (!deviceConnected.load()) deviceConnected.store(true);
        if (!supervision.silentPort.empty() && !meterState.deviceIdCopy().empty()) supervision.silentPort.clear();
        return;
    }
    if (anyWorkerRunning() || !deviceConnected.load()) return;
    // The serial connection has ended.
    const std::string id = meterState.deviceIdCopy();
    const std::string port = meterState.portNameCopy();
    if (id.empty() && !port.empty()) {
        supervision.silentPort = port;
        if (!boundDeviceId().empty() && port == settings.lastSerialPort) {
            // A bound window's own port stays its port: the instrument may
            // be switched on later.
            supervision.ownPortRestUntil = steadyNow() + kOwnPortRestNs;
            gp::log::statusLimited("No instrument answered on " + port + ", trying it again in 10 s");
        } else {
            supervision.foreignPorts.insert(port);
            gp::log::status("Skipping non-OWON port: " + port);
        }
    }
    deviceConnected.store(false);
    if (supervision.lastSourceKind == SourceKind::Serial && !meterState.connected.load()) {
        supervision.lastSourceKind = SourceKind::None;
    }
}

void UIRenderer::handleNewDevice() {
    const std::string id = meterState.deviceIdCopy();
    if (id.empty() || id == supervision.lastDeviceId) return;
    // Identified since leaveOtherInstrument looked: the next frame leaves it.
    if (workers.serial.isRunning() && !takesSerialInstrument(id, meterState.portNameCopy())) return;
    supervision.lastDeviceId = id;
    if (workers.serial.isRunning()) supervision.workerFindings.erase(meterState.portNameCopy());
    // A new device belongs to the first selected source in this order.
    constexpr SourceKind kOwnerOrder[] = {SourceKind::Usbtmc, SourceKind::Fnirsi, SourceKind::Unit, SourceKind::Q7,
                                          SourceKind::Ble};
    const SourceKind* owner = std::find_if(std::begin(kOwnerOrder), std::end(kOwnerOrder),
                                           [this](SourceKind k) { return source(k).selected(); });
    if (owner != std::end(kOwnerOrder)) supervision.lastSourceKind = *owner;
    else if (workers.serial.isRunning()) supervision.lastSourceKind = SourceKind::Serial;

    // A window that was given no port or device waits for the serial
    // instrument it took from now on; one that takes another source follows
    // that source.
    if (supervision.lastSourceKind == SourceKind::Serial) {
        if (supervision.forcedPort.empty() && supervision.forcedBindDeviceId.empty())
            supervision.heldDeviceId = sanitizeConfigOneLineValue(id);
    } else {
        supervision.heldDeviceId.clear();
    }

    meterState.peakVoltage.store(0);
    meterState.peakCurrent.store(0);
    meterState.peakPower.store(0);
    meterState.peaksValid.store(false);
    // Another instrument's readings are not this one's.
    history.startOver(meterState);

    // The device's own profile becomes the active file. A new profile starts
    // from the current settings with the device type's display defaults;
    // the next save creates it.
    const std::string path = deviceConfigPath(id);
    configPath = path;
    if (readConfigFile(path)) {
        loadConfig();
        gp::log::status("Loaded device config: " + path);
    } else {
        gp::log::status("New device, will save config to: " + path);
        applyNewDeviceDefaults(settings, meterState.deviceType.load());
    }
}

// The port of the serial instrument the window has is its last port, also
// when the same instrument came back on another port.
void UIRenderer::followSerialPort() {
    if (!hasAcceptedSerialInstrument()) return;
    if (const std::string port = meterState.portNameCopy(); !port.empty() && port != settings.lastSerialPort)
        settings.lastSerialPort = port;
}

void UIRenderer::rememberRidenSupply() {
    // A live Q7, BLE or FNIRSI source ends the memory of a Riden supply.
    if (source(SourceKind::Q7).live() || source(SourceKind::Ble).live() || source(SourceKind::Fnirsi).live()) {
        if (!settings.lastRidenReconnectId.empty()) {
            settings.lastRidenReconnectId.clear();
            saveConfig();
        }
        return;
    }
    if (!workers.serial.isRunning()) return;
    const std::string id = meterState.deviceIdCopy();
    if (id.empty()) return;
    if (ridenDeviceIdIsRd60xxFamily(id)) {
        if (settings.lastRidenReconnectId == id) return;
        settings.lastRidenReconnectId = id;
    } else {
        if (settings.lastRidenReconnectId.empty()) return;
        settings.lastRidenReconnectId.clear();
    }
    saveConfig();
}

void UIRenderer::updateWindowTitle() {
    if (!window) return;
    TitleInputs in;
    in.serialRunning = workers.serial.isRunning();
    in.deviceId = meterState.deviceIdCopy();
    in.deviceModel = meterState.deviceModelCopy();
    in.deviceType = meterState.deviceType.load();
    for (const SourceRow& row : supervision.sources) in.sources.push_back({row.kind, row.showsInTitle(), row.status()});
    std::string title = windowTitleFor(in);
    if (title != windowTitle) {
        windowTitle = std::move(title);
        glfwSetWindowTitle(window, windowTitle.c_str());
    }
}

// ---- reconnect and hot plug ----

void UIRenderer::reconnectTick() {
    const int64_t now = steadyNow();
    const int64_t period = (workers.serial.isRunning() ? 2000 : 500) * kMsNs;
    if (now - supervision.lastReconnectCheck < period) return;
    supervision.lastReconnectCheck = now;
    // The list the findings are judged against: a port probed since the
    // last enumeration is not one that has gone.
    supervision.serialPorts = enumerateSerialPorts();
    if (const std::string& silent = supervision.silentPort;
        !silent.empty() && !listedPort(silent) && !(hooks.portPresent && hooks.portPresent(silent)))
        supervision.silentPort.clear();
    dropFindingsAskedAgain();
    hotPlugCheck();
    serialReconnect();
}

void UIRenderer::hotPlugCheck() {
    if (supervision.lastSourceKind != SourceKind::None || anyWorkerRunning() || !supervision.forcedPort.empty() ||
        !boundDeviceId().empty() ||
        std::ranges::any_of(supervision.sources, [](const SourceRow& r) { return r.holdsOffHotPlug(); })) {
        return;
    }
    requestPresentInstrument("hotplug detected");
}

void UIRenderer::requestPresentInstrument(const char* how) {
    if (hooks.usbtmcPresent && hooks.usbtmcPresent()) {
        gp::log::status(std::string("USBTMC instrument ") + how + " \u2014 auto-connecting");
        source(SourceKind::Usbtmc).requested = true;
    } else if (hooks.unitHidPresent && hooks.unitHidPresent()) {
        gp::log::status(std::string("UNI-T HID meter ") + how + " \u2014 auto-connecting");
        source(SourceKind::Unit).requested = true;
    }
}

void UIRenderer::startProbeIfDue(const std::vector<std::string>& ports, const std::string& lookFor) {
    const int64_t now = steadyNow();
    if (probe.running()) return;
    if (supervision.lastProbeStart != 0 && now - supervision.lastProbeStart < kProbePeriodNs) return;
    supervision.lastProbeStart = now;
    startProbeThread(ports, "", lookFor);
}

void UIRenderer::forgetFinding(const std::string& port) {
    supervision.workerFindings.erase(port);
    probe.forget(port);
}

void UIRenderer::askLeftPortsAgain() {
    const WindowPicture p = windowPicture({});
    if (p.kind == WindowKind::Transport) return;
    for (const auto& entry : p.found) {
        const std::string& port = entry.first;
        const std::string& id = entry.second.deviceId;
        const bool openElsewhere = std::any_of(p.others.begin(), p.others.end(),
                                               [&port](const gp::OtherWindow& w) { return w.openPort == port; });
        if (!openElsewhere && !id.empty() && !instrumentVerdict(p, id, port).takes) forgetFinding(port);
    }
}

void UIRenderer::dropFindingsAskedAgain() {
    for (const std::string& port : windowDecisions().askAgain) forgetFinding(port);
}

void UIRenderer::serialReconnect() {
    const SourceKind last = supervision.lastSourceKind;
    if ((last != SourceKind::None && last != SourceKind::Serial) || anyWorkerRunning() || anySourceForced() ||
        std::ranges::any_of(supervision.sources, [](const SourceRow& r) { return r.holdsOffSerialReconnect(); })) {
        return;
    }
    // About to open a port: what the other windows have or wait for now.
    otherWindows(true);
    if (supervision.serialPorts != supervision.portListSnapshot) {
        supervision.foreignPorts.clear();
        supervision.portListSnapshot = supervision.serialPorts;
        probe.portListChanged(supervision.serialPorts);
    }
    // A bound window, or one that had an instrument, waits for it; one with
    // --port takes whatever answers on that port.
    if (const std::string bound = boundDeviceId(); !bound.empty() && supervision.forcedPort.empty()) {
        reconnectBound(bound);
        return;
    }

    if (!supervision.forcedPort.empty()) {
        // Not while another window has it open or keeps what answers there.
        if (portsLeftAlone().count(supervision.forcedPort)) return;
        // Ports outside the sysfs list (pseudo-terminals, symlinks) count as
        // present while their device node exists.
        const std::string& port = supervision.forcedPort;
        const bool present = listedPort(port) || (hooks.portPresent && hooks.portPresent(port));
        if (present && workers.serial.startOn(port, 115200)) {
            deviceConnected.store(true);
            settings.lastSerialPort = port;
            gp::log::status("Reconnected to forced port: " + port);
        }
        return;
    }

    if (supervision.serialPorts.empty()) return;
    if (!settings.lastRidenReconnectId.empty() && !probe.running()) startProbeIfDue(supervision.serialPorts);

    std::string preferred;
    if (!settings.lastRidenReconnectId.empty()) {
        const std::string wantSerial = ridenSerialField(settings.lastRidenReconnectId);
        const ProbeResults probed = probe.results();
        for (const auto& [port, id] : probed.probedDeviceIds) {
            if (!ridenDeviceIdIsRd60xxFamily(id)) continue;
            if (id == settings.lastRidenReconnectId || (!wantSerial.empty() && ridenSerialField(id) == wantSerial)) {
                preferred = port;
                break;
            }
        }
    }
    std::vector<std::string> candidates;
    if (!preferred.empty() && listedPort(preferred)) candidates.push_back(preferred);
    for (const std::string& p : supervision.serialPorts) {
        if (p != preferred || candidates.empty()) candidates.push_back(p);
    }
    const std::set<std::string> reserved = portsLeftAlone();
    for (const std::string& port : candidates) {
        if (supervision.foreignPorts.count(port) || reserved.count(port)) continue;
        if (workers.serial.startOn(port, 115200)) {
            // The port becomes the window's last port once a device answers
            // on it (transportSnapshot), not for opening.
            deviceConnected.store(true);
            gp::log::status("Connected to " + port);
            break;
        }
    }
}

// Its own port first, while it is listed and not resting; then the port the
// probe saw its id on; the probe runs while its own port is absent or rests.
// A failed open (the port busy for a moment) is tried again at the next tick.
void UIRenderer::reconnectBound(const std::string& bound) {
    const std::set<std::string> kept = portsLeftAlone();
    auto usable = [&](const std::string& p) {
        return !p.empty() && !kept.count(p) && !supervision.foreignPorts.count(p);
    };
    const std::string own = settings.lastSerialPort;
    const bool ownListed =
        usable(own) && (listedPort(own) || (hooks.portPresent && hooks.portPresent(own)));
    const bool ownResting = steadyNow() < supervision.ownPortRestUntil;
    if (ownListed && !ownResting && tryBoundPort(own)) return;

    std::string found = portOfProbedId(bound);
    // A family that cannot be told apart by id is known by its own port;
    // the family's name finds it only for a window that has none.
    if (found.empty() && own.empty()) {
        found = portOfFamilyName(bound);
        if (!found.empty() && usable(found) && tryBoundPort(found)) {
            supervision.familyPort = found;
            return;
        }
    } else if (!found.empty() && found != own && usable(found) && tryBoundPort(found)) {
        return;
    }
    if ((!ownListed || ownResting) && !supervision.serialPorts.empty()) startProbeIfDue(supervision.serialPorts, bound);
}

bool UIRenderer::tryBoundPort(const std::string& port) {
    if (!workers.serial.startOn(port, 115200)) return false;
    deviceConnected.store(true);
    supervision.familyPort.clear();
    gp::log::status("Reconnected to bind device on " + port);
    return true;
}

// ---- the instrument the window takes ----

bool UIRenderer::hasAcceptedSerialInstrument() const {
    if (!workers.serial.isRunning()) return false;
    const std::string id = meterState.deviceIdCopy();
    return !id.empty() && id == supervision.lastDeviceId;
}

bool UIRenderer::takesSerialInstrument(const std::string& id, const std::string& port) {
    return id.empty() || verdictOn(id, port).takes;
}

// Asked afresh for a new instrument, then with the answer of the last second:
// a window that starts bound to the instrument later takes it over.
InstrumentVerdict UIRenderer::verdictOn(const std::string& id, const std::string& port) {
    const bool fresh = id != supervision.keptCheckId || port != supervision.keptCheckPort;
    supervision.keptCheckId = id;
    supervision.keptCheckPort = port;
    return instrumentVerdict(windowPicture(id, fresh), id, port);
}

void UIRenderer::leaveOtherInstrument() {
    if (!workers.serial.isRunning()) {
        supervision.keptCheckPort.clear();
        supervision.keptCheckId.clear();
        return;
    }
    const std::string id = meterState.deviceIdCopy();
    const std::string port = meterState.portNameCopy();
    if (id.empty()) return;
    const InstrumentVerdict v = verdictOn(id, port);
    if (v.takes) {
        // Its start sequence goes out only now: before, it had sent the
        // instrument nothing but the identification.
        workers.serial.release();
        return;
    }
    // Stopped first: nothing reaches that instrument after the line.
    workers.serial.stopNow();
    std::string why;
    if (v.keptFor >= 0 && supervision.forcedBindDeviceId.empty()) {
        why = "kept for window " + std::to_string(v.keptFor);
        // The other window waits for it: this one no longer does.
        if (deviceIdBindMatch(supervision.heldDeviceId, id)) supervision.heldDeviceId.clear();
    } else {
        why = "waiting for " + boundDeviceId();
    }
    gp::log::status("Port " + port + " has another instrument (" + id + "), " + why);
    supervision.workerFindings[port] = {id, {}, steadyNow()};
    // One it had taken in leaves with its readings.
    if (id == supervision.lastDeviceId) {
        supervision.lastDeviceId.clear();
        history.startOver(meterState);
    }
    deviceConnected.store(false);
    meterState.connected.store(false);
    meterState.deviceType.store(DeviceType::Unknown);
    meterState.clearTexts();
    // Its readings are not this window's instrument's.
    MeasurementData dropped;
    while (queue.try_dequeue(dropped)) {
    }
}

// ---- supply reading ----

void UIRenderer::noteSupplyReading(int64_t now) {
    const uint64_t samples = meterState.supplySamples.load();
    const bool seen = meterState.supplyReadingSeen.load();
    if (samples == supplySamplesNoted && seen == supplySeenNoted) return;
    supplySamplesNoted = samples;
    supplySeenNoted = seen;
    supplyReadingReceivedAt = now;
}

int64_t UIRenderer::supplyReadingAgeNs() const {
    if (meterState.supplySamples.load() != supplySamplesNoted ||
        meterState.supplyReadingSeen.load() != supplySeenNoted)
        return 0;
    return wallNow() - supplyReadingReceivedAt;
}

// ---- queue drain ----

void UIRenderer::drainQueue() {
    drainedReadings.clear();
    MeasurementData taken;
    while (queue.try_dequeue(taken)) drainedReadings.push_back(taken);
    if (drainedReadings.empty()) return;
    // A device's id is set before its first reading: read after them, it
    // names the device they came from.
    if (workers.serial.isRunning() &&
        !takesSerialInstrument(meterState.deviceIdCopy(), meterState.portNameCopy())) {
        leaveOtherInstrument();
        return;
    }
    for (const MeasurementData& d : drainedReadings) {
        if (!d.valid) continue;
        lastReading = d;
        lastReadingReceivedAt = wallNow();
        // Overloads and implausible readings, which the history does not
        // take, are recorded flagged as overload.
        const bool taken = history.takeReading(d, startTime);
        if (csv.recording) writeRecordToCSV(d, !taken);
    }
}

// ---- background probe ----

void UIRenderer::rescanPortsForProbe() {
    if (!searchesSerialPorts()) return;
    // A window waiting for its instrument probes through the reconnect, for
    // that one; every other one probes the other ports, so that each free
    // meter is offered in its OPEN METER.
    if (!boundDeviceId().empty() && !hasAcceptedSerialInstrument()) return;
    const int64_t now = steadyNow();
    if (supervision.lastPortScan != 0 && now - supervision.lastPortScan < kPortScanPeriodNs) return;
    supervision.lastPortScan = now;
    const std::vector<std::string> ports = enumerateSerialPorts();
    startProbeThread(ports, workers.serial.isRunning() ? meterState.portNameCopy() : std::string());
}
