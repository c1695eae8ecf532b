#include "acquisition/ble_thread.h"

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>

#include "acquisition/ble_parser.h"
#include "acquisition/worker_kit.h"
#include "common/tagged_log.h"
#include "platform/ble.h"

namespace {

constexpr gp::log::Tagged bleLog{"[BLE] ", gp::log::Stream::Console};

constexpr const char* kNameFilters[] = {"BDM", "B41", "B35", "OW18", "CM2100", "OWON", "LILLIPUT"};

constexpr int kScanSlices = 50;
constexpr auto kSlice = std::chrono::milliseconds(100);

// C-locale case folding, independent of the process locale.
std::string asciiUpper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string asciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool uuidContains(const std::string& uuid, const char* shortId) {
    return asciiLower(uuid).find(shortId) != std::string::npos;
}

// What one scan's found-callback hands to the worker thread. The callback
// holds its own reference, so a late call never writes into a finished pass.
struct ScanPass {
    std::mutex m;
    gp::ble::PeripheralPtr chosen;  // stored before `found` is set
    std::atomic<bool> found{false};
};

void disconnectQuietly(gp::ble::Peripheral& p) {
    try {
        p.disconnect();
    } catch (const std::exception&) {
    }
}

bool linkUp(gp::ble::Peripheral& p) {
    try {
        return p.isConnected();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool isOwonMeterName(const std::string& name) {
    if (name.empty()) return false;
    const std::string upper = asciiUpper(name);
    for (const char* f : kNameFilters)
        if (upper.find(f) != std::string::npos) return true;
    return false;
}

BLEThread::BLEThread(MeterState& state, MeasurementQueue& queue) : state_(state), queue_(queue) {}

BLEThread::~BLEThread() { stop(); }

void BLEThread::start(std::atomic<bool>& connected) {
    if (running.load()) return;
    if (thread_.joinable()) thread_.join();
    running.store(true);
    thread_ = std::thread([this, &connected] { threadLoop(connected); });
}

void BLEThread::requestStop() { running.store(false); }

void BLEThread::stop() {
    running.store(false);
    if (thread_.joinable()) thread_.join();
}

bool BLEThread::pause(int slices) { return gp::sleepWhileRunning(running, slices * 100); }

void BLEThread::threadLoop(std::atomic<bool>& connected) {
    bleLog("Thread started");
    setStatus(WorkerStatus::Idle);
    while (running.load()) runPass(connected);
    setStatus(WorkerStatus::Idle);
    bleLog("Thread exited");
}

void BLEThread::runPass(std::atomic<bool>& connected) {
    if (connected.load()) {
        setStatus(WorkerStatus::Idle);
        pause(10);
        return;
    }

    gp::ble::AdapterPtr adapter;
    try {
        std::vector<gp::ble::AdapterPtr> adapters = gp::ble::stack().adapters();
        if (adapters.empty() || !adapters.front()) {
            bleLog.error("No Bluetooth adapter found");
            setStatus(WorkerStatus::Idle);
            pause(50);
            return;
        }
        adapter = adapters.front();
    } catch (const std::exception& e) {
        bleLog.error(std::string("Adapter error: ") + e.what());
        setStatus(WorkerStatus::Idle);
        pause(50);
        return;
    }

    gp::ble::PeripheralPtr peripheral = scan(*adapter);
    if (!running.load()) return;
    if (!peripheral) peripheral = pickFromScanResults(*adapter);
    if (!peripheral || !running.load() || connected.load()) {
        setStatus(WorkerStatus::Idle);
        pause(20);
        return;
    }
    runConnection(*peripheral, connected);
}

gp::ble::PeripheralPtr BLEThread::scan(gp::ble::Adapter& adapter) {
    auto pass = std::make_shared<ScanPass>();
    try {
        adapter.setCallbackOnScanFound([pass](gp::ble::PeripheralPtr p) {
            if (!p || pass->found.load()) return;
            try {
                const std::string id = p->identifier();
                if (!isOwonMeterName(id)) return;
                bleLog("Found OWON meter: " + id);
            } catch (const std::exception&) {
                return;
            }
            {
                std::lock_guard<std::mutex> lock(pass->m);
                pass->chosen = std::move(p);
            }
            pass->found.store(true);
        });
        bleLog("Scanning for OWON BLE meters...");
        setStatus(WorkerStatus::Scanning);
        adapter.scanStart();
        for (int i = 0; i < kScanSlices && running.load() && !pass->found.load(); ++i)
            std::this_thread::sleep_for(kSlice);
        adapter.scanStop();
    } catch (const std::exception& e) {
        bleLog.error(std::string("Scan error: ") + e.what());
        try {
            adapter.scanStop();
        } catch (const std::exception&) {
        }
    }
    try {
        adapter.setCallbackOnScanFound({});
    } catch (const std::exception&) {
    }
    std::lock_guard<std::mutex> lock(pass->m);
    return pass->found.load() ? pass->chosen : nullptr;
}

gp::ble::PeripheralPtr BLEThread::pickFromScanResults(gp::ble::Adapter& adapter) {
    try {
        for (const gp::ble::PeripheralPtr& p : adapter.scanGetResults()) {
            if (!p) continue;
            const std::string id = p->identifier();
            if (isOwonMeterName(id)) return p;
            for (const gp::ble::Service& s : p->services()) {
                if (uuidContains(s.uuid(), "fff0")) {
                    bleLog("Found OWON meter by service UUID: " + id);
                    return p;
                }
            }
        }
    } catch (const std::exception&) {
        // An unreadable result list ends the walk; the next pass scans again.
    }
    return nullptr;
}

void BLEThread::runConnection(gp::ble::Peripheral& p, std::atomic<bool>& connected) {
    std::string id;
    try {
        id = p.identifier();
        p.connect();
    } catch (const std::exception& e) {
        bleLog.error(std::string("Connection failed: ") + e.what());
        setStatus(WorkerStatus::Idle);
        pause(20);
        return;
    }
    if (!linkUp(p)) {
        bleLog.error("Not connected after connect()");
        setStatus(WorkerStatus::Idle);
        pause(20);
        return;
    }

    bleLog("Connected to " + id);
    setStatus(WorkerStatus::Connected);
    if (!gp::takeDeviceFlag(connected)) {
        // Another source took the instrument while we were connecting.
        disconnectQuietly(p);
        setStatus(WorkerStatus::Idle);
        pause(20);
        return;
    }
    state_.connected.store(true);
    state_.deviceType.store(DeviceType::BleMeter);
    state_.setTexts(id + " (BLE)", "BLE");

    if (!subscribe(p)) {
        bleLog.error("Could not find OWON notify characteristic");
        disconnectQuietly(p);
        setStatus(WorkerStatus::Idle);
        endConnection(connected);
        pause(20);
        return;
    }

    while (running.load() && linkUp(p)) std::this_thread::sleep_for(kSlice);
    bleLog("Disconnected");
    // Disconnecting first guarantees no notification of this link is still
    // producing when the flag lets the next source in.
    disconnectQuietly(p);
    setStatus(WorkerStatus::Idle);
    endConnection(connected);
    pause(20);
}

bool BLEThread::subscribe(gp::ble::Peripheral& p) {
    try {
        for (const gp::ble::Service& s : p.services()) {
            if (!uuidContains(s.uuid(), "fff0")) continue;
            for (const gp::ble::Characteristic& c : s.characteristics()) {
                if (!uuidContains(c.uuid(), "fff4")) continue;
                p.notify(s.uuid(), c.uuid(), [this](const gp::ble::ByteArray& payload) {
                    onNotification(payload.data(), payload.size());
                });
                bleLog("Subscribed to measurement notifications");
                return true;
            }
        }
    } catch (const std::exception& e) {
        bleLog.error(std::string("Service discovery error: ") + e.what());
    }
    return false;
}

void BLEThread::endConnection(std::atomic<bool>& connected) {
    // Fields before the flag: once the flag is free another source may
    // connect, and its fields must not be wiped by us.
    gp::clearConnectionFields(state_);
    gp::releaseDeviceFlag(connected);
}

void BLEThread::onNotification(const uint8_t* data, size_t size) {
    if (size < 6) return;
    BLEReading r;
    if (!BLEParser::parse(data, size, r)) {
        state_.errorCount.fetch_add(1);
        return;
    }
    state_.mode.store(r.mode);
    state_.lastValue.store(r.value);
    state_.sampleCount.fetch_add(1);
    queue_.try_enqueue(makeReading(r.value, r.mode));  // a full queue drops it
}
