/*
 * Runs one connection attempt per pass: take the first adapter, scan, connect, claim the shared
 * device flag, subscribe, then watch the link until it drops or the worker is stopped. Readings
 * bypass that loop, as the notification callback parses and publishes them itself. Once the flag
 * is claimed, each way out disconnects first and then calls endConnection. Exceptions from the BLE
 * stack are caught where they arise, so a failed step ends the attempt and not the thread.
 */
#include "acquisition/ble_thread.h"

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>

#include "acquisition/ble_parser.h"
#include "acquisition/worker_kit.h"
#include "common/ascii.h"
#include "common/device_text.h"
#include "common/tagged_log.h"
#include "platform/ble.h"

namespace {

constexpr gp::log::Tagged bleLog{"[BLE] ", gp::log::Stream::Console};

// Matched anywhere in the upper-cased name, so entries must be upper case: "my-b35t" matches
// through "B35".
constexpr const char* kNameFilters[] = {"BDM", "B41", "B35", "OW18", "CM2100", "OWON", "LILLIPUT"};

// 50 slices of 100 ms limit a scan to about 5 seconds, while a stop request or a find is noticed
// within one slice.
constexpr int kScanSlices = 50;
constexpr auto kSlice = std::chrono::milliseconds(100);

// The name a meter advertises, as the model and the log lines may carry it.
std::string advertisedName(gp::ble::Peripheral& p) { return gp::sanitizeDeviceText(p.identifier()); }

// Only the UUID is lower-cased, so shortId must already be lower case.
bool uuidContains(const std::string& uuid, const char* shortId) {
    return gp::ascii::lower(uuid).find(shortId) != std::string::npos;
}

// What one scan's found-callback hands to the worker thread. The callback
// holds its own reference, so a late call never writes into a finished pass.
struct ScanPass {
    // Guards chosen, which the scan callback writes and the worker reads.
    std::mutex m;
    gp::ble::PeripheralPtr chosen;  // stored before `found` is set
    std::atomic<bool> found{false};
};

// Swallows the error so that the caller's remaining cleanup still runs.
void disconnectQuietly(gp::ble::Peripheral& p) {
    try {
        p.disconnect();
    } catch (const std::exception&) {
    }
}

// A failing query counts as a lost link, which ends the watch loop instead of the thread.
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
    const std::string upper = gp::ascii::upper(name);
    for (const char* f : kNameFilters)
        if (upper.find(f) != std::string::npos) return true;
    return false;
}

const gp::WorkerThreadLines BLEThread::kThreadLines{"Thread started", "Thread exited",
    [](std::string_view text) { bleLog(text); }};

int64_t BLEThread::runPass(std::atomic<bool>& connected) {
    gp::ble::AdapterPtr adapter;
    try {
        std::vector<gp::ble::AdapterPtr> adapters = gp::ble::stack().adapters();
        if (adapters.empty() || !adapters.front()) {
            bleLog.error("No Bluetooth adapter found");
            return idleFor(5000);
        }
        adapter = adapters.front();
    } catch (const std::exception& e) {
        bleLog.error(std::string("Adapter error: ") + e.what());
        return idleFor(5000);
    }

    gp::ble::PeripheralPtr peripheral = scan(*adapter);
    // A stop during the scan leaves here, before the result list is walked or a connection is
    // tried.
    if (!running.load()) return 0;
    if (!peripheral) peripheral = pickFromScanResults(*adapter);
    // An early look at the flag that avoids a pointless connect. It reserves nothing;
    // runConnection still has to claim the flag.
    if (!peripheral || !running.load() || connected.load()) return idleFor(2000);
    return runConnection(*peripheral, connected);
}

gp::ble::PeripheralPtr BLEThread::scan(gp::ble::Adapter& adapter) {
    auto pass = std::make_shared<ScanPass>();
    try {
        // The first matching peripheral wins, and later calls return at once. Exceptions are
        // caught inside so that none escapes into the BLE stack that makes the call.
        adapter.setCallbackOnScanFound([pass](gp::ble::PeripheralPtr p) {
            if (!p || pass->found.load()) return;
            try {
                const std::string id = advertisedName(*p);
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
        // The error may have come after scanStart succeeded, so the scan is stopped here too.
        try {
            adapter.scanStop();
        } catch (const std::exception&) {
        }
    }
    // Replaces the callback even after a scan error, so this pass's lambda does not stay installed
    // on the adapter.
    try {
        adapter.setCallbackOnScanFound({});
    } catch (const std::exception&) {
    }
    // A meter reported after the last slice, or before a scan error, is still returned.
    std::lock_guard<std::mutex> lock(pass->m);
    return pass->found.load() ? pass->chosen : nullptr;
}

// Fallback for meters the callback did not choose. Each result is tested by name first and then
// for a service containing "fff0", so a meter with an unfamiliar or empty name can still be found;
// the first match in list order is taken.
gp::ble::PeripheralPtr BLEThread::pickFromScanResults(gp::ble::Adapter& adapter) {
    try {
        for (const gp::ble::PeripheralPtr& p : adapter.scanGetResults()) {
            if (!p) continue;
            const std::string id = advertisedName(*p);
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

int64_t BLEThread::runConnection(gp::ble::Peripheral& p, std::atomic<bool>& connected) {
    std::string id;
    try {
        id = advertisedName(p);
        p.connect();
    } catch (const std::exception& e) {
        bleLog.error(std::string("Connection failed: ") + e.what());
        return idleFor(2000);
    }
    if (!linkUp(p)) {
        bleLog.error("Not connected after connect()");
        return idleFor(2000);
    }

    bleLog("Connected to " + id);
    setStatus(WorkerStatus::Connected);
    // Claimed only after the link is up, so a slow or failed connect does not block other sources.
    // When the claim fails the flag belongs to another source, and this path must not call
    // endConnection.
    if (!gp::takeDeviceFlag(connected)) {
        // Another source took the instrument while we were connecting.
        disconnectQuietly(p);
        return idleFor(2000);
    }
    announceConnection(DeviceType::BleMeter, id + " (BLE)", "BLE");

    // Started before subscribing, because the callback may report a reading before subscribe()
    // returns.
    readingWatch_.start();
    // The flag is already held here, so a failed subscription has to give it back through
    // endConnection.
    if (!subscribe(p)) {
        bleLog.error("Could not find OWON notify characteristic");
        disconnectQuietly(p);
        endConnection(connected);
        return 2000;
    }

    while (running.load() && linkUp(p)) {
        readingWatch_.check(bleLog);
        std::this_thread::sleep_for(kSlice);
    }
    bleLog("Disconnected");
    // Disconnecting first guarantees no notification of this link is still
    // producing when the flag lets the next source in.
    disconnectQuietly(p);
    endConnection(connected);
    return 2000;
}

// Takes the first "fff4" characteristic inside a "fff0" service and passes on the UUIDs as the
// peripheral spells them. A missing characteristic and a stack error both give false. The callback
// captures this, so notifications must have ended before the object is destroyed.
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

// Short payloads are ignored without being counted. With six bytes or more, a header word below
// 0xF000 raises errorCount: 0xF042 is decoded, 0x1042 is an error. Overload readings are published
// like others, carrying 1e38.
void BLEThread::onNotification(const uint8_t* data, size_t size) {
    if (size < 6) return;
    BLEReading r;
    if (!BLEParser::parse(data, size, r)) {
        state_.errorCount.fetch_add(1);
        return;
    }
    readingWatch_.reading();
    gp::publishReading(state_, queue_, makeReading(r.value, r.mode));
}
