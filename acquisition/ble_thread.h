#pragma once
// Device worker for OWON-protocol Bluetooth LE multimeters: scans for a
// meter, connects, subscribes to its reading notifications and watches the
// link. Readings are decoded and stored by the notification callback on the
// BLE stack's thread; the worker thread never touches a reading.
#include <atomic>
#include <string>
#include <thread>

#include "acquisition/meter_state.h"
#include "platform/ble.h"

// GATT identity of the meter. Matching is by "contains fff0" / "fff4" on the
// lower-cased UUID text, so short and long spellings both match.
inline constexpr const char* OWON_SERVICE_UUID = "0000fff0-0000-1000-8000-00805f9b34fb";
inline constexpr const char* OWON_NOTIFY_UUID = "0000fff4-0000-1000-8000-00805f9b34fb";

// True when an advertised name belongs to a meter of this protocol.
bool isOwonMeterName(const std::string& name);

class BLEThread {
public:
    BLEThread(MeterState& state, MeasurementQueue& queue);
    ~BLEThread();
    BLEThread(const BLEThread&) = delete;
    BLEThread& operator=(const BLEThread&) = delete;

    // `connected` is the process-wide device-connected flag.
    void start(std::atomic<bool>& connected);
    void requestStop();
    void stop();

private:
    MeterState& state_;
    MeasurementQueue& queue_;

public:
    std::atomic<bool> running{false};
    std::atomic<WorkerStatus> status{WorkerStatus::Idle};

private:
    std::thread thread_;

    void threadLoop(std::atomic<bool>& connected);
    // One pass: adapter, scan, pick, connect, subscribe, watch.
    void runPass(std::atomic<bool>& connected);
    // Scans until a meter is found by name; the found peripheral or null.
    gp::ble::PeripheralPtr scan(gp::ble::Adapter& adapter);
    gp::ble::PeripheralPtr pickFromScanResults(gp::ble::Adapter& adapter);
    void runConnection(gp::ble::Peripheral& p, std::atomic<bool>& connected);
    bool subscribe(gp::ble::Peripheral& p);
    void endConnection(std::atomic<bool>& connected);
    void onNotification(const uint8_t* data, size_t size);
    void setStatus(WorkerStatus s) { status.store(s); }
    bool pause(int slices);
};
