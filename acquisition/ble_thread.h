#pragma once
// Device worker for OWON-protocol Bluetooth LE multimeters: scans for a
// meter, connects, subscribes to its reading notifications and watches the
// link. Readings are decoded and stored by the notification callback on the
// BLE stack's thread; the worker thread never touches a reading.
#include <atomic>
#include <string>

#include "acquisition/meter_state.h"
#include "acquisition/worker_kit.h"
#include "platform/ble.h"

// GATT identity of the meter. Matching is by "contains fff0" / "fff4" on the
// lower-cased UUID text, so short and long spellings both match.
inline constexpr const char* OWON_SERVICE_UUID = "0000fff0-0000-1000-8000-00805f9b34fb";
inline constexpr const char* OWON_NOTIFY_UUID = "0000fff4-0000-1000-8000-00805f9b34fb";

// True when an advertised name belongs to a meter of this protocol.
bool isOwonMeterName(const std::string& name);

class BLEThread : public gp::DeviceWorker<BLEThread> {
public:
    using DeviceWorker::DeviceWorker;
    ~BLEThread() { stop(); }

private:
    // Scans until a meter is found by name; the found peripheral or null.
    gp::ble::PeripheralPtr scan(gp::ble::Adapter& adapter);
    gp::ble::PeripheralPtr pickFromScanResults(gp::ble::Adapter& adapter);
    int64_t runConnection(gp::ble::Peripheral& p, std::atomic<bool>& connected);
    bool subscribe(gp::ble::Peripheral& p);
    void onNotification(const uint8_t* data, size_t size);

    // One pass: adapter, scan, pick, connect, subscribe, watch. `connected`
    // is the process-wide device-connected flag.
    int64_t runPass(std::atomic<bool>& connected);
    static const gp::WorkerThreadLines kThreadLines;
    friend DeviceWorker;

    // Fed from the notification thread, checked on the worker.
    gp::ReadingWatch readingWatch_;
};
